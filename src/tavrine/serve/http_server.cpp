#include "tavrine/serve/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <cassert>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "support/url.h"
#include "support/utf8.h"
#include "value/strings.h"

namespace tavrine::cmd::serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

Clock::duration span(Nanoseconds n) { return std::chrono::nanoseconds(n); }

// The request parser, whose fields refuse to throw: Beast throws
// std::length_error for a field it cannot store, and that would escape the
// I/O loop. Such a header is too large.
// Fields that follow the header are a chunked body's trailer: they are
// no header fields and are never merged into those the application reads.
class requestParser final : public http::parser<true, http::string_body> {
  void on_header_impl(beast::error_code& ec) override {
    inTrailer_ = true;
    ec = {};
  }
  void on_field_impl(http::field name, beast::string_view nameText, beast::string_view value,
                     beast::error_code& ec) override {
    if (inTrailer_) return;
    try {
      get().insert(name, nameText, value);
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
    }
  }
  bool inTrailer_ = false;
};


// Workers for program runs, one more whenever none is free. A job goes
// straight to one idle worker (the one idle last, whose cache is warm) and
// wakes only that one, so workers never crowd one queue's lock. They are
// never joined, so a forced close waits for none of them: each worker
// shares the pool, and once the pool is retired the idle ones end on their
// own.
class workerPool : public std::enable_shared_from_this<workerPool> {
 public:
  void submit(std::function<void()> job) {
    std::unique_lock<std::mutex> held(lock_);
    if (idle_.empty()) {
      held.unlock();
      std::thread([pool = shared_from_this(), job = std::move(job)]() mutable { pool->work(std::move(job)); })
          .detach();
      return;
    }
    slot* waiting = idle_.back();
    idle_.pop_back();
    waiting->job = std::move(job);
    held.unlock();
    waiting->ready.notify_one();
  }

  // No job comes after this; idle workers end.
  void retire() {
    std::lock_guard<std::mutex> held(lock_);
    retired_ = true;
    for (slot* waiting : idle_) waiting->ready.notify_one();
  }

 private:
  // An idle worker's place, on its own stack.
  struct slot {
    std::condition_variable ready;
    std::function<void()> job;
  };

  void work(std::function<void()> first) {
    first();
    first = nullptr;
    slot mine;
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
      if (retired_) return;
      idle_.push_back(&mine);
      mine.ready.wait(held, [&] { return retired_ || mine.job; });
      if (!mine.job) {
        std::erase(idle_, &mine);
        return;
      }
      auto job = std::move(mine.job);
      mine.job = nullptr;
      held.unlock();
      job();
      job = nullptr;  // what the job held goes before the worker waits again
      held.lock();
    }
  }

  std::mutex lock_;
  std::vector<slot*> idle_;  // waiting for a job, the last idle at the back
  bool retired_ = false;
};

std::string_view text(beast::string_view v) { return std::string_view(v.data(), v.size()); }

// Whether the request's framing is one this server reads: no transfer
// coding, or "chunked" alone. Any other coding, or chunked not last, leaves
// the body's end unknown; read as no body, its bytes would be taken for a
// further request.
bool knownTransferCoding(const http::request<http::string_body>& request) {
  size_t codings = 0;
  bool chunked = false;
  for (const auto& field : request) {
    if (field.name() != http::field::transfer_encoding) continue;
    std::string_view list = text(field.value());
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view coding = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
      if (coding.empty()) continue;  // empty list elements count for nothing
      ++codings;
      chunked = beast::iequals(beast::string_view(coding.data(), coding.size()), "chunked");
      if (!chunked) return false;
    }
  }
  return codings == 0 || (codings == 1 && chunked);
}
beast::string_view bsv(std::string_view v) { return beast::string_view(v.data(), v.size()); }

class connection;

// One event loop per I/O thread: a connection lives on one loop, so its
// handlers never run at once and need no strand, and the threads share no
// queue or lock on the way of a request. Which thread drives a loop can
// change: a request that is about to block lets its loop go to another
// thread and goes on where it is (see `LeaveIOThread`), so for a while the
// thread that left is still inside a handler of the loop while another
// drives it. That is why the context is not told it has one thread: asio
// would then queue what the thread that left posts on a list of its own,
// seen only once its handler returns.
struct ioLoop {
  explicit ioLoop(HTTPServer::State& s) : server(s) {}
  HTTPServer::State& server;
  net::io_context io;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
};

// The loop this thread drives, if any; only its driver runs its handlers.
thread_local ioLoop* drivenLoop = nullptr;

unsigned ioThreadCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

}  // namespace

