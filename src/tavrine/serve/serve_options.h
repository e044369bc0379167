// The words of `tavrine serve`: the artifact's path and the server's
// settings.
#pragma once

#include <span>
#include <string>

#include "support/error.h"
#include "tavrine/serve/durations.h"

namespace tavrine::cmd::serve {

struct ServerSettings {
  std::string listen = "127.0.0.1:8080";
  Nanoseconds readHeaderTimeout = 5 * kSecond;
  Nanoseconds readTimeout = 30 * kSecond;
  Nanoseconds writeTimeout = 30 * kSecond;
  Nanoseconds idleTimeout = 60 * kSecond;
  Nanoseconds shutdownTimeout = 15 * kSecond;
  int64_t maxHeaderBytes = 1'048'576;
};

struct ServeCommand {
  std::string path;  // absolute
  ServerSettings settings;
};

Result<ServeCommand> parseServeCommand(std::span<const std::string> words);
Result<void> validateServerConfig(const ServerSettings& settings);

}  // namespace tavrine::cmd::serve
