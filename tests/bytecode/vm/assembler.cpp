/*
 * Turns lists of constants and functions into a Module, and a run's result into a short text plus
 * an instruction count. run and runRendering get their executor from validatedExecutor, on the
 * output of vm::Prepare when `prepared` is set, and hand each result to describe. describe reads
 * the executor's last run report, so it has to be called before the same executor runs again.
 */
#include "bytecode/vm/assembler.h"

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/value_ops.h"
#include "value/display.h"

namespace tavrine::bytecode::testing {

Module assemble(std::vector<Constant> constants, std::vector<Fn> functions) {
  Module m;
  m.VersionMajor = 1;
  m.VersionMinor = kNewestMinor;
  m.Constants = std::move(constants);
  for (size_t f = 0; f < functions.size(); ++f) {
    Fn& fn = functions[f];
    Function out;
    out.Name = fn.name.empty() ? "f" + std::to_string(f) : fn.name;
    out.Async = fn.async;
    out.Parameters = fn.parameters;
    out.Registers = fn.registers;
    out.SourcePath = "t.tvn";
    out.ResultType = fn.resultType;
    // The code leaves fn here, so the location loop below has to count out.Code.
    out.Code = std::move(fn.code);
    if (fn.locations)
      for (size_t i = 0; i < out.Code.size(); ++i)
        out.Locations.push_back({static_cast<uint32_t>(i + 1), static_cast<uint32_t>(f + 1)});
    m.Functions.push_back(std::move(out));
  }
  return m;
}

std::string resultText(const ExecResult& r) { return r ? "= " + value::Display(*r) : "! " + r.error().text(); }

Outcome describe(const Executor& ex, const ExecResult& r) {
  return Outcome{resultText(r), ex.lastRunReport().Instructions};
}

Outcome runOn(Executor& ex) {
  ExecResult r = ex.Execute();
  return describe(ex, r);
}

std::vector<Outcome> runRendering(const Module& m, bool prepared, int renders, Limits limits) {
  auto ex = validatedExecutor(limits, nullptr, prepared ? vm::Prepare(m) : m);
  // A module that gets no executor yields a single outcome whatever `renders` is, so check the
  // text before indexing by run.
  if (!ex) return {Outcome{"! " + ex.error().message, 0}};
  std::vector<Outcome> out;
  for (int i = 0; i < renders; ++i)
    out.push_back(describe(**ex, (*ex)->executeFunction(m.Entry, {}, &(*ex)->transientViews())));
  return out;
}

Outcome run(const Module& m, Limits limits, bool prepared, Host* host) {
  auto ex = validatedExecutor(limits, host, prepared ? vm::Prepare(m) : m);
  if (!ex) return Outcome{"! " + ex.error().message, 0};
  return runOn(**ex);
}

}  // namespace tavrine::bytecode::testing
