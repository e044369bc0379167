// Reading self-hosted answers into modules: every malformed place is
// refused with a message that names it, and well-formed records become the
// module they describe.
#include <gtest/gtest.h>

#include <cmath>

#include "bootstrap_values.h"
#include "compiler/bootstrap_result.h"

namespace tavrine::compiler::testing {
namespace {

// Folds a reading into one string, so a table row can hold success and failure in the same column.
// A failure gives the error's full text(). The tests that call the piecewise readers compare
// error().message instead, because those readers return their own kind of error.
std::string outcome(const Value& answer) {
  auto m = MaterializeBootstrapBytecode(answer);
  return m ? "ok" : m.error().text();
}

// One table row, shared by most tests in this file. The answer is whatever record the test's
// reader takes: a whole module, a constant, a function, an instruction or an application. The
// label does not affect the check and is printed only when the row fails.
struct answerCase {
  const char* what;
  Value answer;
  std::string expected;  // "ok" or the error text
};

// Goes through the whole entry point, so rows can fail at the tag, at a header field, in an error
// answer, or after reading, when the finished module is validated. Which message comes back shows
// how far the reading got.
TEST(BootstrapBytecode, TopLevelShapes) {
  // The numeric rows sit just past their limits: 65536 is one more than 16 bits can hold, and 1 <<
  // 32 one more than 32 bits. An error/1 answer counts as one only with exactly two elements; with
  // a third it is judged as a module and gets the header message, not the payload one.
  const answerCase cases[] = {
      {"a six-element module record", moduleOf(V({I(2), I(7)})), "ok"},
      {"not a Vector", I(3), "module has type Int, want Vector"},
      {"an empty Vector", V({}), "bootstrap bytecode module has an invalid header or field count"},
      {"an unknown tag", V({S("tavrine-register-bytecode/2"), I(1), I(64), I(0), V({}), V({})}),
       "bootstrap bytecode module has an invalid header or field count"},
      {"a module record of five elements", V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), V({})}),
       "bootstrap bytecode module has an invalid header or field count"},
      {"an error/1 answer", V({S("tavrine-bootstrap-error/1"), S("line 3: x")}),
       "bootstrap compilation failed: line 3: x"},
      {"an error/1 answer with an empty message", V({S("tavrine-bootstrap-error/1"), S("")}),
       "bootstrap compiler returned an invalid error payload"},
      {"an error/1 answer whose message is no String", V({S("tavrine-bootstrap-error/1"), I(1)}),
       "bootstrap compiler returned an invalid error payload"},
      {"an error/1 answer with a third element", V({S("tavrine-bootstrap-error/1"), S("x"), S("y")}),
       "bootstrap bytecode module has an invalid header or field count"},
      {"a major version beyond 16 bits",
       V({S("tavrine-register-bytecode/1"), I(65536), I(64), I(0), V({}), V({})}),
       "module major version is not an unsigned 16-bit integer"},
      {"a negative minor version", V({S("tavrine-register-bytecode/1"), I(1), I(-1), I(0), V({}), V({})}),
       "module minor version is not an unsigned 16-bit integer"},
      {"an entry beyond 32 bits", V({S("tavrine-register-bytecode/1"), I(1), I(64), I(int64_t{1} << 32), V({}), V({})}),
       "module entry is not an unsigned 32-bit integer"},
      {"constants that are no Vector", V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), S("x"), V({})}),
       "module constants has type String, want Vector"},
      {"functions that are no Vector", V({S("tavrine-register-bytecode/1"), I(1), I(64), I(0), V({}), Nil()}),
       "module functions has type Nil, want Vector"},
      {"an entry the validator refuses",
       V({S("tavrine-register-bytecode/1"), I(1), I(64), I(1), V({V({I(0), Nil()})}),
          V({functionRecord("$entry", 0, returnFirstConstant())})}),
       "bootstrap bytecode validation: entry function 1 is out of range"},
  };
  // The label is streamed into each expectation, since all rows share these lines and a line
  // number alone would not tell which one failed.
  for (const auto& c : cases) {
    std::string got = outcome(c.answer);
    // A row that reaches the validator is held to the prefix alone. The prefix proves that reading
    // succeeded and validation refused the module; the words after it are not compared, so the
    // validator's phrasing can change without breaking this test.
    if (c.expected.starts_with("bootstrap bytecode validation: ")) {
      EXPECT_TRUE(got.starts_with("bootstrap bytecode validation: ")) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.expected) << c.what;
    }
  }
}

