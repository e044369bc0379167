#include "sourcelex/word_kind.h"

#include <algorithm>
#include <array>

#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::sourcelex {

namespace {

constexpr uint8_t kKeyword = 1;
constexpr uint8_t kTag = 2;
constexpr uint8_t kBuiltin = 3;
constexpr uint8_t kNamespace = kNamespaceBit;

// Sorted bytewise so that a bisection finds a word; the tests check the
// order and the count.
constexpr std::array<WordRow, 159> kWords{{
    {"Error", kBuiltin},
    {"Ok", kBuiltin},
    {"a", kTag},
    {"and", kBuiltin},
    {"animation", kNamespace},
    {"app", kKeyword},
    {"append", kBuiltin},
    {"archive", kNamespace},
    {"assoc", kBuiltin},
    {"async", kKeyword},
    {"audio", kNamespace},
    {"await", kKeyword},
    {"br", kTag},
    {"button", kTag},
    {"call", kKeyword},
    {"canvas", kTag},
    {"capabilities", kKeyword},
    {"circle", kTag},
    {"cli", kNamespace},
    {"code-diff", kTag},
    {"code-editor", kTag},
    {"command", kKeyword},
    {"concat", kBuiltin},
    {"const", kKeyword},
    {"contains?", kBuiltin},
    {"control", kNamespace},
    {"cursor", kBuiltin},
    {"database", kNamespace},
    {"def", kKeyword},
    {"dict", kBuiltin},
    {"dict.merge", kBuiltin},
    {"dicts", kNamespace},
    {"div", kTag},
    {"draw-text", kTag},
    {"elif", kKeyword},
    {"else", kKeyword},
    {"empty?", kBuiltin},
    {"expand", kKeyword},
    {"export", kKeyword},
    {"filter", kBuiltin},
    {"first", kBuiltin},
    {"float", kBuiltin},
    {"float.try", kBuiltin},
    {"fn", kKeyword},
    {"fonts", kNamespace},
    {"footer", kTag},
    {"for", kKeyword},
    {"form", kTag},
    {"get", kBuiltin},
    {"glyph", kBuiltin},
    {"grid", kNamespace},
    {"gui", kKeyword},
    {"h1", kTag},
    {"h2", kTag},
    {"header", kTag},
    {"http", kNamespace},
    {"if", kKeyword},
    {"iframe", kTag},
    {"implement", kKeyword},
    {"in", kKeyword},
    {"infix", kNamespace},
    {"init", kKeyword},
    {"input", kTag | kNamespace},
    {"int", kBuiltin},
    {"int.try", kBuiltin},
    {"intrinsic", kKeyword},
    {"join", kBuiltin},
    {"json.parse", kBuiltin},
    {"json.stringify", kBuiltin},
    {"label", kTag},
    {"length", kBuiltin},
    {"let", kKeyword},
    {"li", kTag},
    {"line", kTag},
    {"llm", kNamespace},
    {"lower", kBuiltin},
    {"macro", kKeyword},
    {"main", kTag},
    {"map", kBuiltin},
    {"match", kKeyword},
    {"math", kNamespace},
    {"media-rule", kTag},
    {"model", kKeyword},
    {"nav", kTag},
    {"nil?", kBuiltin},
    {"not", kBuiltin},
    {"ol", kTag},
    {"option", kTag},
    {"or", kBuiltin},
    {"p", kTag},
    {"pane", kKeyword},
    {"pipe", kKeyword},
    {"pixel-text", kTag},
    {"pre", kTag},
    {"process", kNamespace},
    {"process-view", kTag},
    {"protocol", kKeyword},
    {"random", kNamespace},
    {"range", kBuiltin},
    {"ray-columns", kTag},
    {"ray3d", kNamespace},
    {"record", kKeyword},
    {"rect", kTag},
    {"reduce", kBuiltin},
    {"replace", kBuiltin},
    {"rest", kBuiltin},
    {"results", kNamespace},
    {"rule", kKeyword},
    {"rules", kKeyword},
    {"runtime-preview", kTag},
    {"sample-engine", kTag},
    {"section", kTag},
    {"select", kTag},
    {"server", kKeyword | kNamespace},
    {"slice", kBuiltin},
    {"sort", kNamespace},
    {"source", kNamespace},
    {"span", kTag},
    {"splice-syntax", kKeyword},
    {"split", kBuiltin},
    {"start", kKeyword},
    {"storage", kNamespace},
    {"str", kBuiltin},
    {"string", kBuiltin},
    {"strings", kNamespace},
    {"strong", kTag},
    {"style-rule", kTag},
    {"stylesheet", kTag},
    {"syntax", kKeyword | kNamespace},
    {"terminal", kKeyword},
    {"test", kKeyword},
    {"testing", kNamespace},
    {"text", kBuiltin},
    {"textarea", kTag},
    {"tile-map", kTag},
    {"time", kNamespace},
    {"trim", kBuiltin},
    {"tui", kKeyword | kNamespace},
    {"ui", kNamespace},
    {"ui-column", kTag},
    {"ui-row", kTag},
    {"ui-spacer", kTag},
    {"ui-stack", kTag},
    {"ul", kTag},
    {"unsyntax", kKeyword},
    {"update", kKeyword},
    {"upper", kBuiltin},
    {"use", kKeyword},
    {"variant", kKeyword},
    {"vec3", kNamespace},
    {"vector", kBuiltin},
    {"vector.concat", kBuiltin},
    {"vector.replace", kBuiltin},
    {"vectors", kNamespace},
    {"view", kKeyword},
    {"views", kKeyword},
    {"when", kKeyword},
    {"with", kKeyword},
    {"workspace", kKeyword | kNamespace},
}};

const WordRow* findWord(std::string_view word) {
  auto it = std::lower_bound(kWords.begin(), kWords.end(), word,
                             [](const WordRow& row, std::string_view w) { return row.word < w; });
  if (it == kWords.end() || it->word != word) return nullptr;
  return &*it;
}

}  // namespace

std::span<const WordRow> WordTable() { return kWords; }

std::string_view Kind(std::string_view word) {
  if (const WordRow* row = findWord(word)) {
    switch (row->kind & 0x7F) {
      case kKeyword: return "keyword";
      case kTag: return "tag";
      case kBuiltin: return "builtin";
      default: break;
    }
  }
  if (size_t dot = word.find('.'); dot != std::string_view::npos) {
    const WordRow* row = findWord(word.substr(0, dot));
    if (row && (row->kind & kNamespace)) return "builtin";
  }
  if (word == "true" || word == "false" || word == "nil") return "literal";
  if (!word.empty() && unicode::isUpper(utf8::decode(word, 0).rune)) return "type";
  return "plain";
}

}  // namespace tavrine::sourcelex
