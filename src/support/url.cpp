/*
 * Splits a URL string into its parts, checks them, and offers helpers for host names, loopback
 * tests and re-escaping. Parse works on a shrinking view of the input: the fragment comes off
 * first, then the scheme, the query and the authority, and what remains is the path. Bad input
 * comes back as an error value that quotes the whole URL. User information, host and query are
 * stored as written, while path and fragment are percent-decoded, so a path must be escaped again
 * before it is written back.
 */
#include "support/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "support/quote.h"

namespace tavrine::url {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::unexpected<Error> parseError(std::string_view text, std::string_view reason) {
  return fail("parse " + quote(text) + ": " + std::string(reason));
}

// Decodes %XX escapes; false for a bad or cut-off one.
bool unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside s: for "%4" i + 2 equals the size, so the escape counts as cut
    // off.
    if (i + 2 >= s.size()) return false;
    const int hi = hexValue(s[i + 1]);
    const int lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Takes the port with its colon. No port and a bare ":" both pass, since all_of holds for an empty
// range.
bool validPort(std::string_view colonPort) {
  if (colonPort.empty()) return true;
  if (colonPort.front() != ':') return false;
  return std::all_of(colonPort.begin() + 1, colonPort.end(), isDigit);
}

bool validHostByte(char c) {
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  if (isUnreserved(c)) return true;
  // strchr also matches the NUL that ends its list, so a NUL byte has to be ruled out separately.
  return std::strchr("!$&'()*+,;=:[]<>\"", c) != nullptr && c != '\0';
}

bool validUserByte(char c) {
  if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (isUnreserved(c)) return true;
  return std::strchr("!$&'()*+,;=:%@", c) != nullptr && c != '\0';
}

Result<void> checkHost(std::string_view whole, std::string_view host) {
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return parseError(whole, "missing ']' in host");
    // Whatever follows the bracket must be empty or a port: "[::1]:80" leaves ":80" and passes,
    // "[::1]80" leaves "80" and fails.
    port = host.substr(close + 1);
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
  }
  if (!validPort(port)) return parseError(whole, "invalid port " + quote(port) + " after host");
  for (char c : host) {
    if (!validHostByte(c)) {
      return parseError(whole, "invalid character " + quote(std::string_view(&c, 1)) + " in host name");
    }
  }
  return {};
}

std::string escape(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (isUnreserved(c) || (c != '\0' && keep.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      // Unsigned, so that the shift yields an index from 0 to 15: byte 0xE9 becomes "%E9".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace

Result<URL> Parse(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return parseError(text, "net/url: invalid control character in URL");
  }
  URL u;
  std::string_view rest = text;
  // Cut first, so that a "?", "/" or ":" inside the fragment is not taken for a delimiter.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!unescape(rest.substr(hash + 1), u.fragment)) return parseError(text, "invalid URL escape");
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return parseError(text, "missing protocol scheme");
      u.scheme.assign(rest.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery.assign(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest.front() != '/') {
    if (!u.scheme.empty()) {
      // A scheme with no slash after it, as in "mailto:a", ends here: "a" is not stored, but query
      // and fragment already are.
      u.opaque = true;
      return u;
    }
    // Reached only without a scheme: "1a:b" is refused, while "./1a:b" passes because a slash
    // precedes the colon.
    const size_t colon = rest.find(':');
    const size_t slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash))
      return parseError(text, "first path segment in URL cannot contain colon");
  }
  if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = "";
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view host = authority;
    // The last "@" divides: "a@b@host" gives the user "a@b" and the host "host".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      u.hasUser = true;
      u.user.assign(authority.substr(0, at));
      host = authority.substr(at + 1);
      if (!std::all_of(u.user.begin(), u.user.end(), validUserByte))
        return parseError(text, "net/url: invalid userinfo");
    }
    if (auto r = checkHost(text, host); !r) return std::unexpected(r.error());
    u.host.assign(host);
  }
  if (!unescape(rest, u.path)) return parseError(text, "invalid URL escape");
  return u;
}

std::string Hostname(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close != std::string_view::npos) return std::string(host.substr(1, close - 1));
    return std::string(host.substr(1));
  }
  if (const size_t colon = host.rfind(':'); colon != std::string_view::npos)
    return std::string(host.substr(0, colon));
  return std::string(host);
}

bool IsLoopbackHost(std::string_view hostname) {
  std::string name(hostname);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
  if (name == "localhost") return true;
  unsigned char v4[4];
  // inet_pton returns 1 only when the whole string is an address, so "127.0.0.1.example" does not
  // match by its prefix.
  if (inet_pton(AF_INET, name.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, name.c_str(), v6) == 1) {
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(v6, kLoopback, 16) == 0) return true;
    return std::memcmp(v6, kMapped, 12) == 0 && v6[12] == 127;
  }
  return false;
}

std::string EscapePath(std::string_view path) { return escape(path, "$&+,/:;=@"); }
std::string EscapeSegment(std::string_view segment) { return escape(segment, "$&+:=@"); }

}  // namespace tavrine::url
