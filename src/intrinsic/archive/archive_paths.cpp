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

std::string cleanSlashPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  // Kept elements as views into `path`; a ".." stays only where nothing is
  // left to climb over in a relative path.
  std::vector<std::string_view> kept;
  size_t leadingUps = 0;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view element = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (kept.size() > leadingUps) {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
        ++leadingUps;
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out;
  out.reserve(path.size() + 1);
  if (rooted) out.push_back('/');
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  if (out.empty()) return std::string(".");
  return out;
}

SafePath safeEntryPath(std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string_view rest = slashed;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string cleaned = cleanSlashPath(rest);
  bool safe = cleaned != "." && cleaned != ".." && !cleaned.starts_with("../") && cleaned.front() != '/';
  return {std::move(cleaned), safe};
}

std::string slashDir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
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
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace tavrine::intrinsic::archive
