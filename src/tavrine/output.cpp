#include "tavrine/output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// Every write and the flush are checked: a closed pipe or a full disk must
// never end in status 0. SIGPIPE is ignored (main), so a closed pipe
// arrives here as EPIPE.
bool writeAll(std::FILE* stream, std::string_view text) {
  errno = 0;
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

std::string causeText() {
  std::string text = errno != 0 ? std::strerror(errno) : "short write";
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

void writeStdout(std::string_view text) {
  if (!writeAll(stdout, text)) errorExit("write stdout: " + causeText());
}

void writeProgramOutput(std::string_view out, std::string_view err) {
  writeStdout(out);
  if (!writeAll(stderr, err)) errorExit("write stderr: " + causeText());
}

}  // namespace tavrine::cmd
