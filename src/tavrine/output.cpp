#include "tavrine/output.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavrine::cmd {

std::string_view usageText() {
  return "usage: tavrine version [--json] | tavrine new DIRECTORY | tavrine repl|lsp | "
         "tavrine mcp [ROOT] [--read-only] [--allow-run] [--allow-capability NAME] | "
         "tavrine test [FILE|DIRECTORY] [--filter TEXT] [--fail-fast] [--json] | "
         "tavrine ai import-pi [OPTIONS] | tavrine package lock [ROOT] | "
         "tavrine package pack [ROOT] [-o ARCHIVE] | tavrine package verify ARCHIVE | "
         "tavrine release create FILE [-o DIRECTORY] [--strip-source] | "
         "tavrine release verify DIRECTORY | tavrine check FILE | "
         "tavrine expand FILE|DIRECTORY [--all] [--trace] [--json] | "
         "tavrine run FILE [-- ARG...] | tavrine gui FILE|DIRECTORY [-- ARG...] | "
         "tavrine serve FILE|DIRECTORY [--listen ADDRESS] [--shutdown-timeout DURATION] | "
         "tavrine render FILE|DIRECTORY [-o OUTPUT] | "
         "tavrine compile FILE [-o OUTPUT] [--strip-source] | "
         "tavrine exec FILE|DIRECTORY [-- ARG...] | tavrine disassemble FILE";
}

namespace {

void writeStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void usageExit() {
  writeStderr(std::string(usageText()) + "\n");
  std::exit(kExitUsage);
}

void errorExit(std::string_view message) {
  writeStderr(std::string(message) + "\n");
  std::exit(kExitError);
}

void writeStdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    errorExit("write standard output: failed");
}

}  // namespace tavrine::cmd
