// Records, record and dictionary update, variants, match, constructor
// values and dictionary windows.
#include "control_fixture.h"

#include "value/plain.h"
#include "value/records.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;
using namespace std::string_literals;

// Each type is here for a distinct rule. Point3.z is a Number and so takes both Int and Float
// values; Box gets its T from a field, while no field of Phantom mentions T, which leaves nothing
// to infer it from. An empty payload type marks a case without a payload. Ok and Error are not
// declared here, yet the tests use them.
void shapes(programCompiler& p) {
  declareRecord(p, "main.tvn::Point", {{"x", "Int"}, {"y", "Int"}});
  declareRecord(p, "main.tvn::Point3", {{"x", "Int"}, {"y", "Int"}, {"z", "Number"}});
  declareRecord(p, "main.tvn::Box", {{"value", "T"}}, {"T"});
  declareRecord(p, "main.tvn::Phantom", {{"n", "Int"}}, {"T"});
  declareVariant(p, "main.tvn::Option", {{"Some", "T"}, {"None", ""}}, {"T"});
  declareVariant(p, "main.tvn::Shape", {{"Circle", "Int"}, {"Square", "Int"}, {"Empty", ""}});
}

// The declarations are made through the setup hook, so the sources below can name these types
// without declaring them in their own text.
testProgram nominal() { return testProgram{.setup = shapes}; }

// Values are computed in source order but placed in declaration order. Here y is written first, so
// r0 holds 2 and r1 holds 1, yet the window r6-r9 reads x, 1, y, 2. MAKE_RECORD then takes the
// window's first register and the number of pairs, 2. Every value is boxed on its way into the
// window.
TEST(Records, FieldsGoIntoTheWindowInDeclarationOrder) {
  expectProgramCodes(nominal(), {
      {"Point\n  :y 2\n  :x 1", {},
       "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\nLOAD_CONST r2, const[2]\nBOX_DYNAMIC r3, r1, Int\n"
       "LOAD_CONST r4, const[3]\nBOX_DYNAMIC r5, r0, Int\nMOVE r6, r2\nMOVE r7, r3\nMOVE r8, r4\nMOVE r9, r5\n"
       "MAKE_RECORD r10, const[4], r6, 2\nRETURN r10\n"},
  });
  // The field's Int value settles T, and the instantiated name Box<Int> is what the record is made
  // with.
  loweredProgram p = lowerProgram({"Box\n  :value 1", {}, {}, shapes});
  EXPECT_EQ(p.constants, (std::vector<std::string>{"value", "main.tvn::Box<Int>"}));
}

TEST(Records, EntriesAreCheckedAgainstTheSchema) {
  SKIP_WITHOUT_TYPES();
  expectProgramCodes(nominal(), {
      {"Point 1 2", {}, "error: main.tvn:2:3: main.tvn::Point fields must be indented keyword entries"},
      {"Point\n  x 1", {}, "error: main.tvn:3:5: main.tvn::Point fields begin with :name"},
      {"Point\n  :x 1\n  :z 2", {}, "error: main.tvn:4:5: unknown main.tvn::Point field z"},
      {"Point\n  :x 1\n  :x 2", {}, "error: main.tvn:4:5: duplicate main.tvn::Point field x"},
      {"Point\n  :x 1 2", {}, "error: main.tvn:3:5: main.tvn::Point field requires exactly one value"},
      {"Point\n  :x \"a\"\n  :y 1", {}, "error: main.tvn:3:8: x must be Int, got String"},
      {"Point\n  :x\n    1.5\n  :y 1", {}, "error: main.tvn:4:7: x must be Int, got Float"},
      {"Point\n  :y 1", {}, "error: main.tvn:2:3: missing main.tvn::Point field x"},
      {"Phantom\n  :n 1", {}, "error: main.tvn:2:3: main.tvn::Phantom cannot infer all generic type arguments from its fields"},
      {"Box\n  :value v", {"v"}, "error: main.tvn:3:12: value must be T, got Any"},
  });
  expectProgramRuns(nominal(), {
      {"let p\n  Point\n    :x 1\n    :y 2\np.y", {}, {}, "= 2"},
      {"let p\n  Point3\n    :x 1\n    :y 2\n    :z 2.5\np.z", {}, {}, "= 2.5"},
  });
}

