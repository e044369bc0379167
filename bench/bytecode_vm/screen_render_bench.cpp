// A render as an application's view and terminal functions make it: a list
// view of keyed children from a MAP, and a terminal frame of drawings,
// rendered again and again on the executor's view arena (as a session
// does) or without it. Reports instructions per second ("instr/s").
#include <benchmark/benchmark.h>

#include "bench_modules.h"

#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"

namespace {

using namespace tavrine::bytecode;
using enum Opcode;

// Builds a three-function module and hands it to the shared counting helper with a callback that
// runs function 0. That function maps one range twice, through function 1 for the keyed list
// children and through function 2 for the terminal drawings, and returns list and frame in one
// vector. Constants are found by index through K and callbacks by their position in Functions, so
// the order of both tables matters. The two cases differ only in the arena pointer passed to the
// run.
Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) { return {op, a, b, c, imm}; }

Function function(std::string name, std::vector<Instruction> code, uint16_t registers, uint16_t parameters) {
  Function f;
  f.Name = std::move(name);
  f.Registers = registers;
  f.Parameters = parameters;
  f.SourcePath = "bench.tvn";
  f.Code = std::move(code);
  return f;
}

// Each enumerator is the index of its value in m.Constants, so the two lists must keep the same
// order: kUl is 5, the sixth constant.
enum K : int32_t { kTavrine, kKeyed, kKey, kValue, kLi, kUl, kTerminal, kWidth, kHeight, kDraws, kWhite, kCell, kZero, kCount, k80, k24 };

// f0: [ul view of `children` keyed li views, terminal 80x24 of `children` drawings].
Module renderModule(int64_t children) {
  Module m;
  // The explicit length 8 keeps the text after the embedded null; without it the string would end
  // at "li".
  m.Constants = {Constant::string("$tavrine"), Constant::string("keyed-views"), Constant::string("key"),
                 Constant::string("value"), Constant::string(std::string("li\0label", 8)), Constant::string("ul"),
                 Constant::string("terminal"), Constant::string("width"), Constant::string("height"),
                 Constant::string("draws"), Constant::string("white"), Constant::string("#"),
                 Constant::integer(0), Constant::integer(children), Constant::integer(80), Constant::integer(24)};
  // MAKE_DICT reads key and value pairs from consecutive registers, here r10 to r17, so the
  // drawings are moved from r9 to r17. The frame goes to r8, next to the list in r7, for the final
  // two-element vector.
  m.Functions.push_back(function(
      "render",
      {I(LOAD_CONST, 1, 0, 0, kZero), I(LOAD_CONST, 2, 0, 0, kCount), I(RANGE, 3, 1, 2),
       I(LOAD_FUNCTION, 4, 0, 0, 1), I(MAP, 5, 4, 3),                                         // keyed children
       I(MAKE_VECTOR, 6, 0, 1, 0), I(MAKE_VIEW, 7, 6, 5, kUl),                                // the list
       I(LOAD_FUNCTION, 4, 0, 0, 2), I(MAP, 9, 4, 3),                                         // drawings
       I(LOAD_CONST, 10, 0, 0, kTavrine), I(LOAD_CONST, 11, 0, 0, kTerminal), I(LOAD_CONST, 12, 0, 0, kWidth),
       I(LOAD_CONST, 13, 0, 0, k80), I(LOAD_CONST, 14, 0, 0, kHeight), I(LOAD_CONST, 15, 0, 0, k24),
       I(LOAD_CONST, 16, 0, 0, kDraws), I(MOVE, 17, 9), I(MAKE_DICT, 8, 10, 0, 4),            // the frame
       I(MAKE_VECTOR, 0, 7, 0, 2), I(RETURN, 0)},
      18, 0));
  // For element 5 this gives a dictionary with key 5 and, as value, an li view labelled "5". The
  // element is copied to r8 before MAKE_DICT overwrites r0.
  m.Functions.push_back(function(
      "child",
      {I(STRINGIFY, 1, 0), I(MAKE_VECTOR, 2, 1, 1, 1), I(MAKE_VECTOR, 3, 0, 1, 0), I(MAKE_VIEW, 4, 2, 3, kLi),
       I(LOAD_CONST, 5, 0, 0, kTavrine), I(LOAD_CONST, 6, 0, 0, kKeyed), I(LOAD_CONST, 7, 0, 0, kKey), I(MOVE, 8, 0),
       I(LOAD_CONST, 9, 0, 0, kValue), I(MOVE, 10, 4), I(MAKE_DICT, 0, 5, 0, 3), I(RETURN, 0)},
      11, 1));
  m.Functions.push_back(function(
      "cell",
      {I(LOAD_CONST, 1, 0, 0, kWhite), I(LOAD_CONST, 2, 0, 0, kCell),
       I(MAKE_TERMINAL_DRAW, 0, 0, 0, PackTerminalDraw(TerminalDrawKind::Text, 1, 2)), I(RETURN, 0)},
      3, 1));
  return vm::Prepare(std::move(m));
}

void render(benchmark::State& state, bool arena) {
  tavrine::bytecode::bench::countInstructions(state, renderModule(state.range(0)), tavrine::bytecode::bench::benchLimits(),
                                              [arena](Executor& ex) {
                                                // Null selects the run without an arena; otherwise
                                                // the executor's own arena is passed.
                                                return ex.executeFunction(0, {}, arena ? &ex.transientViews() : nullptr);
                                              });
}

void BM_RenderKeyedChildrenAndTerminalOnViewArena(benchmark::State& state) { render(state, true); }
BENCHMARK(BM_RenderKeyedChildrenAndTerminalOnViewArena)->Arg(32);
void BM_RenderKeyedChildrenAndTerminalWithoutArena(benchmark::State& state) { render(state, false); }
BENCHMARK(BM_RenderKeyedChildrenAndTerminalWithoutArena)->Arg(32);

}  // namespace
