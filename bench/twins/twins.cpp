// The machine's side of the Lua twins: each workload is a bytecode module
// doing the same work as bench/twins/NAME.lua.
//
//   vm_twins NAME REPEATS   prints "VALUE SECONDS COUNT": the Int result, the
//                           best CPU time of one run and its instruction count
//   vm_twins --check        runs every workload prepared with fast paths on,
//                           and unprepared with them off, and fails unless
//                           both give the same value and instruction count
//   vm_twins --list         the workload names
#include <time.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"

namespace {

using namespace tavrine::bytecode;
using enum Opcode;

// The meaning of the operands depends on the opcode. Here imm serves as a constant index, a
// function index, a register, a count or an absolute jump target within the function.
Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) { return {op, a, b, c, imm}; }

// One function's code and frame size. Parameters arrive in the lowest registers, so a
// one-parameter function finds its argument in register 0.
struct Fn {
  std::vector<Instruction> code;
  uint16_t registers;
  uint16_t parameters = 0;
};

// Constants and functions keep their list order, because instructions refer to both by index;
// inserting one in the middle means renumbering the operands. Entry is not set here and keeps its
// default.
Module assemble(std::vector<Constant> constants, std::vector<Fn> fns) {
  Module m;
  m.Constants = std::move(constants);
  for (size_t i = 0; i < fns.size(); ++i) {
    Function f;
    f.Name = "f" + std::to_string(i);
    f.Registers = fns[i].registers;
    f.Parameters = fns[i].parameters;
    f.SourcePath = "twins.tvn";
    f.Code = std::move(fns[i].code);
    m.Functions.push_back(std::move(f));
  }
  return m;
}

Constant K(int64_t i) { return Constant::integer(i); }
Constant S(std::string s) { return Constant::string(std::move(s)); }

// fib(25) through CALL_DIRECT.
Module fib() {
  // Function 1 returns n when n < 2, and otherwise puts n - 1 in register 3 and n - 2 in register
  // 4, replaces each with its call's result and adds them. The operator operand 1 of
  // INT_BINARY_CONST subtracts, while 0 adds. The result is 75025.
  return assemble({K(25), K(2), K(1)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                   {{I(LOAD_CONST, 1, 0, 0, 1), I(LESS_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 0),
                     I(INT_BINARY_CONST, 3, 0, 1, 2), I(CALL_DIRECT, 3, 3, 1, 1), I(INT_BINARY_CONST, 4, 0, 1, 1),
                     I(CALL_DIRECT, 4, 4, 1, 1), I(ADD_INT, 3, 3, 4), I(RETURN, 3)},
                    5, 1}});
}

// The sum of i for i below 1,000,000.
Module intLoop() {
  // Register 0 is the sum, 1 is i and 2 the limit. Instruction 3 tests i < limit and jumps to the
  // RETURN at 7 when that fails; the JUMP at 6 goes back to 3. The result is 499,999,500,000.
  // Adding an instruction shifts these targets.
  return assemble({K(0), K(1), K(1'000'000)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2),
                     I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 7), I(ADD_INT, 0, 0, 1), I(INT_BINARY_CONST, 1, 1, 0, 1),
                     I(JUMP, 0, 0, 0, 3), I(RETURN, 0)},
                    3}});
}

// s = s + stringify(i) for 10,000 values of i; the length of s.
Module stringBuilding() {
  // CONCAT_STRING joins a run of neighbouring registers, here two from register 3, so s is first
  // copied into 3, beside the text of i in 4. The joined string goes back to register 0.
  return assemble({S(""), K(0), K(1), K(10'000)},
                  {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 3),
                     I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(MOVE, 3, 0), I(STRINGIFY, 4, 1),
                     I(CONCAT_STRING, 0, 3, 0, 2), I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 3),
                     I(LENGTH, 0, 0), I(RETURN, 0)},
                    5}});
}