// The route depends on the static type of the target and, for a dictionary, on the number of
// entries. A record field takes its raw value and a constant name, while a dictionary needs a
// boxed value and its key in a register. Constants are numbered entry by entry, value then name,
// although all the loads come first: 5 is const[0], x is const[1], 6 is const[2].
TEST(RecordWith, ChainsAndMergesByTheNumberOfEntries) {
  expectProgramCodes(nominal(), {
      // A declared record: every value first, then one update per field
      // naming it by a constant, the first making the new version and the
      // others writing into it.
      {"with p\n  :x 5", {"p:Point"}, "LOAD_CONST r1, const[0]\nRECORD_FIELD_WITH r2, r0, r1, const[1]\nRETURN r2\n"},
      {"with p\n  :x 5\n  :y 6\n  :z 7", {"p:Point3"},
       "LOAD_CONST r1, const[0]\nLOAD_CONST r2, const[2]\nLOAD_CONST r3, const[4]\n"
       "RECORD_FIELD_WITH r4, r0, r1, const[1]\nRECORD_FIELD_WITH r4, r4, r2, const[3]\n"
       "RECORD_FIELD_WITH r4, r4, r3, const[5]\nRETURN r4\n"},
      {"with d\n  :k 5", {"d:Dict"},
       "LOAD_CONST r1, const[0]\nBOX_DYNAMIC r2, r1, Int\nLOAD_CONST r3, const[1]\nDICT_ASSOC r4, r0, r3, r2\nRETURN r4\n"},
  });
  // Two entries on a Dict are merged in one step instead of being associated one by one. The merge
  // is the instruction before the final RETURN; it reads the parameter d from register 0 and
  // writes its result over its other operand, so d is not the register written.
  loweredProgram merged = lowerProgram({"with d\n  :k 5\n  :j 6", {"d:Dict"}, {}, shapes});
  const auto& code = merged.module.Functions[0].Code;
  ASSERT_GE(code.size(), 2u);
  EXPECT_EQ(code[code.size() - 2].Op, bytecode::Opcode::DICT_MERGE);
  EXPECT_EQ(code[code.size() - 2].A, code[code.size() - 2].C);
  EXPECT_EQ(code[code.size() - 2].B, 0);

  // Any number of entries, one update per entry.
  std::vector<recordField> many;
  std::string body = "with p";
  for (int i = 0; i < 33; ++i) {
    many.push_back({"f" + std::to_string(i), "Int"});
    body += "\n  :f" + std::to_string(i) + " " + std::to_string(i);
  }
  // The setup lambda declares a record with exactly the 33 fields the body updates, f0 to f32, so
  // each entry names a known field and none repeats.
  loweredProgram chain = lowerProgram({body, {"p:Wide"}, {}, [&](programCompiler& p) {
                                         declareRecord(p, "main.tvn::Wide", many);
                                       }});
  ASSERT_EQ(chain.error, "");
  int withs = 0;
  for (const auto& ins : chain.module.Functions[0].Code) withs += ins.Op == bytecode::Opcode::RECORD_FIELD_WITH;
  EXPECT_EQ(withs, 33);
}

// Builds at run time the same Point that the sources construct, with the type name qualified as in
// shapes, so that it can be passed as an argument to a parameter with or without a type.
Value pointValue(int64_t x, int64_t y) {
  auto r = value::make<value::Record>("main.tvn::Point", 2);
  r->put("x", Int(x));
  r->put("y", Int(y));
  return Value::object(std::move(r));
}

// The same keys and values as pointValue but with no record type, so one program can be run on
// both and the results compared.
Value pointDict(int64_t x, int64_t y) { return value::makeMap({{"x", Int(x)}, {"y", Int(y)}}); }

