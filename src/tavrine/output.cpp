#include "tavrine/output.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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

RoadOutcome streamedJsonOutcome(std::function<void(json::Writer&)> fill) {
  RoadOutcome outcome;
  outcome.outDocument = std::move(fill);
  return outcome;
}

RoadOutcome settled(RoadOutcome outcome) {
  if (!outcome.outDocument) return outcome;
  RoadOutcome written = jsonOutcome(outcome.outDocument);
  outcome.outDocument = nullptr;
  if (written.status != kExitOk) return written;
  outcome.out = std::move(written.out);
  return outcome;
}

namespace {

// A streamed document's chunk: large enough that writes are few, small
// enough to stay in cache; a document shorter than this is written in one
// piece, and one that fails to encode is then never partly printed.
constexpr size_t kStreamChunk = 256 * 1024;

// Standard output as a writer's sink; remembers whether a write failed, so
// that the failure is reported as the output's and not as the encoding's.
struct StdoutSink final : json::Sink {
  bool failed = false;
  std::string cause;
  Result<void> write(std::string_view bytes) override {
    if (writeAll(stdout, bytes)) return {};
    failed = true;
    cause = causeText();
    return fail("write stdout: " + cause);
  }
};

// The standard output half of a streamed outcome; the status to exit with
// on a failure, nothing on success.
std::optional<int> streamDocument(const RoadOutcome& outcome) {
  StdoutSink sink;
  json::Writer w(json::WriterOptions{}, sink, kStreamChunk);
  outcome.outDocument(w);
  Result<void> done = w.close();
  if (done) done = sink.write("\n");
  if (done) return std::nullopt;
  if (!sink.failed) {
    writeLiveStderr(done.error().message + "\n");
    return kExitError;
  }
  if (!outcome.outWriteFailure.empty()) {
    writeLiveStderr(outcome.outWriteFailure + "\n");
    return outcome.outWriteFailureStatus;
  }
  writeLiveStderr("write stdout: " + sink.cause + "\n");
  return kExitError;
}

}  // namespace

int deliverOutcome(const RoadOutcome& outcome) {
  if (outcome.outDocument) {
    if (auto failed = streamDocument(outcome)) return *failed;
  }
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
