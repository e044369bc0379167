// Differential runs of the machine. The input is a module file, or else
// the choices of a generator of the code shapes the shortcuts recognise.
// Every module that validates must give the same value or error text, at
// the same position, after the same number of instructions: unprepared and
// prepared, with the fast paths on and off, at budgets around its whole
// length, at small call depths, and when cancelled. Any difference aborts;
// so does any crash, leak or undefined behaviour the build detects.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/codec.h"
#include "bytecode/disassemble.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "module_shapes.h"
#include "value/display.h"

namespace {

using namespace tavrine;
using namespace tavrine::bytecode;

struct Outcome {
  std::string text;
  uint64_t count = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome describe(const Executor& ex, const ExecResult& r) {
  return {r ? "= " + value::Display(*r) : "! " + r.error().text(), ex.lastRunReport().Instructions};
}

// Raises the run's signal from its first host task.
class CancellingHost : public Host {
 public:
  explicit CancellingHost(Cancellation c) : cancellation_(std::move(c)) {}
  Result<value::Value> RunTask(std::string_view, std::vector<value::Value>) override {
    cancellation_.cancel();
    return value::Value::integer(0);
  }

 private:
  Cancellation cancellation_;
};

enum class Signal { None, NeverRaised, RaisedBefore, RaisedByHost };

struct Way {
  const char* name;
  bool prepared;
  bool fastPaths;
};
constexpr Way kWays[] = {
    {"unprepared", false, true},
    {"prepared", true, true},
    {"prepared, fast paths off", true, false},
    {"unprepared, fast paths off", false, false},
};

struct Subject {
  std::shared_ptr<const Module> plain;
  std::shared_ptr<const Module> prepared;
};

[[noreturn]] void report(const Subject& s, const std::string& what, const Outcome& want, const Outcome& got) {
  auto listing = Disassemble(*s.plain);
  std::fprintf(stderr, "difference: %s\n  expected %s (%llu)\n  got      %s (%llu)\n%s\n", what.c_str(),
               want.text.c_str(), static_cast<unsigned long long>(want.count), got.text.c_str(),
               static_cast<unsigned long long>(got.count), listing ? listing->c_str() : "(no listing)");
  std::abort();
}

Outcome runOnce(const Subject& s, const Way& way, uint64_t budget, int64_t depth, Signal signal) {
  Limits limits{budget, depth, std::nullopt};
  limits.FastPaths = way.fastPaths;
  Cancellation c;
  if (signal != Signal::None) limits.Cancelled = c;
  if (signal == Signal::RaisedBefore) c.cancel();
  CancellingHost host(c);
  auto ex = validatedExecutor(limits, signal == Signal::RaisedByHost ? &host : nullptr,
                              way.prepared ? s.prepared : s.plain);
  return ex ? describe(**ex, (*ex)->Execute()) : Outcome{"! " + ex.error().message, 0};
}

// All ways at one budget; the unprepared run is the reference.
Outcome compareWays(const Subject& s, uint64_t budget, int64_t depth, Signal signal) {
  Outcome want = runOnce(s, kWays[0], budget, depth, signal);
  for (size_t w = 1; w < std::size(kWays); ++w) {
    Outcome got = runOnce(s, kWays[w], budget, depth, signal);
    if (got != want)
      report(s, std::string(kWays[w].name) + " at budget " + std::to_string(budget) + ", depth " +
                    std::to_string(depth) + ", signal " + std::to_string(static_cast<int>(signal)),
             want, got);
  }
  return want;
}

// Repeated runs given the executor's view arena, as views render.
void compareRenders(const Subject& s, const Outcome& want, uint64_t budget, int64_t depth) {
  auto ex = validatedExecutor(Limits{budget, depth, std::nullopt}, nullptr, s.prepared);
  if (!ex) return;
  for (int render = 0; render < 2; ++render) {
    Outcome got = describe(**ex, (*ex)->executeFunction(s.prepared->Entry, {}, &(*ex)->transientViews()));
    if (got != want) report(s, "render " + std::to_string(render), want, got);
  }
}

// An awaited host task first: the host raises the signal, and the run
// stops at the next poll.
Module withCancellingTask(Module m) {
  m.Constants.push_back(Constant::string("clock.now"));
  Function& entry = m.Functions[m.Entry];
  for (Instruction& in : entry.Code)
    if (in.Op == Opcode::JUMP || in.Op == Opcode::JUMP_FALSE || in.Op == Opcode::INT_COMPARE_JUMP_FALSE) in.Imm += 2;
  auto task = static_cast<int32_t>(m.Constants.size() - 1);
  entry.Code.insert(entry.Code.begin(), {Instruction{Opcode::MAKE_HOST_TASK, 0, 0, 0, task},
                                         Instruction{Opcode::AWAIT, 0, 0, 0, 0}});
  if (!entry.Locations.empty()) entry.Locations.insert(entry.Locations.begin(), 2, Location{1, 1});
  return m;
}

Module unprepared(Module m) { return m; }

// With TAVRINE_FUZZ_STATS set, how the inputs ended, printed at exit: a
// campaign that mostly fails validation or errors early tests little.
struct Stats {
  bool on = std::getenv("TAVRINE_FUZZ_STATS") != nullptr;
  uint64_t inputs = 0, valid = 0, values = 0, limits = 0, cancelled = 0, otherErrors = 0;
  ~Stats() {
    if (on)
      std::fprintf(stderr, "inputs %llu valid %llu values %llu limit %llu cancelled %llu other errors %llu\n",
                   static_cast<unsigned long long>(inputs), static_cast<unsigned long long>(valid),
                   static_cast<unsigned long long>(values), static_cast<unsigned long long>(limits),
                   static_cast<unsigned long long>(cancelled), static_cast<unsigned long long>(otherErrors));
  }
  void count(const Outcome& o) {
    ++valid;
    if (o.text.starts_with("= ")) ++values;
    else if (o.text.ends_with("instruction limit exceeded")) ++limits;
    else if (o.text.ends_with("execution cancelled")) ++cancelled;
    else ++otherErrors;
    if (on && std::getenv("TAVRINE_FUZZ_STATS")[0] == 'v') std::fprintf(stderr, "outcome %s\n", o.text.c_str());
  }
};
Stats stats;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ++stats.inputs;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzzing::ByteSource in(data, size);
  const uint32_t config = in.byte();
  Module module;
  if (bytes.starts_with("TVNC")) {
    auto decoded = DecodeOwned(bytes, unprepared);
    if (!decoded) return 0;
    module = std::move(*decoded);
  } else {
    module = fuzzing::generateModule(in);
  }
  // Mostly the default depth and no raised signal, so that most runs
  // get far; the rest at depths 1 to 3 and cancelled.
  static const int64_t depths[] = {0, 0, 0, 0, 0, 1, 2, 3};
  static const Signal signals[] = {Signal::None,        Signal::None,        Signal::None,        Signal::None,
                                   Signal::None,        Signal::NeverRaised, Signal::NeverRaised, Signal::NeverRaised,
                                   Signal::NeverRaised, Signal::NeverRaised, Signal::RaisedByHost, Signal::RaisedByHost,
                                   Signal::RaisedByHost, Signal::RaisedByHost, Signal::RaisedByHost, Signal::RaisedBefore};
  const int64_t depth = depths[config & 7];
  const Signal signal = signals[(config >> 3) & 15];
  if (signal == Signal::RaisedByHost) module = withCancellingTask(std::move(module));
  // Only valid modules are prepared or run.
  if (!validatedExecutor(Limits{}, nullptr, module)) return 0;
  Subject s;
  s.prepared = std::make_shared<const Module>(vm::Prepare(module));
  s.plain = std::make_shared<const Module>(std::move(module));

  const uint64_t roomy = 20'000;
  Outcome whole = compareWays(s, roomy, depth, signal);
  stats.count(whole);
  if (signal == Signal::None) compareRenders(s, whole, roomy, depth);
  // Budgets at the edge of the whole run, and one inside it.
  const uint64_t w = whole.count;
  std::vector<uint64_t> budgets = {w + 1, w};
  if (w > 1) budgets.push_back(w - 1);
  if (w > 2) budgets.push_back(1 + (in.byte() | in.byte() << 8) % (w - 1));
  for (uint64_t b : budgets)
    if (b > 0 && b < roomy) compareWays(s, b, depth, signal);
  return 0;
}
