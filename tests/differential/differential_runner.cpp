#include "differential/differential_runner.h"

#include <map>
#include <memory>
#include <utility>

#include "appvm/session.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/prepared_families.h"
#include "compiler/application/application.h"
#include "check/appmodel/app_model.h"
#include "check/eval/evaluator.h"
#include "check/session/module_graph.h"
#include "value/display.h"
#include "value/host_access.h"
#include "value/records.h"
#include "value/plain.h"

namespace tavrine::differential {

namespace {

constexpr const char* kEntry = "main.tvn";
// A gui program without its script (the minimiser's edits make them): not
// compared.
constexpr const char* kNoScript = "no script";

// Far above what a generated program runs, so that only a fault stops one.
bytecode::Limits generousLimits() {
  bytecode::Limits limits;
  limits.MaxInstructions = 5'000'000;
  return limits;
}

std::string located(int64_t line, int64_t column, const std::string& message) {
  return std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

// The two roads word one fault differently, each as its own rules say: an
// arithmetic or order operand that is no Number is "< expects two Number
// values" to the evaluator and "LESS_NUMBER operands must be Number" to the
// machine (which runs `>` as `<` with the operands exchanged). The
// evaluator's wording is read as the machine's, so that the comparison
// still sees every other difference in the message and its position.
std::string inMachineWording(const std::string& message) {
  static const std::pair<std::string_view, std::string_view> kSameFault[] = {
      {"+", "ADD_NUMBER"},  {"-", "SUBTRACT_NUMBER"}, {"*", "MULTIPLY_NUMBER"}, {"/", "DIVIDE_NUMBER"},
      {"<", "LESS_NUMBER"}, {">", "LESS_NUMBER"},      {"<=", "LESS_EQUAL_NUMBER"}, {">=", "LESS_EQUAL_NUMBER"},
  };
  constexpr std::string_view kEvaluator = " expects two Number values";
  if (!message.ends_with(kEvaluator)) return message;
  std::string_view name(message.data(), message.size() - kEvaluator.size());
  for (const auto& [builtin, opcode] : kSameFault)
    if (name == builtin) return std::string(opcode) + " operands must be Number";
  return message;
}

// The stdout of a cli.Response, or nothing for any other value.
std::optional<std::string> responseText(const value::Value& v) {
  auto record = value::RecordValue(v);
  if (!record || !record->fields) return std::nullopt;
  const value::Value* out = record->fields->find("stdout");
  if (!out || !value::asString(*out)) return std::nullopt;
  return std::string(value::asString(*out)->text());
}

// A model's fields, sorted, in display text: records and dictionaries
// alike, so that both roads' models compare.
std::string modelText(const value::Map& fields) { return value::displayFields("", fields); }

uint32_t functionNamed(const bytecode::Module& m, std::string_view name) {
  for (uint32_t i = 0; i < m.Functions.size(); ++i)
    if (m.Functions[i].Name == name || m.Functions[i].Name == std::string(kEntry) + "::" + std::string(name)) return i;
  return UINT32_MAX;
}

// A session's failure is a located text, "main.tvn:line:column: message":
// without the path, as the evaluator's answers are.
std::string withoutEntryPath(std::string text) {
  const std::string prefix = std::string(kEntry) + ":";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

// A gui application: started, then each message of its script sent
// through update as one transition; the answer is the final model.
EngineAnswer runSessionOnMachine(EngineAnswer answer, const Engine& engine,
                                 std::shared_ptr<const bytecode::Module> module) {
  auto session = appvm::New(nullptr, engine.limits, module);
  answer.counted = true;
  if (!session) {
    answer.text = withoutEntryPath(session.error().message);
    return answer;
  }
  uint32_t length = functionNamed(*module, "script-length"), script = functionNamed(*module, "script");
  if (length == UINT32_MAX || script == UINT32_MAX) {
    answer.text = kNoScript;
    return answer;
  }
  auto count = (*session)->call(length, {value::Value::integer(0)});
  if (!count || !count->isInt()) {
    answer.text = count ? "script-length gave no Int" : withoutEntryPath(count.error().message);
    return answer;
  }
  for (int64_t i = 0; i < count->asInt() && i < 1000; ++i) {
    auto message = (*session)->call(script, {value::Value::integer(i)});
    if (!message) {
      answer.text = withoutEntryPath(message.error().message);
      return answer;
    }
    auto applied = (*session)->applyMessage(*message);
    answer.instructions += (*session)->executor->lastRunReport().Instructions;
    if (!applied) {
      answer.text = withoutEntryPath(applied.error().message);
      return answer;
    }
  }
  // Records and the machine's dictionaries alike, fields sorted.
  answer.ok = true;
  answer.text = value::displayRegisterFields("", (*session)->model);
  return answer;
}

// A tui application: each key of its `keys` text pressed as the front end
// does, one recorded transition (update, then the screen) each.
EngineAnswer runTerminalOnMachine(EngineAnswer answer, const Engine& engine,
                                  std::shared_ptr<const bytecode::Module> module) {
  auto session = appvm::New(nullptr, engine.limits, module);
  answer.counted = true;
  if (!session) {
    answer.text = withoutEntryPath(session.error().message);
    return answer;
  }
  uint32_t keysFunction = functionNamed(*module, "keys");
  if (keysFunction == UINT32_MAX) {
    answer.text = kNoScript;
    return answer;
  }
  auto keys = (*session)->call(keysFunction, {value::Value::integer(0)});
  if (!keys || !value::asString(*keys)) {
    answer.text = keys ? "keys gave no String" : withoutEntryPath(keys.error().message);
    return answer;
  }
  if (auto first = (*session)->Snapshot(); !first) {
    answer.text = withoutEntryPath(first.error().message);
    return answer;
  }
  for (char key : std::string(value::asString(*keys)->text())) {
    auto pressed = (*session)->Key(std::string(1, key));
    answer.instructions += (*session)->executor->lastRunReport().Instructions;
    if (!pressed) {
      answer.text = withoutEntryPath(pressed.error().message);
      return answer;
    }
  }
  answer.ok = true;
  answer.text = value::displayRegisterFields("", (*session)->model);
  return answer;
}

EngineAnswer runOnMachine(const Engine& engine, const bytecode::Module& prepared) {
  EngineAnswer answer{engine.name};
  bytecode::Module module = prepared;
  if (!engine.prepared) bytecode::clearPreparedMetadata(module);
  auto shared = std::make_shared<const bytecode::Module>(std::move(module));
  if (shared->Application && shared->Application->Surface == "gui")
    return runSessionOnMachine(std::move(answer), engine, shared);
  if (shared->Application && shared->Application->Surface == "tui")
    return runTerminalOnMachine(std::move(answer), engine, shared);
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
  answer.instructions = (*executor)->lastRunReport().Instructions;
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

std::string located(const phase0::Diagnostic& d) {
  return located(d.primary.start.line, d.primary.start.column, d.message);
}

// The model as update receives it: a record of the model type when the
// application has one, else the Dict.
value::Value evaluatorModel(const check::Session& session) {
  value::Map::Entries entries(session.model->begin(), session.model->end());
  if (session.app.modelType.empty()) return value::makeMap(std::move(entries));
  auto record = value::make<value::Record>(session.app.modelType, entries.size());
  if (auto declared = session.records.find(session.app.modelType); declared != session.records.end())
    for (const auto& field : declared->second.fields)
      if (auto it = session.model->find(field.name); it != session.model->end()) record->put(it->first, it->second);
  return value::Value::object(std::move(record));
}

// One message through the checking session's update, the model kept: the
// failure placed, or nothing.
std::optional<std::string> updateWith(check::Session& session, const value::Value& message) {
  check::EvalResult updated =
      check::callInternal(session, session.app.updateName, {evaluatorModel(session), message}, phase0::Span{}, false);
  if (updated.diagnostic) return located(*updated.diagnostic);
  if (auto d = check::applyUpdateResult(session, updated.value, phase0::Span{})) return located(*d);
  return std::nullopt;
}

// The session's final model, as the machine's engines print theirs.
EngineAnswer settled(EngineAnswer answer, const check::Session& session) {
  value::Map::Entries entries(session.model->begin(), session.model->end());
  answer.ok = true;
  answer.text = modelText(*value::makeMap(std::move(entries)).as<value::Map>());
  return answer;
}

// The gui session the checking road started: each message of the script
// through update, as the checking road applies its start message.
EngineAnswer runSessionOnEvaluator(EngineAnswer answer, check::Session& session) {
  const std::string length = std::string(kEntry) + "::script-length", script = std::string(kEntry) + "::script";
  check::EvalResult count =
      check::callInternal(session, length, {value::Value::integer(0)}, phase0::Span{}, false);
  if (count.diagnostic || !count.value.isInt()) {
    answer.text = count.diagnostic ? located(*count.diagnostic) : "script-length gave no Int";
    return answer;
  }
  for (int64_t i = 0; i < count.value.asInt() && i < 1000; ++i) {
    check::EvalResult message =
        check::callInternal(session, script, {value::Value::integer(i)}, phase0::Span{}, false);
    if (message.diagnostic) {
      answer.text = located(*message.diagnostic);
      return answer;
    }
    if (auto failed = updateWith(session, message.value)) {
      answer.text = std::move(*failed);
      return answer;
    }
  }
  return settled(std::move(answer), session);
}

// The tui session the checking road started: each key as the event the
// machine's front end makes of it, through update.
EngineAnswer runTerminalOnEvaluator(EngineAnswer answer, check::Session& session) {
  check::EvalResult keys = check::callInternal(session, std::string(kEntry) + "::keys", {value::Value::integer(0)},
                                                 phase0::Span{}, false);
  if (keys.diagnostic || !value::asString(keys.value)) {
    answer.text = keys.diagnostic ? located(*keys.diagnostic) : "keys gave no String";
    return answer;
  }
  for (char key : std::string(value::asString(keys.value)->text())) {
    value::Value event = value::makeMap({{"button", value::makeString("")},
                                         {"key", value::makeString(std::string(1, key))},
                                         {"kind", value::makeString("key")},
                                         {"x", value::Value::integer(-1)},
                                         {"y", value::Value::integer(-1)}});
    if (auto failed = updateWith(session, event)) {
      answer.text = std::move(*failed);
      return answer;
    }
  }
  return settled(std::move(answer), session);
}

// The checking session of the program and, when `run`, main called in it;
// with `walkPlans` off, every body walks over environments.
EngineAnswer runOnEvaluator(const std::map<std::string, std::string>& files, bool run, bool walkPlans = true) {
  EngineAnswer answer{walkPlans ? "evaluator" : "evaluator, plans off"};
  check::CheckOptions options;
  options.walkPlans = walkPlans;
  check::SessionResult built = check::newSessionFilesWithArguments(kEntry, files, true, {}, options);
  if (!built.session) {
    answer.accepted = false;
    const phase0::Diagnostic& d = built.diagnostics.front();
    answer.text = located(d.primary.start.line, d.primary.start.column, d.code + " " + d.message);
    return answer;
  }
  if (!run) {
    answer.ok = true;
    answer.text = "checked (main not run)";
    return answer;
  }
  check::Session& session = *built.session;
  if (session.app.surface == "gui") return runSessionOnEvaluator(std::move(answer), session);
  if (session.app.surface == "tui") return runTerminalOnEvaluator(std::move(answer), session);
  check::EvalResult result =
      check::callInternal(session, session.app.mainName, {value::makeList({})}, phase0::Span{}, true);
  if (result.diagnostic) {
    answer.text = located(result.diagnostic->primary.start.line, result.diagnostic->primary.start.column,
                          inMachineWording(result.diagnostic->message));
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
  std::vector<Engine> engines = {
      {"prepared", true, on},
      {"prepared, fast paths off", true, off},
      {"unprepared", false, on},
      {"unprepared, fast paths off", false, off},
  };
  // Each family of prepared forms off in turn, then all of them: a family
  // that takes a shape it should decline shows up alone.
  for (const bytecode::vm::PreparedFamilyInfo& family : bytecode::vm::PreparedFamilies()) {
    bytecode::Limits without = on;
    without.Prepared.disable(family.id);
    engines.push_back({"prepared, " + std::string(family.name) + " off", true, without});
  }
  bytecode::Limits none = on;
  none.Prepared = bytecode::vm::PrepareOptions::allOff();
  engines.push_back({"prepared, every family off", true, none});
  return engines;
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
      const std::string& refusal = c.answers.front().text;
      size_t at = refusal.find(": ");
      c.divergence = "check accepts what compile refuses: " + (at == std::string::npos ? refusal : refusal.substr(at + 2));
    }
    return c;
  }
  for (const Engine& engine : differentialEngines()) c.answers.push_back(runOnMachine(engine, compiled->Module));
  // A program that runs out of the machine's bounds would only run out of
  // the evaluator's, far later: not compared (the minimiser's edits make
  // such loops).
  const std::string& first = c.answers.front().text;
  // A session without update takes no messages (the minimiser's edits make
  // them): the runner would send its script to nothing.
  const auto& app = compiled->Module.Application;
  if (app && (app->Surface == "gui" || app->Surface == "tui") && program.find("\n    update ") == std::string::npos) {
    c.limited = true;
    return c;
  }
  // Every engine of the machine meets the call-depth limit at the same
  // call, with the same message: compared among themselves.
  if (first.ends_with("call-depth limit exceeded")) {
    c.limited = true;
    for (const EngineAnswer& a : c.answers)
      if (a.ok != c.answers.front().ok || a.text != first) {
        c.kind = "value";
        c.divergence = a.engine + " differs from " + c.answers.front().engine + " at the call-depth limit";
        return c;
      }
    return c;
  }
  if (first.ends_with("instruction limit exceeded") || first == kNoScript) {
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
  // The evaluator's planned walk beside the walk over environments it
  // stands in for.
  c.answers.push_back(runOnEvaluator(files, true, false));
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