struct HTTPServer::State {
  ServerSettings settings;
  RequestHandler handler;
  // Declared before the acceptor and the connections, whose sockets
  // belong to these loops, so that it goes after them.
  std::vector<std::unique_ptr<ioLoop>> loops;
  // On the first loop: accepting and closing the acceptor never run at once.
  tcp::acceptor acceptor;
  size_t nextLoop = 0;  // the loop of the next connection, on the first loop
  // Shared with the detached workers, which may outlive a forced close.
  std::shared_ptr<workerPool> workers = std::make_shared<workerPool>();
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::condition_variable drained;
  std::set<std::shared_ptr<connection>> connections;
  // Worker jobs and requests that left their I/O thread, not yet ended.
  // Counted without the lock; the last one out takes it to wake a shutdown
  // that waits, once `stopping` is set.
  std::atomic<size_t> running{0};
  // Threads driving a loop; `Run` returns once the stopped loops have none.
  size_t drivers = 0;  // under `lock`
  std::condition_variable undriven;

  State(ServerSettings s, RequestHandler h)
      : settings(std::move(s)), handler(std::move(h)), loops(makeLoops(*this)), acceptor(loops.front()->io) {}
  ~State() { workers->retire(); }
  void accept();
  void drive(ioLoop& loop);
  void jobEnded() {
    // A shutdown sets `stopping` before it reads the count: either it sees
    // this decrement, or this sees `stopping` and wakes it.
    if (--running == 0 && stopping.load()) {
      std::lock_guard<std::mutex> held(lock);
      drained.notify_all();
    }
  }
  void stopLoops() {
    for (auto& loop : loops) {
      loop->work.reset();
      loop->io.stop();
    }
  }

 private:
  static std::vector<std::unique_ptr<ioLoop>> makeLoops(State& state) {
    std::vector<std::unique_ptr<ioLoop>> made;
    for (unsigned i = 0; i < ioThreadCount(); ++i) made.push_back(std::make_unique<ioLoop>(state));
    return made;
  }
};

namespace {

constexpr std::string_view kTrailerName = "Tavrine-Stream-Error";

class connection final : public std::enable_shared_from_this<connection> {
 public:
  connection(HTTPServer::State& server, ioLoop& home, tcp::socket socket)
      : server_(server), home_(home), stream_(std::move(socket)), loop_(stream_.get_executor()) {}

  // Whether this thread drives the connection's loop.
  bool onLoop() const { return drivenLoop == &home_; }

  void start() {
    toLoop([self = shared_from_this()] { self->waitForRequest(self->server_.settings.readHeaderTimeout); });
  }

  // On its loop: closes the connection when no request is under way.
  void closeIfIdle() {
    toLoop([self = shared_from_this()] {
      if (self->idle_) self->close();
    });
  }
  void closeNow() {
    toLoop([self = shared_from_this()] { self->close(); });
  }

  // On a worker: runs `start` on the loop and waits for the write it
  // begins; false once any write of the response failed.
  template <class Start>
  bool blockingWrite(Start start) {
    if (failed_) return false;
    std::promise<beast::error_code> done;
    auto finished = done.get_future();
    net::post(loop_, [&, self = shared_from_this()] {
      stream_.expires_at(writeDeadline_);
      start([&done](beast::error_code ec, size_t) { done.set_value(ec); });
    });
    if (finished.get()) failed_ = true;
    return !failed_;
  }

  beast::tcp_stream& stream() { return stream_; }
  bool keepAlive() const { return keepAlive_; }
  void keepAlive(bool on) { keepAlive_ = keepAlive_ && on; }
  bool stopping() const { return server_.stopping.load(); }

  // After the handler: the next request, or the end of the connection.
  void finished() {
    toLoop([self = shared_from_this()] { self->next(); });
  }

  // Runs `job` on a worker; the server's drain waits for it.
  void onWorker(std::function<void(connection&)> job) {
    HTTPServer::State& state = server_;
    ++state.running;
    // The job lets go of the connection before it counts itself out, so a
    // drained server has no job left that could still touch it.
    state.workers->submit([self = shared_from_this(), job = std::move(job), &state]() mutable {
      job(*self);
      self.reset();
      job = nullptr;
      state.jobEnded();
    });
  }

  // A whole response is the last write of its request: it goes out while
  // the worker moves on, and its completion leads to the next request.
  template <class Message>
  void finishWith(std::shared_ptr<Message> message, bool headerOnly) {
    toLoop([self = shared_from_this(), message, headerOnly] {
      self->stream_.expires_at(self->writeDeadline_);
      auto done = [self, message](beast::error_code ec, size_t) {
        if (ec) self->failed_ = true;
        self->next();
      };
      if (headerOnly)
        http::async_write_header(self->stream_, message->serializer, std::move(done));
      else
        http::async_write(self->stream_, message->serializer, std::move(done));
    });
  }

