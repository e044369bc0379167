#include <csignal>
#include <string>
#include <vector>

#include "check/session/transformer_session.h"
#include "support/huge_page_heap.h"
#include "tavrine/dispatch.h"

// The fixed tables (the standard-module table, the patterns, the compiler's
// name tables) are built on first use under their once-guards, so a command
// pays only for those it reads.
int main(int argc, char** argv) {
  // A closed output pipe must surface as a failed write (and status 1), not
  // end the process by a signal. Child processes start with default signals.
  std::signal(SIGPIPE, SIG_IGN);
  // Procedural macros run in a checking session; the compiler's roads sit
  // below it and take its builder from here.
  tavrine::expander::installDefaultExpansionServices(&tavrine::check::checkingExpansionServices());
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A compilation ends with its process and builds a heap of some
  // twenty bytes per source byte.
  if (!words.empty() && words[0] == "compile") tavrine::support::reserveHugePageHeap(size_t{64} << 20);
  // A run ends with its process too, but most programs never grow a large
  // collection: the room is reserved when one first does.
  if (!words.empty() && words[0] == "exec") tavrine::support::allowHugePageHeap(size_t{64} << 20);
  return tavrine::cmd::dispatch(words);
}
