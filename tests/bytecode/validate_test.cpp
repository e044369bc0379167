/*
 * Runs Validate over modules that break a rule and compares the exact message. base() builds a
 * valid module with known constants and functions; a table row holds a label, a change to make and
 * the expected message; expectAll checks that the unchanged module passes, then applies the rows,
 * each to a fresh module. The tables cover module and function headers, instructions, the self
 * tail call and the application data. Several rows contain a second fault, which fixes the order
 * of the checks. A last test holds values at the edge of the rules that must pass.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "bytecode/module_fixtures.h"
#include "bytecode/validate.h"

namespace tavrine::bytecode {
namespace {

using testing::ins;
using testing::simpleFunction;
using O = Opcode;

// Constants and functions that the cases below refer to by index.
Module base() {
  // Constants: 0 is Int 7, 1 is Int 0, 2 a variant descriptor, 3 fs.read, 4 math.abs, 5 the plain
  // string div, 6 a protocol descriptor, 7 Float 1.5. Functions: 0 is main::f with no parameters,
  // 1 takes three, 2 is async with none, 3 takes one and 4 takes two. Moving an entry changes what
  // the indices in the tables mean, and adding one makes constant 8 or function 5 valid, which the
  // out-of-range rows rely on being absent.
  Module m;
  using namespace std::string_literals;
  // The s suffix keeps the text behind an embedded NUL, which a plain C string would lose; the
  // rows that pass a length to std::string do so for the same reason. In the area string the 1 is
  // a literal of its own, because \0 directly followed by 1 would be read as the single octal
  // escape \01.
  m.Constants = {Constant::integer(7),      Constant::integer(0),           Constant::string("Result\0Ok"s),
                 Constant::string("fs.read"), Constant::string("math.abs"), Constant::string("div"),
                 Constant::string("area\0Int\0" "1"s), Constant::floating(1.5)};
  Function f = simpleFunction("main::f", 0);
  // Four registers make r3 the last one, so the cases use r4 as the nearest register out of range.
  f.Registers = 4;
  Function three = simpleFunction("main::three", 3);
  Function async = simpleFunction("main::async", 0, true);
  Function one = simpleFunction("main::one", 1);
  Function two = simpleFunction("main::two", 2);
  m.Functions = {f, three, async, one, two};
  return m;
}

// Function 0's code: the instructions, then RETURN r0.
void code(Module& m, std::vector<Instruction> body) {
  // With the added RETURN a body of one instruction gives two, so its valid jump targets are 0 and
  // 1.
  body.push_back(ins(O::RETURN, 0));
  // Locations are left alone. They are empty in base(), and a case that sets them needs one for
  // the RETURN as well.
  m.Functions[0].Code = std::move(body);
}

// An older module: function 2 loses its async flag below 1.52.
void lower(Module& m, uint16_t minor) {
  m.VersionMinor = minor;
  // Without this, a module lowered to 1.42, say, would also break the async rule and could report
  // that instead of the rule under test.
  if (minor < kMinorAsync) m.Functions[2].Async = false;
}

using Mutation = std::function<void(Module&)>;

// mutate alters the module from base() in place; what labels a failed row and takes no part in the
// check.
struct ValidateCase {
  const char* what;
  Mutation mutate;
  std::string message;
};

// Start of the message for a fault in the first instruction of function 0. It carries no file
// position, since simpleFunction sets neither path nor locations.
const std::string kIns = "function main::f instruction 0: ";

// Version rows sit one minor below the version that brings the feature: 19 for sources, 20 for
// application data, 23 for a cli main, 24 for the server surface, 42 for types and 51 for async.
// The type rows call lower() to drop the async flag, while the async row sets the minor itself so
// that the flag stays.
std::vector<ValidateCase> moduleCases() {
  // The row with 257 registers also holds the unknown opcode 200, and so does the row with a
  // location missing: header rules must be reported before instruction rules. In the latter the
  // code has two instructions, 200 and the added RETURN, against one location. Oversized strings
  // are one byte over 16777216. The metadata messages are not specific to the name, and the row
  // labelled for a name that is not UTF-8 puts its 0xFF byte into the path.
  return {
      {"major 2", [](Module& m) { m.VersionMajor = 2; m.VersionMinor = 0; }, "unsupported bytecode version 2.0"},
      {"minor 67", [](Module& m) { m.VersionMinor = 67; }, "unsupported bytecode version 1.67"},
      {"flags", [](Module& m) { m.Flags = 1; }, "unsupported feature flags 0x00000001"},
      {"sources at 19", [](Module& m) { m.VersionMinor = 19; m.Sources["a.tvn"] = ""; },
       "embedded sources require bytecode version 1.20"},
      {"application at 20",
       [](Module& m) { m.VersionMinor = 20; m.Application = Application{"a", "gui", 0, 4, 3, {}, {}, {}}; },
       "application metadata requires bytecode version 1.21"},
      {"main at 23",
       [](Module& m) { m.VersionMinor = 23; m.Application = Application{"a", "cli", 0, 0, 0, {}, 3, {}}; },
       "application CLI main metadata requires bytecode version 1.24"},
      {"server at 24",
       [](Module& m) { m.VersionMinor = 24; m.Application = Application{"a", "server", 0, 0, 0, {}, 3, {}}; },
       "application server surface requires bytecode version 1.25"},
      {"empty source path", [](Module& m) { m.Sources[""] = "x"; }, "source \"\" has invalid path or content"},
      {"source text not UTF-8", [](Module& m) { m.Sources["a.tvn"] = "\xff"; },
       "source \"a.tvn\" has invalid path or content"},
      {"no functions", [](Module& m) { m.Functions.clear(); }, "module has no functions"},
      {"entry out of range", [](Module& m) { m.Entry = 5; }, "entry function 5 is out of range"},
      {"constant kind 5", [](Module& m) { m.Constants[3].Kind = ConstantKind(5); }, "constant 3 has unknown kind 5"},
      {"string over 16 MiB", [](Module& m) { m.Constants[5].String.assign(kMaxStringBytes + 1, 'a'); },
       "constant 5 string exceeds 16777216 bytes"},
      {"string not UTF-8", [](Module& m) { m.Constants[5].String = "\xc3"; }, "constant 5 string is not valid UTF-8"},
      {"NaN", [](Module& m) { m.Constants[7].Float = NAN; }, "constant 7 Float is not finite"},
      {"infinity", [](Module& m) { m.Constants[7].Float = -INFINITY; }, "constant 7 Float is not finite"},
      {"empty function name", [](Module& m) { m.Functions[1].Name.clear(); }, "function 1 has an empty name"},
      {"duplicate name", [](Module& m) { m.Functions[2].Name = "main::f"; }, "duplicate function name \"main::f\""},
      {"name over 16 MiB", [](Module& m) { m.Functions[1].Name.assign(kMaxStringBytes + 1, 'a'); },
       "function 1 metadata exceeds string limit"},
      {"name not UTF-8", [](Module& m) { m.Functions[1].SourcePath = "\xff"; },
       "function 1 metadata is not valid UTF-8"},
      {"types at 42", [](Module& m) { lower(m, 42); m.Functions[3].ParameterTypes = {"Int"}; },
       "function type metadata requires bytecode version 1.43"},
      {"result type at 42", [](Module& m) { lower(m, 42); m.Functions[3].ResultType = "Int"; },
       "function type metadata requires bytecode version 1.43"},
      {"async at 51", [](Module& m) { m.VersionMinor = 51; }, "function main::async async metadata requires bytecode version 1.52"},
      {"two types for three", [](Module& m) { m.Functions[1].ParameterTypes = {"Int", "Int"}; },
       "function main::three has 2 parameter types for 3 parameters"},
      {"empty parameter type", [](Module& m) { m.Functions[3].ParameterTypes = {""}; },
       "function main::one parameter type 0 is invalid"},
      {"result type not UTF-8", [](Module& m) { m.Functions[3].ResultType = "\xff"; },
       "function main::one result type is invalid"},
      {"257 registers before code",
       [](Module& m) { m.Functions[0].Registers = 257; code(m, {ins(O(200))}); },
       "function main::f declares 257 registers; maximum is 256"},
      {"registers below parameters", [](Module& m) { m.Functions[1].Registers = 2; },
       "function main::three has 3 parameters but only 2 registers"},
      {"no instructions", [](Module& m) { m.Functions[0].Code.clear(); }, "function main::f has no instructions"},
      {"one location short, before instruction rules",
       [](Module& m) { code(m, {ins(O(200))}); m.Functions[0].Locations = {{1, 1}}; },
       "function main::f location count does not match its code"},
      {"zero column", [](Module& m) { m.Functions[0].Locations = {{1, 0}}; },
       "function main::f instruction 0 has an invalid source location"},
  };
}

// A window runs from its start register for count registers and has to end by r3. MAKE_VECTOR from
// r2 with 3 elements needs r2..r4 and fails; a CALL with no arguments from r5 fails as r5..r4,
// although a start at r4 would pass. A field takes two registers: MAKE_DICT from r1 with 2 fields
// needs r1 to r4 and fails, and 129 fields would need 258 registers, more than the 256 a function
// can have. Record fields are counted the same way.
std::vector<ValidateCase> instructionCases() {
  // The body and the minor are captured by value, since the returned lambda runs later, when the
  // arguments are gone.
  auto in = [](std::vector<Instruction> body, uint16_t minor = kNewestMinor) {
    // lower() runs for the default too, so rows without a minor are checked at the newest version
    // and not at the 1.64 that a Module starts with.
    return [body, minor](Module& m) { code(m, body); lower(m, minor); };
  };
  // Packed numbers worked out: 0x103 is 259; tag 2 at depth 33 is 33 * 256 + 2 = 8450; a field
  // read with C = 14 << 3 means tag 13, as the tag is stored one higher, above three slot bits.
  // INT_RETURN takes an immediate from 0 up as a constant index and -1 as register mode, and
  // refuses -2; operation 9 needs a constant, so -1 is refused there. The terminal content row has
  // color r9 and content r8 both out of range, and the content is reported first.
  return {
      {"opcode 116", in({ins(O(116))}), kIns + "unknown opcode 116"},
      {"RECORD_FIELD_GET at 65", in({ins(O::RECORD_FIELD_GET, 0, 1, 0, 5)}, 65),
       kIns + "opcode RECORD_FIELD_GET requires bytecode version 1.66"},
      {"RECORD_FIELD_WITH at 65", in({ins(O::RECORD_FIELD_WITH, 0, 1, 2, 5)}, 65),
       kIns + "opcode RECORD_FIELD_WITH requires bytecode version 1.66"},
      {"RECORD_EXTEND at 64", in({ins(O::RECORD_EXTEND, 0, 1, 1, 3)}, 64),
       kIns + "opcode RECORD_EXTEND requires bytecode version 1.65"},
      {"VECTOR_REPLACE at 62", in({ins(O::VECTOR_REPLACE)}, 62), kIns + "opcode VECTOR_REPLACE requires bytecode version 1.63"},
      {"SUBTRACT_INT at 0", in({ins(O::SUBTRACT_INT)}, 0), kIns + "opcode SUBTRACT_INT requires bytecode version 1.1"},
      {"position prefix",
       [](Module& m) {
         // Constants 0 to 7 exist, so 8 is the first index out of range.
         code(m, {ins(O::LOAD_CONST, 0, 0, 0, 8)});
         // The path turns the prefix on; the next case has the same locations but no path, and
         // gets no prefix.
         m.Functions[0].SourcePath = "main.tvn";
         // One location for the load and one for the RETURN; the message takes that of the failing
         // instruction, 4:2.
         m.Functions[0].Locations = {{4, 2}, {4, 3}};
       },
       "main.tvn:4:2: " + kIns + "constant index 8 is out of range"},
      {"no prefix without a path",
       [](Module& m) { code(m, {ins(O::LOAD_CONST, 0, 0, 0, -1)}); m.Functions[0].Locations = {{4, 2}, {4, 3}}; },
       kIns + "constant index -1 is out of range"},
      {"destination", in({ins(O::MOVE, 4, 0)}), kIns + "destination register r4 is out of range"},
      {"unary label", in({ins(O::DYNAMIC_LENGTH, 0, 9)}), kIns + "dynamic collection register r9 is out of range"},
      {"ternary label", in({ins(O::VECTOR_GET, 0, 1, 4)}), kIns + "index register r4 is out of range"},
      {"ternary-imm label", in({ins(O::SLICE, 0, 1, 2, 4)}), kIns + "end register index 4 is out of range"},
      {"LOAD_FUNCTION", in({ins(O::LOAD_FUNCTION, 0, 0, 0, 5)}), kIns + "function index 5 is out of range"},
      {"CALL window", in({ins(O::CALL, 0, 0, 5, 0)}), kIns + "argument window r5..r4 is out of range"},
      {"CALL count", in({ins(O::CALL, 0, 0, 0, 257)}), kIns + "argument count 257 is invalid"},
      {"CALL negative count", in({ins(O::CALL, 0, 0, 0, -1)}), kIns + "argument count -1 is invalid"},
      {"CALL callee", in({ins(O::CALL, 0, 4, 0, 0)}), kIns + "callee register r4 is out of range"},
      {"MAKE_TASK window", in({ins(O::MAKE_TASK, 0, 0, 3, 2)}), kIns + "argument window beginning at r3 is out of range"},
      {"RETURN", in({ins(O::RETURN, 4)}), kIns + "return register r4 is out of range"},
      {"JUMP", in({ins(O::JUMP, 0, 0, 0, 2)}), kIns + "jump target index 2 is out of range"},
      {"JUMP_FALSE", in({ins(O::JUMP_FALSE, 7, 0, 0, 0)}), kIns + "condition register r7 is out of range"},
      {"mixed comparison", in({ins(O::COMPARE_INT_FLOAT, 0, 1, 2, 0x103)}), kIns + "mixed comparison operation 259 is invalid"},
      {"CONCAT count", in({ins(O::CONCAT_STRING, 0, 0, 0, 300)}), kIns + "argument count 300 is invalid"},
      {"MAKE_VECTOR window", in({ins(O::MAKE_VECTOR, 0, 2, 0, 3)}), kIns + "element window r2..r4 is out of range"},
      {"MAKE_DICT count", in({ins(O::MAKE_DICT, 0, 0, 0, 129)}), kIns + "field count 129 is invalid"},
      {"MAKE_DICT window", in({ins(O::MAKE_DICT, 0, 1, 0, 2)}), kIns + "field window beginning at r1 is out of range"},
      {"DYNAMIC_GET mode", in({ins(O::DYNAMIC_GET, 0, 1, 2, 2)}), kIns + "dynamic get key mode 2 is invalid"},
      {"TAIL_CALL window", in({ins(O::TAIL_CALL, 0, 3, 0, 2)}), kIns + "argument window r3..r4 is out of range"},
      {"MAKE_CLOSURE window", in({ins(O::MAKE_CLOSURE, 0, 2, 3, 0)}), kIns + "capture window r2..r4 is out of range"},
      {"LOAD_CAPTURE", in({ins(O::LOAD_CAPTURE, 0, 0, 0, 256)}), kIns + "capture index 256 is invalid"},
      {"MAKE_RECORD kind", in({ins(O::MAKE_RECORD, 0, 0, 0, 0)}), kIns + "record name constant 0 is not String"},
      {"MAKE_RECORD window", in({ins(O::MAKE_RECORD, 0, 1, 2, 5)}), kIns + "record field window beginning at r1 is out of range"},
      {"variant without NUL", in({ins(O::MAKE_VARIANT, 0, 0, 0, 5)}), kIns + "variant descriptor constant 5 is invalid"},
      {"variant flag", in({ins(O::MAKE_VARIANT, 0, 0, 2, 2)}), kIns + "variant payload flag 2 is invalid"},
      {"variant payload", in({ins(O::MAKE_VARIANT, 0, 4, 1, 2)}), kIns + "variant payload register r4 is out of range"},
      {"intrinsic unknown", [](Module& m) { m.Constants[5].String = "math.ABS"; code(m, {ins(O::INTRINSIC, 0, 0, 1, 5)}); },
       kIns + "intrinsic \"math.ABS\" is not portable"},
      {"intrinsic version",
       [](Module& m) { m.VersionMinor = 63; m.Constants[5].String = "strings.splice"; code(m, {ins(O::INTRINSIC, 0, 0, 4, 5)}); },
       kIns + "intrinsic \"strings.splice\" requires bytecode version 1.64"},
      {"intrinsic arity", in({ins(O::INTRINSIC, 0, 0, 2, 4)}), kIns + "intrinsic \"math.abs\" expects 1 arguments, got 2"},
      {"intrinsic window", in({ins(O::INTRINSIC, 0, 4, 1, 4)}), kIns + "intrinsic argument window beginning at r4 is out of range"},
      {"LOAD_GLOBAL parameters", in({ins(O::LOAD_GLOBAL, 0, 0, 0, 3)}), kIns + "global initializer function 3 must accept zero arguments"},
      {"http.request at 27",
       [](Module& m) { lower(m, 27); m.Constants[5].String = "http.request"; code(m, {ins(O::MAKE_HOST_TASK, 0, 0, 4, 5)}); },
       kIns + "host task \"http.request\" requires bytecode version 1.28"},
      {"db.query at 37",
       [](Module& m) { lower(m, 37); m.Constants[5].String = "db.query"; code(m, {ins(O::MAKE_HOST_TASK, 0, 0, 2, 5)}); },
       kIns + "host task \"db.query\" requires bytecode version 1.38"},
      {"fs.read with 2", in({ins(O::MAKE_HOST_TASK, 0, 0, 2, 3)}), kIns + "host task \"fs.read\" expects 1 arguments, got 2"},
      {"fs.Read", [](Module& m) { m.Constants[3].String = "fs.Read"; code(m, {ins(O::MAKE_HOST_TASK, 0, 0, 1, 3)}); },
       kIns + "host task \"fs.Read\" is not portable"},
      {"host task window", in({ins(O::MAKE_HOST_TASK, 0, 4, 1, 3)}), kIns + "host task argument window beginning at r4 is out of range"},
      {"terminal kind 3", in({ins(O::MAKE_TERMINAL_DRAW, 0, 1, 2, 3)}), kIns + "invalid terminal drawing encoding"},
      {"terminal top byte", in({ins(O::MAKE_TERMINAL_DRAW, 0, 1, 2, 1 << 24)}), kIns + "invalid terminal drawing encoding"},
      {"terminal cursor at 61", in({ins(O::MAKE_TERMINAL_DRAW, 0, 1, 2, 2)}, 61), kIns + "terminal cursor requires bytecode version 1.62"},
      {"terminal content", in({ins(O::MAKE_TERMINAL_DRAW, 0, 1, 2, PackTerminalDraw(TerminalDrawKind::Text, 9, 8))}),
       kIns + "content register r8 is out of range"},
      {"terminal color", in({ins(O::MAKE_TERMINAL_DRAW, 0, 1, 2, PackTerminalDraw(TerminalDrawKind::Glyph, 9, 1))}),
       kIns + "color register r9 is out of range"},
      {"view NUL first", [](Module& m) { m.Constants[5].String = std::string("\0div", 4); code(m, {ins(O::MAKE_VIEW, 0, 1, 2, 5)}); },
       kIns + "view metadata constant 5 is invalid"},
      {"view not String", in({ins(O::MAKE_VIEW, 0, 1, 2, 0)}), kIns + "view metadata constant 0 is invalid"},
      {"protocol C 0", in({ins(O::PROTOCOL_CALL, 0, 0, 0, 6)}), kIns + "protocol call argument window beginning at r0 is invalid"},
      {"protocol two parts", [](Module& m) { m.Constants[6].String = std::string("area\0Int", 8); code(m, {ins(O::PROTOCOL_CALL, 0, 0, 1, 6)}); },
       kIns + "protocol dispatch constant 6 is invalid"},
      {"protocol empty method", [](Module& m) { m.Constants[6].String = std::string("\0Int\0" "1", 6); code(m, {ins(O::PROTOCOL_CALL, 0, 0, 1, 6)}); },
       kIns + "protocol dispatch constant 6 is invalid"},
      {"int op 9", in({ins(O::INT_BINARY_CONST, 0, 1, 9, 0)}), kIns + "integer constant operation 9 is invalid"},
      {"not-equal at 31", in({ins(O::INT_BINARY_CONST, 0, 1, 8, 0)}, 31), kIns + "integer not-equal requires bytecode version 1.32"},
      {"int constant kind", in({ins(O::INT_BINARY_CONST, 0, 1, 0, 7)}), kIns + "integer constant 7 is not Int"},
      {"compare-jump op", in({ins(O::INT_COMPARE_JUMP_FALSE, 0, 1, 4, 0)}), kIns + "integer comparison operation 4 is invalid"},
      {"direct tail count", in({ins(O::TAIL_CALL_DIRECT, 0, 2, 0, 1)}), kIns + "direct tail-call argument count 2 does not match function parameter count 3"},
      {"direct tail window", in({ins(O::TAIL_CALL_DIRECT, 2, 3, 0, 1)}), kIns + "direct tail-call argument window r2..r4 is out of range"},
      {"remainder zero", in({ins(O::INT_ADD_REMAINDER_CONST, 0, 1, 2, 1)}), kIns + "INT_ADD_REMAINDER_CONST constant must not be zero"},
      {"predicate mode", in({ins(O::INT_REMAINDER_PREDICATE_CONST, 0, 1, 2, 1)}), kIns + "integer remainder predicate mode 2 is invalid"},
      {"int return op", in({ins(O::INT_RETURN, 0, 1, 11, 0)}), kIns + "integer return operation 11 is invalid"},
      {"int return predicate", in({ins(O::INT_RETURN, 0, 1, 9, -1)}), kIns + "integer return predicate requires a constant operand"},
      {"int return register", in({ins(O::INT_RETURN, 0, 4, 0, -1)}), kIns + "right operand register r4 is out of range"},
      {"int return marker", in({ins(O::INT_RETURN, 0, 1, 0, -2)}), kIns + "integer return register marker -2 is invalid"},
      {"int return constant", in({ins(O::INT_RETURN, 0, 1, 0, 2)}), kIns + "integer return constant 2 is not Int"},
      {"tail 3 target", in({ins(O::TAIL_CALL_DIRECT_3, 0, 1, 2, 3)}), kIns + "three-argument direct tail-call target has 1 parameters"},
      {"self tail in 0-parameter function", in({ins(O::INT_ADD_REMAINDER_TAIL_SELF_3, 0, 1, 2, 0)}),
       kIns + "three-argument self tail-call function has 0 parameters"},
      {"box tag", in({ins(O::BOX_DYNAMIC, 0, 1, 0, 13)}), kIns + "dynamic tag 13 is invalid"},
      {"vector depth 33", in({ins(O::UNBOX_VECTOR_DYNAMIC, 0, 1, 0, PackDynamicVectorDescriptor(2, 33))}),
       kIns + "dynamic Vector descriptor 8450 is invalid"},
      {"direct call async", in({ins(O::CALL_DIRECT, 0, 0, 0, 2)}), kIns + "direct-call function main::async is asynchronous"},
      {"direct call count", in({ins(O::CALL_DIRECT, 0, 0, 2, 3)}), kIns + "direct-call argument count 2 does not match function parameter count 1"},
      {"direct call window", in({ins(O::CALL_DIRECT, 0, 3, 2, 4)}), kIns + "direct-call argument window r3..r4 is out of range"},
      {"replacement 256", in({ins(O::VECTOR_REPLACE, 0, 1, 2, 256)}), kIns + "replacement register r256 is out of range"},
      {"replacement 4", in({ins(O::VECTOR_REPLACE, 0, 1, 2, 4)}), kIns + "replacement register r4 is out of range"},
      {"extension window", in({ins(O::RECORD_EXTEND, 0, 1, 2, 0)}), kIns + "record field window beginning at r1 is out of range"},
      {"extended record 4", in({ins(O::RECORD_EXTEND, 0, 0, 1, 4)}), kIns + "extended record register r4 is out of range"},
      {"extended record 256", in({ins(O::RECORD_EXTEND, 0, 0, 1, 256)}), kIns + "extended record register r256 is out of range"},
      {"extension destination", in({ins(O::RECORD_EXTEND, 4, 0, 1, 0)}), kIns + "destination register r4 is out of range"},
      {"field name not String", in({ins(O::RECORD_FIELD_GET, 0, 1, 0, 0)}), kIns + "field name constant 0 is not String"},
      {"field name index", in({ins(O::RECORD_FIELD_GET, 0, 1, 0, 8)}), kIns + "field name index 8 is out of range"},
      {"field read record", in({ins(O::RECORD_FIELD_GET, 0, 4, 0, 5)}), kIns + "record register r4 is out of range"},
      {"field read destination", in({ins(O::RECORD_FIELD_GET, 4, 0, 0, 5)}), kIns + "destination register r4 is out of range"},
      {"field read tag 13", in({ins(O::RECORD_FIELD_GET, 0, 1, 14 << 3, 5)}), kIns + "field read tag 13 is invalid"},
      {"field update value", in({ins(O::RECORD_FIELD_WITH, 0, 1, 4, 5)}), kIns + "field value register r4 is out of range"},
      {"field update name", in({ins(O::RECORD_FIELD_WITH, 0, 1, 2, 1)}), kIns + "field name constant 1 is not String"},
  };
}

// Functions 1 (3 parameters) and 0 hold INT_ADD_REMAINDER_TAIL_SELF_3.
std::vector<ValidateCase> selfTailCases() {
  // The code is set directly because code() writes to function 0, which has no parameters, while
  // the opcode asks for a function of three.
  auto in = [](int32_t imm) {
    return [imm](Module& m) {
      // A, B and C are r0, r1 and r2, which exist here, so the fault lies in the immediate.
      m.Functions[1].Code = {ins(O::INT_ADD_REMAINDER_TAIL_SELF_3, 0, 1, 2, imm)};
    };
  };
  const std::string at = "function main::three instruction 0: ";
  // 1 << 28 is one above the largest packed value, 268435455. main::three has three registers, so
  // r3 is the first out of range. Constant 7 is the Float and constant 1 the Int zero, which
  // separates the wrong kind from the zero divisor.
  return {
      {"immediate too big", in(1 << 28), at + "add-remainder self-tail immediate 268435456 is invalid"},
      {"second argument", in(PackIntAddRemainderTailSelf3(0, 3)), at + "second argument register r3 is out of range"},
      {"constant kind", in(PackIntAddRemainderTailSelf3(7, 0)), at + "remainder constant 7 is not Int"},
      {"zero divisor", in(PackIntAddRemainderTailSelf3(1, 0)), at + "add-remainder self-tail constant must not be zero"},
  };
}

// Uses functions of base() that suit a gui: init is main::f with no parameters, update main::two
// and view main::one. For cli and server the result is still incomplete, because those surfaces
// need a main.
Application app(std::string surface) {
  Application a;
  a.Name = "demo";
  a.Surface = std::move(surface);
  a.Init = 0;
  a.Update = 4;
  a.View = 3;
  return a;
}

std::vector<ValidateCase> applicationCases() {
  // Holds a copy of the application, because the named ones below go out of scope before the rows
  // run.
  auto with = [](Application a) { return [a](Module& m) { m.Application = a; }; };
  auto caps = [](std::vector<std::string> c, uint16_t minor = kNewestMinor) {
    // The gui application is valid by itself, so the capability list is what fails.
    return [c, minor](Module& m) { Application a = app("gui"); a.Capabilities = c; m.Application = a; lower(m, minor); };
  };
  Application noName = app("gui");
  noName.Name.clear();
  Application cliStart = app("cli");
  // Main is a valid choice, main::one, so that the start rule is reached instead of the one about
  // a missing main.
  cliStart.Main = 3;
  cliStart.Start = 0;
  Application cliMain2 = app("cli");
  cliMain2.Main = 4;
  Application guiMain = app("gui");
  guiMain.Main = 3;
  Application initOut = app("gui");
  initOut.Init = 9;
  Application initAsync = app("gui");
  // main::async has no parameters, like the init it replaces, so the async flag is what differs.
  initAsync.Init = 2;
  Application gui3 = app("gui");
  // Three parameters are wrong for gui but allowed for tui, as the passing cases show.
  gui3.Update = 1;
  Application tui1 = app("tui");
  tui1.Update = 3;
  Application tuiOut = app("tui");
  // No function 99 exists, so the range has to be checked before the parameters are counted.
  tuiOut.Update = 99;
  Application view0 = app("gui");
  view0.View = 0;
  Application startParams = app("gui");
  startParams.Start = 3;
  // The names repeat, which breaks the unique rule too, so the count has to be checked first.
  std::vector<std::string> many(65, "zzz");
  // Capability names depend on case: CLI is refused as not portable, while cli gets as far as the
  // sorting rule. http before files fails, though the same two pass in the other order. Equal
  // neighbours fail with the same message as a wrong order.
  return {
      {"empty name", with(noName), "application has an invalid name"},
      {"surface", with(app("web")), "application has unsupported surface \"web\""},
      {"65 capabilities before names", caps(many), "application capability count 65 exceeds limit 64"},
      {"CLI", caps({"CLI"}), "application capability \"CLI\" is not portable"},
      {"database at 37", caps({"database"}, 37), "application capability \"database\" requires bytecode version 1.38"},
      {"unsorted", caps({"http", "files"}), "capabilities must be sorted and unique"},
      {"repeated", caps({"cli", "cli"}), "capabilities must be sorted and unique"},
      {"cli without main", with(app("cli")), "application cli surface requires a main function"},
      {"server without main", with(app("server")), "application server surface requires a main function"},
      {"main parameters", with(cliMain2), "application main function main::two expects 2 parameters; want 1"},
      {"cli start", with(cliStart), "application cli surface cannot declare start"},
      {"gui main", with(guiMain), "application gui surface cannot declare main"},
      {"init out of range", with(initOut), "application init function 9 is out of range"},
      {"init async", with(initAsync), "application init function main::async must be synchronous"},
      {"gui update of 3", with(gui3), "application update function main::three expects 3 parameters; want 2"},
      {"tui update of 1", with(tui1), "application tui update function main::one expects 1 parameters; want 2 or 3"},
      {"tui update out of range", with(tuiOut), "application update function 99 is out of range"},
      {"view parameters", with(view0), "application view function main::f expects 0 parameters; want 1"},
      {"start parameters", with(startParams), "application start function main::one expects 1 parameters; want 0"},
  };
}

void expectAll(const std::vector<ValidateCase>& cases) {
  // If base() were invalid, a row could fail for that reason, so this is settled first. A failed
  // ASSERT returns from this function.
  ASSERT_TRUE(Validate(base())) << Validate(base()).error().message;
  for (const ValidateCase& c : cases) {
    // Built anew for each row, so that changes do not add up.
    Module m = base();
    c.mutate(m);
    auto r = Validate(m);
    // A row that unexpectedly passes ends the table here and the later rows do not run; a wrong
    // message just marks its row and goes on.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }
}

// One test per table, so a table that stops early does not keep the others from running.
TEST(Validate, ModuleAndFunctionHeaderRules) { expectAll(moduleCases()); }
TEST(Validate, InstructionRules) { expectAll(instructionCases()); }
TEST(Validate, SelfTailCallRules) { expectAll(selfTailCases()); }
TEST(Validate, ApplicationRules) { expectAll(applicationCases()); }

// Holds the accepted side of the limits above, where a check that is too strict by one would show
// up.
TEST(Validate, BoundaryCasesThatPass) {
  auto in = [](std::vector<Instruction> body, uint16_t minor = kNewestMinor) {
    return [body, minor](Module& m) { code(m, body); lower(m, minor); };
  };
  Application tui3 = app("tui");
  // main::three has the most parameters a tui update may take; the same function fails for gui.
  tui3.Update = 1;
  // An empty CALL window may begin at r4, just past the last register. CALL_DIRECT with no
  // arguments accepts B = 255, since there is no window to place. Constant 1, the zero, passes for
  // the remainder predicate, though INT_ADD_REMAINDER_CONST refuses it. The checked field read
  // packs slot 7 with tag 12, the highest tag. The server row gives init, update and view as 9,
  // which no function has, and still passes with main::one as its main.
  const std::vector<std::pair<const char*, Mutation>> cases = {
      {"CALL of nothing at the window end", in({ins(O::CALL, 0, 0, 4, 0)})},
      {"CALL_DIRECT of no parameters ignores B", in({ins(O::CALL_DIRECT, 0, 255, 0, 0)})},
      {"256 registers", [](Module& m) { m.Functions[0].Registers = 256; }},
      {"no parameter types for three parameters", [](Module&) {}},
      {"variant Result NUL Ok", in({ins(O::MAKE_VARIANT, 0, 0, 0, 2)})},
      {"protocol of three parts", in({ins(O::PROTOCOL_CALL, 0, 0, 1, 6)})},
      {"VECTOR_REPLACE at 63", in({ins(O::VECTOR_REPLACE, 0, 1, 2, 3)}, 63)},
      {"RECORD_EXTEND at 65 to the window's end", in({ins(O::RECORD_EXTEND, 0, 1, 1, 3)}, 65)},
      {"field read of the last slot, checked as Terminal",
       in({ins(O::RECORD_FIELD_GET, 3, 3, PackRecordFieldRead(7, 12), 5)}, 66)},
      {"field read unchecked", in({ins(O::RECORD_FIELD_GET, 0, 1, PackRecordFieldRead(0, std::nullopt), 5)}, 66)},
      {"field update into its own register", in({ins(O::RECORD_FIELD_WITH, 3, 3, 3, 5)}, 66)},
      {"cursor at 62", in({ins(O::MAKE_TERMINAL_DRAW, 0, 1, 2, PackTerminalDraw(TerminalDrawKind::Cursor, 1, 3))}, 62)},
      {"any-element descriptor", in({ins(O::BOX_VECTOR_DYNAMIC, 0, 1, 0, 255)})},
      {"depth 32", in({ins(O::BOX_VECTOR_DYNAMIC, 0, 1, 0, PackDynamicVectorDescriptor(2, 32))})},
      {"remainder predicate of a zero constant", in({ins(O::INT_REMAINDER_PREDICATE_CONST, 0, 1, 1, 1)})},
      {"tui update of 3", [tui3](Module& m) { m.Application = tui3; }},
      {"capabilities files, http", [](Module& m) { Application a = app("gui"); a.Capabilities = {"files", "http"}; m.Application = a; }},
      {"server with main at 25", [](Module& m) { lower(m, 25); m.Application = Application{"a", "server", 9, 9, 9, {}, 3, {}}; }},
  };
  for (const auto& [what, mutate] : cases) {
    Module m = base();
    mutate(m);
    auto r = Validate(m);
    // EXPECT goes on to the next row after a failure. The streamed text is built only when the row
    // fails, so error() is not called on a success.
    EXPECT_TRUE(r) << what << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace tavrine::bytecode
