// A small HTTP (or HTTPS, with a fresh self-signed certificate) server on
// 127.0.0.1 for the HTTP task tests, answering one request per connection
// on a thread of its own:
//   /echo          the method, the Content-Type, Accept-Encoding and Expect
//                  headers ("-" when absent) and the body, one per line
//   /status/N      status N
//   /size/N        a body of N bytes
//   /redirect/N    N redirects in a row, then /echo
//   /to-file       a redirect to a file:// address
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <memory>
#include <string>
#include <thread>

namespace tavrine::host::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Answers requests in a loop on its own thread. The constructor binds to port 0 so that the system
// picks a free port, keeps the number for url(), and starts serve() last, when all that the thread
// uses is ready. For each connection serve() calls exchange(), which reads one request, takes the
// response from answer() and writes it. Connections are handled one after another, so a client
// that stays silent holds up the next. The destructor must wake the loop, which otherwise sleeps
// in accept and would never see stopping_.
class TestHTTPServer {
 public:
  explicit TestHTTPServer(bool tls = false) : tls_(tls), ssl_(asio::ssl::context::tls_server) {
    if (tls_) selfSign();
    acceptor_.open(tcp::v4());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~TestHTTPServer() {
    // The flag is set before the connection is made; the other way round, the loop could take the
    // connection, find the flag unset and go back to waiting while join hangs.
    stopping_ = true;
    // An exception leaving a destructor would end the process, so a failed connect is swallowed.
    try {
      asio::io_context wake;
      tcp::socket s(wake);
      s.connect({asio::ip::make_address("127.0.0.1"), port_});
    } catch (...) {
    }
    thread_.join();
  }
  std::string url(std::string_view path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  void selfSign() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name and the key signs its own certificate, so no authority
    // vouches for it and a client that verifies must refuse.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ssl_.native_handle(), cert);
    SSL_CTX_use_PrivateKey(ssl_.native_handle(), key);
    // The context holds its own references to the certificate and the key, so these can be
    // released.
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  http::response<http::string_body> answer(const http::request<http::string_body>& req) {
    http::response<http::string_body> res{http::status::ok, req.version()};
    std::string target(req.target());
    auto header = [&](http::field f) {
      auto it = req.find(f);
      return it == req.end() ? std::string("-") : std::string(it->value());
    };
    if (target == "/echo") {
      res.body() = std::string(req.method_string()) + "\n" + header(http::field::content_type) + "\n" +
                   header(http::field::accept_encoding) + "\n" + header(http::field::expect) + "\n" + req.body();
    } else if (target.starts_with("/status/")) {
      res.result(static_cast<unsigned>(std::stoi(target.substr(8))));
      res.body() = "status";
    } else if (target.starts_with("/size/")) {
      res.body() = std::string(std::stoul(target.substr(6)), 'b');
    } else if (target.starts_with("/redirect/")) {
      int left = std::stoi(target.substr(10));
      res.result(http::status::found);
      // "/redirect/3" leads to /redirect/2, /redirect/1 and then /echo, which makes three
      // redirects.
      res.set(http::field::location, left > 1 ? "/redirect/" + std::to_string(left - 1) : std::string("/echo"));
    } else if (target == "/to-file") {
      res.result(http::status::found);
      res.set(http::field::location, "file:///etc/hostname");
    } else {
      res.result(http::status::not_found);
    }
    res.keep_alive(false);
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    res.prepare_payload();
    return res;
  }

  template <class Stream>
  void exchange(Stream& stream) {
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::request_parser<http::string_body> parser;
    // Beast's default limit for a request body is 1 MiB, too small for the bodies of nearly 2 MiB
    // that the tests send.
    parser.body_limit(8 * 1024 * 1024);
    http::read(stream, buffer, parser);
    auto res = answer(parser.get());
    http::write(stream, res);
  }

  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      // The destructor's connection carries no request, so the flag is looked at again before
      // anything is read.
      if (ec || stopping_) continue;
      try {
        if (tls_) {
          beast::ssl_stream<tcp::socket> stream(std::move(socket), ssl_);
          stream.handshake(asio::ssl::stream_base::server);
          exchange(stream);
          beast::error_code ignored;
          stream.shutdown(ignored);
        } else {
          exchange(socket);
          beast::error_code ignored;
          socket.shutdown(tcp::socket::shutdown_send, ignored);
        }
      } catch (...) {
        // A client that gave up (a refused certificate, a body over the limit).
      }
    }
  }

  bool tls_;
  asio::io_context io_;
  asio::ssl::context ssl_;
  // Built from io_, which must therefore stay declared above it.
  tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tavrine::host::testing
