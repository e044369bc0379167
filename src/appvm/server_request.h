// A server ("server") application answers one HTTP request per call of its
// main function: main takes a "std/server.tvn::Request" record and gives a
// whole response or a stream whose body is produced one chunk at a time.
// The module is validated once (`PrepareServer`); each request then gets
// only an executor and a capability gate of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::appvm {

class capabilityHost;

inline constexpr int64_t kStreamChunkLimit = 4096;
inline constexpr int64_t kStreamByteLimit = 16'777'216;

// A streamed body. Each `Next` runs the step function under the stream's
// lock, so the step never runs twice at once on the request's executor.
class ServerStream {
 public:
  struct Step {
    std::string chunk;
    bool done = false;
  };

  ServerStream(std::unique_ptr<capabilityHost> gate, std::unique_ptr<bytecode::Executor> executor,
               value::Value next, value::Value state);
  ~ServerStream();
  ServerStream(const ServerStream&) = delete;
  ServerStream& operator=(const ServerStream&) = delete;

  // A chunk, or the end (the same again on every later call). A failure
  // changes nothing: calling again runs the same step again.
  Result<Step> Next();

 private:
  std::mutex lock_;
  std::unique_ptr<capabilityHost> gate_;  // the executor's host
  std::unique_ptr<bytecode::Executor> executor_;
  value::Value next_;
  value::Value state_;
  bool done_ = false;
  int64_t chunks_ = 0;
  int64_t bytes_ = 0;
};

struct ServerResponse {
  int64_t Status = 0;
  // Names as the program wrote them, in the Dict's order.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;                     // empty with a stream
  std::shared_ptr<ServerStream> Stream;  // absent for a whole response
};

// A module checked once for many requests.
class PreparedServer {
 public:
  const bytecode::Module& module() const { return *module_; }
  const std::shared_ptr<const bytecode::Module>& shared() const { return module_; }

 private:
  friend Result<std::shared_ptr<const PreparedServer>> PrepareServer(std::shared_ptr<const bytecode::Module>);
  std::shared_ptr<const bytecode::Module> module_;
};

// Validates the module and requires a server application with a main.
Result<std::shared_ptr<const PreparedServer>> PrepareServer(std::shared_ptr<const bytecode::Module> module);

// Header names are lower-cased; of names that lower-case alike, the one
// last in byte order wins.
Result<ServerResponse> StartServerRequest(bytecode::Host* host, const bytecode::Limits& limits,
                                          const PreparedServer& server, std::string_view method,
                                          std::string_view path, std::string_view query,
                                          const std::map<std::string, std::string>& headers, std::string_view body);
// The same after preparing the module for this one request.
Result<ServerResponse> StartServerRequest(bytecode::Host* host, const bytecode::Limits& limits,
                                          std::shared_ptr<const bytecode::Module> module, std::string_view method,
                                          std::string_view path, std::string_view query,
                                          const std::map<std::string, std::string>& headers, std::string_view body);

// An HTTP token: letters, digits and !#$%&'*+-.^_`|~, at least one.
bool validHTTPHeaderName(std::string_view name);

}  // namespace tavrine::appvm
