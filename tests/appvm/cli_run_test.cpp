/*
 * Builds small bytecode modules by hand, runs each through RunCLI and compares the response or
 * error as one line of text. The helpers stack up: `constants` lays out the shared pool,
 * `cliModule` puts a main function into an application, and `responseModule` and `echoModule`
 * supply the code of main. Main finds the argument list in register 0 and must return a
 * std/cli.tvn::Response record with stdout, stderr and an exit code.
 */
#include <gtest/gtest.h>

#include "appvm/cli_run.h"
#include "app_fixture.h"

namespace tavrine::appvm::testing {
namespace {

// The machine test assembler's function (view programs name their handler
// nodes `Fn`).
using MachineFn = bytecode::testing::Fn;

// Constants shared by the modules below.
enum : int32_t { kResponse, kStdout, kStderr, kExitCode, kComma, kArgv, kOk, kOther, kFirstField };

// The first eight entries match the enum, so the caller's own constants start at index 8,
// kFirstField. Instructions name constants by index, so a new shared constant has to go to the
// same place in both.
std::vector<Constant> constants(std::vector<Constant> fields) {
  std::vector<Constant> k = {KS("std/cli.tvn::Response"), KS("stdout"),   KS("stderr"),
                             KS("exit-code"),              KS(","),        KS("argv.read"),
                             variantConstant("Result", "Ok"), KS("main::Response")};
  for (Constant& c : fields) k.push_back(std::move(c));
  return k;
}

Instruction load(uint8_t r, int32_t k) { return I(Opcode::LOAD_CONST, r, 0, 0, k); }

Module cliModule(std::vector<Constant> k, MachineFn main, std::vector<std::string> capabilities = {},
                 std::string surface = "cli") {
  main.parameters = 1;
  // Main becomes function 1, which the application record names with 1u; function 0 just returns
  // register 0 and fills the three other function indexes.
  Module m = bytecode::testing::assemble(std::move(k), {{{I(Opcode::RETURN, 0)}, 1}, std::move(main)});
  m.Application = bytecode::Application{"tool", surface, 0, 0, 0, std::nullopt, 1u, std::move(capabilities)};
  return m;
}

// main returns a record of `type` with the three field constants (or only
// the first two when `fields` is 2), wrapped in Ok when `wrap`.
Module responseModule(Constant out, Constant err, Constant code, int32_t type = kResponse, uint8_t fields = 3,
                      bool wrap = false) {
  // Registers 1 to 6 hold name and value in turn. MAKE_RECORD reads `fields` pairs from register 1
  // on, so 2 leaves out the exit code, and puts the record in register 7.
  std::vector<Instruction> code_ = {load(1, kStdout), load(2, kFirstField),     load(3, kStderr),
                                    load(4, kFirstField + 1), load(5, kExitCode), load(6, kFirstField + 2),
                                    I(Opcode::MAKE_RECORD, 7, 1, fields, type)};
  if (wrap) code_.push_back(I(Opcode::MAKE_VARIANT, 7, 7, 1, kOk));
  code_.push_back(I(Opcode::RETURN, 7));
  return cliModule(constants({std::move(out), std::move(err), std::move(code)}), MachineFn{code_, 8});
}

std::string outcome(const Result<CLIResponse>& r) {
  if (!r) return "! " + r.error().message;
  return "out=" + r->Stdout + " err=" + r->Stderr + " code=" + std::to_string(r->ExitCode);
}

// The module is copied, so a test may change its own module and run it again.
std::string runOnce(const Module& m, std::vector<std::string> args = {}, bytecode::Host* host = nullptr) {
  return outcome(RunCLI(host, {}, args, std::make_shared<const Module>(m)));
}

TEST(RunCLI, ReadsTheResponse) {
  struct Case {
    Constant code;
    std::string result;
  };
  // Both ends of the range, 0 and 255, pass and their neighbours -1 and 256 do not. The string "0"
  // fails as a field of the wrong kind, not as a number out of range.
  const std::vector<Case> cases = {
      {K(0), "out=hi err=warn code=0"},
      {K(3), "out=hi err=warn code=3"},
      {K(255), "out=hi err=warn code=255"},
      {K(256), "! cli exit code must be between 0 and 255"},
      {K(-1), "! cli exit code must be between 0 and 255"},
      {Constant::string("0"), "! cli.Response contains invalid fields"},
  };
  for (const Case& c : cases) EXPECT_EQ(runOnce(responseModule(KS("hi"), KS("warn"), c.code)), c.result);
}

TEST(RunCLI, RefusesWhatIsNotAResponse) {
  // Refused in turn: the right record wrapped in Ok, a record of type main::Response, a number as
  // stdout, and a record without its exit code.
  EXPECT_EQ(runOnce(responseModule(KS("a"), KS(""), K(0), kResponse, 3, true)), "! cli main must return cli.Response");
  EXPECT_EQ(runOnce(responseModule(KS("a"), KS(""), K(0), kOther)), "! cli main must return cli.Response");
  EXPECT_EQ(runOnce(responseModule(K(1), KS(""), K(0))), "! cli.Response contains invalid fields");
  EXPECT_EQ(runOnce(responseModule(KS("a"), KS(""), K(0), kResponse, 2)), "! cli.Response contains invalid fields");
}

// main joins its arguments with commas into its output.
Module echoModule() {
  return cliModule(constants({KS("")}), MachineFn{{load(9, kComma), load(1, kStdout), I(Opcode::STRING_JOIN, 2, 0, 9),
                                            load(3, kStderr), load(4, kFirstField), load(5, kExitCode),
                                            I(Opcode::LOAD_CONST, 6, 0, 0, kFirstField + 1),
                                            I(Opcode::MAKE_RECORD, 7, 1, 3, kResponse), I(Opcode::RETURN, 7)},
                                           10});
}

TEST(RunCLI, HandsMainTheArguments) {
  Module m = echoModule();
  // The code of echoModule loads its exit code from index kFirstField + 1 = 9. The pool ends at
  // index 8, so this append fills that place and has to come before the run.
  m.Constants.push_back(K(0));
  EXPECT_EQ(runOnce(m, {"a b", "", "ü"}), "out=a b,,ü err= code=0");
  EXPECT_EQ(runOnce(m, {}), "out= err= code=0");
}

TEST(RunCLI, RunsAnAsyncMainWhoseTasksPassTheGate) {
  // The task goes into register 10, its awaited Result into 11 and the unwrapped list into 12.
  // That list is joined instead of register 0, so the caller's "ignored" does not reach the
  // output.
  Module m = cliModule(constants({KS(""), K(0)}),
                       MachineFn{{I(Opcode::MAKE_HOST_TASK, 10, 11, 0, kArgv), I(Opcode::AWAIT, 11, 10),
                           I(Opcode::RESULT_UNWRAP, 12, 11), load(9, kComma), load(1, kStdout),
                           I(Opcode::STRING_JOIN, 2, 12, 9), load(3, kStderr), load(4, kFirstField),
                           load(5, kExitCode), load(6, kFirstField + 1), I(Opcode::MAKE_RECORD, 7, 1, 3, kResponse),
                           I(Opcode::RETURN, 7)},
                          13, 0, true},
                       {"cli"});
  RecordingHost host;
  host.answer = [](std::string_view) {
    return value::makeList({value::makeString("x"), value::makeString("y")});
  };
  EXPECT_EQ(runOnce(m, {"ignored"}, &host), "out=x,y err= code=0");
  EXPECT_EQ(host.calls, std::vector<std::string>{"argv.read()"});

  // Undeclared, the gate refuses the task: main receives an Error, which
  // its ? returns, and the run fails only on the outcome.
  m.Application->Capabilities.clear();
  RecordingHost unused;
  EXPECT_EQ(runOnce(m, {}, &unused), "! cli main must return cli.Response");
  EXPECT_TRUE(unused.calls.empty());
}

TEST(RunCLI, RequiresACliApplicationMain) {
  // This module has functions 1, 2 and 3 for its gui but no main, and the next has no application
  // at all; both get the same message.
  Module gui = bytecode::testing::assemble({}, {{{I(Opcode::RETURN, 0)}, 1}, {{I(Opcode::RETURN, 0)}, 1},
                                                {{I(Opcode::RETURN, 0)}, 2, 2}, {{I(Opcode::RETURN, 0)}, 1, 1}});
  gui.Application = bytecode::Application{"g", "gui", 1, 2, 3, std::nullopt, std::nullopt, {}};
  EXPECT_EQ(runOnce(gui), "! portable CLI execution requires a cli application main");
  Module plain = bytecode::testing::assemble({}, {{{I(Opcode::RETURN, 0)}, 1}});
  EXPECT_EQ(runOnce(plain), "! portable CLI execution requires a cli application main");
  // Validation comes first.
  Module invalid = responseModule(KS("a"), KS(""), K(0));
  // The module has just functions 0 and 1. Only the start of the message is compared, as rfind
  // from position 0 can match nowhere else.
  invalid.Application->Main = 9;
  EXPECT_EQ(runOnce(invalid).rfind("! application main function 9 is out of range", 0), 0u) << runOnce(invalid);
}

}  // namespace
}  // namespace tavrine::appvm::testing