// A target of no static kind may hold a record or a dictionary: one
// RECORD_WITH per entry updates either, whatever the number of entries.
TEST(RecordWith, UntypedAndAnyTargetsUpdateRecordsAndDictionaries) {
  // Unlike the update of a known record, the value is boxed and the key sits in a register,
  // because nothing about the target is known until run time. A parameter typed Any must lower
  // exactly like one with no type.
  const std::string one =
      "LOAD_CONST r1, const[0]\nBOX_DYNAMIC r2, r1, Int\nLOAD_CONST r3, const[1]\nRECORD_WITH r4, r0, r3, r2\nRETURN r4\n";
  expectProgramCodes(nominal(), {{"with t\n  :x 5", {"t"}, one}, {"with t\n  :x 5", {"t:Any"}, one}});
  for (std::string target : {"t", "t:Any"}) {
    loweredProgram two = lowerProgram({"with t\n  :x 5\n  :y 6", {target}, {}, shapes});
    ASSERT_EQ(two.error, "") << target;
    // Merges are counted as well, because two entries are enough to make a known Dict merge; an
    // undecided target has to stay with one update per entry.
    int withs = 0, merges = 0;
    for (const auto& ins : two.module.Functions[0].Code) {
      withs += ins.Op == bytecode::Opcode::RECORD_WITH;
      merges += ins.Op == bytecode::Opcode::DICT_MERGE || ins.Op == bytecode::Opcode::RECORD_MERGE;
    }
    EXPECT_EQ(withs, 2) << target;
    EXPECT_EQ(merges, 0) << target;
  }
  // The second entry reads t.y from the target as it was passed in: with y at 2 the result is 3,
  // and x becomes 5 whether t holds a record or a dictionary.
  const std::string both = "with t\n  :x 5\n  :y (+ t.y 1)";
  expectProgramRuns(nominal(), {
      {both, {"t"}, {pointValue(1, 2)}, "= Point{:x 5 :y 3}"},
      {both, {"t:Any"}, {pointValue(1, 2)}, "= Point{:x 5 :y 3}"},
      {both, {"t"}, {pointDict(1, 2)}, "= {:x 5 :y 3}"},
      {both, {"t:Any"}, {pointDict(1, 2)}, "= {:x 5 :y 3}"},
      // The record keeps its schema; a dictionary takes any key.
      {"with t\n  :z 1", {"t"}, {pointValue(1, 2)}, "! main.tvn:3:5: unknown main.tvn::Point field z"},
      {"with t\n  :z 1", {"t"}, {pointDict(1, 2)}, "= {:x 1 :y 2 :z 1}"},
      // Typed targets keep their own routes.
      {"with t\n  :x 5\n  :y 6", {"t:Point"}, {pointValue(1, 2)}, "= Point{:x 5 :y 6}"},
      {"with t\n  :x 5\n  :y 6", {"t:Dict"}, {pointDict(1, 2)}, "= {:x 5 :y 6}"},
      {"with t\n  :x 5", {"t:Dict"}, {pointValue(1, 2)}, "! main.tvn:3:5: assoc expects a Dict, key, and value"},
  });
}

// The checks have an order that shows in the message: with :q given twice, the first :q is already
// refused as unknown, so the duplicate on the next line is never reported. Faults of the form as a
// whole point at `with`, faults of an entry at the entry, and a wrong type at the value.
TEST(RecordWith, Errors) {
  SKIP_WITHOUT_TYPES();
  expectProgramCodes(nominal(), {
      {"with p", {"p:Point"}, "error: main.tvn:2:3: with expects one record and at least one field"},
      {"with p q\n  :x 1", {"p:Point", "q"}, "error: main.tvn:2:3: with expects one record and at least one field"},
      {"with s\n  :x 1", {"s:String"}, "error: main.tvn:2:8: with expects a known Record"},
      {"with p\n  x 1", {"p:Point"}, "error: main.tvn:3:5: with fields begin with :name"},
      {"with p\n  :q 1\n  :q 2", {"p:Point"}, "error: main.tvn:3:5: unknown main.tvn::Point field q"},
      {"with p\n  :x 1\n  :x 2", {"p:Point"}, "error: main.tvn:4:5: duplicate main.tvn::Point field x"},
      {"with p\n  :x \"a\"", {"p:Point"}, "error: main.tvn:3:8: x must be Int, got String"},
      {"with p\n  :x 1 2", {"p:Point"}, "error: main.tvn:3:5: with field requires exactly one value"},
  });
  // Reading the old record as well as the new one shows that `with` leaves its target alone: 5 + 1
  // is 6, where an update in place would give 10. The second program changes z from an Int to a
  // Float, which its Number type allows, and sums 5 + 1.5.
  expectProgramRuns(nominal(), {
      {"let p\n  Point\n    :x 1\n    :y 2\nlet q\n  with p\n    :x 5\n+ q.x p.x", {}, {}, "= 6"},
      {"let p\n  Point3\n    :x 1\n    :y 2\n    :z 3\nlet q\n  with p\n    :x 5\n    :z 1.5\n+ q.x q.z", {}, {}, "= 6.5"},
  });
}

