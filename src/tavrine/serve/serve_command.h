// The serve command's entry and its serving road.
#pragma once

#include <span>
#include <string>

#include "support/error.h"
#include "tavrine/serve/serve_options.h"

namespace tavrine::cmd::serve {

// Loads, listens and serves until stopped; the host's database is closed
// on every road.
Result<void> serveFile(const std::string& path, const ServerSettings& settings);

int runServeCommand(std::span<const std::string> words);

}  // namespace tavrine::cmd::serve
