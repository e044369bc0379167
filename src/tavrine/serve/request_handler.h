// What `serve` does with one HTTP request: the request record for the
// application runtime, then the whole response or the stream's chunks.
#pragma once

#include <memory>

#include "appvm/server_request.h"
#include "bytecode/vm/executor.h"
#include "tavrine/serve/http_server.h"

namespace tavrine::cmd::serve {

// `host` outlives the handler; every request shares it and the module.
RequestHandler portableServerHandler(std::shared_ptr<const appvm::PreparedServer> server, bytecode::Host* host);

}  // namespace tavrine::cmd::serve
