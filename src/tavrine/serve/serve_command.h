// The serve command's entry and its serving road.
#pragma once

#include <span>
#include <string>

#include "support/error.h"
#include "tavrine/output.h"
#include "tavrine/serve/serve_options.h"

namespace tavrine::cmd::serve {

// Loads, listens and serves until stopped; the host's database is closed
// on every road. The listening line goes to `live` as soon as the socket
// is bound. A shutdown that times out leaves its running requests behind:
// the outcome then says to abandon their threads.
RoadOutcome serveFile(const std::string& path, const ServerSettings& settings, const LiveText& live);

RoadOutcome runServeCommand(std::span<const std::string> words, const LiveText& live);

}  // namespace tavrine::cmd::serve
