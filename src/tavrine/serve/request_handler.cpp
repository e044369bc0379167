#include "tavrine/serve/request_handler.h"

#include "support/url.h"
#include "support/utf8.h"

namespace tavrine::cmd::serve {

namespace {

// Only a host task can wait on the outside world, so a request runs on its
// I/O thread until its first one (a program that never runs a task, like
// any of an application that declares no capability, never leaves it).
class leavingHost final : public bytecode::Host {
 public:
  explicit leavingHost(bytecode::Host* next) : next_(next) {}
  Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) override {
    LeaveIOThread();
    return next_->RunTask(name, std::move(args));
  }

 private:
  bytecode::Host* next_;
};

void streamBody(appvm::ServerStream& stream, int64_t status, const HeaderList& headers, ResponseWriter& out) {
  auto first = stream.Next();
  if (!first) return out.Plain(500, first.error().message, headers);
  if (first->done) return out.Whole(status, headers, "");
  out.BeginStream(status, headers);
  out.Chunk(first->chunk);
  // A failed write does not stop the stepping: the program's effects run
  // whether or not the client is still there.
  for (;;) {
    auto step = stream.Next();
    if (!step) {
      std::string trailer = sanitizeTrailerValue(step.error().message);
      return out.EndStream(&trailer);
    }
    if (step->done) return out.EndStream(nullptr);
    out.Chunk(step->chunk);
  }
}

}  // namespace

RequestHandler portableServerHandler(std::shared_ptr<const appvm::PreparedServer> server, bytecode::Host* host) {
  auto leaving = host ? std::make_shared<leavingHost>(host) : nullptr;
  return [server, leaving](const IncomingRequest& request, ResponseWriter& out) {
    bytecode::Host* host = leaving.get();
    auto target = request.target.starts_with('/') ? url::Parse(request.target) : fail("not a path");
    if (!target || !utf8::isValid(target->path) || !utf8::isValid(target->rawQuery))
      return out.Plain(400, "invalid request target");
    if (!utf8::isValid(request.body)) return out.Plain(400, "request body must be UTF-8");

    auto response = appvm::StartServerRequest(host, bytecode::DefaultLimits(), *server, request.method,
                                              target->path, target->rawQuery, request.headers, request.body);
    if (!response) return out.Plain(500, response.error().message);
    if (!response->Stream) return out.Whole(response->Status, response->Headers, response->Body);
    // A stream's writes wait for the client, and its steps run on.
    out.OnWorker([response = std::move(*response), head = request.head](ResponseWriter& writer) {
      // Headers only for HEAD: the stream is never stepped.
      if (head) return writer.BeginStream(response.Status, response.Headers);
      streamBody(*response.Stream, response.Status, response.Headers, writer);
    });
  };
}

}  // namespace tavrine::cmd::serve
