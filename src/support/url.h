// Absolute and relative URLs as the package registry, its redirects and the
// model endpoints read them: scheme (lower-cased), optional authority
// (user information, host with port), path (percent-decoded), query and
// fragment, with the usual refusals of control characters, bad escapes,
// bad ports and bad host characters.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::url {

struct URL {
  std::string scheme;  // lower case; empty when there is none
  bool hasUser = false;
  std::string user;  // the raw user information before "@"
  std::string host;  // with its port, as written (brackets of IPv6 kept)
  std::string path;  // decoded
  std::string rawQuery;
  std::string fragment;  // decoded
  bool opaque = false;   // "scheme:rest" without "//": no host, no path
};

Result<URL> Parse(std::string_view text);

// The host without port and without the brackets of an IPv6 literal.
std::string Hostname(std::string_view host);
// "localhost" in any letter case, or an IP literal in 127.0.0.0/8 (also as
// an IPv4-mapped IPv6 address) or ::1. Names that would resolve to a
// loopback address do not count.
bool IsLoopbackHost(std::string_view hostname);

// Escapes a path for writing back: unreserved characters and
// "$&+,/:;=@" stay, everything else becomes %XX (upper-case digits).
std::string EscapePath(std::string_view path);
// Escapes one path segment: as EscapePath, but "/" "," ";" are escaped too.
std::string EscapeSegment(std::string_view segment);

}  // namespace tavrine::url