// Two error forms lead to two kinds of error. An error/1 answer carries bare text and becomes a
// plain error, while error/2 carries a diagnostic record and becomes a compile error with path,
// line and column. An error/2 answer whose payload cannot be read falls back to a plain error that
// says why.
TEST(BootstrapBytecode, ErrorAnswersAreNoCompileErrorsButDiagnosticsAre) {
  auto textual = MaterializeBootstrapBytecode(V({S("tavrine-bootstrap-error/1"), S("boom")}));
  // Fatal on purpose: the next line reads error(), which exists only when the reading failed.
  ASSERT_FALSE(textual);
  EXPECT_FALSE(textual.error().isCompileError());

  // The line and column checked below are the second and third arguments of span, 3 and 5, so a
  // compile error points at where the span starts.
  auto detailed = MaterializeBootstrapBytecode(
      V({S("tavrine-bootstrap-error/2"), diagnostic("B0001", "main.tvn", "not supported", span(4, 3, 5, 9, 3, 10))}));
  ASSERT_FALSE(detailed);
  // A plain error yields a null pointer here, so the assertion that follows has to stop the test
  // before the fields are read.
  const Error* e = detailed.error().compileError();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Path, "main.tvn");
  EXPECT_EQ(e->Line, 3);
  EXPECT_EQ(e->Column, 5);
  EXPECT_EQ(e->Message, "not supported");
  ASSERT_TRUE(e->Detail);
  // The code is reachable only through the detail: the text expected below holds path, line,
  // column and message, but no B0001.
  EXPECT_EQ(e->Detail->code, "B0001");
  // The error's text places the message at the detail's start, as every
  // compile error is written.
  EXPECT_EQ(e->text(), "main.tvn:3:5: not supported");

  // The payload is a String where a diagnostic record is wanted. The expected text joins a fixed
  // prefix with the diagnostic reader's own complaint, so the cause is not lost.
  auto malformed = MaterializeBootstrapBytecode(V({S("tavrine-bootstrap-error/2"), S("x")}));
  ASSERT_FALSE(malformed);
  EXPECT_FALSE(malformed.error().isCompileError());
  EXPECT_EQ(malformed.error().text(),
            "bootstrap compiler returned an invalid diagnostic payload: compiler diagnostic has type String, want "
            "Vector");
}

