#include "tavrine/dispatch.h"

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "tavrine/output.h"
#include "tavrine/projects/project_commands.h"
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
  int (*road)(Words rest);
};

// The roads of `check`, `run`, `exec` and `disassemble` share one argument
// rule: a file, then for run and exec optionally "--" and the program's
// arguments.
Words programArguments(Words rest) {
  if (rest.size() == 1) return {};
  if (rest[1] != "--") usageExit();
  return rest.subspan(2);
}

constexpr Command kCommands[] = {
    {"version", 2, 3,
     [](Words rest) {
       if (!rest.empty() && rest[0] != "--json") usageExit();
       return versionCommand();
     }},
    {"new", 3, 3,
     [](Words rest) {
       auto out = newProject(rest[0]);
       if (!out) errorExit(out.error().message);
       writeStdout(*out);
       return kExitOk;
     }},
    {"ai", 3, kAnyCount, aiCommandMain},
    {"package", 3, kAnyCount, packageCommandMain},
    {"release", 3, kAnyCount, [](Words rest) { return releaseCommandMain(rest, defaultCompileSourceArtifact()); }},
    {"test", 2, kAnyCount, testCommandMain},
    {"lsp", 2, 2, nullptr},
    {"mcp", 2, kAnyCount, nullptr},
    {"repl", 2, 2, nullptr},
    {"compile", 3, kAnyCount, compileRoad},
    {"expand", 3, kAnyCount, nullptr},
    {"serve", 3, kAnyCount, serve::runServeCommand},
    {"render", 3, kAnyCount, renderCommandMain},
    {"gui", 3, kAnyCount, nullptr},
    {"check", 3, 3, [](Words rest) { return checkRoad(rest[0]); }},
    {"disassemble", 3, 3, [](Words rest) { return disassembleRoad(rest[0]); }},
    {"run", 3, kAnyCount, [](Words rest) { return runRoad(rest[0], programArguments(rest)); }},
    {"exec", 3, kAnyCount, [](Words rest) { return execRoad(rest[0], programArguments(rest)); }},
};

}  // namespace

int dispatch(const std::vector<std::string>& words) {
  if (words.empty()) usageExit();
  const std::string_view word = words[0];
  const size_t n = words.size() + 1;
  for (const Command& command : kCommands) {
    if (command.word != word) continue;
    if (n < command.minWords || n > command.maxWords) usageExit();
    if (!command.road) notAvailable(command.word);
    return command.road(Words(words).subspan(1));
  }
  usageExit();
}

}  // namespace tavrine::cmd
