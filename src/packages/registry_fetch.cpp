/*
 * Downloads one package archive over HTTP with libcurl and returns it only once it is verified and
 * matches the requested name and version. fetchRegistryArchive runs the loop: perform does a
 * single GET, onHeader and onBody fill a Response as data arrives, and a redirect is resolved and
 * checked here before the next GET. The callbacks may end a transfer early; they set stopped first
 * so that perform can tell this from a real failure. One deadline covers all the requests
 * together.
 */
#include "packages/registry_fetch.h"

#include "support/curl_api.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "packages/registry_url.h"
#include "packages/zip_format.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "support/url.h"

namespace tavrine::packages {

namespace {

// How much of a non-200 body is kept; it only serves as text in the error message.
constexpr size_t kRefusalBytes = 4096;
constexpr const char* kAccept = "Accept: application/vnd.tavrine.package+zip, application/octet-stream";

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trimSpace(std::string_view s) { return std::string(unicode::trimSpace(s)); }

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The address as messages show it: without any user information, which
// may be a credential.
std::string shownURL(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const size_t hostStart = scheme + 3;
  const size_t hostEnd = std::min(address.find_first_of("/?#", hostStart), address.size());
  const size_t at = address.substr(hostStart, hostEnd - hostStart).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, hostStart)) + std::string(address.substr(hostStart + at + 1));
}

Error requestError(std::string_view address, std::string_view cause) {
  return Error("GET " + quote(shownURL(address)) + ": " + std::string(cause));
}

// One response as the callbacks see it.
struct Response {
  long status = 0;
  std::string reason;
  std::string location;
  long long declaredLength = -1;
  bool headersDone = false;
  std::string body;
  bool tooLarge = false;  // declared or actual length over the archive limit
  bool stopped = false;   // we ended the transfer on purpose
};

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* r = static_cast<Response*>(context);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // A transfer can deliver several header blocks, such as an interim 1xx before the final one.
  // Each status line therefore starts from an empty Response, so no Location or length lingers
  // from an earlier block.
  if (line.starts_with("HTTP/")) {
    *r = Response{};
    const size_t codeStart = line.find(' ');
    if (codeStart != std::string_view::npos) {
      const std::string_view rest = line.substr(codeStart + 1);
      const size_t codeEnd = std::min(rest.find(' '), rest.size());
      // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; a status line without a reason leaves
      // it empty.
      r->status = std::atol(std::string(rest.substr(0, codeEnd)).c_str());
      if (codeEnd < rest.size()) r->reason = trimSpace(rest.substr(codeEnd + 1));
    }
    return n;
  }
  const std::string text = trimSpace(line);
  // A blank line ends a header block; a block with a status below 200 is interim and does not
  // count as the final headers.
  if (text.empty()) {
    if (r->status >= 200) r->headersDone = true;
    if (r->headersDone && r->status == 200 && r->declaredLength > static_cast<long long>(kMaxArchiveBytes)) {
      r->tooLarge = true;
      r->stopped = true;
      return 0;  // refused before any of the body arrives
    }
    return n;
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return n;
  const std::string_view key = std::string_view(text).substr(0, colon);
  const std::string value = trimSpace(std::string_view(text).substr(colon + 1));
  if (equalFold(key, "location")) r->location = value;
  // Anything but plain digits leaves the length undeclared. Up to 18 digits fit in a long long; a
  // longer number becomes 2^62 instead of overflowing.
  if (equalFold(key, "content-length") && !value.empty() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    r->declaredLength = value.size() > 18 ? (1LL << 62) : std::atoll(value.c_str());
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* r = static_cast<Response*>(context);
  const size_t n = size * count;
  if (isRedirectStatus(r->status) && !r->location.empty()) {
    r->stopped = true;  // a redirect's body is never needed
    // Returning a count other than n makes libcurl abort with CURLE_WRITE_ERROR, which perform
    // accepts because stopped is set.
    return 0;
  }
  // One byte more than allowed is accepted for a 200, so an archive of exactly kMaxArchiveBytes
  // passes and the next byte proves it too large.
  const size_t limit = r->status == 200 ? kMaxArchiveBytes + 1 : kRefusalBytes;
  // The subtraction cannot wrap: reaching the limit ends the transfer, so the body is still
  // shorter than the limit here.
  const size_t take = std::min(n, limit - r->body.size());
  r->body.append(data, take);
  if (r->body.size() >= limit) {
    r->stopped = true;
    if (r->status == 200) r->tooLarge = true;
    return 0;
  }
  return n;
}

// Makes the first api() call exactly once, even with several threads; the caller then checks
// whether the library was loaded.
void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curlapi::api(); });
}

// Owns the easy handle and the header list and frees both on every return from perform. libcurl
// does not copy the list, so it has to live until the transfer is over.
struct Handle {
  CURL* curl = curlapi::api()->easy_init();
  curl_slist* headers = nullptr;
  ~Handle() {
    if (headers) curlapi::api()->slist_free_all(headers);
    if (curl) curlapi::api()->easy_cleanup(curl);
  }
};

