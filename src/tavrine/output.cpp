#include "tavrine/output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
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

RoadOutcome printed(std::string out) { return RoadOutcome{kExitOk, std::move(out), {}}; }

RoadOutcome errorOutcome(std::string_view message) {
  return RoadOutcome{kExitError, {}, std::string(message) + "\n"};
}

RoadOutcome usageOutcome() { return RoadOutcome{kExitUsage, {}, std::string(usageText()) + "\n"}; }

RoadOutcome programOutcome(std::string out, std::string err, int exitCode) {
  return RoadOutcome{exitCode, std::move(out), std::move(err)};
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

void writeLiveStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int deliverOutcome(const RoadOutcome& outcome) {
  // An empty text is not written at all, so that a road that prints nothing
  // on a stream never fails on it.
  if (!outcome.out.empty() && !writeAll(stdout, outcome.out)) {
    if (!outcome.outWriteFailure.empty()) {
      writeLiveStderr(outcome.outWriteFailure + "\n");
      return outcome.outWriteFailureStatus;
    }
    writeLiveStderr("write stdout: " + causeText() + "\n");
    return kExitError;
  }
  if (!outcome.err.empty() && !writeAll(stderr, outcome.err)) {
    writeLiveStderr("write stderr: " + causeText() + "\n");
    return kExitError;
  }
  return outcome.status;
}

}  // namespace tavrine::cmd
