// The runtime's costs per run and per step: a trivial command-line main in
// process, one resume of a session with a 50-field model, and the whole
// command (`tavrine exec` of a hello module) beside `python3 hello.py`,
// run interleaved and compared by their medians.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "appvm/cli_run.h"
#include "appvm/renderer.h"
#include "appvm/session.h"
#include "bytecode/codec.h"
#include "value/plain.h"

namespace tavrine::appvm {
namespace {

using bytecode::Constant;
using bytecode::Instruction;
using bytecode::Module;
using bytecode::Opcode;

// The counter is shared by both module builders below, so names stay unique but do not restart at
// f0 for each module. Code and Application refer to a function by its position in Functions, not
// by this name.
bytecode::Function function(uint16_t parameters, uint16_t registers, std::vector<Instruction> code) {
  static int made = 0;
  bytecode::Function f;
  f.Name = "f" + std::to_string(made++);
  f.Parameters = parameters;
  f.Registers = registers;
  f.SourcePath = "bench.tvn";
  f.Code = std::move(code);
  return f;
}

// main returns Response{stdout "hello\n", stderr "", exit-code 0}.
Module helloModule() {
  Module m;
  // Instructions name constants by position: 0 is the record's type, and 1 to 6 alternate field
  // name and field value in the order MAKE_RECORD reads them.
  m.Constants = {Constant::string("std/cli.tvn::Response"), Constant::string("stdout"), Constant::string("hello\n"),
                 Constant::string("stderr"), Constant::string(""), Constant::string("exit-code"),
                 Constant::integer(0)};
  m.Functions.push_back(function(0, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));
  std::vector<Instruction> main;
  // Constant i + 1 goes to register i + 1, so registers 1 to 6 hold three name and value pairs.
  // Register 0 is left alone because it arrives holding the parameter.
  for (int i = 0; i < 6; ++i) main.push_back({Opcode::LOAD_CONST, uint8_t(i + 1), 0, 0, i + 1});
  // Builds into register 0 from 3 pairs starting at register 1, with constant 0 as the type. The
  // parameter is overwritten, which is fine as main never reads it.
  main.push_back({Opcode::MAKE_RECORD, 0, 1, 3, 0});
  main.push_back({Opcode::RETURN, 0, 0, 0, 0});
  m.Functions.push_back(function(1, 8, std::move(main)));
  // The 1u is the position of main in Functions. The three zeros all point at function 0, which a
  // cli module does not need for init, update or view.
  m.Application = bytecode::Application{"hello", "cli", 0, 0, 0, std::nullopt, 1u, {}};
  return m;
}

void BM_RunCLITrivialMain(benchmark::State& state) {
  // Built once before the loop, so the timing covers the runs and not the assembly of the module.
  auto module = std::make_shared<const Module>(helloModule());
  for (auto _ : state) {
    auto response = RunCLI(nullptr, {}, {}, module);
    if (!response) state.SkipWithError(response.error().message.c_str());
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_RunCLITrivialMain);

// A renderer that draws nothing, so that the step's own cost shows.
class EmptyRenderer final : public Renderer {
 public:
  Result<View> RenderView(Session&, const value::Value&) override { return View(); }
  Result<TerminalRender> RenderTerminal(Session&, const value::Value&, TerminalScreen reuse) override {
    // Gives the caller's screen back by move, so its cells are neither copied nor repainted.
    return TerminalRender{std::move(reuse), ""};
  }
  value::Ref<PropertyMap> RootProperties(Session&) override { return value::make<PropertyMap>(); }
};

// init: a record of 50 Int fields f0..f49. update: f0 + 1 and a command
// whose run is an Ok result and whose ok callback hands the payload back,
// so every resume runs the callback, update and a snapshot.
Module fiftyFieldModule() {
  Module m;
  // The field names come first so that a field's number is also its constant's index, which the
  // init loop below relies on.
  for (int i = 0; i < 50; ++i) m.Constants.push_back(Constant::string("f" + std::to_string(i)));  // 0..49
  m.Constants.push_back(Constant::string("bench::Model"));                                     // 50
  m.Constants.push_back(Constant::integer(1));                                                 // 51
  for (const char* k : {"$tavrine", "command", "model", "run", "ok", "error"})
    m.Constants.push_back(Constant::string(k));  // 52..57
  // The explicit length of 9 (6 + 1 + 2) keeps the text after the NUL; built from the bare
  // literal, the string would end at "Result".
  m.Constants.push_back(Constant::string(std::string("Result\0Ok", 9)));  // 58
  m.Functions.push_back(function(0, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));
  std::vector<Instruction> init;
  // Field i takes registers 1 + 2i for its name and 2 + 2i for its value. The last, i = 49, uses
  // 99 and 100, hence the 101 registers of this function. Every field starts as constant 51, the
  // integer 1.
  for (int i = 0; i < 50; ++i) {
    init.push_back({Opcode::LOAD_CONST, uint8_t(1 + 2 * i), 0, 0, i});
    init.push_back({Opcode::LOAD_CONST, uint8_t(2 + 2 * i), 0, 0, 51});
  }
  // The two 50s differ in meaning: the first is the number of fields, the second the index of the
  // type name "bench::Model".
  init.push_back({Opcode::MAKE_RECORD, 0, 1, 50, 50});
  init.push_back({Opcode::RETURN, 0, 0, 0, 0});
  m.Functions.push_back(function(0, 101, std::move(init)));
  // The model arrives in register 0. Registers 2 to 4 compute f0 + 1, and RECORD_WITH puts the
  // changed model in 9, right after its key "model" in 8. Registers 6 to 15 then form five
  // adjacent pairs: $tavrine/command, model, run, ok and error, which MAKE_DICT gathers into 16.
  // The run value is Ok of register 4, the integer 1. Moving any of these registers breaks the
  // pairing.
  m.Functions.push_back(function(2, 20,
                                 {{Opcode::LOAD_CONST, 2, 0, 0, 0},
                                  {Opcode::RECORD_GET, 3, 0, 2, 0},
                                  {Opcode::LOAD_CONST, 4, 0, 0, 51},
                                  {Opcode::ADD_INT, 3, 3, 4, 0},
                                  {Opcode::RECORD_WITH, 9, 0, 2, 3},
                                  {Opcode::LOAD_CONST, 6, 0, 0, 52},
                                  {Opcode::LOAD_CONST, 7, 0, 0, 53},
                                  {Opcode::LOAD_CONST, 8, 0, 0, 54},
                                  {Opcode::LOAD_CONST, 10, 0, 0, 55},
                                  {Opcode::MAKE_VARIANT, 11, 4, 1, 58},
                                  {Opcode::LOAD_CONST, 12, 0, 0, 56},
                                  {Opcode::LOAD_FUNCTION, 13, 0, 0, 4},
                                  {Opcode::LOAD_CONST, 14, 0, 0, 57},
                                  {Opcode::LOAD_FUNCTION, 15, 0, 0, 4},
                                  {Opcode::MAKE_DICT, 16, 6, 0, 5},
                                  {Opcode::RETURN, 16, 0, 0, 0}}));
  m.Functions.push_back(function(1, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));  // view
  m.Functions.push_back(function(1, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));  // ok, error
  m.Functions.push_back(function(0, 1, {{Opcode::LOAD_CONST, 0, 0, 0, 51}, {Opcode::RETURN, 0, 0, 0, 0}}));  // start
  // Positions in Functions: init 1, update 2, view 3 and start 5. Function 4 is reached only
  // through the LOAD_FUNCTION instructions in update, so inserting a function means changing those
  // too.
  m.Application = bytecode::Application{"bench", "gui", 1, 2, 3, 5u, std::nullopt, {}};
  return m;
}

void BM_ResumeFiftyFieldModel(benchmark::State& state) {
  // One session serves all iterations, so the model carries over from one resume to the next and
  // its creation is not timed.
  auto session = New(nullptr, {}, std::make_shared<const Module>(fiftyFieldModule()), std::make_unique<EmptyRenderer>());
  if (!session) {
    state.SkipWithError(session.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto snap = (*session)->Resume();
    if (!snap) {
      state.SkipWithError(snap.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_ResumeFiftyFieldModel);

// Wall time of one process run with its output to /dev/null.
double runMillis(const std::vector<std::string>& argv) {
  // posix_spawn wants a null-terminated array of mutable pointers. They point into argv's strings,
  // which outlive the call.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The clock starts after the setup above, so the time covers spawning the child and waiting for
  // it to end.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int status = 0;
  // posix_spawn does not search PATH, so args[0] has to be a path to the program. waitpid also
  // reaps the child, so none pile up over the runs.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in run order. The list must not be empty;
// with 41 samples the result is the one at index 20.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ExecHelloBesidePython(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id keeps two benchmark runs at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("tavrine-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto bytes = bytecode::Encode(helloModule());
  if (!bytes) {
    state.SkipWithError(bytes.error().message.c_str());
    return;
  }
  // Each temporary stream closes at the end of its statement, so both files are complete on disk
  // before the first child reads them.
  std::ofstream(dir / "hello.tvnc", std::ios::binary) << *bytes;
  std::ofstream(dir / "hello.py") << "print(\"hello\")\n";
  std::vector<double> tavrine, python;
  for (auto _ : state) {
    // One run of each per iteration, so a slow spell of the machine falls on both sides alike.
    tavrine.push_back(runMillis({TAVRINE_BIN, "exec", (dir / "hello.tvnc").string()}));
    python.push_back(runMillis({"/usr/bin/python3", (dir / "hello.py").string()}));
  }
  fs::remove_all(dir);
  state.counters["tavrine_ms"] = median(tavrine);
  state.counters["python3_ms"] = median(python);
  // Below 1 means the tavrine command took less time than python3.
  state.counters["ratio"] = median(tavrine) / median(python);
}
// The benchmark's own time per iteration adds both processes together; the counters tell them
// apart. An odd count gives the median a true middle sample.
BENCHMARK(BM_ExecHelloBesidePython)->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::appvm