// The last operand of MAKE_VARIANT is the number of payload values. For None it is 0, so the r0
// given as the payload register carries no value and can be the same register as the result.
TEST(Variants, ConstructionBoxesThePayloadAndNamesTheCase) {
  expectProgramCodes(nominal(), {
      {"Ok 5", {}, "LOAD_CONST r0, const[0]\nBOX_DYNAMIC r1, r0, Int\nMAKE_VARIANT r2, const[1], r1, 1\nRETURN r2\n"},
      {"None", {}, "MAKE_VARIANT r0, const[0], r0, 0\nRETURN r0\n"},
  });
  loweredProgram p = lowerProgram({"let a (Ok 5)\nlet b (Some 1)\nNone", {}, {}, shapes});
  // A variant constant is the type name, a NUL and the case name. Some 1 fixes the argument as
  // Option<Int>, whereas None has no payload to infer from and keeps the bare Option. The s suffix
  // is needed because a string built from a plain literal would end at the NUL.
  EXPECT_EQ(p.constants, (std::vector<std::string>{"Result\0Ok"s, "main.tvn::Option<Int>\0Some"s, "main.tvn::Option\0None"s}));
  // A bare Some standing as a statement counts as a construction that lacks its value, unlike the
  // Some bound by a let further down.
  expectProgramCodes(nominal(), {
      {"Some 1 2", {}, "error: main.tvn:2:3: Some expects one value"},
      {"Some", {}, "error: main.tvn:2:3: Some expects one value"},
      {"None 1", {}, "error: main.tvn:2:3: None expects no values"},
      {"Circle \"a\"", {}, "error: main.tvn:2:10: argument 1 to Circle must be Int, got String"},
  });
  expectProgramRuns(nominal(), {
      {"Some 5", {}, {}, "= Some(5)"},
      {"Error \"no\"", {}, {}, "= Error(\"no\")"},
      {"Empty", {}, {}, "= Empty"},
      // A case with a payload used as a value is a function of one parameter.
      {"let mk Some\nmk 5", {}, {}, "= Some(5)"},
      {"let mk Circle\nmk 2", {}, {}, "= Circle(2)"},
  });
  // The function made from a constructor keeps the payload type, so a wrong argument is refused at
  // compile time. The message says fn, since the call goes through the local mk and not through
  // Circle.
  expectProgramCodes(nominal(), {
      {"let mk Circle\nmk \"a\"", {}, "error: main.tvn:3:6: argument 1 to fn must be Int, got String"},
  });
}

// The cases are known to be complete, so the last one needs no test: when the tag is not Some, the
// jump to 0008 goes straight into the body of None. Every body moves its value into one shared
// result register, r2 in the first listing, and jumps to the RETURN behind them all.
TEST(Match, TestsEachCaseButTheLastAndJoinsTheBodies) {
  expectProgramCodes(nominal(), {
      {"match o\n  Some n\n    n\n  None\n    0", {"o:Option<Int>"},
       "VARIANT_TAG r1, r0\nLOAD_CONST r3, const[0]\nEQUAL_STRING r4, r1, r3\nJUMP_FALSE r4, 0008\n"
       "VARIANT_PAYLOAD r5, r0\nUNBOX_DYNAMIC r6, r5, Int\nMOVE r2, r6\nJUMP 0011\n"
       "LOAD_CONST r3, const[1]\nMOVE r2, r3\nJUMP 0011\nRETURN r2\n"},
      // An untyped payload beside a raw Int: the Int is boxed into the result.
      {"match o\n  Some n\n    n\n  None\n    0", {"o:Option"},
       "VARIANT_TAG r1, r0\nLOAD_CONST r3, const[0]\nEQUAL_STRING r4, r1, r3\nJUMP_FALSE r4, 0007\n"
       "VARIANT_PAYLOAD r5, r0\nMOVE r2, r5\nJUMP 0010\n"
       "LOAD_CONST r3, const[1]\nBOX_DYNAMIC r2, r3, Int\nJUMP 0010\nRETURN r2\n"},
      // A dynamic subject is unboxed first.
      {"match o\n  None\n    0\n  Some n\n    1", {"o:Any"},
       "UNBOX_DYNAMIC r1, r0, Variant\nVARIANT_TAG r2, r1\nLOAD_CONST r4, const[0]\nEQUAL_STRING r5, r2, r4\n"
       "JUMP_FALSE r5, 0008\nLOAD_CONST r6, const[1]\nMOVE r3, r6\nJUMP 0012\n"
       "VARIANT_PAYLOAD r4, r1\nLOAD_CONST r5, const[2]\nMOVE r3, r5\nJUMP 0012\nRETURN r3\n"},
  });
}

