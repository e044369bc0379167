// The HTTP tasks against a server on 127.0.0.1 that the test starts.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "host_fixture.h"
#include "http_server.h"

namespace tavrine::host::testing {
namespace {

// Sends requests from the host's HTTP tasks to the local server and compares the whole answer
// line, so a wrong status, body or final address shows up in one comparison. request() turns a
// path into a call, and dict() builds the line expected for it, with :ok true just for statuses
// 200 to 299. Through /echo the server reports which headers it received, which shows what the
// host adds by itself. The fixture makes a new server and host for each test.
class HTTP : public ::testing::Test {
 protected:
  std::string request(std::string method, std::string path, std::string body = "", std::string type = "") {
    return call("http.request", {S(std::move(method)), S(server.url(path)), S(std::move(body)), S(std::move(type))});
  }
  std::string dict(int status, std::string body, std::string path) {
    return "= {:body " + value::Display(S(std::move(body))) + " :ok " + (status >= 200 && status < 300 ? "true" : "false") +
           " :status " + std::to_string(status) + " :url \"" + server.url(path) + "\"}";
  }
  TempDir root;
  TestHTTPServer server;
  HostCalls call{newNativeHost(root.path(), {}, nullptr, testOptions())};
};

TEST_F(HTTP, RequestsCarryOnlyTheProgramsMethodTypeAndBody) {
  // The echoed lines are the method, then "-" for each of the three absent headers, then an empty
  // body.
  EXPECT_EQ(call("http.get", {S(server.url("/echo"))}), dict(200, "GET\n-\n-\n-\n", "/echo"));
  EXPECT_EQ(request(" post ", "/echo", "hello", "text/plain"), dict(200, "POST\ntext/plain\n-\n-\nhello", "/echo"));
  // An empty type sends no Content-Type header at all, even when there is a body.
  EXPECT_EQ(request("Post", "/echo", "a=b"), dict(200, "POST\n-\n-\n-\na=b", "/echo"));
  EXPECT_EQ(request("DELETE", "/echo", "gone"), dict(200, "DELETE\n-\n-\n-\ngone", "/echo"));
  EXPECT_EQ(request("patch", "/echo", ""), dict(200, "PATCH\n-\n-\n-\n", "/echo"));
  std::string type(256, 't');
  EXPECT_EQ(request("PUT", "/echo", "x", type), dict(200, "PUT\n" + type + "\n-\n-\nx", "/echo"));
  // A body near the limit goes out at once, without waiting for "100 Continue".
  std::string big(2 * 1024 * 1024 - 64, 'z');
  auto r = call.host().RunTask("http.request", {S("POST"), S(server.url("/echo")), S(big), S("")});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(value::asString(*value::asMap(*r)->find("body"))->text(), "POST\n-\n-\n-\n" + big);
  EXPECT_EQ(outcome(call.host().HTTPGet(server.url("/status/202"))), dict(202, "status", "/status/202"));
}

TEST_F(HTTP, ArgumentsAreCheckedBeforeAnythingIsSent) {
  // The last three rows would break a header line or cut it short; the length 6 keeps the NUL and
  // the x behind it.
  const struct {
    std::string method, body, type, answer;
  } cases[] = {
      {"HEAD", "", "", "! HTTP method must be GET, POST, PUT, PATCH, or DELETE"},
      {"", "", "", "! HTTP method must be GET, POST, PUT, PATCH, or DELETE"},
      {"GET", "x", "", "! HTTP GET request body must be empty"},
      {"POST", std::string(2 * 1024 * 1024 + 1, 'b'), "", "! HTTP request body exceeds 2 MiB"},
      {"POST", "", std::string(257, 't'), "! HTTP content type is invalid"},
      {"POST", "", "text/plain\nX-Evil: 1", "! HTTP content type is invalid"},
      {"POST", "", "text/plain\rX: 1", "! HTTP content type is invalid"},
      {"POST", "", std::string("text\0x", 6), "! HTTP content type is invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(request(c.method, "/echo", c.body, c.type), c.answer) << c.method;
  EXPECT_EQ(call("http.get", {S(server.url("/echo") + std::string("\0/x", 3))}), "! HTTP URL cannot contain NUL");
}

TEST_F(HTTP, StatusesRedirectsAndSizes) {
  EXPECT_EQ(call("http.get", {S(server.url("/status/404"))}), dict(404, "status", "/status/404"));
  EXPECT_EQ(call("http.get", {S(server.url("/redirect/3"))}), dict(200, "GET\n-\n-\n-\n", "/echo"));
  EXPECT_EQ(call("http.get", {S(server.url("/redirect/10"))}), dict(200, "GET\n-\n-\n-\n", "/echo"));
  // Ten redirects are followed and the eleventh is an error. rfind with position 0 only tests how
  // the text begins, which leaves the reason open.
  EXPECT_EQ(call("http.get", {S(server.url("/redirect/11"))}).rfind("! GET \"", 0), 0u);
  // 2097152 is exactly 2 MiB and is still accepted; one byte more is refused.
  auto exact = call.host().RunTask("http.get", {S(server.url("/size/2097152"))});
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(value::asString(*value::asMap(*exact)->find("body"))->size(), 2097152u);
  EXPECT_EQ(call("http.get", {S(server.url("/size/2097153"))}), "! HTTP response exceeds 2 MiB");
  EXPECT_EQ(call("http.get", {S(server.url("/size/5000000"))}), "! HTTP response exceeds 2 MiB");
}

TEST_F(HTTP, OnlyHTTPAndHTTPSAreServed) {
  // The first address is a good one that redirects to a file, so the scheme has to be checked
  // again at each redirect. The error still names the address first asked for.
  for (std::string url : {server.url("/to-file"), std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/x"),
                          std::string("gopher://127.0.0.1/"), std::string("not a url")}) {
    std::string answer = call("http.get", {S(url)});
    EXPECT_EQ(answer.rfind("! GET \"" + url + "\": ", 0), 0u) << answer;
  }
}

TEST_F(HTTP, CertificatesAreChecked) {
  TestHTTPServer secure(true);
  std::string answer = call("http.get", {S(secure.url("/echo"))});
  EXPECT_EQ(answer.rfind("! GET \"" + secure.url("/echo") + "\": ", 0), 0u) << answer;
  // Shows that the request failed over the certificate and not, say, because the connection was
  // refused.
  EXPECT_NE(answer.find("certificate"), std::string::npos) << answer;
}

TEST_F(HTTP, AnswersReachProgramsAsResults) {
  using namespace bytecode;
  using namespace bytecode::testing;
  using enum Opcode;
  Module m = assemble({KS("http.get"), KS(server.url("/status/201"))},
                      {{{bytecode::testing::I(LOAD_CONST, 1, 0, 0, 1), bytecode::testing::I(MAKE_HOST_TASK, 2, 1, 1, 0),
                         bytecode::testing::I(AWAIT, 0, 2), bytecode::testing::I(RETURN, 0)},
                        4}});
  // A program receives the dictionary wrapped in Ok(...), where a direct call shows it bare.
  EXPECT_EQ(run(m, {}, false, &call.host()).text,
            "= Ok({:body \"status\" :ok true :status 201 :url \"" + server.url("/status/201") + "\"})");
}

}  // namespace
}  // namespace tavrine::host::testing