 private:
  // At once when this thread drives the loop, else queued for its driver.
  // Not asio's dispatch: a thread that let its loop go is still inside one
  // of the loop's handlers, and asio would run the work there at once.
  template <class Work>
  void toLoop(Work work) {
    if (onLoop()) return work();
    net::post(loop_, std::move(work));
  }

  // Waits up to `timeout` for the first byte of the next request; the
  // connection counts as idle until it arrives.
  void waitForRequest(Nanoseconds timeout) {
    idle_ = true;
    if (stopping()) return close();
    if (buffer_.size() > 0) return readHeader();
    stream_.expires_after(span(timeout));
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->readHeader();
    });
  }

  void readHeader() {
    idle_ = false;
    failed_ = false;
    keepAlive_ = true;
    requestStart_ = Clock::now();
    parser_.emplace();
    parser_->header_limit(uint32_t(server_.settings.maxHeaderBytes));
    parser_->body_limit(kBodyLimit);
    stream_.expires_at(requestStart_ + span(server_.settings.readHeaderTimeout));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::header_limit) return refuse(431, "request header fields too large");
    if (ec == http::error::body_limit) return refuse(413, "request body exceeds 1 MiB");
    if (ec == beast::error::timeout || ec == net::error::eof || ec == http::error::end_of_stream ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset)
      return close();
    if (ec) return refuse(400, "malformed HTTP request");
    auto& request = parser_->get();
    if (!knownTransferCoding(request)) return refuse(400, "unsupported request transfer coding");
    writeDeadline_ = Clock::now() + span(server_.settings.writeTimeout);
    auto expect = request[http::field::expect];
    if (!parser_->is_done() && request.version() == 11 && beast::iequals(expect, "100-continue")) {
      auto reply = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      stream_.expires_at(writeDeadline_);
      net::async_write(stream_, net::buffer(*reply), [self = shared_from_this(), reply](beast::error_code e, size_t) {
        if (e) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    stream_.expires_at(requestStart_ + span(server_.settings.readTimeout));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit) return self->refuse(413, "request body exceeds 1 MiB");
      if (ec == http::error::header_limit) return self->refuse(431, "request header fields too large");
      if (ec) return self->refuse(400, "could not read request body");
      self->dispatchRequest();
    });
  }

  void dispatchRequest() {
    auto request = std::make_shared<IncomingRequest>();
    auto& message = parser_->get();
    request->method = std::string(message.method_string());
    request->target = std::string(message.target());
    request->head = message.method() == http::verb::head;
    request->http10 = message.version() < 11;
    keepAlive_ = message.keep_alive();
    for (const auto& field : message) {
      std::string name = value::lowerString(text(field.name_string()));
      if (name == "host") continue;
      auto [it, fresh] = request->headers.try_emplace(name, std::string(text(field.value())));
      if (!fresh) it->second.append(", ").append(text(field.value()));
    }
    request->body = std::move(message.body());
    parser_.reset();
    runRequest(std::move(request));
  }

  // On the loop; the handler may take the request off it on the way.
  void runRequest(std::shared_ptr<const IncomingRequest> request);

  void next() {
    if (failed_ || !keepAlive_ || stopping()) return close();
    waitForRequest(server_.settings.idleTimeout);
  }

  // A reply to a request that could not be read; the connection ends.
  void refuse(unsigned status, std::string message) {
    idle_ = false;
    auto response = std::make_shared<http::response<http::string_body>>(http::status(status), 11);
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->set("X-Content-Type-Options", "nosniff");
    response->keep_alive(false);
    response->body() = message + "\n";
    response->prepare_payload();
    stream_.expires_after(span(server_.settings.writeTimeout));
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code, size_t) { self->close(); });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
    std::lock_guard<std::mutex> held(server_.lock);
    server_.connections.erase(shared_from_this());
    server_.drained.notify_all();
  }

  HTTPServer::State& server_;
  ioLoop& home_;
  beast::tcp_stream stream_;
  net::any_io_executor loop_;  // of one thread: the connection's handlers run one at a time
  beast::flat_buffer buffer_;
  std::optional<requestParser> parser_;
  Clock::time_point requestStart_;
  Clock::time_point writeDeadline_;
  bool idle_ = true;
  bool closed_ = false;
  bool keepAlive_ = true;
  bool failed_ = false;  // the handler's thread only, between dispatch and finished
};

