// A running `tavrine serve` on a port of its own choosing, and the outside
// clients the serve tests talk to it with.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace tavrine::testing {

// Runs a program (argv[0] is its path) and captures its two outputs.
CommandResult runProgram(const std::vector<std::string>& argv, const std::string& input = "");
bool executable(const std::string& path);

// A program running in the background, its standard output captured.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& argv);
  ~BackgroundProgram();
  CommandResult wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class ServingTavrine {
 public:
  // `tavrine serve` with `args` and "--listen 127.0.0.1:0"; waits for the
  // line that names the port. On failure the command's end is in result().
  explicit ServingTavrine(const std::vector<std::string>& args);
  ~ServingTavrine();

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url(const std::string& target) const;
  const std::string& errors() const { return err_; }

  void signal(int sig) const;
  // Waits for the command to end; its status and every line of its standard error.
  CommandResult stop();
  const CommandResult& result() const { return result_; }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  int port_ = 0;
  std::string err_;
  CommandResult result_;
};

}  // namespace tavrine::testing
