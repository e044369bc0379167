#include <csignal>
#include <string>
#include <vector>

#include "tavrine/dispatch.h"
#include "tavrine/startup.h"

int main(int argc, char** argv) {
  // A closed output pipe must surface as a failed write (and status 1), not
  // end the process by a signal. Child processes start with default signals.
  std::signal(SIGPIPE, SIG_IGN);
  tavrine::cmd::prepareStartupValues();
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tavrine::cmd::dispatch(words);
}