// A constant is a pair of kind and payload, and the kind decides how the payload is read. Each
// kind is tried with a good payload and with bad ones; then the stored values are checked, since
// an "ok" row proves only that the record was accepted.
TEST(BootstrapBytecode, Constants) {
  // 2^53 is where doubles stop telling neighbouring integers apart: 2^53 + 1 rounds to 2^53, so a
  // Float of that value could stand for either. That is why 2^53 - 1 is the largest whole Float
  // taken as an Int here, and 2^53 itself is refused.
  const double two53 = 9007199254740992.0;
  // Conversion runs one way: a whole Float is taken for an Int, but an Int is not taken for a
  // Float and gets the same "not finite" message as infinity and NaN. Kind 255 still fits 8 bits
  // and is refused as unsupported, while 256 already fails when the kind is read.
  const answerCase cases[] = {
      {"nil", V({I(0), Nil()}), "ok"},
      {"a Nil payload that is not nil", V({I(0), I(1)}), "constant 0 Nil payload has type Int"},
      {"a Bool", V({I(1), B(true)}), "ok"},
      {"a Bool payload that is an Int", V({I(1), I(1)}), "constant 0 Bool payload has type Int"},
      {"an Int payload written as a whole Float", V({I(2), F(3.0)}), "ok"},
      {"an Int payload with a fraction", V({I(2), F(3.5)}), "constant 0 Int payload is not an exact integer"},
      {"an Int payload of 2^53", V({I(2), F(two53)}), "constant 0 Int payload is not an exact integer"},
      {"an Int payload of 2^53 - 1", V({I(2), F(two53 - 1)}), "ok"},
      {"an Int payload that is a String", V({I(2), S("3")}), "constant 0 Int payload has type String, want Int"},
      {"a Float", V({I(3), F(2.5)}), "ok"},
      {"a Float payload that is an Int", V({I(3), I(2)}), "constant 0 Float payload is not finite"},
      {"an infinite Float", V({I(3), F(INFINITY)}), "constant 0 Float payload is not finite"},
      {"a NaN", V({I(3), F(NAN)}), "constant 0 Float payload is not finite"},
      {"a String", V({I(4), S("é")}), "ok"},
      {"a String payload that is nil", V({I(4), Nil()}), "constant 0 String payload has type Nil"},
      {"a variant descriptor", V({I(5), V({S("Shape"), S("Circle")})}), "ok"},
      {"a variant descriptor of one name", V({I(5), V({S("Shape")})}),
       "constant 0 variant descriptor must contain type and case names"},
      {"a variant descriptor that is a String", V({I(5), S("Shape")}),
       "constant 0 variant descriptor must contain type and case names"},
      {"a variant descriptor with an empty case", V({I(5), V({S("Shape"), S("")})}),
       "constant 0 variant descriptor names are invalid"},
      {"kind 6", V({I(6), Nil()}), "constant 0 uses unsupported bootstrap kind 6"},
      {"a view descriptor", V({I(7), V({S("div"), S("class")})}), "ok"},
      {"an empty view descriptor", V({I(7), V({})}), "constant 0 view descriptor must contain a tag"},
      {"a view descriptor with an empty part", V({I(7), V({S("div"), S("")})}),
       "constant 0 view descriptor part 1 is invalid"},
      {"a protocol descriptor", V({I(8), V({S("show"), S("Int"), S("0")})}), "ok"},
      {"a protocol descriptor of two parts", V({I(8), V({S("show"), S("Int")})}),
       "constant 0 protocol descriptor must contain a method and type/target pairs"},
      {"a protocol descriptor with a number part", V({I(8), V({S("show"), I(1), S("0")})}),
       "constant 0 protocol descriptor part 1 is invalid"},
      {"kind 9", V({I(9), Nil()}), "constant 0 uses unsupported bootstrap kind 9"},
      {"kind 255", V({I(255), Nil()}), "constant 0 uses unsupported bootstrap kind 255"},
      {"kind 256", V({I(256), Nil()}), "constant 0 kind is not an unsigned 8-bit integer"},
      {"a kind written as a whole Float", V({F(2.0), I(1)}), "ok"},
      {"a record of one field", V({I(2)}), "constant 0 has 1 fields, want 2"},
      {"a record of three fields", V({I(2), I(1), I(2)}), "constant 0 has 3 fields, want 2"},
      {"no Vector", S("x"), "constant 0 has type String, want Vector"},
  };
  for (const auto& c : cases) {
    auto constant = materializeBootstrapConstant(c.answer, 0);
    EXPECT_EQ(constant ? std::string("ok") : constant.error().message, c.expected) << c.what;
  }

  // The Float 3.0 must arrive as an Int constant holding 3, not as a Float constant.
  auto whole = materializeBootstrapConstant(V({I(2), F(3.0)}), 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Kind, bytecode::ConstantKind::Int);
  EXPECT_EQ(whole->Int, 3);
  // A descriptor has no constant kind of its own in the module. Its parts are joined with a NUL
  // between them and stored as an ordinary String constant.
  auto variant = materializeBootstrapConstant(V({I(5), V({S("Shape"), S("Circle")})}), 0);
  ASSERT_TRUE(variant);
  EXPECT_EQ(variant->Kind, bytecode::ConstantKind::String);
  // The length is given because a string built from the bare literal would end at the first NUL.
  // It counts 5 for Shape, 1 for the NUL and 6 for Circle, which makes 12.
  EXPECT_EQ(variant->String, std::string("Shape\0Circle", 12));
  auto protocol = materializeBootstrapConstant(V({I(8), V({S("show"), S("Int"), S("0")})}), 0);
  ASSERT_TRUE(protocol);
  // The literal is split before the last 0 because "\00" would be read as a single octal escape
  // and swallow the digit. The length is 4 + 1 + 3 + 1 + 1 = 10.
  EXPECT_EQ(protocol->String, std::string("show\0Int\0" "0", 10));
  // The index in the messages is the constant's own.
  EXPECT_EQ(materializeBootstrapConstant(V({I(6), Nil()}), 12).error().message,
            "constant 12 uses unsupported bootstrap kind 6");
}

