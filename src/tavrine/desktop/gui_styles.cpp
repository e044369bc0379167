#include "tavrine/desktop/gui_styles.h"

#include <re2/re2.h>

#include <charconv>
#include <optional>
#include <cmath>
#include <vector>

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::desktop {

namespace {

// Both patterns are compiled once and only read afterwards.
const RE2& classRulePattern() {
  static const RE2 pattern(R"((?s)\.([A-Za-z_][A-Za-z0-9_-]*)[^,{]*\{([^{}]*)\})");
  return pattern;
}

const RE2& fontPattern() {
  static const RE2 pattern(R"((?i)^\s*([0-9]+)(?:px)?\s+(.+?)\s*$)");
  return pattern;
}

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The words of a text, split at runs of White_Space.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  size_t at = 0;
  while (at < text.size()) {
    utf8::Decoded d = utf8::decode(text, at);
    const bool space = d.valid && unicode::isSpace(d.rune);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += d.length;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::optional<double> decimalNumber(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return std::nullopt;
  double x = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), x, std::chars_format::general);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

// A family that is one Tcl list element as it stands, so that the size
// after it is read as the size.
bool plainFamily(std::string_view family) {
  for (char c : family)
    if (c == ' ' || c == '\t' || c == '{' || c == '}' || c == '"' || c == '\\' || c == '[' || c == ']' ||
        c == '$' || c == ';')
      return false;
  return !family.empty();
}

}  // namespace

void mergeNativeGUIDeclarations(nativeGUIStyle& style, std::string_view text) {
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    at = end + 1;
    size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = lowerASCII(unicode::trimSpace(piece.substr(0, colon)));
    std::string_view value = unicode::trimSpace(piece.substr(colon + 1));
    if (name.empty() || value.empty()) continue;
    style[std::move(name)] = std::string(value);
  }
}

nativeGUIStyle parseNativeGUIDeclarations(std::string_view text) {
  nativeGUIStyle style;
  mergeNativeGUIDeclarations(style, text);
  return style;
}

nativeGUIClassStyles collectNativeGUIStyles(const appvm::View& root) {
  nativeGUIClassStyles styles;
  std::vector<const appvm::View*> stack{&root};
  while (!stack.empty()) {
    const appvm::View* n = stack.back();
    stack.pop_back();
    if (n->Tag == "stylesheet") {
      re2::StringPiece rest(n->Text);
      re2::StringPiece cls, block;
      while (RE2::FindAndConsume(&rest, classRulePattern(), &cls, &block))
        mergeNativeGUIDeclarations(styles[std::string(cls.data(), cls.size())],
                                   std::string_view(block.data(), block.size()));
    }
    for (size_t i = n->childCount(); i > 0; --i) stack.push_back(&n->child(i - 1));
  }
  return styles;
}

std::string_view nativeGUIStyleValue(const nativeGUIStyle* style, std::string_view name) {
  if (!style) return {};
  auto it = style->find(name);
  return it == style->end() ? std::string_view() : std::string_view(it->second);
}

std::string_view firstNativeGUIStyle(const nativeGUIStyle* style, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (std::string_view v = nativeGUIStyleValue(style, name); !v.empty()) return v;
  return {};
}

int64_t nativeGUISize(std::string_view text, int64_t fallback) {
  std::vector<std::string_view> words = fields(text);
  if (words.empty()) return fallback;
  // A CSS length ("12px", "1.5rem", "2em", "9pt") is read as a browser
  // reads it, taking the em as the page's 16 pixels; a bare number counts
  // as pixels, and a second word "rem" as rems.
  std::string_view word = words[0];
  double unit = 1;
  for (auto [suffix, factor] : {std::pair<std::string_view, double>{"px", 1}, {"rem", 16}, {"em", 16}, {"pt", 4.0 / 3}}) {
    if (word.size() > suffix.size() && word.ends_with(suffix)) {
      word.remove_suffix(suffix.size());
      unit = factor;
      break;
    }
  }
  std::optional<double> number = decimalNumber(word);
  if (!number) return fallback;
  double x = *number * unit;
  if (unit == 1 && words.size() > 1 && words[1] == "rem") x *= 16;
  x = std::trunc(x + 0.5);
  // No widget is millions of pixels wide: such a size is no size.
  if (!(x > -1e9 && x < 1e9)) return fallback;
  return static_cast<int64_t>(x);
}

std::string nativeGUIFont(std::string_view text, int64_t scale) {
  re2::StringPiece digitsPiece, familyPiece;
  if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), fontPattern(), &digitsPiece, &familyPiece))
    return std::string(text);
  std::string_view digits(digitsPiece.data(), digitsPiece.size());
  std::string_view family(familyPiece.data(), familyPiece.size());
  int64_t size = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
  if (ec != std::errc() || end != digits.data() + digits.size() || size > 1'000'000) return std::string(text);
  size_t first = family.find_first_not_of("'\"");
  family = first == std::string_view::npos ? std::string_view() : family.substr(first);
  size_t last = family.find_last_not_of("'\"");
  family = last == std::string_view::npos ? std::string_view() : family.substr(0, last + 1);
  // Tk reads a font as a list: a family of several words must stay one
  // element ("DejaVu Sans" is not the family DejaVu of size Sans).
  std::string out;
  if (plainFamily(family)) {
    out.assign(family);
  } else {
    out += '{';
    for (char c : family)
      if (c != '{' && c != '}' && c != '\\') out += c;
    out += '}';
  }
  out += " -";
  out += std::to_string(size * scale);
  return out;
}

}  // namespace tavrine::desktop
