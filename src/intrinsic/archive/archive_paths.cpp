/*
 * Works on entry names and references purely as text, without touching a file system. Cleaning
 * comes before judging, so `a/../b` passes as `b` while `a/../../b` becomes `../b` and is unsafe.
 */
#include "intrinsic/archive/archive_paths.h"

#include <vector>

namespace tavrine::intrinsic::archive {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SafePath safeEntryPath(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view rest = slashed;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string cleaned = cleanSlashPath(rest);
  // Comparing with `../` rather than `..` keeps a name such as `..a` acceptable.
  bool safe = cleaned != "." && cleaned != ".." && !cleaned.starts_with("../") && cleaned.front() != '/';
  return {std::move(cleaned), safe};
}

std::string slashDir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept in the substring so that the parent of `/a` is `/` and not `.`.
  return cleanSlashPath(path.substr(0, slash + 1));
}

std::string joinSlashPaths(std::string_view base, std::string_view rest) {
  if (rest.empty()) return base.empty() ? std::string() : cleanSlashPath(base);
  if (base.empty()) return cleanSlashPath(rest);
  std::string joined(base);
  joined.push_back('/');
  joined.append(rest);
  return cleanSlashPath(joined);
}

std::optional<std::string> unescapeUrlPath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    // For `%41` this is 4 * 16 + 1 = 65, the letter A. Decoded bytes are not scanned again, so
    // `%2541` gives `%41`.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace tavrine::intrinsic::archive
