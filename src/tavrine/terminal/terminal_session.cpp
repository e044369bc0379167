/*
 * Drives a terminal application as a cycle: settle the session, draw its screen, wait for input,
 * feed the event back. runNativeTUI wraps raw mode around runTUISession, which writes the enter
 * and leave sequences around sessionLoop. sessionLoop keeps its own copy of the last drawn screen,
 * because both the next difference and a redraw after a resize start from it. Failures come back
 * as Result values, so each layer undoes its own change to the terminal before it returns.
 */
#include "tavrine/terminal/terminal_session.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tavrine/host/posix_io.h"
#include "tavrine/terminal/terminal_input.h"
#include "tavrine/terminal/terminal_io.h"
#include "tavrine/terminal/terminal_mode.h"
#include "tavrine/terminal/terminal_render.h"
#include "tavrine/terminal/terminal_signals.h"

namespace tavrine::terminal {

namespace {

Result<void> writeFrame(int output, std::string_view text) {
  if (text.empty()) return {};
  if (!host::writeAll(output, text)) return std::unexpected(streamError("write stdout", errno));
  return {};
}

// Until there is input to read: a resize meanwhile means the terminal may
// have lost cells that the last frame drew, so it is drawn again whole.
Result<void> awaitInput(InputReader& reader, int output, const TerminalScreen& previous, std::string& frame) {
  const int notifier = resizeNotifier();
  // Without a notifier there is nothing to watch besides the input, so the waiting is left to the
  // read in sessionLoop.
  if (notifier < 0) return {};
  // Bytes the reader already holds do not make its descriptor readable, so polling then could
  // sleep with input at hand.
  while (!reader.buffered()) {
    pollfd fds[2] = {{reader.fd(), POLLIN, 0}, {notifier, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      // SA_RESTART does not restart poll, so a resize signal can end up here; the byte its handler
      // wrote wakes the next round.
      if (errno == EINTR) continue;
      return {};  // the read that follows reports the descriptor's fault
    }
    // Drain first, then take the flag. The handler sets the flag before it writes its byte, so a
    // resize between these two steps costs at most one spare wake-up; in the other order its byte
    // could be swallowed and the redraw would wait.
    if (fds[1].revents & POLLIN) drainResizeNotifier();
    if (takeResize()) {
      frame.assign("\x1b[2J");
      appendNativeTerminal(frame, previous);
      if (auto w = writeFrame(output, frame); !w) return w;
    }
    // Any event counts, a hang-up or error too, so that the read can report it.
    if (fds[0].revents) return {};
  }
  return {};
}

Result<void> sessionLoop(appvm::Session& session, int input, int output) {
  auto first = session.Snapshot();
  if (!first) return std::unexpected(first.error());
  auto settled = settleTUI(session, std::move(*first));
  if (!settled) return std::unexpected(settled.error());
  std::string frame;
  appendNativeTerminalDelta(frame, nullptr, *settled->Terminal);
  if (auto w = writeFrame(output, frame); !w) return w;
  // The cells as last written: the session draws into two screens that it
  // reuses, so what it hands out may be overwritten before it is compared.
  TerminalScreen previous = *settled->Terminal;

  InputReader reader(input);
  for (;;) {
    if (auto waited = awaitInput(reader, output, previous, frame); !waited) return waited;
    auto event = readNativeTUIInput(reader);
    if (!event) return std::unexpected(event.error());
    if (event->end || event->quit) return {};
    Result<appvm::Snapshot> next;
    if (event->pointer) {
      next = session.Pointer(event->x, event->y, event->button);
    } else if (!event->key.empty()) {
      next = session.Key(event->key);
    } else {
      continue;  // an ignored character or sequence draws nothing
    }
    if (!next) return std::unexpected(next.error());
    settled = settleTUI(session, std::move(*next));
    if (!settled) return std::unexpected(settled.error());
    frame.clear();
    // A resize noted while the session was working also calls for a whole frame, not a difference.
    if (takeResize()) {
      frame.assign("\x1b[2J");
      appendNativeTerminal(frame, *settled->Terminal);
      previous = *settled->Terminal;
    } else {
      advanceNativeTerminal(frame, previous, *settled->Terminal);
    }
    if (auto w = writeFrame(output, frame); !w) return w;
  }
}

}  // namespace

Result<appvm::Snapshot> settleTUI(appvm::Session& session, appvm::Snapshot snapshot) {
  auto settled = appvm::Settle(session, std::move(snapshot));
  if (!settled) return settled;
  // Checked here so that sessionLoop can dereference Terminal without a test of its own.
  if (!settled->Terminal) return fail("tui application did not render a terminal");
  return settled;
}

Result<void> runTUISession(appvm::Session& session, int input, int output) {
  session.EnableTransientTerminalFrames();
  session.DisableModelSnapshots();
  struct SnapshotsBackOn {
    appvm::Session& session;
    ~SnapshotsBackOn() { session.EnableModelSnapshots(); }
  } snapshotsBackOn{session};

  if (auto w = writeFrame(output, kEnterSequence); !w) return w;
  noteAlternateScreen(true);
  Result<void> result = sessionLoop(session, input, output);
  Result<void> left = writeFrame(output, kLeaveSequence);
  // Cleared only after the leave sequence is out: a signal in between writes it twice rather than
  // not at all.
  noteAlternateScreen(false);
  // The loop's own error takes precedence over a failed leave write.
  if (!left && result) return left;
  return result;
}

Result<void> runNativeTUI(bytecode::Host* host, int input, int output,
                          std::shared_ptr<const bytecode::Module> module) {
  auto session = appvm::New(host, bytecode::DefaultLimits(), std::move(module));
  if (!session) return std::unexpected(session.error());
  auto restore = makeTerminalRaw(input, output);
  if (!restore) return std::unexpected(wrap("open interactive terminal", restore.error()));
  Result<void> result = runTUISession(**session, input, output);
  restore->restore();
  return result;
}

}  // namespace tavrine::terminal