// A function record has five, six or eight elements. The sixth is the async marker; the seventh
// and eighth are the source path and the locations, which come only together, so seven elements
// are refused.
TEST(BootstrapBytecode, Functions) {
  // Shared by nearly all rows. It holds two instructions, which is why location lists of two
  // entries are accepted below and a list of one is a count mismatch.
  Value code = returnFirstConstant();
  // The last two rows fix the order of checks. With the same bad instruction in both, the row that
  // also has a bad location reports the location. Instruction errors are wrapped with the
  // function's name in quotes and escaped, so f"x appears as "f\"x", while errors in the other
  // fields name the function by index only.
  const answerCase cases[] = {
      {"five elements", V({S("function"), S("f"), I(0), I(1), code}), "ok"},
      {"six elements", V({S("function"), S("f"), I(0), I(1), code, B(true)}), "ok"},
      {"eight elements", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"), V({I(2), I(3)})}),
       "ok"},
      {"seven elements", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn")}),
       "function 0 has an invalid tag or field count"},
      {"a wrong tag", V({S("fn"), S("f"), I(0), I(1), code}), "function 0 has an invalid tag or field count"},
      {"no Vector", I(1), "function 0 has type Int, want Vector"},
      {"a name that is no String", V({S("function"), I(1), I(0), I(1), code}), "function 0 name has type Int"},
      {"an empty name passes the reading", V({S("function"), S(""), I(0), I(1), code}), "ok"},
      {"negative parameters", V({S("function"), S("f"), I(-1), I(1), code}),
       "function 0 parameters is not an unsigned 16-bit integer"},
      {"registers beyond 16 bits", V({S("function"), S("f"), I(0), I(65536), code}),
       "function 0 registers is not an unsigned 16-bit integer"},
      {"code that is no Vector", V({S("function"), S("f"), I(0), I(1), S("x")}),
       "function 0 code has type String, want Vector"},
      {"an async marker that is no Bool", V({S("function"), S("f"), I(0), I(1), code, I(1)}),
       "function 0 async marker has type Int"},
      {"an empty source path", V({S("function"), S("f"), I(0), I(1), code, B(false), S(""), V({I(2), I(3)})}),
       "function 0 source path is invalid"},
      {"fewer locations than instructions",
       V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"), V({I(2)})}),
       "function 0 location count does not match its code"},
      {"locations that are no Vector",
       V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"), I(2)}),
       "function 0 location count does not match its code"},
      {"a location line of 0", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"), V({I(2), I(0)})}),
       "function 0 location 1 line is invalid"},
      {"a location line beyond 32 bits",
       V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"), V({I(int64_t{1} << 32), I(1)})}),
       "function 0 location 0 line is invalid"},
      {"a location pair", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"), V({I(2), V({I(3), I(9)})})}),
       "ok"},
      {"a location pair of three", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"),
                                      V({I(2), V({I(3), I(9), I(1)})})}),
       "function 0 location 1 is no [line column] pair"},
      {"a location column of 0", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"),
                                    V({V({I(3), I(0)}), I(2)})}),
       "function 0 location 0 column is invalid"},
      {"a location pair whose line is 0", V({S("function"), S("f"), I(0), I(1), code, B(false), S("main.tvn"),
                                             V({I(2), V({I(0), I(4)})})}),
       "function 0 location 1 line is invalid"},
      {"a bad instruction, wrapped with the function's name",
       V({S("function"), S("f\"x"), I(0), I(1), V({instruction(113, 0, 0, 0, 0)})}),
       "function \"f\\\"x\": function 0 instruction 0 contains an out-of-range operand: op=113 a=0 b=0 c=0 imm=0"},
      {"locations are read before instructions",
       V({S("function"), S("f"), I(0), I(1), V({instruction(113, 0, 0, 0, 0)}), B(false), S("main.tvn"), V({I(0)})}),
       "function 0 location 0 line is invalid"},
  };
  for (const auto& c : cases) {
    // The second argument is the function's index; it does not affect acceptance and shows up as
    // "function 0" in the messages.
    auto f = materializeBootstrapFunction(c.answer, 0);
    EXPECT_EQ(f ? std::string("ok") : f.error().message, c.expected) << c.what;
  }

  // The shortest form shows the defaults: a placeholder source path, no locations and not async.
  // Parameters and registers are given different values, 2 and 3, so that swapping them would be
  // noticed.
  auto plain = materializeBootstrapFunction(V({S("function"), S("f"), I(2), I(3), code}), 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->SourcePath, "<tavrine-bootstrap>");
  EXPECT_TRUE(plain->Locations.empty());
  EXPECT_FALSE(plain->Async);
  EXPECT_EQ(plain->Parameters, 2);
  EXPECT_EQ(plain->Registers, 3);
  // The record has no place for types, so both type fields stay empty after reading.
  EXPECT_TRUE(plain->ParameterTypes.empty());
  EXPECT_TRUE(plain->ResultType.empty());
  // The longest form fills in what the short one leaves at its default, with async set to true to
  // differ from that default.
  auto located =
      materializeBootstrapFunction(V({S("function"), S("f"), I(0), I(1), code, B(true), S("a.tvn"), V({I(2), I(7)})}), 0);
  ASSERT_TRUE(located);
  EXPECT_TRUE(located->Async);
  EXPECT_EQ(located->SourcePath, "a.tvn");
  // Must hold before the list is indexed, so a short list stops the test here.
  ASSERT_EQ(located->Locations.size(), 2u);
  EXPECT_EQ(located->Locations[1], (bytecode::Location{7, 1}));
  // Both ways of writing a location may be mixed in one list: the pair keeps its column 12, and
  // the bare 7 beside it gets column 1.
  auto columned = materializeBootstrapFunction(
      V({S("function"), S("f"), I(0), I(1), code, B(false), S("a.tvn"), V({V({I(4), I(12)}), I(7)})}), 0);
  ASSERT_TRUE(columned);
  EXPECT_EQ(columned->Locations[0], (bytecode::Location{4, 12}));
  EXPECT_EQ(columned->Locations[1], (bytecode::Location{7, 1}));
}

