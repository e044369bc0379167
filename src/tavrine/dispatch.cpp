#include "tavrine/dispatch.h"

#include <span>
#include <string_view>

#include "tavrine/output.h"
#include "tavrine/projects/project_commands.h"
#include "tavrine/roads.h"
#include "tavrine/roads/test_runner.h"
#include "tavrine/serve/serve_command.h"

namespace tavrine::cmd {

namespace {

// The roads of `check`, `run`, `exec` and `disassemble` share one argument
// rule: a file, then for run and exec optionally "--" and the program's
// arguments.
int fileRoad(std::string_view word, Words rest) {
  const std::string& file = rest[0];
  Words programArgs;
  if (word == "check" || word == "disassemble") {
    if (rest.size() != 1) usageExit();
  } else if (rest.size() > 1) {
    if (rest[1] != "--") usageExit();
    programArgs = rest.subspan(2);
  }
  if (word == "check") return checkRoad(file);
  if (word == "run") return runRoad(file, programArgs);
  if (word == "exec") return execRoad(file, programArgs);
  return disassembleRoad(file);
}

}  // namespace

int dispatch(const std::vector<std::string>& words) {
  if (words.empty()) usageExit();
  const std::string_view word = words[0];
  const Words rest = Words(words).subspan(1);
  const size_t n = words.size() + 1;  // counting word 0, as the table does

  if (word == "version" && (n == 2 || (n == 3 && rest[0] == "--json"))) return versionCommand();
  if (word == "new" && n == 3) {
    auto out = newProject(rest[0]);
    if (!out) errorExit(out.error().message);
    writeStdout(*out);
    return kExitOk;
  }
  if (word == "ai" && n >= 3) return aiCommandMain(rest);
  if (word == "package" && n >= 3) return packageCommandMain(rest);
  if (word == "release" && n >= 3) return releaseCommandMain(rest, defaultCompileSourceArtifact());
  if (word == "test" && n >= 2) return testCommandMain(rest);
  if (word == "lsp" && n == 2) notAvailable("lsp");
  if (word == "mcp" && n >= 2) notAvailable("mcp");
  if (word == "repl" && n == 2) notAvailable("repl");
  if (word == "compile" && n >= 3) return compileRoad(rest);
  if (word == "expand" && n >= 3) notAvailable("expand");
  if (word == "serve" && n >= 3) return serve::runServeCommand(rest);
  if (word == "render" && n >= 3) return renderCommandMain(rest);
  if (word == "gui" && n >= 3) notAvailable("gui");
  if ((word == "check" || word == "run" || word == "exec" || word == "disassemble") && n >= 3)
    return fileRoad(word, rest);
  usageExit();
}

}  // namespace tavrine::cmd
