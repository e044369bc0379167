// `tavrine serve` as clients see it: curl for ordinary requests, raw sockets
// from Python for the framing on the wire, signals for the shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <csignal>
#include <thread>

#include "bytecode/codec.h"
#include "bytecode/vm/assembler.h"
#include "e2e/scratch_directory.h"
#include "e2e/serve_fixture.h"
#include "release/release.h"

namespace tavrine::testing {
namespace {

// Absolute paths, because runProgram hands argv[0] to execv, which does not search PATH.
const std::string kCurl = "/usr/bin/curl";
const std::string kServePython = "/usr/bin/python3";

// Routes by path; the query carries each route's number.
const char* const kSite = R"(use "std/server"
  Response
  StreamStep
use "std/time"

app Site
  capabilities [time]
  server
    main handle

async def handle [request: server.Request] -> Result[Response, String]
  if (= request.path "/sleep")
    await napping request
    if (= request.path "/nap-count")
      await napping-then-counting request
      routed request

async def napping [request] -> Any
  let slept (? await time.sleep (int request.query))
  Ok (server.text 200 "slept")

async def napping-then-counting [request] -> Any
  let slept (? await time.sleep 10)
  Ok (streamed (int request.query) counting)

def routed [request] -> Any
  if (= request.path "/stream")
    streamed 0 broken
    if (= request.path "/count")
      streamed (int request.query) counting
      if (= request.path "/mebibytes")
        streamed (int request.query) mebibytes
        if (= request.path "/mebibytes-plus")
          streamed (int request.query) mebibytes-plus
          fail-or-end request

def fail-or-end [request] -> Any
  if (= request.path "/fail-first")
    streamed 0 fail-first
    if (= request.path "/ends-at-once")
      streamed 0 ends-at-once
      special request

def special [request] -> Result[Response, String]
  if (= request.path "/large-header")
    Ok (server.with-header (server.text 200 "x") "x-large" (doubled "a" 17))
    if (= request.path "/framed")
      Ok (server.with-header (server.text 200 "x") "content-length" "1")
      if (= request.path "/no-content")
        Ok (server.response 204 dict "")
        echo request

def streamed [state next] -> Any
  server.stream-response 200 (assoc dict "content-type" "text/plain") state next

def broken [state: Int] -> Result[StreamStep, String]
  if (= state 0)
    Ok (server.emit "a" 1)
    if (= state 1)
      Ok (server.emit "" 2)
      if (= state 2)
        Ok (server.emit "b" 3)
        Error (concat "line one\nline two\ttab" (doubled "z" 11))

def fail-first [state: Int] -> Result[StreamStep, String]
  Error "no stream today"

def ends-at-once [state: Int] -> StreamStep
  call server.end

# The state counts the chunks still to come.
def counting [state: Int] -> StreamStep
  if (> state 0)
    server.emit "x" (- state 1)
    call server.end

# The state counts the mebibyte chunks still to come.
def mebibytes [state: Int] -> StreamStep
  if (> state 0)
    server.emit (doubled "m" 20) (- state 1)
    call server.end

# The same, then one byte more.
def mebibytes-plus [state: Int] -> StreamStep
  if (> state 0)
    server.emit (doubled "m" 20) (- state 1)
    if (= state 0)
      server.emit "+" -1
      call server.end

def doubled [text: String times: Int] -> String
  if (= times 0)
    text
    doubled (concat text text) (- times 1)

def echo [request] -> Result[Response, String]
  let headers (? json.stringify request.headers)
  Ok (server.text 200 (concat request.method "|" request.path "|" request.query "|" headers "|" request.body))
)";

// Sends its standard input over one connection and prints every byte that
// comes back until the server closes it. A NUL byte in the input waits for
// the end of a response header before the rest is sent.
const char* const kRawClient = R"(import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
parts = sys.stdin.buffer.read().split(b"\0")
got = bytearray()
for i, part in enumerate(parts):
    s.sendall(part)
    if i + 1 < len(parts):
        while b"\r\n\r\n" not in got:
            got += s.recv(65536)
while True:
    try:
        data = s.recv(1 << 20)
    except (ConnectionResetError, socket.timeout):
        break
    if not data:
        break
    got += data
sys.stdout.buffer.write(got)
)";