// A whole response with its serializer, alive until its write completes.
struct wholeMessage {
  http::response<http::string_body> response;
  http::response_serializer<http::string_body> serializer{response};
};

// Writes of one response, from the handler's thread.
class beastWriter final : public ResponseWriter {
 public:
  beastWriter(connection& c, std::shared_ptr<const IncomingRequest> request)
      : c_(c), held_(std::move(request)), request_(*held_) {}

  bool handedOff() const { return handedOff_; }

  void Whole(int64_t status, const HeaderList& headers, const std::string& body) override {
    auto message = std::make_shared<wholeMessage>();
    http::response<http::string_body>& response = message->response;
    if (!prepare(response, status, headers)) return;
    const bool bodiless = status == 204 || status == 304;
    if (!bodiless) response.content_length(body.size());
    if (!request_.head && !bodiless) response.body() = body;
    if (request_.head) message->serializer.split(true);
    handedOff_ = true;
    c_.finishWith(std::move(message), request_.head);
  }

  void Plain(int64_t status, const std::string& message, const HeaderList& headers) override {
    HeaderList kept;
    for (const auto& h : headers)
      if (!beast::iequals(h.first, "content-type")) kept.push_back(h);
    kept.emplace_back("Content-Type", "text/plain; charset=utf-8");
    kept.emplace_back("X-Content-Type-Options", "nosniff");
    Whole(status, kept, message + "\n");
  }

  void BeginStream(int64_t status, const HeaderList& headers) override {
    assert(!c_.onLoop() && "a stream's writes wait, so they run off the loop");
    http::response<http::empty_body> response;
    if (!prepare(response, status, headers)) return;
    if (request_.head) {
      http::response_serializer<http::empty_body> serializer(response);
      c_.blockingWrite([&](auto done) { http::async_write_header(c_.stream(), serializer, std::move(done)); });
      return;
    }
    if (request_.http10) {
      // No chunked framing before HTTP/1.1: the body ends with the connection.
      c_.keepAlive(false);
      response.keep_alive(false);
    } else {
      response.chunked(true);
      response.set(http::field::trailer, bsv(kTrailerName));
    }
    http::response_serializer<http::empty_body> serializer(response);
    c_.blockingWrite([&](auto done) { http::async_write_header(c_.stream(), serializer, std::move(done)); });
    streaming_ = true;
  }

  void Chunk(const std::string& text) override {
    if (!streaming_ || text.empty()) return;
    c_.blockingWrite([&](auto done) {
      if (request_.http10)
        net::async_write(c_.stream(), net::buffer(text), std::move(done));
      else
        net::async_write(c_.stream(), http::make_chunk(net::buffer(text)), std::move(done));
    });
  }

  void EndStream(const std::string* trailer) override {
    if (!streaming_ || request_.http10) return;
    http::fields fields;
    if (trailer) fields.set(bsv(kTrailerName), *trailer);
    c_.blockingWrite([&](auto done) {
      if (trailer)
        net::async_write(c_.stream(), http::make_chunk_last(fields), std::move(done));
      else
        net::async_write(c_.stream(), http::make_chunk_last(), std::move(done));
    });
  }

  void OnWorker(std::function<void(ResponseWriter&)> rest) override {
    if (!c_.onLoop()) return rest(*this);
    handedOff_ = true;
    c_.onWorker([request = held_, rest = std::move(rest)](connection& c) {
      beastWriter out(c, request);
      rest(out);
      if (!out.handedOff()) c.finished();
    });
  }

 private:
  // Status and headers; a header Beast cannot hold answers 500 instead.
  template <class Body>
  bool prepare(http::response<Body>& response, int64_t status, const HeaderList& headers) {
    response.version(request_.http10 ? 10 : 11);
    response.result(unsigned(status));
    for (const auto& [name, value] : headers) {
      try {
        response.set(canonicalHeaderName(name), value);
      } catch (const std::length_error&) {
        // Plain's own headers always fit, so this cannot come back here.
        Plain(500, "server response header " + name + " is too large", {});
        return false;
      }
    }
    response.keep_alive(c_.keepAlive() && !c_.stopping());
    c_.keepAlive(response.keep_alive());
    return true;
  }

  connection& c_;
  std::shared_ptr<const IncomingRequest> held_;
  const IncomingRequest& request_;
  bool streaming_ = false;
  bool handedOff_ = false;
};

void connection::runRequest(std::shared_ptr<const IncomingRequest> request) {
  const IncomingRequest& incoming = *request;
  beastWriter out(*this, std::move(request));
  server_.handler(incoming, out);
  if (!out.handedOff()) finished();
}

}  // namespace