// One GET; the transfer error text when it failed for another reason than
// our own stop.
std::optional<std::string> perform(const std::string& address, long timeoutMs, Response& response) {
  Handle h;
  if (!h.curl) return std::string("cannot start the HTTP client");
  char errorText[CURL_ERROR_SIZE] = {0};
  h.headers = curlapi::api()->slist_append(nullptr, kAccept);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_URL, address.c_str());
  curlapi::api()->easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curlapi::api()->easy_setopt(h.curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are left to fetchRegistryArchive, which must check the target before any request
  // goes there.
  curlapi::api()->easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 0L);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps credentials in the user's .netrc from being sent to the registry.
  curlapi::api()->easy_setopt(h.curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // Without this libcurl may use signals for timeouts, which is unsuitable in a program with
  // several threads.
  curlapi::api()->easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_ERRORBUFFER, errorText);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, onHeader);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_HEADERDATA, &response);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, onBody);
  curlapi::api()->easy_setopt(h.curl, CURLOPT_WRITEDATA, &response);
  // A loopback registry is never reached through a proxy.
  if (auto parsed = url::Parse(address); parsed && url::IsLoopbackHost(url::Hostname(parsed->host)))
    curlapi::api()->easy_setopt(h.curl, CURLOPT_PROXY, "");
  const CURLcode code = curlapi::api()->easy_perform(h.curl);
  // A stop made by the callbacks counts as success here; the caller reads its meaning from the
  // Response.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && response.stopped)) return std::nullopt;
  // libcurl does not fill the buffer for every error, so the general text for the code is the
  // fallback.
  return std::string(errorText[0] ? errorText : curlapi::api()->easy_strerror(code));
}

// The Location of a redirect resolved against the address it came from;
// empty when it cannot be resolved.
std::string resolveLocation(const std::string& base, const std::string& location) {
  CURLU* u = curlapi::api()->url();
  if (!u) return "";
  std::string out;
  char* text = nullptr;
  if (curlapi::api()->url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curlapi::api()->url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curlapi::api()->url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
  }
  // The pointer is still null if an earlier step failed, which curl_free accepts.
  curlapi::api()->free(text);
  curlapi::api()->url_cleanup(u);
  return out;
}

}  // namespace

Result<VerifiedArchive> fetchRegistryArchive(std::string_view registry, std::string_view name,
                                             std::string_view version, const FetchLimits& limits) {
  const std::string context = "fetch " + std::string(name) + "@" + std::string(version);
  auto failWith = [&](std::string_view cause) { return fail(context + ": " + std::string(cause)); };
  auto address = registryArchiveURL(registry, name, version);
  if (!address) return std::unexpected(std::move(address.error()));
  auto first = url::Parse(*address);
  if (!first) return std::unexpected(std::move(first.error()));
  initCurl();
  if (!curlapi::api()) return failWith(curlapi::loadError());

  const auto start = std::chrono::steady_clock::now();
  std::string current = *address;
  Response response;
  for (int requests = 1;; ++requests) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Each request gets only what is left: with 30000 ms allowed and 12000 spent, the next has
    // 18000.
    const long remaining = static_cast<long>((limits.deadline - spent).count());
    // Zero must not reach perform, because libcurl takes a timeout of 0 as no timeout.
    if (remaining <= 0) return failWith(requestError(current, "deadline exceeded").message);
    response = Response{};
    if (auto e = perform(current, remaining, response)) return failWith(requestError(current, *e).message);
    // A redirect status without a Location also leaves the loop and is reported below as a
    // refusal.
    if (!(isRedirectStatus(response.status) && !response.location.empty())) break;
    const std::string target = resolveLocation(current, response.location);
    auto next = url::Parse(target);
    // Compared with the first address rather than the previous one, so a chain of redirects cannot
    // drift away from the registry.
    if (!next || next->hasUser || next->scheme != first->scheme || !equalFold(next->host, first->host))
      return failWith(requestError(target, "package registry redirect changed origin").message);
    // The count includes the GET just made: with a limit of 10, a redirect in the tenth response
    // fails instead of causing an eleventh request.
    if (requests >= limits.maxRequests)
      return failWith(requestError(target, "package registry redirect limit exceeded").message);
    current = target;
  }

  const std::string exceeds = "package archive exceeds " + std::to_string(kMaxArchiveBytes) + " bytes";
  if (response.status != 200) {
    std::string status = std::to_string(response.status);
    if (!response.reason.empty()) status += " " + response.reason;
    return failWith("registry returned " + status + ": " + trimSpace(response.body));
  }
  // Must come before verification, since the body is cut short or empty in this case.
  if (response.tooLarge) return failWith(exceeds);
  auto verified = VerifyArchiveBytes(response.body);
  if (!verified) return failWith(verified.error().message);
  const Archive& a = verified->archive;
  // An archive can be valid in itself and still be another package or version than the one asked
  // for.
  if (a.Name != name || a.Version != version)
    return failWith("archive declares " + a.Name + "@" + a.Version);
  if (a.Entry != "main.tvn") return failWith("dependency entry must be main.tvn");
  return verified;
}

}  // namespace tavrine::packages
