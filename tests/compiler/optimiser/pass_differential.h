// The optimiser's differential harness: a program built with no pass, with
// every pass, with each pass left out and with each pass alone must give
// the same value or error text (with its position) and ask the host for
// the same tasks in the same order; and every build must validate and run
// alike plain, prepared and with the machine's fast paths off.
//
// Any program fits: the builder takes the passes and returns the module,
// so a typed module of hand-made or generated functions (`optimiseModule`)
// and a whole compilation given the passes in its options go through it
// alike.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bytecode/validate.h"
#include "bytecode/vm/assembler.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "compiler/optimiser/pipeline.h"
#include "support/error.h"
#include "value/display.h"

namespace tavrine::compiler::testing {

// Functions as the lowering finished them, with their register kinds.
struct typedModule {
  bytecode::Module module;
  std::vector<std::vector<valueKind>> kinds;  // per function
};

// One compilation's worth of the pipeline: a shared pool and scratch, each
// function given its place in the module.
inline bytecode::Module optimiseModule(const typedModule& program, const OptimiserPasses& passes) {
  bytecode::Module m = program.module;
  registerCompactionScratch registers;
  functionPruneScratch prune;
  typedFlowScratch flow;
  for (size_t i = 0; i < m.Functions.size(); ++i) {
    typedFunctionIR ir{std::move(m.Functions[i]), i < program.kinds.size() ? program.kinds[i] : std::vector<valueKind>{}};
    m.Functions[i] = lowerTypedFunctionIR(m.Constants, static_cast<int32_t>(i), registers, prune, flow, std::move(ir),
                                          passes);
  }
  return m;
}

// Records each task as its name and argument texts; "fs.read" fails, every
// other task answers with a text naming it.
class RecordingHost : public bytecode::Host {
 public:
  Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) override {
    std::string call(name);
    for (const value::Value& a : args) call += " " + value::Display(a);
    tasks.push_back(call);
    if (name == "fs.read") return fail("no such file");
    return value::makeString("answer of " + std::string(name));
  }
  std::vector<std::string> tasks;
};

struct runRecord {
  std::string text;  // "= value" or "! error"
  std::vector<std::string> tasks;
  uint64_t count = 0;
};

// The entry function with `arguments` on a fresh host, plain or prepared,
// with or without the machine's fast paths.
inline runRecord runOnce(const bytecode::Module& m, bool prepared, const std::vector<value::Value>& arguments = {},
                         bool fastPaths = true) {
  RecordingHost host;
  bytecode::Limits limits;
  limits.FastPaths = fastPaths;
  auto ex = bytecode::validatedExecutor(limits, &host, prepared ? bytecode::vm::Prepare(m) : m);
  if (!ex) return {"! " + ex.error().message, {}, 0};
  bytecode::testing::Outcome o = bytecode::testing::describe(**ex, (*ex)->executeFunction(m.Entry, arguments));
  return {o.text, host.tasks, o.count};
}

// Plain, prepared and both with the fast paths off must agree in
// everything, instruction counts included. Returns the plain record.
inline runRecord runEveryWay(const bytecode::Module& m, const std::string& label,
                             const std::vector<value::Value>& arguments = {}) {
  runRecord plain = runOnce(m, false, arguments);
  runRecord prepared = runOnce(m, true, arguments);
  runRecord slow = runOnce(m, true, arguments, false);
  runRecord slowPlain = runOnce(m, false, arguments, false);
  for (const runRecord* other : {&prepared, &slow, &slowPlain}) {
    EXPECT_EQ(other->text, plain.text) << label;
    EXPECT_EQ(other->tasks, plain.tasks) << label;
    EXPECT_EQ(other->count, plain.count) << label;
  }
  return plain;
}

struct passVariant {
  std::string name;
  OptimiserPasses passes;
};

// No pass, every pass, each left out and each alone.
inline std::vector<passVariant> passVariants() {
  std::vector<passVariant> v{{"no pass", OptimiserPasses::none()}, {"every pass", OptimiserPasses{}}};
  for (const OptimiserPassSwitch& s : optimiserPassSwitches()) {
    OptimiserPasses without;
    without.*s.flag = false;
    v.push_back({"without " + std::string(s.name), without});
    OptimiserPasses alone = OptimiserPasses::none();
    alone.*s.flag = true;
    v.push_back({"only " + std::string(s.name), alone});
  }
  return v;
}

using moduleBuilder = std::function<bytecode::Module(const OptimiserPasses&)>;

struct differentialResult {
  runRecord reference;  // the program with no pass
  runRecord optimised;  // with every pass
};

// Every variant against the build without passes, the entry function run
// with `arguments`. Registers never grow and locations stay one per
// instruction (or none). The programs must finish well within the
// machine's default instruction limit, which the passes reach at other
// places.
inline differentialResult expectPassesAgree(const moduleBuilder& build, const std::string& label,
                                            const std::vector<value::Value>& arguments = {}) {
  differentialResult result;
  const bytecode::Module reference = build(OptimiserPasses::none());
  for (const passVariant& variant : passVariants()) {
    const std::string where = label + " (" + variant.name + ")";
    bytecode::Module m = variant.passes == OptimiserPasses::none() ? reference : build(variant.passes);
    auto valid = bytecode::Validate(m);
    EXPECT_TRUE(valid.has_value()) << where << ": " << (valid ? "" : valid.error().message);
    if (!valid) continue;
    for (size_t f = 0; f < m.Functions.size() && f < reference.Functions.size(); ++f) {
      const bytecode::Function& got = m.Functions[f];
      EXPECT_LE(got.Registers, reference.Functions[f].Registers) << where << " function " << f;
      EXPECT_TRUE(got.Locations.empty() || got.Locations.size() == got.Code.size()) << where << " function " << f;
    }
    runRecord r = runEveryWay(m, where, arguments);
    if (variant.passes == OptimiserPasses::none()) {
      result.reference = r;
      continue;
    }
    EXPECT_EQ(r.text, result.reference.text) << where;
    EXPECT_EQ(r.tasks, result.reference.tasks) << where;
    if (variant.passes == OptimiserPasses{}) result.optimised = r;
  }
  return result;
}

inline differentialResult expectPassesAgree(const typedModule& program, const std::string& label) {
  return expectPassesAgree([&program](const OptimiserPasses& p) { return optimiseModule(program, p); }, label);
}

}  // namespace tavrine::compiler::testing