// An instruction is five integers: opcode, three operands and an immediate. Two groups of errors
// are kept apart: a field that is no integer is named by its number along with its value, while
// integers outside their range are reported by printing the whole instruction.
TEST(BootstrapBytecode, Instructions) {
  // Opcodes end at 112. Operands of -1 and 256 fall outside the unsigned 8-bit range. The
  // immediate is a signed 32-bit number, so -2147483648 is accepted while 2147483648, one above
  // the largest value, is not.
  const answerCase cases[] = {
      {"the highest opcode", instruction(112, 0, 0, 0, 0), "ok"},
      {"opcode 113", instruction(113, 0, 0, 0, 0),
       "function 2 instruction 5 contains an out-of-range operand: op=113 a=0 b=0 c=0 imm=0"},
      {"a negative operand", instruction(0, -1, 0, 0, 0),
       "function 2 instruction 5 contains an out-of-range operand: op=0 a=-1 b=0 c=0 imm=0"},
      {"an operand of 256", instruction(0, 0, 0, 256, 0),
       "function 2 instruction 5 contains an out-of-range operand: op=0 a=0 b=0 c=256 imm=0"},
      {"an immediate beyond 32 bits", instruction(0, 0, 0, 0, 2147483648),
       "function 2 instruction 5 contains an out-of-range operand: op=0 a=0 b=0 c=0 imm=2147483648"},
      {"the lowest immediate", instruction(0, 0, 0, 0, -2147483648LL), "ok"},
      {"a field written as a whole Float", V({I(0), F(4.0), I(0), I(0), I(0)}), "ok"},
      {"a field with a fraction", V({I(0), F(4.5), I(0), I(0), I(0)}),
       "function 2 instruction 5 field 1 is not an exact integer (value Float(4.5))"},
      {"a field that is a String", V({I(0), I(0), S("r"), I(0), I(0)}),
       "function 2 instruction 5 field 2 has type String, want Int (value String(\"r\"))"},
      {"a field that is nil", V({I(0), I(0), I(0), I(0), Nil()}),
       "function 2 instruction 5 field 4 has type Nil, want Int (value nil)"},
      {"four fields", V({I(0), I(0), I(0), I(0)}), "function 2 instruction 5 has 4 fields, want 5"},
      {"no Vector", S("x"), "function 2 instruction 5 has type String, want Vector"},
  };
  for (const auto& c : cases) {
    // The function and instruction indexes differ, 2 and 5, so messages that mixed them up would
    // not match.
    auto in = materializeBootstrapInstruction(c.answer, 2, 5);
    EXPECT_EQ(in ? std::string("ok") : in.error().message, c.expected) << c.what;
  }
  // Checks that the fields land in their own places: the whole Float 4.0 becomes operand 4, and
  // the immediate keeps its sign.
  auto whole = materializeBootstrapInstruction(V({I(1), F(4.0), I(2), I(0), I(-7)}), 0, 0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Op, bytecode::Opcode::MOVE);
  EXPECT_EQ(whole->A, 4);
  EXPECT_EQ(whole->B, 2);
  EXPECT_EQ(whole->Imm, -7);
}

