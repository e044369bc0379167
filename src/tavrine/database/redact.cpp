#include "tavrine/database/redact.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <re2/re2.h>

namespace tavrine::database {

namespace {

// Compiled once, on the first error to redact. A quoted value runs to the
// closing quote that is not escaped, as the client reads it: password='a\'b c'
// is one value.
const RE2& passwordPair() {
  static const RE2 pattern(R"((?i)(password\s*=\s*)(?:'(?:[^'\\]|\\.)*'|[^\s]+))");
  return pattern;
}

constexpr std::string_view kURLMark = "[redacted database URL]";
constexpr std::string_view kMark = "[redacted]";

// One pass over `text`, replacing each secret (the first that matches at a
// point wins) and leaving earlier replacement marks whole, so that a short
// password cannot eat into them.
std::string replaceSecrets(std::string_view text, std::span<const std::pair<std::string_view, std::string_view>> secrets) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    std::string_view rest = text.substr(i);
    if (rest.starts_with(kURLMark) || rest.starts_with(kMark)) {
      size_t n = rest.starts_with(kURLMark) ? kURLMark.size() : kMark.size();
      out.append(rest.substr(0, n));
      i += n;
      continue;
    }
    bool replaced = false;
    for (const auto& [secret, mark] : secrets) {
      if (!secret.empty() && rest.starts_with(secret)) {
        out.append(mark);
        i += secret.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The password of the URL's user information as written, found lexically
// so that one that does not decode is still found.
std::string_view rawUserinfoPassword(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  std::string_view userinfo = authority.substr(0, at);
  size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) return {};
  return userinfo.substr(colon + 1);
}

}  // namespace

Error redactDatabaseError(std::string_view url, const Error& cause) {
  std::string_view raw = rawUserinfoPassword(url);
  std::optional<std::string> decoded = raw.empty() ? std::nullopt : percentDecode(raw);
  std::vector<std::pair<std::string_view, std::string_view>> secrets = {{url, kURLMark}};
  // The longer password form first, so neither leaves a piece of the other.
  std::string_view plain = decoded ? std::string_view(*decoded) : std::string_view();
  if (plain.size() > raw.size()) secrets.push_back({plain, kMark});
  secrets.push_back({raw, kMark});
  if (plain.size() <= raw.size()) secrets.push_back({plain, kMark});
  std::string text = replaceSecrets(cause.message, secrets);
  RE2::GlobalReplace(&text, passwordPair(), R"(\1[redacted])");
  return Error(std::move(text));
}

}  // namespace tavrine::database