// Cases are checked in the order written, and only then is the set checked for gaps. A repeated
// None is therefore reported before the absent Some, and of the two cases Shape lacks, the first
// declared, Circle, is named. Branch types must agree in their elements too, so Vector<Int> and
// Vector<String> do not join.
TEST(Match, CaseLinesAreCheckedAgainstTheVariant) {
  SKIP_WITHOUT_TYPES();
  expectProgramCodes(nominal(), {
      {"match o", {"o:Option<Int>"}, "error: main.tvn:2:3: match requires a variant value and cases"},
      {"match x\n  Some n\n    n", {"x:Int"}, "error: main.tvn:2:9: match expects a known Variant value"},
      {"match r\n  Ok v\n    v", {"r"}, "error: main.tvn:2:9: match expects a known Variant value"},
      {"match o\n  Some n", {"o:Option<Int>"}, "error: main.tvn:3:5: match cases use Case binding followed by a body"},
      {"match o\n  Some n m\n    n", {"o:Option<Int>"}, "error: main.tvn:3:5: match cases use Case binding followed by a body"},
      {"match o\n  Circle n\n    n", {"o:Option<Int>"}, "error: main.tvn:3:5: unknown main.tvn::Option case Circle"},
      {"match o\n  None\n    1\n  None\n    2", {"o:Option<Int>"}, "error: main.tvn:5:5: duplicate match case None"},
      {"match o\n  Some\n    1\n  None\n    2", {"o:Option<Int>"}, "error: main.tvn:3:5: Some requires a payload binding"},
      {"match o\n  Some n\n    1\n  None v\n    2", {"o:Option<Int>"}, "error: main.tvn:5:5: None has no payload"},
      {"match s\n  Square n\n    1", {"s:Shape"}, "error: main.tvn:2:3: match is missing case Circle"},
      {"match o\n  Some n\n    1\n  None\n    \"a\"", {"o:Option<Int>"},
       "error: main.tvn:5:5: match branches must return the same type, got Int and String"},
      {"match o\n  Some n\n    v\n  None\n    w", {"o:Option<Int>", "v:Vector<Int>", "w:Vector<String>"},
       "error: main.tvn:5:5: match branches must return the same type, got Vector[Int] and Vector[String]"},
  });
}

// An untyped subject compiles, and the check that it is a variant moves to run time: passing the
// Int 3 fails when its tag is read. The Empty program reaches its body by failing both earlier
// tests.
TEST(Match, Runs) {
  expectProgramRuns(nominal(), {
      {"match (Some 4)\n  Some n\n    + n 1\n  None\n    0", {}, {}, "= 5"},
      {"let o None\nmatch o\n  Some n\n    n\n  None\n    7", {}, {}, "= 7"},
      {"let s (Square 3)\nmatch s\n  Circle r\n    r\n  Square a\n    * a a\n  Empty\n    0", {}, {}, "= 9"},
      {"let s Empty\nmatch s\n  Circle r\n    r\n  Square a\n    * a a\n  Empty\n    0", {}, {}, "= 0"},
      {"match o\n  Some n\n    n\n  None\n    0", {"o"}, {Int(3)}, "! main.tvn:2:3: variant tag expects a Variant"},
  });
}

// The declared result of safe gives each binding its type: v is an Int and e a String. That is why
// the second program may join e with the literal "fine". It also lists Error before Ok, so case
// order need not follow the type.
TEST(Match, ResultCasesInferTheResultVariant) {
  testProgram p = nominal();
  p.functions = {{"safe", {"n:Int"}, "if (< n 0)\n  Error \"negative\"\n  Ok n", "Result<Int,String>"}};
  expectProgramRuns(p, {
      {"match (safe x)\n  Ok v\n    + v 1\n  Error e\n    0", {"x:Int"}, {Int(4)}, "= 5"},
      {"match (safe x)\n  Error e\n    e\n  Ok v\n    \"fine\"", {"x:Int"}, {Int(-1)}, "= \"negative\""},
      {"let r (safe x)\nmatch r\n  Ok v\n    v\n  Error e\n    0", {"x"}, {Int(3)}, "= 3"},
  });
}

// Both bodies read k, but only one runs. The single load has to come before the branch: if it sat
// inside the Some body, the None body would read a register that was never filled. Calling f with
// None takes that second path and must still give 9.
TEST(Match, InAClosureEveryCaseSeesTheSameCapture) {
  loweredProgram p = lowerProgram(
      {"let f\n  fn [o]\n    match o\n      Some n\n        k\n      None\n        k\nf None", {"k"}, {}, shapes});
  ASSERT_EQ(p.error, "");
  const auto& code = p.module.Functions.back().Code;
  int loads = 0;
  for (const auto& ins : code) loads += ins.Op == bytecode::Opcode::LOAD_CAPTURE;
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(p.run({Int(9)}), "= 9");
}

}  // namespace
}  // namespace tavrine::compiler::testing

