// The builder's type services: type names of the program, register types,
// boxing, generic inference, callable constraints and the type messages.
#include <gtest/gtest.h>

#include "bytecode/disassemble.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {
namespace {

using bytecode::Opcode;

// Start and end are the same point, so the line:column of an expected message can be read straight
// off the arguments. Zeros are allowed: at(0, 0) is reported as 1:1 and at(3, 0) as 3:1.
phase0::Span at(int32_t line, int32_t column) { return phase0::Span{{0, line, column}, {0, line, column}}; }

// Each test builds its own fixture, so register numbers restart at r0 and no types, flags or
// instructions leak between tests. The builder comes from the program held in the same object,
// which is why the program is declared first and b is filled in last.
struct fixture {
  programCompiler program;
  functionBuilder* b;
  fixture() {
    program.path = "main.tvn";
    // Each key repeats the name inside its schema, including the file prefix. Type lookups below
    // succeed only for names entered here or built in, so a new test type has to be added under
    // its full name.
    program.records["main.tvn::Point"] = recordSchema{"main.tvn::Point", {}, {}, {}};
    program.records["main.tvn::Box"] = recordSchema{"main.tvn::Box", {"T"}, {}, {}};
    // Result is keyed without a file prefix, unlike Shape, and the tests write it that way too.
    program.variants["Result"] = variantSchema{"Result", {}, {}, {}};
    program.variants["main.tvn::Shape"] = variantSchema{"main.tvn::Shape", {}, {}, {}};
    b = program.transientBuilder();
  }
  // Kind and type text are set separately, so a test can build a Vector whose element type is
  // unknown by leaving the type empty. The allocation result is dereferenced unchecked, so call
  // this only while the builder has fewer than 256 registers in use.
  Reg reg(valueKind k, std::string type = {}) {
    Reg r = *b->allocateRegister(at(1, 1));
    b->setKind(r, k);
    b->rememberRegisterType(r, type);
    return r;
  }
  // Gives one line per instruction, each ending in a newline, so expected listings must end with
  // "\n" as well.
  std::string code() const {
    std::string out;
    for (const auto& ins : b->code) out += std::string(bytecode::String(ins.Op)) + " " + bytecode::instructionOperands(ins) + "\n";
    return out;
  }
};

TEST(TypeNames, BuiltinsRecordsVariantsAndParameters) {
  fixture f;
  auto k = f.program.typeName("Int");
  EXPECT_EQ(k.kind, valueKind::Int);
  // A variant is reported by its base name with the arguments dropped, whereas the record case
  // below keeps them: Result<Int,String> gives "Result", but Box<Int> stays "main.tvn::Box<Int>".
  k = f.program.typeName("Result<Int,String>");
  EXPECT_EQ(k.kind, valueKind::Variant);
  EXPECT_EQ(k.variant, "Result");
  k = f.program.typeName("main.tvn::Box<Int>");
  EXPECT_EQ(k.kind, valueKind::Record);
  EXPECT_EQ(k.record, "main.tvn::Box<Int>");
  k = f.program.typeName(std::vector<std::string>{"main", "tvn::Box<Int>"});  // two dotted parts: not a record
  EXPECT_EQ(k.kind, valueKind::Untyped);
  EXPECT_EQ(f.program.typeName("main.tvn::Shape").variant, "main.tvn::Shape");
  // Nil and Task are value kinds of their own, yet as written type names they resolve to Untyped.
  EXPECT_EQ(f.program.typeName("Nil").kind, valueKind::Untyped);
  EXPECT_EQ(f.program.typeName("Task").kind, valueKind::Untyped);
  // A type parameter in scope has no concrete kind, so T alone becomes Any. Inside Vector<T> the
  // outer name still decides, and the kind is Vector.
  EXPECT_EQ(f.program.typeNameInScope({"T"}, {"T"}).kind, valueKind::Any);
  EXPECT_EQ(f.program.typeNameInScope({"Vector<T>"}, {"T"}).kind, valueKind::Vector);
  // The addresses are compared, not just the contents: asking twice for the same text must return
  // the same stored object. The reference is held across the second call, so that call must not
  // move the entry.
  const auto& first = f.program.typeReferenceParts("Pair<A,B>");
  EXPECT_EQ(&first, &f.program.typeReferenceParts("Pair<A,B>"));
  EXPECT_EQ(first.arguments, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(f.program.typeReferencePartsSlice({}));
}

TEST(RegisterTypes, NamesByKindAndType) {
  fixture f;
  Reg v = f.reg(valueKind::Vector);
  // The kind alone is not enough for a type name: a Vector without an element type, or a Record
  // without a record name, yields nothing. The runtime name falls back to the kind instead.
  EXPECT_FALSE(f.b->registerTypeName(v));
  EXPECT_EQ(f.b->runtimeTypeName(v), "Vector");
  Reg rec = f.reg(valueKind::Record);
  EXPECT_FALSE(f.b->registerTypeName(rec));
  EXPECT_EQ(f.b->runtimeTypeName(rec), "Record");
  // Once the record name is known, the type name keeps the file prefix, while the source form
  // drops it for display.
  f.b->rememberRegisterRecord(rec, "main.tvn::Point");
  EXPECT_EQ(f.b->registerTypeName(rec), std::optional<std::string>("main.tvn::Point"));
  EXPECT_EQ(f.b->registerSourceType(rec), "Point");
  Reg t = f.reg(valueKind::Vector, "Vector<Int>");
  EXPECT_EQ(f.b->registerStructuralType(t), "Vector<Int>");
  Reg plain = f.reg(valueKind::Int, "Int");
  // A template takes precedence over the plain type: the register still has the type Int, but its
  // structural type is reported as $0, which keeps the link to parameter 0.
  f.b->rememberRegisterTemplate(plain, "$0");
  EXPECT_EQ(f.b->registerStructuralType(plain), "$0");
}

TEST(RegisterTypes, SettingATypeSetsKindAndNames) {
  fixture f;
  Reg r = f.reg(valueKind::Untyped);
  f.b->setRegisterType(r, "Result<Int,String>");
  EXPECT_EQ(f.b->kindOf(r), valueKind::Variant);
  EXPECT_EQ(f.b->variantOf(r), "Result");
  // A name the program doesn't know still replaces the type text, but resets the kind to Untyped.
  // The variant name from the earlier call stays behind, so code that reads it should look at the
  // kind first.
  f.b->setRegisterType(r, "Mystery");
  EXPECT_EQ(f.b->kindOf(r), valueKind::Untyped);
  EXPECT_EQ(f.b->typeOf(r), "Mystery");
  EXPECT_EQ(f.b->variantOf(r), "Result");  // names are not removed
  // An empty type means nothing new is known, so the previous text survives.
  f.b->setRegisterType(r, "");
  EXPECT_EQ(f.b->typeOf(r), "Mystery");
  Reg u = f.reg(valueKind::Untyped);
  // An Untyped register can be narrowed once. After it has become String, asking for Int is a
  // conflict and is reported as false.
  EXPECT_TRUE(f.b->constrainRegisterKind(u, valueKind::String));
  EXPECT_EQ(f.b->kindOf(u), valueKind::String);
  EXPECT_FALSE(f.b->constrainRegisterKind(u, valueKind::Int));
}

TEST(RegisterTypes, Compatibility) {
  fixture f;
  Reg i = f.reg(valueKind::Int);
  Reg fl = f.reg(valueKind::Float);
  Reg n = f.reg(valueKind::Number);
  Reg any = f.reg(valueKind::Any);
  Reg s = f.reg(valueKind::String);
  EXPECT_FALSE(f.b->registerValuesCompatible(i, s));
  // Any on one side is enough for two registers to be compatible, but Int against Float is
  // refused, as neither is a wider kind.
  EXPECT_TRUE(f.b->registerValuesCompatible(i, any));
  // Number meets Int in the kind test, but their type names differ.
  EXPECT_TRUE(f.b->registerTypesCompatible(valueKind::Number, "", "", "", i));
  // The numeric overlap holds in this direction too: an expected Float meets a Number register,
  // since the kind test doesn't demand that the register be the narrower one.
  EXPECT_TRUE(f.b->registerTypesCompatible(valueKind::Float, "", "", "", n));
  EXPECT_FALSE(f.b->registerValuesCompatible(n, i));
  EXPECT_FALSE(f.b->registerValuesCompatible(i, fl));
  Reg p = f.reg(valueKind::Record);
  f.b->rememberRegisterRecord(p, "main.tvn::Point");
  // Both sides are records, so the kinds agree and the differing record names alone cause the
  // refusal. Other needs no schema for that.
  EXPECT_FALSE(f.b->registerTypesCompatible(valueKind::Record, "main.tvn::Other", "", "", p));
  Reg va = f.reg(valueKind::Variant);
  // An expected variant without arguments accepts any instantiation of it, so Shape matches
  // Shape<Int>.
  f.b->rememberRegisterVariant(va, "main.tvn::Shape<Int>");
  EXPECT_TRUE(f.b->registerTypesCompatible(valueKind::Variant, "", "main.tvn::Shape", "", va));
  Reg vi = f.reg(valueKind::Vector, "Vector<Int>");
  EXPECT_FALSE(f.b->registerTypesCompatible(valueKind::Vector, "", "", "Vector<String>", vi));
  // With T as the builder's first type parameter, T and $0 mean the same thing, so Vector<T> and
  // Vector<$0> match. Without this list the two texts would have nothing to link them.
  f.b->typeParams = {"T"};
  Reg tv = f.reg(valueKind::Vector, "Vector<$0>");
  EXPECT_TRUE(f.b->registerTypesCompatible(valueKind::Vector, "", "", "Vector<T>", tv));
}

TEST(Boxing, ScalarsBoxOnceAndCarryTheirNames) {
  fixture f;
  Reg i = f.reg(valueKind::Int);
  auto boxed = f.b->boxDynamic(i, valueKind::Any, at(2, 3));
  ASSERT_TRUE(boxed);
  EXPECT_EQ(f.b->kindOf(*boxed), valueKind::Any);
  EXPECT_EQ(f.b->typeOf(*boxed), "Any");
  EXPECT_TRUE(f.b->registerDynamic.has(*boxed));
  // The source is r0 and the box gets a fresh register, r1; the source register isn't overwritten.
  EXPECT_EQ(f.code(), "BOX_DYNAMIC r1, r0, Int\n");
  EXPECT_EQ(f.b->locations.back().Line, 2u);
  // The dynamic flag set by the first call makes the second return its input, so a value is never
  // wrapped twice.
  auto again = f.b->boxDynamic(*boxed, valueKind::Any, at(2, 3));
  EXPECT_EQ(*again, *boxed);
  // An Untyped register is also handed back as it is, because its kind gives no representation to
  // box from.
  Reg untyped = f.reg(valueKind::Untyped);
  EXPECT_EQ(*f.b->boxDynamic(untyped, valueKind::Any, at(1, 1)), untyped);
  // The requested kind, not the source kind, names the result: a Float boxed for Number is then
  // known as Number.
  auto number = f.b->boxDynamic(f.reg(valueKind::Float), valueKind::Number, at(1, 1));
  EXPECT_EQ(f.b->typeOf(*number), "Number");
  EXPECT_EQ(f.b->kindOf(*number), valueKind::Number);
}

TEST(Boxing, TagsOfViewsAndTerminalKinds) {
  const std::pair<valueKind, int32_t> cases[] = {
      {valueKind::View, 11}, {valueKind::Terminal, 12}, {valueKind::TerminalDraw, 12},
      {valueKind::TerminalLayout, 12}, {valueKind::Nil, 0}, {valueKind::Task, 10}};
  // A new fixture per case keeps code.back() tied to the value just boxed. The three terminal
  // kinds share tag 12, so the tag can't tell them apart.
  for (auto [kind, tag] : cases) {
    fixture f;
    ASSERT_TRUE(f.b->boxDynamic(f.reg(kind), valueKind::Any, at(1, 1)));
    EXPECT_EQ(f.b->code.back().Imm, tag) << valueKindName(kind);
  }
}

// A boxed vector must hold boxed elements, so Vector<Int> takes two steps: r1 is the vector with
// its elements boxed, and r2 is the box around r1. Swapping them would wrap the vector while its
// elements were still plain Ints.
TEST(Boxing, VectorsBoxTheirElementsFirst) {
  fixture f;
  Reg v = f.reg(valueKind::Vector, "Vector<Int>");
  ASSERT_TRUE(f.b->boxDynamic(v, valueKind::Any, at(1, 1)));
  EXPECT_EQ(f.code(), "BOX_VECTOR_DYNAMIC r1, r0, elements=Int\nBOX_DYNAMIC r2, r1, Vector\n");
  fixture g;
  // With elements already Any, or of unknown type, there is no element step. Both calls write to
  // the same builder, so two instructions in total means one for each.
  ASSERT_TRUE(g.b->boxDynamic(g.reg(valueKind::Vector, "Vector<Any>"), valueKind::Any, at(1, 1)));
  ASSERT_TRUE(g.b->boxDynamic(g.reg(valueKind::Vector), valueKind::Any, at(1, 1)));
  EXPECT_EQ(g.b->code.size(), 2u);
  EXPECT_EQ(g.b->code[0].Op, Opcode::BOX_DYNAMIC);
  EXPECT_EQ(g.b->code[1].Op, Opcode::BOX_DYNAMIC);
}

TEST(Boxing, UnboxingNeedsTheDynamicFlag) {
  fixture f;
  Reg a = f.reg(valueKind::Any);
  // Kind Any alone doesn't show that the register holds a box, so without the flag the input
  // register is returned and nothing is emitted.
  EXPECT_EQ(*f.b->unboxDynamic(a, valueKind::Int, at(1, 1)), a);
  f.b->registerDynamic.set(a, true);
  // Number is itself a boxed representation, so a flagged value asked for as Number stays in its
  // register.
  EXPECT_EQ(*f.b->unboxDynamic(a, valueKind::Number, at(1, 1)), a);
  EXPECT_TRUE(f.b->code.empty());
  auto v = f.b->unboxDynamic(a, valueKind::Vector, at(1, 1));
  ASSERT_TRUE(v);
  EXPECT_NE(*v, a);
  // Opening the outer box says nothing about the elements. The new register therefore loses the
  // dynamic flag but gains the mixed one, which marks the elements as still boxed.
  EXPECT_TRUE(f.b->registerMixed.has(*v));
  EXPECT_FALSE(f.b->registerDynamic.has(*v));
  EXPECT_EQ(f.code(), "UNBOX_DYNAMIC r1, r0, Vector\n");
}

// A descriptor is the innermost element's tag plus 256 for each Vector around it: Vector<Int> is
// 256 + 2 = 258, and Vector<Number> is 256 + 255 = 511, Number sharing the 255 of Any. The 32
// layers built here give 32 * 256 + 2 = 8194; a 33rd layer has no descriptor, and neither have Nil
// and Task.
TEST(Boxing, Descriptors) {
  fixture f;
  std::string deep = "Int";
  for (int i = 0; i < 32; ++i) deep = "Vector<" + deep + ">";
  const std::pair<std::string, std::optional<int32_t>> cases[] = {
      {"Int", 2}, {"Vector<Int>", 258}, {"Any", 255}, {"Vector<Number>", 511}, {"main.tvn::Point", 7},
      {"Result<Int,String>", 8}, {deep, 8194}, {"Vector<" + deep + ">", std::nullopt}, {"Nil", std::nullopt},
      {"Task", std::nullopt}};
  for (const auto& [type, descriptor] : cases) EXPECT_EQ(f.b->dynamicVectorDescriptor(type), descriptor) << type;
  Reg v = f.reg(valueKind::Vector);
  // The element type comes from the argument, not from the register, so a name without a
  // descriptor fails at the given position and names that type.
  auto bad = f.b->boxVectorDynamic(v, "Nil", valueKind::Any, at(4, 2));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "main.tvn:4:2: cannot determine dynamic representation for Nil");
  auto worse = f.b->unboxVectorDynamic(v, "Task", at(0, 0));
  ASSERT_FALSE(worse);
  EXPECT_EQ(worse.error().text(), "main.tvn:1:1: cannot determine concrete Vector element representation for Task");
  // On success the result remembers its full type, Vector<Int>, so later checks can see the
  // elements.
  auto good = f.b->unboxVectorDynamic(v, "Int", at(1, 1));
  ASSERT_TRUE(good);
  EXPECT_EQ(f.b->typeOf(*good), "Vector<Int>");
}

TEST(Boxing, RegisterExhaustionOnlyWhenSomethingIsEmitted) {
  fixture f;
  Reg i = f.reg(valueKind::Int);
  Reg any = f.reg(valueKind::Any);
  f.b->registerDynamic.set(any, true);
  while (f.b->nextRegister < 256) f.reg(valueKind::Untyped);
  // The register file is full, but this value is already boxed and needs no new register, so the
  // call must still succeed.
  EXPECT_TRUE(f.b->boxDynamic(any, valueKind::Any, at(1, 1)));
  const char* full = "main.tvn:3:4: function requires more than 256 registers";
  EXPECT_EQ(f.b->boxDynamic(i, valueKind::Any, at(3, 4)).error().text(), full);
  EXPECT_EQ(f.b->unboxDynamic(any, valueKind::Int, at(3, 4)).error().text(), full);
  EXPECT_EQ(f.b->boxVectorDynamic(i, "Int", valueKind::Any, at(3, 4)).error().text(), full);
  EXPECT_EQ(f.b->unboxVectorDynamic(i, "Int", at(3, 4)).error().text(), full);
  // The failed calls must not advance the counter past the limit of 256.
  EXPECT_EQ(f.b->nextRegister, 256);
}

TEST(Generics, InferringTypeReferences) {
  fixture f;
  typeBindings b;
  // A bare Vector says nothing about its elements, so T is bound to Any rather than left unbound.
  EXPECT_TRUE(f.program.inferCompilerTypeReference("Vector<T>", "Vector", {"T"}, b));
  EXPECT_EQ(b.at("T"), "Any");
  // An existing binding is a constraint: Float doesn't accept Int, so inference fails. In the next
  // case the binding is Any, which does.
  typeBindings c{{"T", "Float"}};
  EXPECT_FALSE(f.program.inferCompilerTypeReference("T", "Int", {"T"}, c));
  typeBindings d{{"T", "Any"}};
  EXPECT_TRUE(f.program.inferCompilerTypeReference("T", "Int", {"T"}, d));
  typeBindings e;
  // A reference without parameters is only checked for acceptance. Number takes Float, and the
  // bindings stay empty.
  EXPECT_TRUE(f.program.inferCompilerTypeReference("Number", "Float", {"T"}, e));
  EXPECT_TRUE(e.empty());
  typeBindings g;
  // Arguments are matched by position and then inward: K meets String, Vector<V> meets
  // Vector<Int>, and so V becomes Int.
  EXPECT_TRUE(f.program.inferCompilerTypeReference("Pair<K,Vector<V>>", "Pair<String,Vector<Int>>", {"K", "V"}, g));
  EXPECT_EQ(g.at("K"), "String");
  EXPECT_EQ(g.at("V"), "Int");
  typeBindings h;
  // An actual type of Any has no arguments to match, so the parameters inside the expected type
  // become Any.
  EXPECT_TRUE(f.program.inferCompilerTypeReference("Dict<T>", "Any", {"T"}, h));
  EXPECT_EQ(h.at("T"), "Any");
  typeBindings i;
  EXPECT_FALSE(f.program.inferCompilerTypeReference("Vector<T>", "Dict<Int>", {"T"}, i));
}

TEST(Generics, BindingFromRegisters) {
  fixture f;
  typeBindings b;
  Reg box = f.reg(valueKind::Record, "Box<Int>");
  EXPECT_TRUE(f.b->inferGenericBinding("Box<T>", {"T"}, box, b));
  EXPECT_EQ(b.at("T"), "Int");
  Reg pair = f.reg(valueKind::Record, "Pair<Int>");
  typeBindings c;
  EXPECT_FALSE(f.b->inferGenericBinding("Box<T>", {"T"}, pair, c));
  // This reuses b, where T is already Int from the Box above, so the String register conflicts.
  // With empty bindings it would be a different test.
  Reg s = f.reg(valueKind::String);
  EXPECT_FALSE(f.b->inferGenericBinding("T", {"T"}, s, b));
  Reg unknown = f.reg(valueKind::Untyped);
  typeBindings d;
  // An Untyped register can't supply a type for T, so inference fails. The two calls after it
  // succeed because nothing has to be inferred: Int isn't a parameter, and with an empty parameter
  // list T isn't one either.
  EXPECT_FALSE(f.b->inferGenericBinding("T", {"T"}, unknown, d));
  EXPECT_TRUE(f.b->inferGenericBinding("Int", {"T"}, unknown, d));
  EXPECT_TRUE(f.b->inferGenericBinding("T", {}, unknown, d));
}

// Only the result kind is set, not a result type text, so callers have to derive "String" from the
// kind. The signature is synchronous, and tests that need an async one set the flag on their copy.
functionSymbol intToString() {
  functionSymbol s;
  s.parameter = std::vector<valueKind>{valueKind::Int};
  s.parameterType = std::vector<std::string>{"Int"};
  s.resultKind = valueKind::String;
  return s;
}

TEST(Callables, ParameterAcceptanceAndSignatures) {
  fixture f;
  functionSymbol s = intToString();
  EXPECT_TRUE(f.b->callableParameterAccepts(0, "Int", s));
  EXPECT_FALSE(f.b->callableParameterAccepts(0, "String", s));
  // The position is zero-based, and one past the last parameter is refused rather than treated as
  // Any.
  EXPECT_FALSE(f.b->callableParameterAccepts(1, "Int", s));
  // No parameter type text is given here, so acceptance falls back on the kind, and Number takes
  // Float.
  functionSymbol n;
  n.parameter = std::vector<valueKind>{valueKind::Number};
  EXPECT_TRUE(f.b->callableParameterAccepts(0, "Float", n));
  functionSymbol r;
  r.parameter = std::vector<valueKind>{valueKind::Record};
  r.parameterRecord = std::vector<std::string>{"main.tvn::Point"};
  EXPECT_TRUE(f.b->callableParameterAccepts(0, "main.tvn::Point", r));
  EXPECT_FALSE(f.b->callableParameterAccepts(0, "main.tvn::Box", r));
  // Position 0 is shown as argument 1, and the record name loses its file prefix.
  EXPECT_EQ(f.b->callableArgumentMessage(0, "main.tvn::Point", callableSignature{"fn", s}),
            "argument 1 to fn must be Int, got Point");
  Reg a = f.reg(valueKind::Int);
  Reg b2 = f.reg(valueKind::String);
  f.b->rememberRegisterTemplate(b2, "$1");
  // The result register is also the second parameter, so the symbol records that the result
  // follows parameter 1, and the template $1 is carried along. Neither register has type text; the
  // type names come from the kinds.
  functionSymbol built = f.b->callableSymbol(std::vector<Reg>{a, b2}, b2);
  EXPECT_TRUE(built.resultFromParam);
  EXPECT_EQ(built.resultParameter, 1);
  EXPECT_EQ(built.resultTemplate, "$1");
  EXPECT_EQ(built.parameterType.at(0), "Int");
  EXPECT_EQ(built.resultType, "String");
}

TEST(Callables, ConstraintsFailPassOrDefer) {
  fixture f;
  functionSymbol s;
  // $0 stands for the type of the first argument and is filled in when the constraint is applied.
  // The constraint has its own path and position, so the error below points into lib.tvn and not
  // at the caller's file.
  s.typeConstraints.push_back({"Int", "$0", "argument 1 to f must be %s, got %s", "lib.tvn", at(7, 5)});
  auto failed = f.b->applyCallableConstraints({"String"}, s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "lib.tvn:7:5: argument 1 to f must be Int, got String");
  EXPECT_TRUE(f.b->applyCallableConstraints({"Int"}, s));
  EXPECT_TRUE(f.b->applyCallableConstraints({"Any"}, s));
  EXPECT_TRUE(f.b->typeConstraints.empty());
  // The argument still contains an open parameter, so the check can't be settled and is stored on
  // the builder with $0 already replaced by Vector<$1>. Applying it again must not store a
  // duplicate.
  ASSERT_TRUE(f.b->applyCallableConstraints({"Vector<$1>"}, s));
  ASSERT_TRUE(f.b->applyCallableConstraints({"Vector<$1>"}, s));
  ASSERT_EQ(f.b->typeConstraints.size(), 1u);
  EXPECT_EQ(f.b->typeConstraints[0].actual, "Vector<$1>");
  // Both entry points share the same duplicate check: the pair adds one constraint, taking the
  // count from 1 to 2.
  f.b->addTypeConstraint("Int", "$0", "x %s %s", at(1, 1));
  f.b->deferTypeConstraint("Int", "$0", "x %s %s", at(1, 1));
  EXPECT_EQ(f.b->typeConstraints.size(), 2u);
}

TEST(Messages, TypeProblemsNameUserTypes) {
  fixture f;
  Reg s = f.reg(valueKind::String);
  EXPECT_EQ(f.b->valueTypeProblem(at(3, 0), "append value", "Vector<main.tvn::Point>", s).text(),
            "main.tvn:3:1: append value must be Vector[Point], got String");
  phase0::Form entry;
  entry.span = at(5, 1);
  entry.terms.resize(2);
  // The problem lies in the field's value, so the message uses the second term's position, 5:7,
  // rather than the start of the entry, 5:1.
  entry.terms[1].span = at(5, 7);
  EXPECT_EQ(f.b->fieldTypeProblem(entry, "field x", "Int", s).text(), "main.tvn:5:7: field x must be Int, got String");
  functionSymbol callee = intToString();
  phase0::Term arg;
  arg.span = at(9, 4);
  EXPECT_EQ(f.b->argumentTypeProblem(&arg, nullptr, 0, "lib/util.tvn::area", s, callee).text(),
            "main.tvn:9:4: argument 1 to util.area must be Int, got String");
  // With no term to point at, the position falls back to 1:1. The function belongs to the current
  // file, so its name appears without a module prefix.
  EXPECT_EQ(f.b->argumentTypeProblem(nullptr, nullptr, 0, "main.tvn::area", s, callee).text(),
            "main.tvn:1:1: argument 1 to area must be Int, got String");
  functionSymbol vec;
  vec.resultKind = valueKind::Vector;
  vec.resultType = "Vector<Int>";
  // The register has no element type, but its mixed flag shows boxed elements, so the body is
  // reported as returning Vector[Any].
  Reg mixed = f.reg(valueKind::Vector);
  f.b->registerMixed.set(mixed, true);
  EXPECT_EQ(f.b->returnTypeMismatch("main.tvn::f", mixed, vec), "f must return Vector[Int], but its body returns Vector[Any]");
  EXPECT_EQ(f.b->sourceCallableName("std/results.tvn::map"), "results.map");
  EXPECT_EQ(f.b->sourceCallableName("plain"), "plain");
  // The prefix depends on the file being compiled: the same function is results.map from outside
  // and plain map within its own file.
  f.b->sourcePath = "std/results.tvn";
  EXPECT_EQ(f.b->sourceCallableName("std/results.tvn::map"), "map");
}

TEST(ResultHelpers, TypesFollowTheFunctionValue) {
  fixture f;
  Reg fnReg = f.reg(valueKind::Function);
  Reg res = f.reg(valueKind::Variant, "Result<Int,String>");
  f.b->setRegisterCallable(fnReg, callableSignature{"fn", intToString()});
  // Registers, types and arguments are parallel lists: index 0 is the function and index 1 the
  // Result it works on.
  std::vector<Reg> regs{fnReg, res};
  std::vector<std::string> types{"Function", "Result<Int,String>"};
  phase0::Term first;
  first.span = at(2, 9);
  std::vector<expression> args{{&first, nullptr}, {&first, nullptr}};
  auto call = [&](const char* name) {
    return f.b->standardResultHelperType(std::string("std/results.tvn::") + name, args, regs, types);
  };
  // map feeds the Ok payload, Int, to the function and replaces it with the function's String
  // result, leaving the error type alone. recover feeds the error payload instead, so the same
  // function fails there on a String argument.
  EXPECT_EQ(*call("map"), "Result<String,String>");
  EXPECT_EQ(call("recover").error().text(), "main.tvn:2:9: argument 1 to fn must be Int, got String");
  EXPECT_EQ(call("and-then").error().text(), "main.tvn:2:9: results.and-then function must return Result, got String");
  // The helper is recognised by its full name, so a map from another file gives an empty type and
  // no error.
  EXPECT_EQ(*f.b->standardResultHelperType("main.tvn::map", args, regs, types), "");
  functionSymbol two = intToString();
  two.parameter = std::vector<valueKind>{valueKind::Int, valueKind::Int};
  f.b->setRegisterCallable(fnReg, callableSignature{"fn", two});
  EXPECT_EQ(call("map").error().text(), "main.tvn:2:9: results.map function must accept one argument");
  functionSymbol async = intToString();
  async.async = true;
  f.b->setRegisterCallable(fnReg, callableSignature{"fn", async});
  EXPECT_EQ(call("map").error().text(), "main.tvn:2:9: results.map function must be synchronous");
  // With no known signature there is nothing to check or derive. The result is an empty type
  // rather than an error, so the call isn't rejected here.
  f.b->registerCallables.erase(fnReg);
  EXPECT_EQ(*call("map"), "");
}

}  // namespace
}  // namespace tavrine::compiler
