#include "tavrine/dispatch.h"

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "tavrine/lsp/server.h"
#include "tavrine/mcp/server.h"
#include "tavrine/output.h"
#include "tavrine/projects/project_commands.h"
#include "tavrine/repl/repl_command.h"
#include "tavrine/roads.h"
#include "tavrine/roads/test_runner.h"
#include "tavrine/serve/serve_command.h"

namespace tavrine::cmd {

namespace {

constexpr size_t kAnyCount = std::numeric_limits<size_t>::max();

// One subcommand: its word, the bounds of the word count (counting word 0,
// the program's path) and its road, or none when it is not in this build.
// The roads check their own words further.
struct Command {
  std::string_view word;
  size_t minWords;
  size_t maxWords;
  RoadOutcome (*road)(Words rest);
};

// The roads of `run` and `exec` share one argument rule: a file, then
// optionally "--" and the program's arguments; nothing when the second word
// is not "--".
std::optional<Words> programArguments(Words rest) {
  if (rest.size() == 1) return Words{};
  if (rest[1] != "--") return std::nullopt;
  return rest.subspan(2);
}

constexpr Command kCommands[] = {
    {"version", 2, 3,
     [](Words rest) {
       if (!rest.empty() && rest[0] != "--json") return usageOutcome();
       return versionCommand();
     }},
    {"new", 3, 3,
     [](Words rest) {
       auto out = newProject(rest[0]);
       if (!out) return errorOutcome(out.error().message);
       return printed(std::move(*out));
     }},
    {"ai", 3, kAnyCount, aiCommandMain},
    {"package", 3, kAnyCount, packageCommandMain},
    {"release", 3, kAnyCount, [](Words rest) { return releaseCommandMain(rest, defaultCompileSourceArtifact()); }},
    {"test", 2, kAnyCount, testCommandMain},
    {"lsp", 2, 2,
     [](Words) {
       auto served = lsp::runLSPOnStandardStreams();
       return served ? RoadOutcome{} : errorOutcome(served.error().message);
     }},
    {"mcp", 2, kAnyCount,
     [](Words rest) {
       auto served = mcp::mcpCommandMain(rest, stdin, stdout, stderr);
       return served ? RoadOutcome{} : errorOutcome(served.error().message);
     }},
    {"repl", 2, 2, [](Words) { return repl::replCommand(); }},
    {"compile", 3, kAnyCount, compileRoad},
    {"expand", 3, kAnyCount, expandCommandMain},
    {"serve", 3, kAnyCount, [](Words rest) { return serve::runServeCommand(rest, writeLiveStderr); }},
    {"render", 3, kAnyCount, renderCommandMain},
    // Without a path the gui command prints its own usage line.
    {"gui", 2, kAnyCount, guiRoad},
    {"check", 3, 3, [](Words rest) { return checkRoad(rest[0]); }},
    {"disassemble", 3, 3, [](Words rest) { return disassembleRoad(rest[0]); }},
    {"run", 3, kAnyCount,
     [](Words rest) {
       auto arguments = programArguments(rest);
       return arguments ? runRoad(rest[0], *arguments) : usageOutcome();
     }},
    {"exec", 3, kAnyCount,
     [](Words rest) {
       auto arguments = programArguments(rest);
       return arguments ? execRoad(rest[0], *arguments) : usageOutcome();
     }},
};

// The road's outcome as it came, a streamed document still to be written.
RoadOutcome runRoadOf(const std::vector<std::string>& words) {
  if (words.empty()) return usageOutcome();
  const std::string_view word = words[0];
  const size_t n = words.size() + 1;
  for (const Command& command : kCommands) {
    if (command.word != word) continue;
    if (n < command.minWords || n > command.maxWords) return usageOutcome();
    if (!command.road) return notAvailable(command.word);
    return command.road(Words(words).subspan(1));
  }
  return usageOutcome();
}

}  // namespace

RoadOutcome runCommandLine(const std::vector<std::string>& words) { return settled(runRoadOf(words)); }

int dispatch(const std::vector<std::string>& words) {
  const RoadOutcome outcome = runRoadOf(words);
  const int status = deliverOutcome(outcome);
  // Threads still inside a run must neither be joined nor outlive the
  // static destructors.
  if (outcome.abandonThreads) std::_Exit(status);
  return status;
}

}  // namespace tavrine::cmd
