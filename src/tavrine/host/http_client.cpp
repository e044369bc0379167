/*
 * Sends one HTTP request through libcurl and gathers the response in memory. HTTPRequest checks
 * the method, body, content type and address before it touches the library, then sets up a fresh
 * easy handle, so a request leaves no connection or option behind for the next. While easy_perform
 * runs, writeBody fills a Sink on the caller's stack. That Sink is looked at before the result
 * code, because stopping at the limit also makes the transfer fail.
 */
#include "tavrine/host/http_client.h"

#include "support/curl_api.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "support/unicode.h"

namespace tavrine::host {

namespace {

constexpr std::array<std::string_view, 5> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};

struct Sink {
  std::string body;
  bool exceeded = false;
};

// Keeps up to one byte past the limit, then stops the transfer: a body
// over the limit is never held whole.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // The body holds at most limit + 1 bytes, so this cannot wrap below zero. With 2,097,150 bytes
  // held and 10 arriving, room is 3: three are kept, the size becomes 2,097,153 and the limit of
  // 2,097,152 is passed.
  size_t room = kHTTPBodyLimit + 1 - sink->body.size();
  sink->body.append(data, std::min(n, room));
  if (sink->body.size() > kHTTPBodyLimit) {
    sink->exceeded = true;
    // A count other than the one offered makes libcurl end the transfer with a write error.
    return 0;
  }
  return n;
}

// libcurl keeps a pointer to the list and does not copy it, so this object must live until
// easy_perform has returned.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curlapi::api()->slist_free_all(list); }
  void add(const std::string& header) { list = curlapi::api()->slist_append(list, header.c_str()); }
};

}  // namespace

void InitHTTP() {
  static std::once_flag once;
  std::call_once(once, [] { curlapi::api(); });
}

Result<HTTPResponse> HTTPRequest(const HTTPSettings& settings, std::string_view rawMethod, std::string_view url,
                                 std::string_view body, std::string_view contentType) {
  // Trimming and ASCII upper-casing come before the lookup, so " patch " is accepted as PATCH.
  std::string method(unicode::trimSpace(rawMethod));
  for (char& c : method)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
    return fail("HTTP method must be GET, POST, PUT, PATCH, or DELETE");
  if (body.size() > kHTTPBodyLimit) return fail("HTTP request body exceeds 2 MiB");
  if (method == "GET" && !body.empty()) return fail("HTTP GET request body must be empty");
  // The explicit length 3 keeps the NUL in the searched set; a CR or LF would end the header line
  // and start another.
  if (contentType.size() > kHTTPContentTypeLimit || contentType.find_first_of(std::string_view("\r\n\0", 3)) !=
                                                         std::string_view::npos)
    return fail("HTTP content type is invalid");
  // The library takes the address as a C string: a NUL would cut it short.
  if (url.find('\0') != std::string_view::npos) return fail("HTTP URL cannot contain NUL");

  InitHTTP();
  if (!curlapi::api()) return fail("HTTP client could not be created: " + curlapi::loadError());
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curlapi::api()->easy_init(), curlapi::api()->easy_cleanup);
  if (!handle) return fail("HTTP client could not be created");
  CURL* h = handle.get();
  std::string target(url);
  char problem[CURL_ERROR_SIZE] = {0};
  Sink sink;
  HeaderList headers;
  // The library adds its own form type to a body and may wait for
  // "100 Continue"; the host sends neither, only the program's type.
  headers.add(contentType.empty() ? "Content-Type:" : "Content-Type: " + std::string(contentType));
  // A name with nothing after its colon tells libcurl to leave that header out.
  headers.add("Expect:");

  curlapi::api()->easy_setopt(h, CURLOPT_URL, target.c_str());
  curlapi::api()->easy_setopt(h, CURLOPT_ERRORBUFFER, problem);
  curlapi::api()->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curlapi::api()->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curlapi::api()->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curlapi::api()->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curlapi::api()->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curlapi::api()->easy_setopt(h, CURLOPT_MAXREDIRS, settings.maxRedirects);
  curlapi::api()->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curlapi::api()->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curlapi::api()->easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curlapi::api()->easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
  curlapi::api()->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (method == "GET") {
    curlapi::api()->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    // The view need not end in NUL and may contain one, so libcurl is given the size. It does not
    // copy the bytes either.
    curlapi::api()->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curlapi::api()->easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    // POSTFIELDS already selects POST; this replaces only the verb and keeps the body handling.
    if (method != "POST") curlapi::api()->easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode code = curlapi::api()->easy_perform(h);
  if (sink.exceeded) return fail("HTTP response exceeds 2 MiB");
  // A status such as 404 is not a failure here: it comes back as a response with its body.
  if (code != CURLE_OK) {
    std::string detail = problem[0] ? problem : curlapi::api()->easy_strerror(code);
    return fail(method + " \"" + target + "\": " + detail);
  }
  HTTPResponse response;
  curlapi::api()->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curlapi::api()->easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // The address belongs to the handle, so it is copied before the handle is cleaned up.
  response.url = effective ? effective : target;
  response.body = std::move(sink.body);
  return response;
}

}  // namespace tavrine::host
