// The host-task builtins: a gate on the application's declared capability,
// then the argument checks, then a task value describing the effect.
// Nothing is performed here; a checking session has no host, so awaiting
// the task gives the missing facility's Error (tasks.cpp).
#include <string>
#include <vector>

#include "check/eval/builtin_families.h"
#include "check/eval/values.h"
#include "runtimecontract/host_tasks.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;

// The refusal messages below spell these limits out as digits, so a changed limit needs its
// message changed too.
constexpr size_t kProcessArgumentLimit = 256;
constexpr size_t kProcessByteLimit = 65'536;
// In milliseconds: 24 * 60 * 60 * 1000, one full day.
constexpr int64_t kSleepLimit = 86'400'000;
// 4 * 1024 * 1024 bytes, or 4 MiB.
constexpr size_t kRequestByteLimit = 4'194'304;

// The count is tested before the types, and both faults give the same false, so a caller has one
// message for a wrong number and a wrong kind of argument.
bool allStrings(BuiltinArgs args, size_t count) {
  if (args.size() != count) return false;
  for (const Value& a : args)
    if (!value::isString(a)) return false;
  return true;
}

// The first failed argument check of the task, or nullopt when it passes.
std::optional<std::string> argumentFailure(std::string_view name, BuiltinArgs args) {
  // "proc.run" splits into "proc" and "run". Without a dot, find gives npos: the family is then
  // the whole name, and npos + 1 wraps to 0, so the member is the whole name as well.
  const std::string_view family = name.substr(0, name.find('.'));
  const std::string_view member = name.substr(name.find('.') + 1);
  // These three helpers return the finished answer, message or nullopt, so a branch can hand it
  // straight back.
  auto noValues = [&]() -> std::optional<std::string> {
    if (!args.empty()) return named(name, " expects no values");
    return std::nullopt;
  };
  auto onePath = [&]() -> std::optional<std::string> {
    if (!allStrings(args, 1)) return named(name, " expects one path String");
    return std::nullopt;
  };
  auto pathAndContent = [&]() -> std::optional<std::string> {
    if (!allStrings(args, 2)) return named(name, " expects a path and content String");
    return std::nullopt;
  };
  if (family == "fs") {
    if (member == "list") return noValues();
    if (member == "write") return pathAndContent();
    // Any fs member not tested above ends here, so a new one with other arguments needs its own
    // test first.
    return onePath();
  }
  if (family == "project") {
    if (member == "paths") return noValues();
    if (member == "write" || member == "create") return pathAndContent();
    return onePath();
  }
  if (name == "http.get") {
    if (!allStrings(args, 1)) return std::string("http.get expects one URL String");
    return std::nullopt;
  }
  if (name == "http.request") {
    if (!allStrings(args, 4)) return std::string("http.request expects method, URL, body, and content-type Strings");
    return std::nullopt;
  }
  if (name == "proc.run") {
    if (args.size() != 2) return std::string("proc.run expects a program String and argument Vector");
    const value::String* program = value::asString(args[0]);
    if (!program || program->size() == 0) return std::string("proc.run expects a nonempty program String");
    const value::List* list = value::asList(args[1]);
    if (!list) return std::string("proc.run expects arguments as a Vector of String");
    // The count is tested before the items are walked: 257 arguments get this message even when
    // one of them is not a String, and the loop below runs at most 256 times.
    if (list->items.size() > kProcessArgumentLimit) return std::string("proc.run accepts at most 256 arguments");
    // The program's own bytes count toward the total; nothing is added for separators. A program
    // of 10 bytes with arguments of 20 and 30 comes to 60.
    size_t bytes = program->size();
    for (const Value& item : list->items) {
      const value::String* s = value::asString(item);
      if (!s) return std::string("proc.run expects arguments as a Vector of String");
      bytes += s->size();
    }
    // Exactly 65536 bytes still passes.
    if (bytes > kProcessByteLimit) return std::string("proc.run program and arguments exceed 65536 bytes");
    return std::nullopt;
  }
  if (family == "db") {
    if (member == "migrate") {
      // Only the outer Vector is tested; its items are not looked at here.
      if (args.size() != 1 || !value::asList(args[0])) return std::string("db.migrate expects one migration Vector");
      return std::nullopt;
    }
    if (member == "transaction") {
      if (args.size() != 1 || !value::asList(args[0]))
        return std::string("db.transaction expects one statement Vector");
      return std::nullopt;
    }
    // Shared by the db members not named above. The parameters need only be a Vector, whatever its
    // items hold.
    if (args.size() != 2 || !value::isString(args[0]) || !value::asList(args[1]))
      return named(name, " expects a SQL String and parameter Vector");
    return std::nullopt;
  }
  if (family == "store") {
    if (member == "keys") return noValues();
    if (member == "set") {
      if (!allStrings(args, 2)) return std::string("store.set expects a key and encoded String");
      return std::nullopt;
    }
    if (!allStrings(args, 1)) return named(name, " expects one key String");
    return std::nullopt;
  }
  if (family == "argv") return noValues();
  if (name == "clock.now") return noValues();
  if (name == "clock.sleep") {
    if (args.size() != 1 || !args[0].isInt()) return std::string("clock.sleep expects one millisecond Int");
    // The isInt test above must come first, as asInt is read here. Both ends are allowed: 0 and
    // 86400000 pass, -1 and 86400001 are refused.
    if (args[0].asInt() < 0 || args[0].asInt() > kSleepLimit)
      return std::string("clock.sleep duration must be between 0 and 86400000 milliseconds");
    return std::nullopt;
  }
  if (family == "font") {
    if (member == "list" || member == "remove" || member == "restore") return noValues();
    if (member == "load") {
      if (!allStrings(args, 2)) return std::string("font.load expects a name and base64 data String");
      return std::nullopt;
    }
    if (!allStrings(args, 1)) return named(name, " expects one font name String");
    return std::nullopt;
  }
  // Whatever no branch has taken by now gets the agent.complete checks and their messages, so a
  // new task needs its branch above this point.
  if (name == "agent.identity") return noValues();
  // agent.complete
  if (args.size() != 1) return std::string("agent.complete expects one encoded request String");
  const value::String* request = value::asString(args[0]);
  if (!request || request->size() == 0) return std::string("agent.complete expects one nonempty encoded request String");
  if (request->size() > kRequestByteLimit) return std::string("agent.complete request exceeds 4194304 bytes");
  return std::nullopt;
}

}  // namespace

// A name missing from the host-task table gives an empty outcome, not a failure, so the caller can
// still try other meanings of the name. A known name either fails at the span or gives a task.
BuiltinOutcome hostTaskBuiltin(Session& session, std::string_view name, BuiltinArgs args, const Span& span) {
  const runtimecontract::HostTask* task = runtimecontract::FindHostTask(name);
  if (!task) return {};
  // The gate comes before any look at the arguments.
  if (!session.app.capabilities.contains(std::string(task->capability)))
    return builtinFails(std::string(name) + " requires the " + std::string(task->capability) + " capability", span);
  if (std::optional<std::string> failure = argumentFailure(name, args)) return builtinFails(std::move(*failure), span);
  // The task gets its own copies of the name and the arguments, since both parameters are only
  // views of the caller's data. It is filled before it is moved into the Value.
  auto made = value::make<TaskValue>();
  made->kind = std::string(name);
  made->args.assign(args.begin(), args.end());
  return builtinGives(Value::object(std::move(made)));
}

}  // namespace tavrine::check