// On the first loop; connections go to the loops in turn.
void HTTPServer::State::accept() {
  ioLoop& peer = *loops[nextLoop];
  nextLoop = (nextLoop + 1) % loops.size();
  acceptor.async_accept(peer.io, [this, &peer](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor.is_open()) return;
    } else {
      auto c = std::make_shared<connection>(*this, peer, std::move(socket));
      {
        std::lock_guard<std::mutex> held(lock);
        connections.insert(c);
      }
      c->start();
    }
    accept();
  });
}

// Runs the loop's handlers one at a time until the loop stops or a handler
// on this thread lets the loop go; such a handler's request goes on here
// and has ended once the handler returns.
void HTTPServer::State::drive(ioLoop& loop) {
  drivenLoop = &loop;
  for (;;) {
    try {
      while (drivenLoop == &loop && loop.io.run_one() > 0) {
      }
      break;
    } catch (const std::exception&) {
      // A failure inside one connection's handler must not end the server.
    }
  }
  if (drivenLoop != &loop) return jobEnded();
  drivenLoop = nullptr;
  std::lock_guard<std::mutex> held(lock);
  if (--drivers == 0) undriven.notify_all();
}

void LeaveIOThread() {
  ioLoop* loop = drivenLoop;
  if (!loop) return;
  drivenLoop = nullptr;
  HTTPServer::State& state = loop->server;
  // The request now counts as a worker job, so a drain waits for it.
  ++state.running;
  state.workers->submit([&state, loop] { state.drive(*loop); });
}

HTTPServer::HTTPServer(ServerSettings settings, RequestHandler handler)
    : state_(std::make_shared<State>(std::move(settings), std::move(handler))) {}

HTTPServer::~HTTPServer() = default;

Result<std::string> HTTPServer::Listen() {
  const std::string& address = state_->settings.listen;
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return fail("listen tcp " + address + ": missing port in address");
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  try {
    tcp::resolver resolver(state_->loops.front()->io);
    auto flags = tcp::resolver::passive | tcp::resolver::numeric_service;
    auto results = resolver.resolve(host.empty() ? "0.0.0.0" : host, port, flags);
    if (results.empty()) return fail("listen tcp " + address + ": no such host");
    tcp::endpoint endpoint = results.begin()->endpoint();
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(net::socket_base::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen(net::socket_base::max_listen_connections);
    tcp::endpoint bound = state_->acceptor.local_endpoint();
    std::string shown = bound.address().to_string();
    if (bound.address().is_v6()) shown = "[" + shown + "]";
    return shown + ":" + std::to_string(bound.port());
  } catch (const boost::system::system_error& e) {
    return fail("listen tcp " + address + ": " + e.code().message());
  }
}

void HTTPServer::Run() {
  State& state = *state_;
  for (auto& loop : state.loops) loop->work.emplace(loop->io.get_executor());
  // Handlers hold the state by address: one left queued when the loop stops
  // must not keep alive the context that holds it.
  net::post(state.loops.front()->io, [state = &state] { state->accept(); });
  {
    std::lock_guard<std::mutex> held(state.lock);
    state.drivers = state.loops.size();
  }
  // The loops are driven by worker threads, any of which can hand its loop
  // to another. Not by this one: it could be held by a request that left
  // its loop, and a forced close must not wait for that.
  for (auto& loop : state.loops) state.workers->submit([&state, &loop = *loop] { state.drive(loop); });
  std::unique_lock<std::mutex> held(state.lock);
  state.undriven.wait(held, [&] { return state.drivers == 0; });
}

bool HTTPServer::Shutdown(Nanoseconds timeout) {
  auto deadline = Clock::now() + span(timeout);
  state_->stopping = true;
  net::post(state_->loops.front()->io, [state = state_.get()] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
  });
  std::unique_lock<std::mutex> held(state_->lock);
  for (const auto& c : state_->connections) c->closeIfIdle();
  bool drained =
      state_->drained.wait_until(held, deadline, [&] { return state_->connections.empty() && state_->running == 0; });
  held.unlock();
  if (drained) state_->stopLoops();
  return drained;
}

void HTTPServer::Close() {
  state_->stopping = true;
  {
    std::lock_guard<std::mutex> held(state_->lock);
    for (const auto& c : state_->connections) c->closeNow();
  }
  state_->stopLoops();
}

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

std::string sanitizeTrailerValue(std::string_view text) {
  constexpr size_t kLimit = 1024;
  std::string out(text.substr(0, std::min(text.size(), kLimit + 4)));
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  if (out.size() > kLimit) {
    size_t cut = kLimit;
    // Back to the start of the character that the limit splits.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace tavrine::cmd::serve