// N concurrent GETs of one URL; prints the seconds they took and how many
// answered 200.
const char* const kParallelClient = R"(import sys, threading, time, urllib.request
url, n = sys.argv[1], int(sys.argv[2])
ok = []
def get():
    with urllib.request.urlopen(url, timeout=20) as r:
        if r.status == 200:
            ok.append(r.read())
start = time.monotonic()
threads = [threading.Thread(target=get) for _ in range(n)]
for t in threads: t.start()
for t in threads: t.join()
print("%.2f %d" % (time.monotonic() - start, len(ok)))
)";

// Asks for sixteen mebibytes streamed, waits ARGV[2] seconds before
// reading any, then prints whether the whole chunked body came.
const char* const kSlowReader = R"(import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
s.sendall(b"GET /mebibytes?16 HTTP/1.1\r\nHost: x\r\n\r\n")
time.sleep(float(sys.argv[2]))
got = bytearray()
while True:
    data = s.recv(1 << 20)
    if not data:
        break
    got += data
print(len(got) > 16 << 20, got.endswith(b"\r\n0\r\n\r\n"))
)";

// Gives each test its own directory with the site's source in main.tvn, and two ways to talk to a
// server: curl, which understands HTTP, and a raw socket client, which shows the exact bytes. Each
// test starts its own ServingTavrine, so options and shutdown of one test can't disturb another.
class Serve : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so a machine without curl or python3
  // reports skipped tests, not failed ones.
  void SetUp() override {
    if (!executable(kCurl)) GTEST_SKIP() << "curl is not installed at " << kCurl;
    if (!executable(kServePython)) GTEST_SKIP() << "python3 is not installed at " << kServePython;
    dir_.write("main.tvn", kSite);
  }

  // Returns standard output alone; a transfer that fails early gives an empty or partial text,
  // which the comparison then shows. The time limit of 30 seconds keeps a server that doesn't
  // answer from hanging the test.
  std::string curl(std::vector<std::string> args) {
    std::vector<std::string> argv = {kCurl, "-s", "-S", "--max-time", "30"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv).out;
  }
  // The bytes go through the client's standard input, so they may contain NUL, which the client
  // treats as a mark to wait and does not send. It reads until the server closes, so the last
  // request on a connection should ask for "Connection: close", or the client waits out its 20
  // seconds.
  std::string raw(const ServingTavrine& server, const std::string& bytes) {
    return runProgram({kServePython, "-c", kRawClient, std::to_string(server.port())}, bytes).out;
  }

  ScratchDirectory dir_;
};

// The same site with a capability and without one (so no task that could
// block): a request leaves its I/O thread only for a task, and streams
// always run on a worker.
class ServeOnEither : public Serve, public ::testing::WithParamInterface<bool> {
 protected:
  // The skip in Serve::SetUp returns from that function alone; the lines below still run, and the
  // test is skipped all the same.
  void SetUp() override {
    Serve::SetUp();
    if (GetParam()) return;
    std::string site = kSite;
    // Must match the line in kSite exactly: if it isn't found, erase gets npos as its position and
    // throws. Tests on this fixture must keep away from /sleep and /nap-count, whose handlers call
    // time.sleep and so need the capability removed here.
    const std::string line = "  capabilities [time]\n";
    site.erase(site.find(line), line.size());
    dir_.write("main.tvn", site);
  }
};

// The suffix becomes part of the test name, which may hold letters, digits and underscores, so a
// filter can pick ".../WithNone".
INSTANTIATE_TEST_SUITE_P(Roads, ServeOnEither, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithACapability" : "WithNone");
});

// The response's status line and body, headers left out.
std::string statusAndBody(const std::string& response) {
  // The first blank line ends the head, and everything after it counts as body, a further response
  // on the same connection included. "HTTP/1.1 200 OK", some headers, a blank line and "hi" give
  // "HTTP/1.1 200 OK | hi".
  size_t end = response.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  // The four skipped characters are the two line ends of the blank line.
  return response.substr(0, response.find("\r\n")) + " | " + response.substr(end + 4);
}

