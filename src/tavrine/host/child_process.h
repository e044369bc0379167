// The one runner of child processes, for "proc.run" and the LLM adapter.
// A child starts without a shell in the granted directory, in a process
// group of its own, with the default signal dispositions, only descriptors
// 0 to 2 and the command's environment less the database address. Its two
// output streams are read into bounded buffers; at the deadline the whole
// group is killed, the pipes are abandoned and the child is reaped, so
// neither the child nor a descendant holding the pipes can keep the caller
// past the deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::host {

// Keeps at most `limit` bytes and remembers whether more came; a write
// never fails and always takes all bytes, so the child is never blocked.
class limitedProcessBuffer {
 public:
  explicit limitedProcessBuffer(size_t limit) : limit(limit) {}
  size_t Write(std::string_view bytes);

  std::string buffer;
  size_t limit;
  bool exceeded = false;
};

struct ChildRequest {
  std::string program;                 // a bare name is looked up on PATH
  std::vector<std::string> arguments;  // after the program
  std::string directory;               // working directory; empty: the command's
  const std::vector<std::string>* environment = nullptr;  // "NAME=value" entries
  std::string_view input;              // standard input, then end of input
  size_t outputLimit = 0;
  size_t errorLimit = 0;
  std::chrono::milliseconds timeLimit{0};
};

struct ChildOutcome {
  bool timedOut = false;
  limitedProcessBuffer output{0};
  limitedProcessBuffer errors{0};
  std::optional<Error> startError;  // could not be found or started
  int exitCode = -1;                // -1 when a signal ended it
  std::string exitText;             // "exit status 3", "signal: Killed"
};

ChildOutcome RunChild(const ChildRequest& request);

// How a child ended, from its wait status: "exit status 3", "signal: Killed".
std::string exitDescription(int status);

// The executable of a bare name: each absolute entry of `path` in order
// (empty and relative entries are skipped, so a program planted in the
// working directory never runs by bare name); an error when none has it.
Result<std::string> LookPath(std::string_view name, std::string_view path);

}  // namespace tavrine::host