// range(0, 100,000) |> map(x * k) |> filter(even) |> reduce(+), k captured.
Module mapFilterReduce() {
  // Function 1 multiplies by the captured 3, function 2 keeps even numbers and function 3 adds.
  // Register 1 holds 0 and serves twice, as the start of the range and as the initial value of the
  // reduction. Since 3x is even exactly when x is, the result is 3 times the sum of the even
  // numbers below 100,000, or 7,499,850,000.
  return assemble({K(0), K(100'000), K(3), K(2)},
                  {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(RANGE, 3, 1, 2), I(LOAD_CONST, 4, 0, 0, 2),
                     I(MAKE_CLOSURE, 5, 4, 1, 1), I(MAP, 3, 5, 3), I(LOAD_FUNCTION, 6, 0, 0, 2), I(FILTER, 3, 6, 3),
                     I(LOAD_FUNCTION, 7, 0, 0, 3), I(REDUCE, 0, 7, 1, 3), I(RETURN, 0)},
                    8},
                   {{I(LOAD_CAPTURE, 1, 0, 0, 0), I(MULTIPLY_INT, 0, 0, 1), I(RETURN, 0)}, 2, 1},
                   {{I(INT_REMAINDER_PREDICATE_CONST, 0, 0, 0, 3), I(RETURN, 0)}, 1, 1},
                   {{I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2, 2}});
}

// 10,000 updates of one dictionary under 100 keys; its entry count.
Module dictUpdates() {
  // The key is the text of i % 100 and the value is i. The first 100 turns add keys and the other
  // 9,900 replace values, so the result is 100; key 7, for instance, ends with 9907.
  return assemble({K(0), K(1), K(10'000), K(100)},
                  {{{I(MAKE_DICT, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2),
                     I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(INT_BINARY_CONST, 3, 1, 4, 3), I(STRINGIFY, 4, 3),
                     I(DICT_ASSOC, 0, 0, 4, 1), I(INT_BINARY_CONST, 1, 1, 0, 1), I(JUMP, 0, 0, 0, 3),
                     I(LENGTH, 0, 0), I(RETURN, 0)},
                    5}});
}

// 100,000 records Point{x: i, y: 3}, both fields read and summed.
Module records() {
  // MAKE_RECORD reads name and value pairs from registers 1 to 4, so x, i, y and 3 must stand
  // there in that order. The RECORD_GETs reuse the names in registers 1 and 3. The sum of i is
  // 4,999,950,000 and the threes add 300,000, giving 5,000,250,000.
  return assemble({S("Point"), S("x"), S("y"), K(3), K(0), K(1), K(100'000)},
                  {{{I(LOAD_CONST, 0, 0, 0, 4), I(LOAD_CONST, 6, 0, 0, 4), I(LOAD_CONST, 7, 0, 0, 6),
                     I(INT_COMPARE_JUMP_FALSE, 6, 7, 6, 15),
                     I(LOAD_CONST, 1, 0, 0, 1), I(MOVE, 2, 6), I(LOAD_CONST, 3, 0, 0, 2), I(LOAD_CONST, 4, 0, 0, 3),
                     I(MAKE_RECORD, 5, 1, 2, 0), I(RECORD_GET, 8, 5, 1), I(ADD_INT, 0, 0, 8),
                     I(RECORD_GET, 8, 5, 3), I(ADD_INT, 0, 0, 8), I(INT_BINARY_CONST, 6, 6, 0, 5), I(JUMP, 0, 0, 0, 3),
                     I(RETURN, 0)},
                    9}});
}

// A builder function is stored instead of a module, so that check can make one copy to prepare and
// another to leave as built.
struct Workload {
  const char* name;
  Module (*build)();
};
const Workload kWorkloads[] = {
    {"fib", fib},
    {"int_loop", intLoop},
    {"string_building", stringBuilding},
    {"map_filter_reduce", mapFilterReduce},
    {"dict_updates", dictUpdates},
    {"records", records},
};

// Process CPU time leaves out time spent waiting or while other processes run.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The instruction budget, the call depth and no cancellation signal. The budget must stay above
// the longest workload, or its run ends in an error.
const Limits kLimits{4'000'000'000ull, 100'000, std::nullopt};

struct Outcome {
  bool ok = false;
  std::string text;  // the value, or the error
  uint64_t count = 0;
};

Outcome runOnce(Executor& ex) {
  auto r = ex.Execute();
  Outcome out;
  // The count is read before the result is tested, so a failed run reports it too.
  out.count = ex.lastRunReport().Instructions;
  if (!r) {
    out.text = r.error().text();
    return out;
  }
  // A value of another type counts as a failure, since the printed result has to be an Int.
  out.ok = r->isInt();
  out.text = out.ok ? std::to_string(r->asInt()) : "not an Int";
  return out;
}

const Workload* find(const char* name) {
  for (const Workload& w : kWorkloads)
    if (std::strcmp(w.name, name) == 0) return &w;
  return nullptr;
}

int check() {
  int failures = 0;
  for (const Workload& w : kWorkloads) {
    auto fast = validatedExecutor(kLimits, nullptr, vm::Prepare(w.build()));
    Limits plainLimits = kLimits;
    plainLimits.FastPaths = false;
    auto plain = validatedExecutor(plainLimits, nullptr, w.build());
    if (!fast || !plain) {
      std::printf("%s: invalid module\n", w.name);
      ++failures;
      // An invalid module is counted and the remaining workloads are still checked.
      continue;
    }
    Outcome a = runOnce(**fast);
    Outcome b = runOnce(**plain);
    // Both runs must succeed: two runs that stop with the same error text and count are reported
    // as DIFFERENT.
    bool same = a.ok && b.ok && a.text == b.text && a.count == b.count;
    std::printf("%s %s: %s/%llu plain %s/%llu\n", same ? "ok" : "DIFFERENT", w.name, a.text.c_str(),
                static_cast<unsigned long long>(a.count), b.text.c_str(), static_cast<unsigned long long>(b.count));
    if (!same) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) return check();
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Workload& w : kWorkloads) std::printf("%s\n", w.name);
    return 0;
  }
  // A name is looked up only with exactly two arguments. An unknown name, or "--check 5", gives
  // null and ends in the usage text with status 2.
  const Workload* w = argc == 3 ? find(argv[1]) : nullptr;
  if (!w) {
    std::fprintf(stderr, "usage: vm_twins NAME REPEATS | --check | --list\n");
    return 2;
  }
  // atoi returns 0 for text that is not a number, and max raises that to 1, so at least one run
  // sets both the best time and the outcome.
  int repeats = std::max(1, std::atoi(argv[2]));
  // Building, preparing and validating happen once, before the clock is read; the repeats reuse
  // this executor.
  auto ex = validatedExecutor(kLimits, nullptr, vm::Prepare(w->build()));
  if (!ex) {
    std::fprintf(stderr, "%s\n", ex.error().message.c_str());
    return 1;
  }
  double best = std::numeric_limits<double>::infinity();
  Outcome out;
  for (int i = 0; i < repeats; ++i) {
    double t0 = cpuSeconds();
    out = runOnce(**ex);
    double t = cpuSeconds() - t0;
    if (!out.ok) {
      std::fprintf(stderr, "%s\n", out.text.c_str());
      return 1;
    }
    best = std::min(best, t);
  }
  // The time is the minimum over the repeats, the one least disturbed by other activity, while the
  // value and count come from the last run.
  std::printf("%s %.6f %llu\n", out.text.c_str(), best, static_cast<unsigned long long>(out.count));
  return 0;
}