TEST_P(ServeOnEither, HandsTheRequestToTheApplication) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // The path is decoded (%2F to a slash, %20 to a space) while the query stays as sent. The two
  // Accept fields, differing in case, are joined in order under one lower-case name. An empty
  // "User-Agent:" tells curl to leave its own header out. The length is 3 because é takes two
  // bytes in UTF-8.
  EXPECT_EQ(curl({"-H", "Accept: a", "-H", "accept: b", "-H", "User-Agent:", "--data-binary", "hé",
                  server.url("/x%2Fy%20z?q=1%202&r")}),
            "POST|/x/y z|q=1%202&r|{\"accept\":\"a, b\",\"content-length\":\"3\",\"content-type\":"
            "\"application/x-www-form-urlencoded\"}|hé");
  // With curl's own two headers removed the application sees an empty dict, so the Host field that
  // curl still sends is not among the headers handed over.
  EXPECT_EQ(curl({"-X", "PATCH", "-H", "User-Agent:", "-H", "Accept:", server.url("/")}), "PATCH|/||{}|");

  // Status line, headers and framing of plain answers.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET /framed HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error | server response must not set content-length\n"},
      {"GET /large-header HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error | server response header x-large is too large\n"},
      {"GET /fail-first HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error | server stream failed: no stream today\n"},
      {"GET nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 400 Bad Request | invalid request target\n"},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request | malformed HTTP request\n"},
      {"GET /%zz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 400 Bad Request | invalid request target\n"},
      {"GET /%ff HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 400 Bad Request | invalid request target\n"},
      {"GET /ends-at-once HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK | "},
  };
  // One connection for each case. The last case is a stream that ends before its first chunk: its
  // body is wholly empty, without even the closing "0" chunk, which statusAndBody would have
  // shown.
  for (const auto& [request, expected] : cases) EXPECT_EQ(statusAndBody(raw(server, request)), expected) << request;

  // Requests sent together on one connection are answered in order, after
  // a whole answer and after a stream alike.
  EXPECT_EQ(raw(server,
                "GET /count?2 HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n"
                "GET /a HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n"
                "GET /b HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
            "Trailer: Tavrine-Stream-Error\r\n\r\n1\r\nx\r\n1\r\nx\r\n0\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 27\r\n\r\n"
            "GET|/a||{\"user-agent\":\"t\"}|"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 48\r\n\r\nGET|/b||{\"connection\":\"close\",\"user-agent\":\"t\"}|");

  // Asked again because statusAndBody drops the headers, and here the headers of an error answer
  // are what is compared.
  std::string plain = raw(server, "GET /fail-first HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(plain.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << plain;

  // The order matters: stop() sends no signal itself but reads standard error until the server
  // exits, so without the signal it would wait on a running server. Status 0 means the shutdown
  // was orderly.
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0) << server.result().err;
}

TEST_P(ServeOnEither, LimitsRequests) {
  // Small limits make both easy to pass: a header of 3000 bytes exceeds 2048, and an unfinished
  // header runs out of time after 300 ms.
  ServingTavrine server({dir_.path("main.tvn"), "--max-header-bytes", "2048", "--read-header-timeout", "300ms"});
  ASSERT_TRUE(server.started()) << server.result().err;
  // The two sizes stand on either side of the body limit: 1,048,576 bytes is one mebibyte and is
  // accepted, one byte more is refused with 413.
  dir_.write("exact.txt", std::string(1'048'576, 'a'));
  dir_.write("over.txt", std::string(1'048'577, 'a'));
  // The byte 0xff occurs nowhere in valid UTF-8, so this body is refused for its content and not
  // for its size.
  dir_.write("bad.txt", "ok\xff");
  // Drops the body and has curl print the status code in its place, so the result is a text such
  // as "413".
  auto status = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-o", "/dev/null", "-w", "%{http_code}"});
    return curl(args);
  };
  EXPECT_EQ(status({"--data-binary", "@" + dir_.path("exact.txt"), server.url("/")}), "200");
  EXPECT_EQ(status({"--data-binary", "@" + dir_.path("over.txt"), server.url("/")}), "413");
  // A chunked upload declares no length beforehand, so the limit has to hold for the bytes counted
  // as they arrive, not just for a Content-Length field.
  EXPECT_EQ(status({"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + dir_.path("over.txt"), server.url("/")}),
            "413");
  EXPECT_EQ(curl({"--data-binary", "@" + dir_.path("bad.txt"), server.url("/")}), "request body must be UTF-8\n");
  EXPECT_EQ(status({"-H", "X-Long: " + std::string(3000, 'h'), server.url("/")}), "431");

  // "Expect: 100-continue" is answered before the body is sent.
  std::string continued = raw(server,
                              "POST /c HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"
                              "Connection: close\r\nUser-Agent: t\r\n\r\n" +
                                  std::string(1, '\0') + "hi");
  // The NUL in the input makes the client hold back "hi" until a response head has arrived. A
  // server that waited for the body first would leave both sides waiting until the client's
  // timeout, so the interim answer has to come first.
  EXPECT_TRUE(continued.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << continued;
  EXPECT_TRUE(continued.ends_with("POST|/c||{\"connection\":\"close\",\"content-length\":\"2\",\"expect\":"
                                  "\"100-continue\",\"user-agent\":\"t\"}|hi"))
      << continued;

  // A header that stops coming is closed without an answer.
  auto before = std::chrono::steady_clock::now();
  // The blank line that ends a header is missing, so the request stays incomplete until the 300 ms
  // have passed.
  EXPECT_EQ(raw(server, "GET / HTTP/1.1\r\nHost: x\r\n"), "");
  // The empty answer alone proves little, since the client also returns nothing after its own 20
  // second timeout. Ending within 10 seconds shows that it was the server that closed the
  // connection.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0);
}

// A body whose end no coding but chunked marks is refused and the
// connection closed: read as no body, its bytes would be answered as a
// further request. The fields of a chunked body's trailer never join the
// headers the application reads.
TEST_F(Serve, RefusesTransferCodingsButChunkedAndKeepsTrailersApart) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  const std::string unsupported = "HTTP/1.1 400 Bad Request | unsupported request transfer coding\n";
  // Each text is placed after "Transfer-Encoding: ". Those with a line break inside therefore send
  // the field twice, which must be judged like one list: gzip followed by chunked is refused in
  // either spelling.
  const std::pair<const char*, std::string> refusals[] = {
      {"gzip", unsupported},
      {"chunked, identity", unsupported},
      {"gzip, chunked", unsupported},
      {"chunked, chunked", unsupported},
      {"identity", unsupported},
      {"gzip\r\nTransfer-Encoding: chunked", unsupported},
      // The parser itself refuses a coding after chunked in a later field.
      {"chunked\r\nTransfer-Encoding: gzip", "HTTP/1.1 400 Bad Request | malformed HTTP request\n"},
  };
  for (const auto& [codings, answer] : refusals) {
    // Follows the body's closing chunk on the same connection. If the server went on reading after
    // its refusal, this GET would be answered too, and since statusAndBody keeps everything after
    // the first head, the second response would make the comparison fail.
    const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\n\r\n";
    const std::string request = "POST /te HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\nTransfer-Encoding: " +
                                std::string(codings) + "\r\n\r\n" + "0\r\n\r\n" + smuggled;
    EXPECT_EQ(statusAndBody(raw(server, request)), answer) << codings;
  }
  // "Chunked" is accepted in any case of letters. The trailer repeats X-Forwarded-For with another
  // value and adds X-Planted; the echo must show the value from the header and no X-Planted at
  // all.
  EXPECT_EQ(statusAndBody(raw(server,
                              "POST /t HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\nConnection: close\r\n"
                              "Transfer-Encoding: Chunked\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n"
                              "2\r\nhi\r\n0\r\nX-Forwarded-For: 6.6.6.6\r\nX-Planted: p\r\n\r\n")),
            "HTTP/1.1 200 OK | POST|/t||{\"connection\":\"close\",\"transfer-encoding\":\"Chunked\","
            "\"user-agent\":\"t\",\"x-forwarded-for\":\"10.0.0.1\"}|hi");
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0);
}

// The files of a served release are the application's to read, never to
// replace or remove; the rest of the release directory stays its own.
TEST_F(Serve, AReleaseKeepsItsOwnFilesFromTheApplication) {
  // A small application that uses the query as a file path: DELETE removes that file, any other
  // method saves the request body there. Both report the path, so each answer tells which file was
  // touched.
  dir_.write("upload/main.tvn", R"(use "std/server"
  Response
use "std/source"

app Upload
  capabilities [files]
  server
    main handle

async def handle [request: server.Request] -> Result[Response, String]
  if (= request.method "DELETE")
    await removing request
    await saving request

async def saving [request] -> Any
  let saved (? await source.save request.query request.body)
  Ok (server.text 200 (concat "saved " saved))

async def removing [request] -> Any
  let removed (? await source.delete request.query)
  Ok (server.text 200 (concat "removed " removed))
)");
  // The release is made from compiled bytes, so the source goes through `compile` first and the
  // artifact is then packed in this process.
  auto compiled = runTavrine({"compile", dir_.path("upload/main.tvn"), "-o", dir_.path("upload.tvnc")});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  std::ifstream in(dir_.path("upload.tvnc"), std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from reading the line as a
  // function declaration.
  const std::string artifact((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(release::Create(dir_.path("upload.release"), artifact));
  // Read before the server starts, to be compared byte for byte with the file left after all the
  // requests.
  const std::string manifest = [&] {
    std::ifstream m(dir_.path("upload.release/tavrine-release.json"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(m)), {});
  }();
  ServingTavrine server({dir_.path("upload.release")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // The same answer is expected for writing and for deleting, and for the manifest as well as the
  // application's bytecode.
  const std::string sealed = "server main failed: file path names a read-only file of the served application\n";
  EXPECT_EQ(curl({"--data-binary", "{}", server.url("/?tavrine-release.json")}), sealed);
  EXPECT_EQ(curl({"--data-binary", "x", server.url("/?application.tvnc")}), sealed);
  EXPECT_EQ(curl({"-X", "DELETE", server.url("/?tavrine-release.json")}), sealed);
  // This path leads back to the manifest through "sub/..", so the check must look at where a path
  // ends up, not at how it is spelled.
  EXPECT_EQ(curl({"--data-binary", "{}", server.url("/?sub/../tavrine-release.json")}), sealed);
  EXPECT_EQ(curl({"--data-binary", "kept", server.url("/?notes.txt")}), "saved notes.txt");
  // The same file name in a subdirectory is an ordinary file: what is sealed is the path, not the
  // name.
  EXPECT_EQ(curl({"--data-binary", "deeper", server.url("/?data/tavrine-release.json")}), "saved data/tavrine-release.json");
  // Files the application wrote itself stay removable.
  EXPECT_EQ(curl({"-X", "DELETE", server.url("/?notes.txt")}), "removed notes.txt");
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0);
  std::ifstream after(dir_.path("upload.release/tavrine-release.json"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), manifest);
  // At this point data/tavrine-release.json still lies in the directory, so this also shows that a
  // file added by the application doesn't spoil the release.
  EXPECT_TRUE(release::Verify(dir_.path("upload.release")));
}

TEST_F(Serve, RefusesAFieldTooLargeForTheParser) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // The field of 70,000 bytes is sent to a server started without --max-header-bytes, unlike the
  // 431 in LimitsRequests, which comes from a lowered limit.
  std::string answer = raw(server, "GET / HTTP/1.1\r\nHost: x\r\nX-Huge: " + std::string(70'000, 'h') + "\r\n\r\n");
  // The answer is cut to 200 characters to keep a failure message readable.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 431 ")) << answer.substr(0, 200);
  // The server is still there.
  EXPECT_EQ(curl({"-H", "User-Agent:", "-H", "Accept:", server.url("/after")}), "GET|/after||{}|");
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0);
}

// Covers how a stream is framed, how it fails after its head has been sent, and the two limits on
// its size, each tested at the limit and one step beyond.
TEST_P(ServeOnEither, StreamsChunksWithTheErrorTrailer) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // The application's error holds a newline, a tab and 2048 z's ("z" doubled 11 times). A trailer
  // is one line, so the newline and the tab arrive as spaces, and the whole value is cut to 1024
  // bytes: the text up to "tab" takes 43, which leaves 981 z's.
  std::string trailer = "server stream failed: line one line two tab" + std::string(1024 - 43, 'z');
  // The site emits "a", an empty text and "b", then fails. The empty one must not be written as a
  // chunk, since a chunk of length 0 ends the body and "b" would be lost.
  EXPECT_EQ(raw(server, "GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n"
            "Trailer: Tavrine-Stream-Error\r\n\r\n1\r\na\r\n1\r\nb\r\n0\r\nTavrine-Stream-Error: " +
                trailer + "\r\n\r\n");
  // HTTP/1.0 has no chunks: the body ends with the connection, no trailer.
  EXPECT_EQ(raw(server, "GET /stream HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nab");
  // HEAD never steps the stream, so one failing at once still answers 200.
  EXPECT_EQ(raw(server, "HEAD /fail-first HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
  // The length is that of the body a GET would carry, though none is sent. The echo begins with
  // "HEAD", one letter longer than "GET", hence 49 where the same request as GET gives 48.
  EXPECT_EQ(raw(server, "HEAD /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\nUser-Agent: t\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 49\r\n\r\n");
  // A 204 has no body, so neither a length nor a type may be announced.
  EXPECT_EQ(raw(server, "GET /no-content HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");

  // Exactly 4096 chunks of one byte pass; the next request asks for one more.
  EXPECT_EQ(curl({server.url("/count?4096")}), std::string(4096, 'x'));
  std::string over = raw(server, "GET /count?4097 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The 200 has long been sent when the limit is met, so the error can be told in the trailer
  // alone.
  EXPECT_TRUE(over.ends_with("0\r\nTavrine-Stream-Error: server stream exceeds 4096 chunks\r\n\r\n"))
      << over.substr(over.size() - 100);

  // "m" doubled 20 times is 2^20 = 1,048,576 bytes, so sixteen chunks make 16,777,216 bytes,
  // exactly the limit.
  std::string full = curl({server.url("/mebibytes?16")});
  EXPECT_EQ(full.size(), size_t(16 * 1'048'576));
  // After the sixteenth chunk the state is 0 and a single "+" follows: 16,777,217 bytes, one too
  // many, with the chunk count still far below its own limit.
  std::string past = raw(server, "GET /mebibytes-plus?16 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(past.ends_with("0\r\nTavrine-Stream-Error: server stream exceeds 16777216 bytes\r\n\r\n"))
      << past.substr(past.size() - 100);
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0);
}

TEST_F(Serve, AnswersConcurrently) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // Fifty requests of 300 ms each, one after another, would take 15 s.
  auto r = runProgram({kServePython, "-c", kParallelClient, server.url("/sleep?300"), "50"});
  // The client prints something like "0.42 50": stod stops at the space, and the rest is compared
  // as the number of requests answered with 200.
  double seconds = std::stod(r.out);
  EXPECT_EQ(r.out.substr(r.out.find(' ')), " 50\n");
  // Leaves a loaded machine much room above the ideal 0.3 seconds, yet stays well under the time
  // of answering in turn.
  EXPECT_LT(seconds, 5.0) << r.out;
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0);
}

TEST_F(Serve, ARequestWaitingOnATaskHoldsUpNoOther) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // Connections go to the I/O threads in turn, so some of the eight made
  // after this one share its thread while it sleeps.
  BackgroundProgram sleeper({kCurl, "-s", "--max-time", "20", server.url("/sleep?4000")});
  // Gives the sleeping request time to be connected and running before the others are sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(curl({"-H", "User-Agent:", "-H", "Accept:", server.url("/q")}), "GET|/q||{}|");
  // After a task, a stream and a whole answer from the request's own
  // thread, and the connection's next request read after each.
  EXPECT_EQ(raw(server,
                "GET /nap-count?2 HTTP/1.1\r\nHost: x\r\n\r\n"
                "GET /sleep?1 HTTP/1.1\r\nHost: x\r\n\r\n"
                "GET /b HTTP/1.1\r\nHost: x\r\nUser-Agent: t\r\nConnection: close\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
            "Trailer: Tavrine-Stream-Error\r\n\r\n1\r\nx\r\n1\r\nx\r\n0\r\n\r\n"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\nslept"
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 48\r\n\r\nGET|/b||{\"connection\":\"close\",\"user-agent\":\"t\"}|");
  // The sleeper has about 3 seconds left when the clock starts, so one request stuck behind it
  // would already pass 2.5 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2500));
  // Checked last: the long request must still get its own answer after the others went past it.
  EXPECT_EQ(sleeper.wait().out, "slept");
  server.signal(SIGINT);
  EXPECT_EQ(server.stop().status, 0) << server.result().err;
}

// A request that is running when the first signal comes must be answered in full, and further
// signals must not cut the shutdown short.
TEST_F(Serve, StopsGracefully) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // The wait leaves a fresh curl time to connect on a loaded machine; the
  // request still runs when the signals come.
  BackgroundProgram client({kCurl, "-s", "--max-time", "20", server.url("/sleep?2000")});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  server.signal(SIGINT);
  // Lets the first signal take effect, so that the next two meet a shutdown already under way
  // while the request still has most of a second to sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.signal(SIGINT);  // ignored while the shutdown runs
  server.signal(SIGTERM);
  EXPECT_EQ(client.wait().out, "slept");
  auto stopped = server.stop();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  // Nothing listens any more.
  EXPECT_EQ(runProgram({kCurl, "-s", server.url("/")}).status, 7);
}

TEST_P(ServeOnEither, StopsAfterAStreamTheClientStillReads) {
  ServingTavrine server({dir_.path("main.tvn")});
  ASSERT_TRUE(server.started()) << server.result().err;
  // Sixteen mebibytes fill the socket's buffers, so the stream is still
  // being written when the signal comes.
  BackgroundProgram client({kPython, "-c", kSlowReader, std::to_string(server.port()), "2"});
  // The reader sleeps for 2 seconds before its first read, so the signal comes while it has taken
  // nothing from its socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  server.signal(SIGINT);
  // The first True says that more than sixteen mebibytes came, as chunk framing adds to the
  // content; the second, that the body closed with its final chunk and without an error trailer.
  EXPECT_EQ(client.wait().out, "True True\n");
  auto stopped = server.stop();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
}

TEST_F(Serve, EndsWhenTheShutdownTimesOut) {
  // The request sleeps far longer than these 100 ms, so the shutdown can't wait for it and has to
  // give up.
  ServingTavrine server({dir_.path("main.tvn"), "--shutdown-timeout", "100ms"});
  ASSERT_TRUE(server.started()) << server.result().err;
  BackgroundProgram client({kCurl, "-s", "--max-time", "20", server.url("/sleep?3000")});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto before = std::chrono::steady_clock::now();
  server.signal(SIGTERM);
  auto stopped = server.stop();
  // About 2 seconds of the request's sleep remain at the signal. Ending sooner shows that the
  // server didn't wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(stopped.status, 1);
  // The leading newline is there because the line naming the port comes first in the captured
  // text.
  EXPECT_NE(stopped.err.find("\ngraceful server shutdown exceeded 100ms: "), std::string::npos) << stopped.err;
}

// main answers a fixed "hello" Response, assembled without the compiler.
std::string helloArtifact(const std::string& surface) {
  using bytecode::Opcode;
  using bytecode::testing::I;
  using bytecode::testing::KS;
  // The last operand of LOAD_CONST is an index into the constants given to assemble: 1 is
  // "status", 2 is 200, 5 is the text. Registers 1 to 6 are filled with three pairs of field name
  // and value, which MAKE_RECORD gathers into register 7 for RETURN. Changing the order of the
  // constants means changing these operands too.
  bytecode::testing::Fn entry{{I(Opcode::RETURN, 0)}, 1};
  bytecode::testing::Fn main{{I(Opcode::LOAD_CONST, 1, 0, 0, 1), I(Opcode::LOAD_CONST, 2, 0, 0, 2),
                              I(Opcode::LOAD_CONST, 3, 0, 0, 3), I(Opcode::MAKE_DICT, 4, 0, 0, 0),
                              I(Opcode::LOAD_CONST, 5, 0, 0, 4), I(Opcode::LOAD_CONST, 6, 0, 0, 5),
                              I(Opcode::MAKE_RECORD, 7, 1, 3, 0), I(Opcode::RETURN, 7)},
                             8, 1};
  bytecode::Module m = bytecode::testing::assemble(
      {KS("std/server.tvn::Response"), KS("status"), bytecode::testing::K(200), KS("headers"), KS("body"),
       KS("hello from bytecode")},
      {entry, main});
  // `surface` is the one part that differs between the artifacts, so a refusal of "cli" is due to
  // it and not to the code.
  m.Application = bytecode::Application{"hello", surface, 0, 0, 0, std::nullopt, 1u, {}};
  return *bytecode::Encode(m);
}

TEST_F(Serve, ServesBytecodeAndReleases) {
  dir_.write("hello.tvnc", helloArtifact("server"));
  dir_.write("tool.tvnc", helloArtifact("cli"));
  ASSERT_TRUE(release::Create(dir_.path("hello.release"), helloArtifact("server")));
  ASSERT_TRUE(release::Create(dir_.path("tool.release"), helloArtifact("cli")));
  // The bare artifact and the release directory hold the same program and must answer alike.
  for (const char* artifact : {"hello.tvnc", "hello.release"}) {
    ServingTavrine server({dir_.path(artifact)});
    ASSERT_TRUE(server.started()) << server.result().err;
    EXPECT_EQ(curl({server.url("/")}), "hello from bytecode") << artifact;
    server.signal(SIGINT);
    EXPECT_EQ(server.stop().status, 0);
  }
  dir_.write("cli/main.tvn",
             "use \"std/cli\"\napp Tool\n  cli\n    main run\ndef run [arguments: Vector[String]]\n  cli.success \"\"\n");
  // The same refusal is worded by what was given: an artifact, a release or a source program.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"tool.tvnc", "serve requires a server application artifact\n"},
      {"tool.release", "serve requires a server application release\n"},
      {"cli/main.tvn", "serve requires a server application\n"},
  };
  for (const auto& [artifact, message] : refused) {
    ServingTavrine server({dir_.path(artifact)});
    // The refusal is a line without the expected prefix, so the constructor leaves the port at 0
    // and calls stop() itself. Status and error text are ready at once, with no signal to send.
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.result().status, 1);
    EXPECT_EQ(server.result().err, message);
  }
  // A directory of sources is no release.
  ServingTavrine loose({dir_.path("cli")});
  EXPECT_FALSE(loose.started());
  EXPECT_EQ(loose.result().status, 1);
  // Checks that some reason is given, leaving its wording open.
  EXPECT_FALSE(loose.result().err.empty());
}

TEST_F(Serve, ReportsOptionErrorsBeforeServing) {
  // No x.tvn is written for these cases, so getting the option's message and not one about the
  // file shows that options are checked first.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"x.tvn", "--idle-timeout", "25h"}, "serve idle timeout must be greater than zero and at most 24h0m0s\n"},
      {{"x.tvn", "--shutdown"}, "serve option --shutdown requires a value\n"},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string> words = {"serve"};
    words.insert(words.end(), args.begin(), args.end());
    auto r = runTavrine(words);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
  }
  // The listen address is taken before anything is served.
  ServingTavrine first({dir_.path("main.tvn")});
  ASSERT_TRUE(first.started()) << first.result().err;
  // The first server still holds this port, so the second can't take it.
  auto busy = runTavrine({"serve", dir_.path("main.tvn"), "--listen", "127.0.0.1:" + std::to_string(first.port())});
  EXPECT_EQ(busy.status, 1);
  // Compared up to the last colon, since the reason after it is left open.
  EXPECT_TRUE(busy.err.starts_with("listen tcp 127.0.0.1:" + std::to_string(first.port()) + ": ")) << busy.err;
  first.signal(SIGINT);
  EXPECT_EQ(first.stop().status, 0);
}

}  // namespace
}  // namespace tavrine::testing