// Builds the nine-element record with a fixed name. The five indexes go in as init, update, view,
// start, main; that order matters because error messages give only the position, so "function 4"
// means main. An index of -1 says there is no such function.
Value application(const std::string& surface, int64_t init, int64_t update, int64_t view, int64_t start, int64_t main,
                  Value capabilities = V({})) {
  return V({S("application"), S("demo"), S(surface), I(init), I(update), I(view), I(start), I(main),
            std::move(capabilities)});
}

// The surface decides which functions are required: gui and tui need init, update and view, while
// cli and server need main. A cli record with the other three present is still refused when main
// is -1.
TEST(BootstrapBytecode, Applications) {
  // Every row is read against a count of 4, so indexes 0 to 3 name functions and -1 means none; 4
  // and -2 are both out of range. An index of the wrong type gets that same message instead of one
  // about its type.
  const answerCase cases[] = {
      {"a gui application", application("gui", 0, 1, 2, -1, -1), "ok"},
      {"a gui application without init", application("gui", -1, 1, 2, -1, -1),
       "bootstrap application gui has incomplete lifecycle functions"},
      {"a tui application without view", application("tui", 0, 1, -1, 3, -1),
       "bootstrap application tui has incomplete lifecycle functions"},
      {"a cli application without main", application("cli", 0, 1, 2, -1, -1),
       "bootstrap application cli has no main function"},
      {"a server application without main", application("server", -1, -1, -1, -1, -1),
       "bootstrap application server has no main function"},
      {"an index equal to the function count", application("gui", 4, 1, 2, -1, -1),
       "bootstrap application function 0 is out of range"},
      {"an index below -1", application("cli", -1, -1, -1, -1, -2), "bootstrap application function 4 is out of range"},
      {"an index that is a String",
       V({S("application"), S("demo"), S("gui"), I(0), S("1"), I(2), I(-1), I(-1), V({})}),
       "bootstrap application function 1 is out of range"},
      {"eight elements", V({S("application"), S("demo"), S("gui"), I(0), I(1), I(2), I(-1), I(-1)}),
       "bootstrap application has an invalid tag or field count"},
      {"a wrong tag", V({S("app"), S("demo"), S("gui"), I(0), I(1), I(2), I(-1), I(-1), V({})}),
       "bootstrap application has an invalid tag or field count"},
      {"no Vector", S("app"), "module application has type String, want Vector"},
      {"an empty name", V({S("application"), S(""), S("gui"), I(0), I(1), I(2), I(-1), I(-1), V({})}),
       "bootstrap application has an invalid name or surface"},
      {"a surface that is no String", V({S("application"), S("demo"), I(1), I(0), I(1), I(2), I(-1), I(-1), V({})}),
       "bootstrap application has an invalid name or surface"},
      {"capabilities that are no Vector", application("cli", -1, -1, -1, -1, 3, S("http")),
       "application capabilities has type String, want Vector"},
      {"an empty capability", application("cli", -1, -1, -1, -1, 3, V({S("http"), S("")})),
       "application capability 1 is invalid"},
  };
  for (const auto& c : cases) {
    // The 4 is the number of functions the indexes are checked against; no real functions are
    // needed to read an application record.
    auto app = materializeBootstrapApplication(c.answer, 4);
    EXPECT_EQ(app ? std::string("ok") : app.error().message, c.expected) << c.what;
  }

  // All five indexes are valid here, yet a cli application keeps only main. Start, given as 2, is
  // dropped, and update and view, given as 1, come out as 0.
  auto cli = materializeBootstrapApplication(application("cli", 0, 1, 1, 2, 3, V({S("files"), S("http")})), 4);
  ASSERT_TRUE(cli);
  EXPECT_EQ(cli->Main, 3u);
  EXPECT_FALSE(cli->Start);
  // 0 is also a valid function index, so a 0 in these three fields does not by itself show that
  // the record named a function.
  EXPECT_EQ(cli->Init, 0u);
  EXPECT_EQ(cli->Update, 0u);
  EXPECT_EQ(cli->View, 0u);
  // Capabilities keep the order in which the record lists them.
  EXPECT_EQ(cli->Capabilities, (std::vector<std::string>{"files", "http"}));
  // The mirror case: a gui application keeps init, update, view and start, and drops main although
  // 3 is in range. Start is given as 0 to show that function 0 counts as present, unlike -1.
  auto gui = materializeBootstrapApplication(application("gui", 1, 2, 3, 0, 3), 4);
  ASSERT_TRUE(gui);
  EXPECT_EQ(gui->Init, 1u);
  EXPECT_EQ(gui->Update, 2u);
  EXPECT_EQ(gui->View, 3u);
  EXPECT_EQ(gui->Start, 0u);
  EXPECT_FALSE(gui->Main);
}

