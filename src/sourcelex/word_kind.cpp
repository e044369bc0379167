/*
 * Classifies a word for highlighting by bisecting a table that is merged and sorted at compile
 * time, then trying looser rules. The keywords and namespaces listed here are joined with the
 * builtin names from phase0, so look-ups share constant data and need no setup. Kind asks the
 * word's own row first, then the view tags, the namespace before a dot, the literals and the case
 * of the first letter. The first rule that matches wins, so the order of the tests is part of the
 * result.
 */
#include "sourcelex/word_kind.h"

#include <algorithm>
#include <array>

#include "phase0/builtin_names.h"
#include "support/unicode.h"
#include "support/view_tags.h"
#include "support/utf8.h"

namespace tavrine::sourcelex {

namespace {

constexpr uint8_t kKeyword = 1;
constexpr uint8_t kBuiltin = 3;
// A separate bit, so one row can carry it beside a kind: "server" is 0x81, a keyword that is also
// a namespace.
constexpr uint8_t kNamespace = kNamespaceBit;

// The words that are not builtins: keywords and standard-module namespaces.
// The builtin words are the rows of the one builtin list marked for
// highlighting (phase0/builtins.def), added below.
constexpr WordRow kOwnWords[] = {
    {"animation", kNamespace},
    {"app", kKeyword},
    {"archive", kNamespace},
    {"async", kKeyword},
    {"audio", kNamespace},
    {"await", kKeyword},
    {"call", kKeyword},
    {"capabilities", kKeyword},
    {"cli", kNamespace},
    {"command", kKeyword},
    {"const", kKeyword},
    {"control", kNamespace},
    {"database", kNamespace},
    {"def", kKeyword},
    {"dicts", kNamespace},
    {"elif", kKeyword},
    {"else", kKeyword},
    {"expand", kKeyword},
    {"export", kKeyword},
    {"fn", kKeyword},
    {"fonts", kNamespace},
    {"for", kKeyword},
    {"grid", kNamespace},
    {"gui", kKeyword},
    {"http", kNamespace},
    {"if", kKeyword},
    {"implement", kKeyword},
    {"in", kKeyword},
    {"infix", kNamespace},
    {"init", kKeyword},
    {"input", kNamespace},
    {"intrinsic", kKeyword},
    {"let", kKeyword},
    {"llm", kNamespace},
    {"macro", kKeyword},
    {"match", kKeyword},
    {"math", kNamespace},
    {"model", kKeyword},
    {"pane", kKeyword},
    {"pipe", kKeyword},
    {"process", kNamespace},
    {"protocol", kKeyword},
    {"random", kNamespace},
    {"ray3d", kNamespace},
    {"record", kKeyword},
    {"results", kNamespace},
    {"rule", kKeyword},
    {"rules", kKeyword},
    {"server", kKeyword | kNamespace},
    {"sort", kNamespace},
    {"source", kNamespace},
    {"splice-syntax", kKeyword},
    {"start", kKeyword},
    {"storage", kNamespace},
    {"strings", kNamespace},
    {"syntax", kKeyword | kNamespace},
    {"terminal", kKeyword},
    {"test", kKeyword},
    {"testing", kNamespace},
    {"time", kNamespace},
    {"tui", kKeyword | kNamespace},
    {"ui", kNamespace},
    {"unsyntax", kKeyword},
    {"update", kKeyword},
    {"use", kKeyword},
    {"variant", kKeyword},
    {"vec3", kNamespace},
    {"vectors", kNamespace},
    {"view", kKeyword},
    {"views", kKeyword},
    {"when", kKeyword},
    {"with", kKeyword},
    {"workspace", kKeyword | kNamespace},
};

// This count fixes the array size, so it must select the same rows as makeWords. Too small a count
// makes makeWords write past the array, which does not compile; too large a count leaves blank
// rows in the table.
constexpr size_t countBuiltinWords() {
  size_t n = std::size(phase0::kBuiltinLikeForms);
  for (const phase0::BuiltinInfo& b : phase0::kBuiltinTable) n += b.lexerWord() ? 1 : 0;
  return n;
}

constexpr size_t kWordCount = std::size(kOwnWords) + countBuiltinWords();

// Sorted bytewise so that a bisection finds a word.
constexpr std::array<WordRow, kWordCount> makeWords() {
  std::array<WordRow, kWordCount> out{};
  size_t n = 0;
  for (const WordRow& row : kOwnWords) out[n++] = row;
  for (const phase0::BuiltinInfo& b : phase0::kBuiltinTable)
    if (b.lexerWord()) out[n++] = {b.name, kBuiltin};
  for (std::string_view word : phase0::kBuiltinLikeForms) out[n++] = {word, kBuiltin};
  std::sort(out.begin(), out.end(), [](const WordRow& a, const WordRow& b) { return a.word < b.word; });
  return out;
}

constexpr std::array<WordRow, kWordCount> kWords = makeWords();

// A word in two lists (a builtin that is also a keyword or namespace) would
// hide one of its kinds: every word is one row.
constexpr bool wordsDistinct() {
  // The table is sorted, so equal words would be neighbours and comparing adjacent rows finds
  // every duplicate.
  for (size_t i = 1; i < kWords.size(); ++i)
    if (!(kWords[i - 1].word < kWords[i].word)) return false;
  return true;
}
static_assert(wordsDistinct());

const WordRow* findWord(std::string_view word) {
  auto it = std::lower_bound(kWords.begin(), kWords.end(), word,
                             [](const WordRow& row, std::string_view w) { return row.word < w; });
  // lower_bound gives the first row that is not below the word, which may be the end or a
  // different word.
  if (it == kWords.end() || it->word != word) return nullptr;
  return &*it;
}

}  // namespace

std::span<const WordRow> WordTable() { return kWords; }

std::string_view Kind(std::string_view word) {
  if (const WordRow* row = findWord(word)) {
    // The mask drops the namespace bit: 0x81 becomes 1, a keyword, while a row that is only a
    // namespace becomes 0 and goes on to the rules below.
    switch (row->kind & 0x7F) {
      case kKeyword: return "keyword";
      case kBuiltin: return "builtin";
      default: break;
    }
  }
  if (viewtags::isEditorViewTag(word)) return "tag";
  // Only the part before the first dot is looked up, and the member's name is not checked:
  // "math.anything" is a builtin because "math" has the namespace bit. Other dotted words fall
  // through.
  if (size_t dot = word.find('.'); dot != std::string_view::npos) {
    const WordRow* row = findWord(word.substr(0, dot));
    if (row && (row->kind & kNamespace)) return "builtin";
  }
  if (word == "true" || word == "false" || word == "nil") return "literal";
  // The empty test comes first because decoding needs a code point at offset 0.
  if (!word.empty() && unicode::isUpper(utf8::decode(word, 0).rune)) return "type";
  return "plain";
}

}  // namespace tavrine::sourcelex
