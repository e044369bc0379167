// How a road ends. Roads never print their result or end the process: each
// returns a `RoadOutcome` (the exit status and the texts meant for standard
// output and standard error), and only the dispatcher writes those texts
// and exits. So the agent server, the interactive loop and the editor
// server can run a road in process and read what it would have printed.
//
// A few roads also talk to the process while they run and are therefore
// never run in process by anyone: the front ends draw on the console, and
// `serve` writes its listening line through the live sink it is given.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "support/json_writer.h"

namespace tavrine::cmd {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

std::string_view usageText();

struct RoadOutcome {
  int status = kExitOk;
  std::string out;  // for standard output, written first, exactly
  std::string err;  // for standard error, written after `out`, exactly
  // Set when threads that may be inside a run are still going (a shutdown
  // of `serve` that timed out): the process must then end without joining
  // them or running static destructors.
  bool abandonThreads = false;
  // How a failed write of `out` is reported when the road has its own way
  // (`test` says "write test report: output failed" with status 2); empty:
  // "write stdout: " and the cause, status 1.
  std::string outWriteFailure;
  int outWriteFailureStatus = kExitError;
  // Set instead of `out` by a road whose document can be tens of megabytes
  // (a deeply nested value): it writes standard output's JSON document, and
  // the dispatcher streams that to the process as it is made, never holding
  // it whole. `settled` turns it into `out` for readers in process.
  std::function<void(json::Writer&)> outDocument;
};

// Status 0 with `out` as the standard output text.
RoadOutcome printed(std::string out);
// Status 1, the message and a line feed on standard error.
RoadOutcome errorOutcome(std::string_view message);
// Status 2, the usage text and a line feed on standard error.
RoadOutcome usageOutcome();
// A command-line application's response: its two texts exactly as it
// returned them, and its exit code as the status.
RoadOutcome programOutcome(std::string out, std::string err, int exitCode);

// The indented JSON document that `fill` writes and a final line feed, or
// the error outcome of a failed encoding.
template <class Fill>
RoadOutcome jsonOutcome(Fill&& fill) {
  json::Writer w;
  fill(w);
  auto text = w.finish();
  if (!text) return errorOutcome(text.error().message);
  // Appended in place: the document may be tens of megabytes.
  text->push_back('\n');
  return printed(std::move(*text));
}

// The same document, streamed when the outcome is delivered: `fill` runs
// later, so it must own what it reads.
RoadOutcome streamedJsonOutcome(std::function<void(json::Writer&)> fill);
// The outcome with a streamed document written into `out` (and its final
// line feed), or the error outcome of a failed encoding; any other outcome
// unchanged.
RoadOutcome settled(RoadOutcome outcome);

// Text that a running road hands out as it goes (see the header comment).
using LiveText = std::function<void(std::string_view)>;
// Writes straight to the process's standard error, flushed.
void writeLiveStderr(std::string_view text);

// The dispatcher's half: writes `out` (or streams `outDocument`) then `err`
// to the process's streams and returns the status to exit with. Every write
// is checked: a failed standard output write is "write stdout: " and the
// cause on standard error with status 1 (likewise for standard error). A
// streamed document that fails to encode gives the error outcome's message
// and status; nothing of it was written unless it had passed one chunk.
int deliverOutcome(const RoadOutcome& outcome);

}  // namespace tavrine::cmd
