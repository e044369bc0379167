#include "differential/differential_runner.h"

#include <map>
#include <memory>
#include <utility>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "compiler/application/application.h"
#include "phase0/check/eval/evaluator.h"
#include "phase0/check/session/module_graph.h"
#include "value/host_access.h"
#include "value/plain.h"

namespace tavrine::differential {

namespace {

constexpr const char* kEntry = "main.tvn";

// Far above what a generated program runs, so that only a fault stops one.
bytecode::Limits generousLimits() {
  bytecode::Limits limits;
  limits.MaxInstructions = 5'000'000;
  return limits;
}

std::string located(int64_t line, int64_t column, const std::string& message) {
  return std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

// The stdout of a cli.Response, or nothing for any other value.
std::optional<std::string> responseText(const value::Value& v) {
  auto record = value::RecordValue(v);
  if (!record || !record->fields) return std::nullopt;
  const value::Value* out = record->fields->find("stdout");
  if (!out || !value::asString(*out)) return std::nullopt;
  return std::string(value::asString(*out)->text());
}

EngineAnswer runOnMachine(const Engine& engine, const bytecode::Module& prepared) {
  EngineAnswer answer{engine.name};
  bytecode::Module module = prepared;
  if (!engine.prepared) bytecode::clearPreparedMetadata(module);
  auto shared = std::make_shared<const bytecode::Module>(std::move(module));
  auto executor = bytecode::validatedExecutor(engine.limits, nullptr, shared);
  if (!executor) {
    answer.text = "not runnable: " + executor.error().message;
    return answer;
  }
  if (!shared->Application || !shared->Application->Main) {
    answer.text = "no cli main";
    return answer;
  }
  auto returned = (*executor)->executeFunction(*shared->Application->Main, {value::makeList({})});
  answer.instructions = bytecode::vm::lastRunInstructionCount();
  answer.counted = true;
  if (!returned) {
    const auto& e = returned.error();
    answer.text = e.runtime ? located(e.runtime->line, e.runtime->column, e.runtime->message) : e.message;
    return answer;
  }
  auto text = responseText(*returned);
  if (!text) {
    answer.text = "main returned no cli.Response";
    return answer;
  }
  answer.ok = true;
  answer.text = std::move(*text);
  return answer;
}

// The checking session of the program and, when `run`, main called in it.
EngineAnswer runOnEvaluator(const std::map<std::string, std::string>& files, bool run) {
  EngineAnswer answer{"evaluator"};
  phase0::SessionResult built = phase0::newSessionFilesWithArguments(kEntry, files, true, {});
  if (!built.session) {
    answer.accepted = false;
    const phase0::Diagnostic& d = built.diagnostics.front();
    answer.text = located(d.primary.start.line, d.primary.start.column, d.code + " " + d.message);
    return answer;
  }
  if (!run) {
    answer.text = "checked";
    return answer;
  }
  phase0::Session& session = *built.session;
  phase0::EvalResult result =
      phase0::callInternal(session, session.app.mainName, {value::makeList({})}, phase0::Span{}, true);
  if (result.diagnostic) {
    answer.text = located(result.diagnostic->primary.start.line, result.diagnostic->primary.start.column,
                          result.diagnostic->message);
    return answer;
  }
  auto text = responseText(result.value);
  if (!text) {
    answer.text = "main returned no cli.Response";
    return answer;
  }
  answer.ok = true;
  answer.text = std::move(*text);
  return answer;
}

}  // namespace

std::vector<Engine> differentialEngines() {
  bytecode::Limits on = generousLimits();
  bytecode::Limits off = on;
  off.FastPaths = false;
  return {
      {"prepared", true, on},
      {"prepared, fast paths off", true, off},
      {"unprepared", false, on},
      {"unprepared, fast paths off", false, off},
  };
}

std::string Comparison::describe() const {
  std::string out;
  for (const EngineAnswer& a : answers) {
    out += a.engine + ": ";
    if (!a.accepted) out += "refused ";
    else out += a.ok ? "ok " : "error ";
    out += a.text;
    if (a.counted) out += " [" + std::to_string(a.instructions) + " instructions]";
    out += "\n";
  }
  return out;
}

Comparison compareEngines(const std::string& program) {
  Comparison c;
  std::map<std::string, std::string> files = {{kEntry, program}};
  auto compiled = compiler::CompileApplicationFilesContext(Cancellation(), kEntry, files);
  if (!compiled) {
    EngineAnswer evaluator = runOnEvaluator(files, false);
    EngineAnswer refused{"compile"};
    refused.accepted = false;
    refused.text = compiled.error().text();
    c.answers.push_back(std::move(refused));
    c.answers.push_back(evaluator);
    if (evaluator.accepted) {
      c.kind = "accept";
      c.divergence = "check accepts what compile refuses";
    }
    return c;
  }
  for (const Engine& engine : differentialEngines()) c.answers.push_back(runOnMachine(engine, compiled->Module));
  // A program that runs out of the machine's bounds would only run out of
  // the evaluator's, far later: not compared (the minimiser's edits make
  // such loops).
  const std::string& first = c.answers.front().text;
  if (first.ends_with("instruction limit exceeded") || first.ends_with("call-depth limit exceeded")) {
    c.limited = true;
    return c;
  }
  EngineAnswer evaluator = runOnEvaluator(files, true);
  c.answers.push_back(evaluator);
  if (!evaluator.accepted) {
    c.kind = "accept";
    // The refusal's message without its position, so that the minimiser
    // keeps to this refusal.
    c.divergence = "compile accepts what check refuses: " + evaluator.text.substr(evaluator.text.find(' ') + 1);
    return c;
  }
  const EngineAnswer& reference = c.answers.front();
  for (const EngineAnswer& a : c.answers) {
    if (a.ok != reference.ok || a.text != reference.text) {
      c.kind = "value";
      c.divergence = a.engine + " differs from " + reference.engine;
      return c;
    }
  }
  for (const EngineAnswer& a : c.answers) {
    if (a.counted && a.instructions != reference.instructions) {
      c.kind = "count";
      c.divergence = a.engine + " counts differently from " + reference.engine;
      return c;
    }
  }
  return c;
}

}  // namespace tavrine::differential
