// The HTTP/1.1 server of `serve`: Boost.Beast over Asio, asynchronous on a
// few I/O threads (each with its own event loop and connections), with
// header, whole-request, write and idle time-outs and limits on header and
// body size. The handler runs at once on its connection's I/O thread, which
// spares two thread hand-offs per request; before it may block (host tasks
// wait on the outside world) it calls `LeaveIOThread`, and another thread
// takes over the loop while the request goes on where it is (threads grow
// with demand). The handler writes its answer through a `ResponseWriter`;
// streamed writes wait for each write, so they run off the loop
// (`ResponseWriter::OnWorker`).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "tavrine/serve/serve_options.h"

namespace tavrine::cmd::serve {

inline constexpr size_t kBodyLimit = 1'048'576;

struct IncomingRequest {
  std::string method;
  std::string target;  // as received
  std::string path;    // percent-decoded
  std::string query;   // raw
  std::map<std::string, std::string> headers;  // lower-cased names, values joined by ", "; no host
  std::string body;
  bool head = false;
  bool http10 = false;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Writes one response. A failed write is remembered and later writes do
// nothing, so the handler may go on as if the client were there.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // A whole response (HEAD: headers only, the length kept; 204, 304: no body).
  virtual void Whole(int64_t status, const HeaderList& headers, const std::string& body) = 0;
  // The plain-text error reply: `headers` kept but for the content type.
  virtual void Plain(int64_t status, const std::string& message, const HeaderList& headers = {}) = 0;
  // A streamed body: the header first (chunked over HTTP/1.1 with the
  // stream-error trailer declared), then each non-empty chunk flushed.
  virtual void BeginStream(int64_t status, const HeaderList& headers) = 0;
  virtual void Chunk(const std::string& text) = 0;
  // The last chunk, with the trailer's value when there is one.
  virtual void EndStream(const std::string* trailer) = 0;
  // Runs `rest` with a writer of the same response on a thread that may
  // block: at once off the loop, else handed to a worker. Streams go there.
  virtual void OnWorker(std::function<void(ResponseWriter&)> rest) = 0;
};

using RequestHandler = std::function<void(const IncomingRequest&, ResponseWriter&)>;

// For a handler about to wait on something: when the calling thread drives
// an I/O thread's loop, another thread takes the loop over and this one
// goes on with the request alone, so the loop's other connections are not
// held up. Elsewhere it does nothing.
void LeaveIOThread();

class HTTPServer {
 public:
  HTTPServer(ServerSettings settings, RequestHandler handler);
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Binds and listens; answers the address actually bound ("host:port").
  Result<std::string> Listen();
  // Accepts and serves until shut down or closed; no thread drives a loop
  // once it returns (after a drained shutdown, none is inside one either).
  void Run();
  // Stops accepting, closes idle connections and waits for the others to
  // finish their requests; false when `timeout` passed first.
  bool Shutdown(Nanoseconds timeout);
  // Closes every connection at once and stops the I/O threads.
  void Close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// "The-Usual-Form" of a header name.
std::string canonicalHeaderName(std::string_view name);
// The stream-error trailer's text: each control byte a blank, at most
// 1,024 bytes, cut on a character boundary.
std::string sanitizeTrailerValue(std::string_view text);

}  // namespace tavrine::cmd::serve
