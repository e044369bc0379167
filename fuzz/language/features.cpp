// Every editor feature over arbitrary text and an arbitrary offset: no
// crash, sorted results, and every span inside the text. The first two
// bytes choose the offset; the rest is the file, next to a small module it
// may import.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "language/service.h"

namespace {

using namespace tavrine::language;

// Gives an import of lib.tvn a record, a function and a protocol to resolve to, so features that
// cross files have a second file to work on.
const char* kLibrary = "record P\n  x: Int\n\ndef area [r]\n  * r r\n\nprotocol Show\n  show [v]\n";

// An empty span passes, and so does one that ends exactly at the text's size. The sign tests come
// first, so the end is known to be non-negative before the cast to size_t.
void inside(const std::string& text, const Span& s) {
  if (s.start.offset < 0 || s.end.offset < s.start.offset || static_cast<size_t>(s.end.offset) > text.size())
    __builtin_trap();
}

// Compares neighbours only, which is enough for a whole list. Equal keys pass, and lists of no or
// one item are never compared.
template <class T, class Key>
void sortedBy(const std::vector<T>& items, Key key) {
  for (size_t i = 1; i < items.size(); ++i)
    if (key(items[i]) < key(items[i - 1])) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The two bytes form a big-endian number that is folded into -1..size. As the text is two bytes
  // shorter than the input, offsets before its start and up to two past its end occur too. With
  // size 5 and bytes 1 and 2, 258 % 7 - 1 gives 5 for a text of 3 bytes.
  int64_t offset = (static_cast<int64_t>(data[0]) << 8 | data[1]) % static_cast<int64_t>(size + 2) - 1;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  Files files = {{"main.tvn", text}, {"lib.tvn", kLibrary}};
  const std::string path = "main.tvn";

  // A diagnostic may belong to lib.tvn, whose spans do not index this text, so those are passed
  // over.
  for (const auto& d : EditorDiagnostics(files, path, true, {}))
    if (d.path == path) inside(text, d.primary);
  for (const auto& i : ModuleIssues(files, path)) inside(text, i.span);
  for (const auto& s : ImportSuggestions(files, path)) inside(text, s.span);
  for (const auto& c : CallIssues(files, path)) {
    inside(text, c.span);
    for (const auto& e : c.extra) inside(text, e);
  }
  auto refs = References(files, path, offset, true);
  // Pairs compare by path first and by start offset only within one path.
  sortedBy(refs, [](const Location& l) { return std::make_pair(l.path, l.span.start.offset); });
  if (auto target = RenameTarget(files, path, offset)) inside(text, target->location.span);
  (void)Rename(files, path, offset, "renamed");
  if (auto h = HoverAt(files, path, offset)) inside(text, h->range);
  auto completions = Completions(files, path, offset);
  sortedBy(completions, [](const Completion& c) { return c.label; });
  (void)SignatureHelp(files, path, offset);
  for (const auto& h : Highlights(files, path, offset)) inside(text, h.span);
  auto folds = FoldingRanges(files, path);
  for (const auto& f : folds) inside(text, f.span);
  sortedBy(folds, [](const FoldingRange& f) { return f.span.start.offset; });
  sortedBy(Implementations(files, path, offset), [](const Location& l) { return std::make_pair(l.path, l.span.start.offset); });
  auto tokens = SemanticTokens(files, path);
  for (const auto& t : tokens) inside(text, t.span);
  // Tokens with the same start must be ordered by their end.
  sortedBy(tokens, [](const SemanticToken& t) { return std::make_pair(t.span.start.offset, t.span.end.offset); });
  auto chain = SelectionRanges(files, path, offset);
  // The chain runs from the inside out: each range must contain the one before it, and equal
  // ranges pass. After 4..6, 2..9 is accepted and 2..5 traps.
  for (size_t i = 0; i < chain.size(); ++i) {
    inside(text, chain[i].span);
    if (i && (chain[i].span.start.offset > chain[i - 1].span.start.offset ||
              chain[i].span.end.offset < chain[i - 1].span.end.offset))
      __builtin_trap();
  }
  for (const auto& l : ModuleLinks(files, path)) inside(text, l.range);
  (void)WorkspaceSymbols(files, "a");
  (void)PrepareCallHierarchy(files, path, offset);
  // Only the caller's path is ordered here; calls within one file may come in any order.
  sortedBy(IncomingCalls(files, path, offset), [](const IncomingCall& c) { return c.from.location.path; });
  (void)OutgoingCalls(files, path, offset);
  (void)PrepareTypeHierarchy(files, path, offset);
  (void)TypeSupertypes(files, path, offset);
  (void)TypeSubtypes(files, path, offset);
  return 0;
}