// Joins the readers checked one by one above. The application is an optional seventh element of
// the module record; when it is there it must be valid, and a Nil in its place does not count as
// leaving it out.
TEST(BootstrapBytecode, ModulesWithAndWithoutApplications) {
  // Two functions, so the valid application indexes are 0 and 1. The last check uses 2, which
  // would pass against the count of 4 in the test above and fails here.
  Value functions = V({functionRecord("$entry", 0, returnFirstConstant()), functionRecord("main", 1, returnFirstConstant())});
  Value constants = V({V({I(0), Nil()})});
  auto plain = MaterializeBootstrapBytecode(moduleRecord(constants, functions));
  // The streamed error text is evaluated only when the assertion fails, so error() is not called
  // on a module that was read successfully.
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_FALSE(plain->Application);
  // The record has no element for flags or sources, so both keep their empty values.
  EXPECT_EQ(plain->Flags, 0u);
  EXPECT_TRUE(plain->Sources.empty());
  EXPECT_EQ(plain->Functions.size(), 2u);

  // Main is index 1, the second function in the list above.
  auto app = MaterializeBootstrapBytecode(moduleRecord(constants, functions, application("cli", -1, -1, -1, -1, 1)));
  ASSERT_TRUE(app) << app.error().text();
  // Needed before the next line looks inside, because a module may come without an application.
  ASSERT_TRUE(app->Application);
  EXPECT_EQ(app->Application->Main, 1u);

  // A seventh element must be an application record.
  EXPECT_EQ(outcome(moduleRecord(constants, functions, Nil())), "module application has type Nil, want Vector");
  // The application is read against the module's own functions.
  EXPECT_EQ(outcome(moduleRecord(constants, functions, application("cli", -1, -1, -1, -1, 2))),
            "bootstrap application function 4 is out of range");
}

}  // namespace
}  // namespace tavrine::compiler::testing