namespace tavrine::compiler::testing {
namespace {

phase0::Span nominalAt(int32_t line, int32_t column) { return phase0::Span{{0, line, column}, {0, line, column}}; }

TEST(Dictionaries, AWindowBoxesEveryValueOfAStaticKind) {
  SKIP_WITHOUT_TYPES();
  programCompiler program;
  program.path = "main.tvn";
  functionBuilder* b = program.transientBuilder();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(b->allocateRegister(nominalAt(1, 1)));
  b->setKind(0, valueKind::String);
  b->setKind(1, valueKind::Int);
  b->setKind(2, valueKind::Vector);
  // The kind Vector alone says nothing about the elements, so the full type is remembered as well;
  // boxing this register depends on it.
  b->rememberRegisterType(2, "Vector<Int>");
  b->setKind(3, valueKind::Any);
  // Keys and values alternate, four pairs in all. They are copied into fresh consecutive registers
  // 4 to 11 and the dictionary goes into 12. The last pair uses register 1 as both key and value,
  // which shows that position decides: the key is moved, the value boxed.
  const std::vector<Reg> sources = {0, 1, 0, 2, 0, 3, 1, 1};
  auto dict = b->makeDictionary(sources, 4, nominalAt(2, 3));
  ASSERT_TRUE(dict);
  using bytecode::Instruction;
  using bytecode::Opcode;
  const std::vector<Instruction> expected = {
      {Opcode::MOVE, 4, 0, 0, 0},
      {Opcode::BOX_DYNAMIC, 5, 1, 0, 2},
      {Opcode::MOVE, 6, 0, 0, 0},
      {Opcode::BOX_VECTOR_DYNAMIC, 7, 2, 0, 2},
      {Opcode::BOX_DYNAMIC, 7, 7, 0, 5},
      {Opcode::MOVE, 8, 0, 0, 0},
      {Opcode::MOVE, 9, 3, 0, 0},
      {Opcode::MOVE, 10, 1, 0, 0},  // a key is copied as it is
      {Opcode::BOX_DYNAMIC, 11, 1, 0, 2},
      {Opcode::MAKE_DICT, 12, 4, 0, 4},
  };
  // The Vector value takes two steps in the same slot: register 7 first receives the vector with
  // its elements made dynamic, then is boxed over itself. MAKE_DICT names the window's first
  // register, 4, and the number of pairs, not of registers.
  EXPECT_EQ(b->code, expected);
  EXPECT_EQ(*dict, 12);
  EXPECT_EQ(b->kindOf(12), valueKind::Dict);
  EXPECT_EQ(b->kindOf(5), valueKind::Any);
  EXPECT_TRUE(b->registerDynamic.has(5));
  EXPECT_EQ(b->kindOf(9), valueKind::Any);
  EXPECT_FALSE(b->registerDynamic.has(9)) << "a value already dynamic is moved with its kind only";

  // No pairs means no window: the next free register, 13, is the result, and the window operand is
  // simply 0.
  auto empty = b->makeDictionary({}, 0, nominalAt(3, 3));
  ASSERT_TRUE(empty);
  EXPECT_EQ(b->code.back(), (Instruction{Opcode::MAKE_DICT, 13, 0, 0, 0}));
  // One pair needs two source registers, so a list of one is refused with an error at the given
  // span instead of being read past its end.
  auto invalid = b->makeDictionary(std::vector<Reg>{0}, 1, nominalAt(4, 5));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text(), "main.tvn:4:5: internal dictionary field window is invalid");
  program.releaseTransientBuilder(b);
}

}  // namespace
}  // namespace tavrine::compiler::testing

namespace tavrine::compiler::testing {
namespace {

TEST(RecordWith, ARepeatedKeyIsRefusedByEitherDictionaryRoute) {
  std::string chain = "with d";
  for (int i = 0; i < 32; ++i) chain += "\n  :k" + std::to_string(i) + " " + std::to_string(i);
  chain += "\n  :k3 0";
  expectCodes({
      {chain, {"d:Dict"}, "error: main.tvn:35:5: duplicate Dict field k3"},
      {"with d\n  :k 1\n  :k 2", {"d:Dict"}, "error: main.tvn:4:5: duplicate dict field k"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing
