// RunTask: the table of task names, each with the check of its arguments
// and the operation it runs.
#include <algorithm>
#include <array>
#include <span>

#include "support/utf8.h"
#include "tavrine/database/native_database.h"
#include "tavrine/host/child_process.h"
#include "tavrine/host/clock.h"
#include "tavrine/host/file_tasks.h"
#include "tavrine/host/llm_adapter.h"
#include "tavrine/host/native_host.h"
#include "value/plain.h"
#include "value/registers.h"

namespace tavrine::host {

namespace {

using value::Value;
using Args = std::span<const Value>;

// Applies to stdout and stderr separately, so one run may hold up to twice this. procRun's message
// spells the size out and must change with it.
inline constexpr size_t kProcessOutputLimit = 2 * 1024 * 1024;

// Null stands both for an argument that is absent and for one of another type, so a handler covers
// both with one test and one message. The result refers to the argument's own string and must not
// be kept after the task.
const value::String* text(Args args, size_t i) {
  return i < args.size() ? value::asString(args[i]) : nullptr;
}
const value::List* list(Args args, size_t i) { return i < args.size() ? value::asList(args[i]) : nullptr; }

Value str(std::string_view s) { return value::makeString(std::string(s)); }

Value strings(const std::vector<std::string>& items) {
  std::vector<Value> out;
  out.reserve(items.size());
  for (const std::string& s : items) out.push_back(str(s));
  return value::makeList(std::move(out));
}

// "%s expects ..." with the task's own name.
Result<Value> refuse(std::string_view name, std::string_view rest) {
  // Nothing is put between the two parts, so rest has to begin with its own space: "project.write"
  // and " expects String path and content".
  return fail(std::string(name) + std::string(rest));
}

// The value answered for an operation that gives nothing: the argument.
Result<Value> answer(Result<void> done, const Value& echo) {
  // On success the caller gets back the argument that names what was changed: the path for
  // fs.write, but a[1] for store.set, where a[0] is the namespace. A failure drops the echo and
  // passes the error on.
  if (!done) return std::unexpected(done.error());
  return echo;
}

Result<Value> fromStrings(Result<std::vector<std::string>> r) {
  if (!r) return std::unexpected(r.error());
  return strings(*r);
}

Result<Value> fromString(Result<std::string> r) {
  if (!r) return std::unexpected(r.error());
  // Moved rather than copied, as file contents and stored values can be large.
  return value::makeString(std::move(*r));
}

using Handler = Result<Value> (*)(const NativeHost&, std::string_view, Args);

// Files.
Result<Value> fsList(const NativeHost& h, std::string_view, Args) {
  return fromStrings(FileList(h.settings().fileRoot));
}
Result<Value> fsRead(const NativeHost& h, std::string_view, Args a) {
  auto path = text(a, 0);
  if (!path) return fail("fs.read expects a String path");
  return fromString(FileRead(h.settings().fileRoot, path->text()));
}
Result<Value> fsWrite(const NativeHost& h, std::string_view, Args a) {
  auto path = text(a, 0), content = text(a, 1);
  if (!path || !content) return fail("fs.write expects String path and content");
  // Writing and deleting pass sealedFiles along with the root; fs.list and fs.read pass the root
  // alone.
  return answer(FileWrite(h.settings().fileRoot, path->text(), content->text(), h.settings().sealedFiles), a[0]);
}
Result<Value> fsDelete(const NativeHost& h, std::string_view, Args a) {
  auto path = text(a, 0);
  if (!path) return fail("fs.delete expects a String path");
  return answer(FileDelete(h.settings().fileRoot, path->text(), h.settings().sealedFiles), a[0]);
}

// Storage: the capability gate puts the namespace first.
Result<Value> storeKeys(const NativeHost& h, std::string_view, Args a) {
  auto ns = text(a, 0);
  if (!ns) return fail("store.keys requires an application namespace");
  return fromStrings(StorageKeys(h.settings().fileRoot, ns->text()));
}
Result<Value> storeGet(const NativeHost& h, std::string_view, Args a) {
  auto ns = text(a, 0), key = text(a, 1);
  // The message speaks of the key only, though a missing namespace ends here too: the namespace is
  // not an argument the program writes itself.
  if (!ns || !key) return fail("store.get expects a String key");
  return fromString(StorageGet(h.settings().fileRoot, ns->text(), key->text()));
}
Result<Value> storeSet(const NativeHost& h, std::string_view, Args a) {
  auto ns = text(a, 0), key = text(a, 1), stored = text(a, 2);
  if (!ns || !key || !stored) return fail("store.set expects String key and encoded value");
  // Echoes the key, not a[0], so the namespace is not handed to the program as the result.
  return answer(StorageSet(h.settings().fileRoot, ns->text(), key->text(), stored->text()), a[1]);
}
Result<Value> storeDelete(const NativeHost& h, std::string_view, Args a) {
  auto ns = text(a, 0), key = text(a, 1);
  if (!ns || !key) return fail("store.delete expects a String key");
  return answer(StorageDelete(h.settings().fileRoot, ns->text(), key->text()), a[1]);
}

// HTTP.
Result<Value> responseDict(Result<HTTPResponse> r) {
  // Only a request that yields no response is an error here. A response with status 404 still
  // becomes a map, with "ok" false; 200 and 299 are the first and last statuses for which it is
  // true.
  if (!r) return std::unexpected(r.error());
  return value::makeMap({
      {"status", Value::integer(r->status)},
      {"ok", Value::boolean(r->status >= 200 && r->status <= 299)},
      {"body", str(r->body)},
      {"url", str(r->url)},
  });
}
Result<Value> httpGet(const NativeHost& h, std::string_view, Args a) {
  auto url = text(a, 0);
  if (!url) return fail("http.get expects a String URL");
  return h.HTTPGet(url->text());
}
Result<Value> httpRequest(const NativeHost& h, std::string_view, Args a) {
  // All four must be present, even for a request without a body: the program passes empty Strings
  // for what it does not use.
  auto method = text(a, 0), url = text(a, 1), body = text(a, 2), type = text(a, 3);
  if (!method || !url || !body || !type)
    return fail("http.request expects method, URL, body, and content-type Strings");
  return responseDict(HTTPRequest(h.settings().http, method->text(), url->text(), body->text(), type->text()));
}

// Processes.
Result<Value> procRun(const NativeHost& h, std::string_view, Args a) {
  auto program = text(a, 0);
  auto words = list(a, 1);
  // The order of the tests matters: words is followed only once it is known not to be null. An
  // empty argument list passes, since all_of holds for no items.
  bool fits = program && words &&
              std::all_of(words->items.begin(), words->items.end(), [](const Value& v) { return value::asString(v); });
  if (!fits) return fail("proc.run expects a String program and Vector<String> arguments");
  const HostSettings& s = h.settings();
  ChildRequest request;
  request.program = std::string(program->text());
  // asString is followed without a test because the check above has already refused any list with
  // an item that is not a String.
  for (const Value& w : words->items) request.arguments.emplace_back(value::asString(w)->text());
  request.directory = s.fileRoot;
  // A pointer into the host's settings, not a copy, so the settings must stay in place until
  // RunChild returns.
  request.environment = &s.environment.entries();
  request.outputLimit = kProcessOutputLimit;
  request.errorLimit = kProcessOutputLimit;
  request.timeLimit = s.processTimeLimit;
  ChildOutcome run = RunChild(request);
  // The first failure that applies decides the message: a run that timed out is reported as such
  // even if a stream also went over its limit.
  if (run.timedOut) return fail("process exceeded the 30 second time limit");
  if (run.output.exceeded || run.errors.exceeded) return fail("process output exceeded the 2 MiB per-stream limit");
  if (run.startError) return std::unexpected(*run.startError);
  // Both streams become String values, so bad bytes in either one refuse the whole run, its exit
  // code included.
  if (!utf8::isValid(run.output.buffer) || !utf8::isValid(run.errors.buffer))
    return fail("process output is not valid UTF-8");
  // A nonzero exit code is not an error of the task; the program finds it under "exit-code" beside
  // whatever the process printed.
  return value::makeMap({
      {"program", a[0]},
      {"arguments", a[1]},
      {"exit-code", Value::integer(run.exitCode)},
      {"stdout", str(run.output.buffer)},
      {"stderr", str(run.errors.buffer)},
  });
}

// Workspace.
Result<Value> projectPaths(const NativeHost& h, std::string_view, Args) {
  return strings(h.workspace().WorkspacePaths());
}
Result<Value> projectRead(const NativeHost& h, std::string_view, Args a) {
  auto path = text(a, 0);
  if (!path) return fail("project.read expects a String path");
  return fromString(h.workspace().WorkspaceRead(path->text()));
}
Result<Value> projectWrite(const NativeHost& h, std::string_view name, Args a) {
  auto path = text(a, 0), content = text(a, 1);
  // Uses the name it was called by; projectWrite and projectCreate take the same arguments and
  // differ in whether the file must already exist or must not.
  if (!path || !content) return refuse(name, " expects String path and content");
  return answer(h.workspace().WorkspaceWrite(path->text(), content->text()), a[0]);
}
Result<Value> projectCreate(const NativeHost& h, std::string_view name, Args a) {
  auto path = text(a, 0), content = text(a, 1);
  if (!path || !content) return refuse(name, " expects String path and content");
  return answer(h.workspace().WorkspaceCreate(path->text(), content->text()), a[0]);
}
Result<Value> projectDelete(const NativeHost& h, std::string_view, Args a) {
  auto path = text(a, 0);
  if (!path) return fail("project.delete expects a String path");
  return answer(h.workspace().WorkspaceDelete(path->text()), a[0]);
}
Result<Value> projectRun(const NativeHost& h, std::string_view, Args a) {
  auto entry = text(a, 0);
  if (!entry) return fail("project.run expects a String entry path");
  // The workspace keeps its files under cleaned paths, so the entry has to take the same form
  // before the compiler looks for it. The error shows the path as the program wrote it.
  auto clean = nativeWorkspacePath(entry->text());
  if (!clean) return fail("invalid workspace entry: " + std::string(entry->text()));
  const CompileApplication& compile = h.settings().compileApplication;
  if (!compile) return fail("project.run is not available in this build");
  // Compiled outside the lock, from a snapshot; the module is dropped.
  SourceMap files = h.workspace().workspaceFiles();
  // Whether the entry is among the files is not tested here; that is left to the compile step.
  auto module = compile(*clean, files);
  if (!module) return std::unexpected(module.error());
  if (!module->Application) return fail("compiled program has no application");
  // str copies each text, so the map does not depend on the module, which goes away on return.
  return value::makeMap({
      {"entry", str(*clean)},
      {"name", str(module->Application->Name)},
      {"surface", str(module->Application->Surface)},
  });
}

// LLM.
Result<Value> agentComplete(const NativeHost& h, std::string_view, Args a) {
  auto request = text(a, 0);
  // An empty String is refused as well as a missing one, before any model is called.
  if (!request || request->size() == 0) return fail("agent.complete expects one nonempty encoded request String");
  return fromString(LLMComplete(h.settings(), request->text()));
}
Result<Value> agentIdentity(const NativeHost& h, std::string_view, Args a) {
  // Extra values are refused here, whereas fs.list, project.paths, argv.read and clock.now ignore
  // them.
  if (!a.empty()) return fail("agent.identity expects no values");
  auto identity = LLMIdentity(h.settings());
  if (!identity) return std::unexpected(identity.error());
  return value::makeMap({{"provider", str(identity->provider)}, {"model", str(identity->model)}});
}

// Database: checked here, run by the database handle.
using Statement = Result<Value> (database::NativeDatabase::*)(std::string_view, const Value&);
// The database method is a template argument, so each use in kTasks is a plain function that fits
// Handler, a bare function pointer with no room for bound data.
template <Statement operation>
Result<Value> dbStatement(const NativeHost& h, std::string_view name, Args a) {
  auto sql = text(a, 0);
  // Only the shape is checked: the second argument must be a list, and its items go to the
  // database unexamined. The message takes the name given, as four tasks share this code.
  if (!sql || !list(a, 1)) return refuse(name, " expects a SQL String and parameter Vector");
  return (h.database().*operation)(sql->text(), a[1]);
}
Result<Value> dbTransaction(const NativeHost& h, std::string_view, Args a) {
  if (!list(a, 0)) return fail("db.transaction expects one statement Vector");
  return h.database().Transaction(a[0]);
}
Result<Value> dbMigrate(const NativeHost& h, std::string_view, Args a) {
  if (!list(a, 0)) return fail("db.migrate expects one migration Vector");
  return h.database().Migrate(a[0]);
}

// Program arguments and the clock.
Result<Value> argvRead(const NativeHost& h, std::string_view, Args) { return strings(h.settings().arguments); }
Result<Value> clockNow(const NativeHost&, std::string_view, Args) { return Value::integer(TimeNow()); }
Result<Value> clockSleep(const NativeHost&, std::string_view, Args a) {
  // a.empty() comes first so that a[0] is not read from an empty span. The test is of the type
  // alone; zero or a negative number goes on to TimeSleep.
  if (a.empty() || !a[0].isInt()) return fail("clock.sleep expects an Int duration");
  TimeSleep(a[0].asInt());
  return a[0];
}

struct Task {
  std::string_view name;
  Handler run;
};

// The count is part of the type and must follow the rows. One row too many does not compile; one
// too few leaves an entry with an empty name and a null function, which a task named "" would
// match and call.
constexpr std::array<Task, 28> kTasks = {{
    {"fs.list", fsList},
    {"fs.read", fsRead},
    {"fs.write", fsWrite},
    {"fs.delete", fsDelete},
    {"store.keys", storeKeys},
    {"store.get", storeGet},
    {"store.set", storeSet},
    {"store.delete", storeDelete},
    {"http.get", httpGet},
    {"http.request", httpRequest},
    {"proc.run", procRun},
    {"project.paths", projectPaths},
    {"project.read", projectRead},
    {"project.write", projectWrite},
    {"project.create", projectCreate},
    {"project.delete", projectDelete},
    {"project.run", projectRun},
    {"agent.complete", agentComplete},
    {"agent.identity", agentIdentity},
    {"db.query", dbStatement<&database::NativeDatabase::Query>},
    {"db.execute", dbStatement<&database::NativeDatabase::Execute>},
    {"db.query-prepared", dbStatement<&database::NativeDatabase::PreparedQuery>},
    {"db.execute-prepared", dbStatement<&database::NativeDatabase::PreparedExecute>},
    {"db.transaction", dbTransaction},
    {"db.migrate", dbMigrate},
    {"argv.read", argvRead},
    {"clock.now", clockNow},
    {"clock.sleep", clockSleep},
}};

}  // namespace

// Finds the row whose name matches exactly, case included, and runs its handler. The arguments are
// taken by value because they are rewritten in place before the call, and only once a row has
// matched.
Result<Value> NativeHost::RunTask(std::string_view name, std::vector<Value> args) {
  for (const Task& task : kTasks) {
    if (task.name != name) continue;
    // Arrays and objects of parsed JSON arrive as references into their
    // document; the operations read plain lists and maps.
    for (Value& a : args) a = value::materializeDeepJson(a);
    // The handler sees args as a span over this function's own vector, so nothing it keeps may
    // point into that span after it returns.
    return task.run(*this, name, args);
  }
  return fail("native VM task " + std::string(name) + " is unavailable");
}

// The http.get task comes through here as well, so a direct caller and a program get the same map.
// The two empty texts are the body and the content type.
Result<Value> NativeHost::HTTPGet(std::string_view url) const {
  return responseDict(HTTPRequest(settings_->http, "GET", url, "", ""));
}

}  // namespace tavrine::host
