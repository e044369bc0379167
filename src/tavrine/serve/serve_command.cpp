// `tavrine serve FILE|DIRECTORY [OPTION VALUE]...`: answers HTTP requests
// with a server application until an interrupt or terminate signal, then
// stops gracefully within the shutdown time-out.
#include "tavrine/serve/serve_command.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>

#include "appvm/server_request.h"
#include "tavrine/host/native_host.h"
#include "tavrine/output.h"
#include "tavrine/serve/request_handler.h"
#include "tavrine/serve/server_module.h"

namespace tavrine::cmd::serve {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The two stop signals, blocked in every thread made after it (so only the
// command's thread sees them, through a descriptor), and released with any
// still pending dropped.
class caughtSignals {
 public:
  caughtSignals() {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~caughtSignals() {
    drain();
    if (fd_ >= 0) close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  int fd() const { return fd_; }
  void drain() {
    signalfd_siginfo info;
    while (fd_ >= 0 && read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
    }
  }

 private:
  sigset_t previous_;
  int fd_ = -1;
};

// The loop's end, announced through an event descriptor.
struct loopEnd {
  int fd = eventfd(0, EFD_CLOEXEC);
  ~loopEnd() {
    if (fd >= 0) close(fd);
  }
  void signal() const {
    uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
};

// Which came first: true for a signal, false for the loop's end.
bool awaitSignalOrEnd(const caughtSignals& signals, const loopEnd& end) {
  pollfd fds[2] = {{signals.fd(), POLLIN, 0}, {end.fd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, -1);
    if (n < 0) continue;  // interrupted: look again
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

Result<void> serveHTTP(caughtSignals& signals, HTTPServer& server, Nanoseconds shutdownTimeout) {
  loopEnd end;
  std::thread loop([&] {
    server.Run();
    end.signal();
  });
  if (!awaitSignalOrEnd(signals, end)) {
    loop.join();
    return {};
  }
  // Signals that come during the shutdown stay blocked and are dropped
  // when the signals are released.
  bool drained = server.Shutdown(shutdownTimeout);
  if (!drained) server.Close();
  loop.join();
  if (!drained)
    return fail("graceful server shutdown exceeded " + FormatDuration(shutdownTimeout) + ": deadline exceeded");
  return {};
}

}  // namespace

RoadOutcome serveFile(const std::string& path, const ServerSettings& settings, const LiveText& live) {
  caughtSignals signals;  // before the host or the server starts a thread
  if (signals.fd() < 0) return errorOutcome("serve could not catch the stop signals");
  auto loaded = loadServerModule(path);
  if (!loaded) return errorOutcome(loaded.error().message);
  auto prepared = appvm::PrepareServer(loaded->module);
  if (!prepared) return errorOutcome(prepared.error().message);
  // The host and the server live on the heap so that a shutdown that timed
  // out can leave them, and the requests still running on them, untouched
  // until the process ends.
  struct Serving {
    host::SourceMap sources;
    std::optional<host::NativeHost> native;
    std::unique_ptr<HTTPServer> server;
  };
  auto serving = std::make_unique<Serving>();
  serving->sources = host::SourceMap(loaded->sources.begin(), loaded->sources.end());
  host::HostOptions options;
  options.sealedFiles = std::move(loaded->sealed);
  serving->native.emplace(host::newNativeHost(loaded->root, {}, &serving->sources, std::move(options)));
  // The database closes on every road but the abandoned one; a close that
  // fails after a clean stop is the command's error.
  struct closeOnReturn {
    std::unique_ptr<Serving>& serving;
    bool done = false;
    Result<void> close() {
      done = true;
      return serving->native->Close();
    }
    ~closeOnReturn() {
      if (!done && serving) (void)serving->native->Close();
    }
  } closing{serving};

  serving->server = std::make_unique<HTTPServer>(settings, portableServerHandler(*prepared, &*serving->native));
  auto bound = serving->server->Listen();
  if (!bound) return errorOutcome(bound.error().message);
  live("Tavrine server listening on http://" + *bound + "\n");
  auto served = serveHTTP(signals, *serving->server, settings.shutdownTimeout);
  if (!served) {
    // Requests still running are abandoned with the process: no thread that
    // may be inside a run is joined or outlived by static destructors.
    (void)serving.release();
    RoadOutcome outcome = errorOutcome(served.error().message);
    outcome.abandonThreads = true;
    return outcome;
  }
  if (auto closed = closing.close(); !closed) return errorOutcome(closed.error().message);
  return {};
}

RoadOutcome runServeCommand(std::span<const std::string> words, const LiveText& live) {
  auto command = parseServeCommand(words);
  if (!command) return errorOutcome(command.error().message);
  return serveFile(command->path, command->settings, live);
}

}  // namespace tavrine::cmd::serve
