// "tavrine_run": compiles the project's application and runs it once
// behind two capability gates, the application's own and the server's: a
// task of a capability the operator did not allow with
// "--allow-capability" is refused to the program.
#include <chrono>
#include <shared_mutex>

#include <fmt/format.h>

#include "appvm/cli_run.h"
#include "appvm/session.h"
#include "tavrine/host/native_host.h"
#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"
#include "tavrine/roads/compile_chains.h"

namespace tavrine::mcp {

namespace {

// The arguments are handed to the native host and, for a cli application, to its run as well.
struct RunArguments {
  std::string entry;
  std::vector<std::string> arguments;
};
void describeJson(jsonvalue::Fields& f, RunArguments& a) { f.add("entry", a.entry).add("arguments", a.arguments); }

// The server's gate, in front of the native host.
class CapabilityHost final : public bytecode::Host {
 public:
  // Keeps references to the host and the allowed set, so both must outlive this object; the
  // cancellation is held as a member of its own.
  CapabilityHost(host::NativeHost& next, const std::set<std::string>& allowed, const Cancellation& context)
      : next_(next), allowed_(allowed), context_(context) {}

  // Cancellation is tested on both sides of the call. The second test drops the answer of a task
  // that finished after the stop, so the program sees the cancellation, but whatever the task did
  // has been done.
  Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) override {
    if (context_.stopped()) return fail(std::string(kCancelled));
    // An empty capability means the name belongs to no listed family, and such a task goes on to
    // the native host without a check here.
    const std::string_view capability = mcpTaskCapability(name);
    if (!capability.empty() && !allowed_.contains(std::string(capability)))
      return fail(fmt::format("MCP server did not allow capability {}", capability));
    auto answer = next_.RunTask(name, std::move(args));
    if (context_.stopped()) return fail(std::string(kCancelled));
    return answer;
  }

 private:
  host::NativeHost& next_;
  const std::set<std::string>& allowed_;
  Cancellation context_;
};

}  // namespace

// Maps a task to the name an operator allows, which often differs from its prefix: "fs.read" needs
// "files", "clock.now" needs "time". The dot is part of the prefix, so "fsx.read" does not count
// as "fs.". The returned view points at a string literal and stays valid.
std::string_view mcpTaskCapability(std::string_view task) {
  static constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
      {"http.", "http"},     {"fs.", "files"},  {"project.", "workspace"}, {"store.", "storage"},
      {"db.", "database"},   {"clock.", "time"}, {"proc.", "process"},      {"agent.", "llm"},
  };
  for (auto [prefix, capability] : kFamilies)
    if (task.starts_with(prefix)) return capability;
  return {};
}

// Output bounding: with L the limit, applied only when both texts together
// exceed it, the output keeps L bytes and the error text what room is left.
void boundOutput(std::string& out, std::string& err, size_t limit, bool& truncated) {
  truncated = out.size() + err.size() > limit;
  if (!truncated) return;
  out = truncateMCPText(out, limit);
  // With a limit of 100, an output of 80 and an error text of 50, the sum 130 is over, the output
  // fits and the error text gets 100 - 80 = 20. The comparison keeps the unsigned subtraction from
  // wrapping if the output still reaches past the limit.
  const size_t room = limit > out.size() ? limit - out.size() : 0;
  err = truncateMCPText(err, room);
}

ToolOutcome runProgramContext(Server& server, const Cancellation& context, const Json* arguments) {
  // Taken before the lock, so elapsedMillis includes waiting for it, loading and compiling, not
  // just the run.
  const auto start = std::chrono::steady_clock::now();
  RunArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  // Held until the function returns, so anything that needs workspaceMu exclusively waits for the
  // program to end.
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());
  auto entry = cleanWorkspacePath(server.config, args.entry, true);
  if (!entry) return toolError(entry.error());
  bytecode::SourceMap sources(ws->sources.begin(), ws->sources.end());
  auto compiled = cmd::compileApplicationContext(context, *entry, sources);
  if (!compiled) return toolError(compiled.error());
  auto module = std::make_shared<const bytecode::Module>(std::move(*compiled));
  if (!module->Application) return toolError("application bytecode requires one named app");

  // The native host is given a pointer to this map, so the map is declared first and is destroyed
  // after the host.
  host::SourceMap hostSources(ws->sources.begin(), ws->sources.end());
  host::NativeHost native = host::newNativeHost(server.config.root, args.arguments, &hostSources);
  // Closes the host on every return path, errors included. Locals are destroyed in reverse order,
  // so the gate and the session declared below are gone before Close runs, and the host itself
  // goes after it.
  struct CloseOnReturn {
    host::NativeHost& host;
    ~CloseOnReturn() { (void)host.Close(); }
  } closing{native};
  CapabilityHost gate(native, server.config.allowedCapability, context);
  bytecode::Limits limits;
  // The gate notices a stop only around tasks; handing the context to the limits as well lets the
  // machine see it between them.
  limits.Cancelled = context;
  const size_t limit = static_cast<size_t>(server.config.maxOutputBytes);

  const std::string surface = module->Application->Surface;
  if (surface == "cli") {
    // The program gets &gate, not the native host, so its tasks pass the server's check first. A
    // nonzero exit code is a normal answer with ok false; toolError is for a run that gave no
    // response.
    auto response = appvm::RunCLI(&gate, limits, args.arguments, module);
    if (!response) return toolError(response.error());
    bool truncated = false;
    boundOutput(response->Stdout, response->Stderr, limit, truncated);
    return jsonObject({{"diagnostics", jsonList()},
                       {"elapsedMillis", jsonInt(millisecondsSince(start))},
                       {"exitCode", jsonInt(response->ExitCode)},
                       {"ok", jsonBool(response->ExitCode == 0)},
                       {"stderr", jsonText(std::move(response->Stderr))},
                       {"stdout", jsonText(std::move(response->Stdout))},
                       {"surface", jsonText("cli")},
                       {"truncated", jsonBool(truncated)}});
  }
  if (surface == "server") return toolError("server applications cannot run through MCP 0.1");
  // Any surface other than cli and server only has a session opened and its first snapshot taken;
  // no input is sent to it.
  auto session = appvm::New(&gate, limits, module);
  if (!session) return toolError(session.error());
  auto snapshot = (*session)->Snapshot();
  if (!snapshot) return toolError(snapshot.error());
  // The snapshot is written as text so that its size in bytes can be held against the limit, then
  // parsed back to sit in the answer as a value. Unlike cli output it is refused when too large,
  // since JSON cut short would no longer parse.
  json::Writer w(json::WriterOptions{.indent = false});
  appvm::writeSnapshotJson(w, *snapshot);
  auto text = w.finish();
  if (!text) return toolError(text.error());
  if (text->size() > limit) return toolError("application snapshot exceeds MCP output limit");
  auto value = parseJson(*text);
  if (!value) return toolError(value.error());
  return jsonObject({{"diagnostics", jsonList()},
                     {"elapsedMillis", jsonInt(millisecondsSince(start))},
                     {"ok", jsonBool(true)},
                     {"snapshot", std::move(*value)},
                     {"stderr", jsonText("")},
                     {"stdout", jsonText("")},
                     {"surface", jsonText(surface)},
                     {"truncated", jsonBool(false)}});
}

}  // namespace tavrine::mcp
