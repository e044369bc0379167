// The HTTP tasks: one request and its whole, bounded response, over HTTP or
// HTTPS only, with the peer's certificate and name checked.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::host {

inline constexpr size_t kHTTPBodyLimit = 2 * 1024 * 1024;
inline constexpr size_t kHTTPContentTypeLimit = 256;

struct HTTPResponse {
  long status = 0;
  std::string body;
  std::string url;  // of the request that produced the response, after redirects
};

struct HTTPSettings {
  std::chrono::milliseconds timeout{15'000};  // the whole exchange
  long maxRedirects = 10;
};

// Once per process, before any thread sends a request.
void InitHTTP();

Result<HTTPResponse> HTTPRequest(const HTTPSettings& settings, std::string_view method, std::string_view url,
                                 std::string_view body, std::string_view contentType);

}  // namespace tavrine::host
