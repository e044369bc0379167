#include "sourcelex/word_kind.h"

#include <algorithm>
#include <array>

#include "support/unicode.h"
#include "support/view_tags.h"
#include "support/utf8.h"

namespace tavrine::sourcelex {

namespace {

constexpr uint8_t kKeyword = 1;
constexpr uint8_t kBuiltin = 3;
constexpr uint8_t kNamespace = kNamespaceBit;

// Sorted bytewise so that a bisection finds a word; the tests check the
// order and the count.
constexpr std::array<WordRow, 115> kWords{{
    {"Error", kBuiltin},
    {"Ok", kBuiltin},
    {"and", kBuiltin},
    {"animation", kNamespace},
    {"app", kKeyword},
    {"append", kBuiltin},
    {"archive", kNamespace},
    {"assoc", kBuiltin},
    {"async", kKeyword},
    {"audio", kNamespace},
    {"await", kKeyword},
    {"call", kKeyword},
    {"capabilities", kKeyword},
    {"cli", kNamespace},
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
    {"for", kKeyword},
    {"get", kBuiltin},
    {"glyph", kBuiltin},
    {"grid", kNamespace},
    {"gui", kKeyword},
    {"http", kNamespace},
    {"if", kKeyword},
    {"implement", kKeyword},
    {"in", kKeyword},
    {"infix", kNamespace},
    {"init", kKeyword},
    {"input", kNamespace},
    {"int", kBuiltin},
    {"int.try", kBuiltin},
    {"intrinsic", kKeyword},
    {"join", kBuiltin},
    {"json.parse", kBuiltin},
    {"json.stringify", kBuiltin},
    {"length", kBuiltin},
    {"let", kKeyword},
    {"llm", kNamespace},
    {"lower", kBuiltin},
    {"macro", kKeyword},
    {"map", kBuiltin},
    {"match", kKeyword},
    {"math", kNamespace},
    {"model", kKeyword},
    {"nil?", kBuiltin},
    {"not", kBuiltin},
    {"or", kBuiltin},
    {"pane", kKeyword},
    {"pipe", kKeyword},
    {"process", kNamespace},
    {"protocol", kKeyword},
    {"random", kNamespace},
    {"range", kBuiltin},
    {"ray3d", kNamespace},
    {"record", kKeyword},
    {"reduce", kBuiltin},
    {"replace", kBuiltin},
    {"rest", kBuiltin},
    {"results", kNamespace},
    {"rule", kKeyword},
    {"rules", kKeyword},
    {"server", kKeyword | kNamespace},
    {"slice", kBuiltin},
    {"sort", kNamespace},
    {"source", kNamespace},
    {"splice-syntax", kKeyword},
    {"split", kBuiltin},
    {"start", kKeyword},
    {"storage", kNamespace},
    {"str", kBuiltin},
    {"string", kBuiltin},
    {"strings", kNamespace},
    {"syntax", kKeyword | kNamespace},
    {"terminal", kKeyword},
    {"test", kKeyword},
    {"testing", kNamespace},
    {"text", kBuiltin},
    {"time", kNamespace},
    {"trim", kBuiltin},
    {"tui", kKeyword | kNamespace},
    {"ui", kNamespace},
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
      case kBuiltin: return "builtin";
      default: break;
    }
  }
  if (viewtags::isEditorViewTag(word)) return "tag";
  if (size_t dot = word.find('.'); dot != std::string_view::npos) {
    const WordRow* row = findWord(word.substr(0, dot));
    if (row && (row->kind & kNamespace)) return "builtin";
  }
  if (word == "true" || word == "false" || word == "nil") return "literal";
  if (!word.empty() && unicode::isUpper(utf8::decode(word, 0).rune)) return "type";
  return "plain";
}

}  // namespace tavrine::sourcelex
