// Block structure: logical lines into forms with indented children, and the
// pipeline of Parse.
#include "phase0/syntax/conditional_chains.h"
#include "phase0/syntax/node_arena.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/reader_state.h"

#include <optional>

namespace tavrine::phase0 {
namespace reader {
namespace {

// A held definition keeps its head and its name.
constexpr size_t kHeldDefinitionTerms = 2;

// Whether the line's first term is the path `def`, told before it is read.
bool definitionLine(const SourceLine& line) {
  const std::string_view text = line.content;
  return !line.term && text.starts_with("def") && (text.size() == 3 || isBlank(text[3]));
}

void readLine(Parser& p, SourceLine& line, Form& form) {
  if (line.term) {
    form.span = line.term->span;
    form.terms.push_back(std::move(*line.term));
    return;
  }
  form.span = lineSpan(line);
  readLineTerms(p, line, form.terms);
  if (form.terms.empty()) p.report(diag::kMalformedSyntax, "expected an expression", form.span);
}

// For each logical line, the index of the first later line indented less
// than it (or the count): where a block whose first line it is ends.
ScratchList<size_t> blockEnds(const Parser& p) {
  const size_t n = p.lines.size();
  ScratchList<size_t> ends(n, ScratchAllocator<size_t>(p.scratch));
  // Lines whose end is not found yet, indents ascending.
  ScratchList<size_t> open(ScratchAllocator<size_t>(p.scratch));
  for (size_t i = n; i-- > 0;) {
    while (!open.empty() && p.lines[open.back()].indent >= p.lines[i].indent) open.pop_back();
    ends[i] = open.empty() ? n : open.back();
    open.push_back(i);
  }
  return ends;
}

// The number of forms the block at `level` from line i will hold, walked as
// readBlock walks it (a child block is stepped over whole), so each block's
// list is allocated once at its size and no form is moved while it fills.
size_t siblingCount(const Parser& p, const ScratchList<size_t>& ends, int64_t level, size_t i,
                    bool atDepthLimit) {
  size_t count = 0;
  const size_t n = p.lines.size();
  while (i < n && p.lines[i].indent >= level) {
    ++count;
    const int64_t indent = p.lines[i].indent;
    ++i;
    if (!atDepthLimit && i < n && p.lines[i].indent > indent) i = ends[i];
  }
  return count;
}

// Reads the block at `level` from line i. Siblings must match the level
// exactly; a deeper line that opens no block joins it, malformed.
// Into a module's list or a form's children, each allocated once.
template <typename List>
void readBlock(Parser& p, const ScratchList<size_t>& ends, int64_t level, size_t& i, int depth, List& forms) {
  const bool atDepthLimit = depth + 1 >= kMaxBlockDepth;
  forms.reserve(siblingCount(p, ends, level, i, atDepthLimit));
  bool chainLines = false;
  while (i < p.lines.size() && p.lines[i].indent >= level) {
    if (depth == 0 && p.cancel && p.cancel->stopped()) {
      i = p.lines.size();
      break;
    }
    SourceLine& line = p.lines[i];
    bool misplaced = line.indent > level;
    if (misplaced)
      p.report(diag::kIndentation,
               atDepthLimit ? "blocks are nested too deeply" : "indentation does not match the surrounding block",
               lineSpan(line));
    Form& form = forms.emplace_back();
    // A definition to hold is read, line and body, into the bodies' arena,
    // so its nodes are not interleaved with the held forms that stay.
    const bool hold = depth == 0 && p.holdDefinitions && definitionLine(line);
    std::optional<NodeArenaScope> bodyScope;
    if (hold && p.bodies) bodyScope.emplace(*p.bodies);
    readLine(p, line, form);
    form.malformed = misplaced;
    std::string_view head = form.Head();
    chainLines |= head == "elif" || head == "else";
    ++i;
    if (!atDepthLimit && i < p.lines.size() && p.lines[i].indent > line.indent) {
      // The fields of a record and the cases of a variant go to chunks of
      // their own, which go back whole once the compiler has made their
      // schemas and freed them (the other forms beside them stay).
      std::optional<NodeArenaScope> declarationScope;
      if (depth == 0 && p.declarations && (head == "record" || head == "variant"))
        declarationScope.emplace(*p.declarations);
      readBlock(p, ends, p.lines[i].indent, i, depth + 1, form.children);
      form.span.end = form.children.back().span.end;
    }
    if (hold) {
      bodyScope.reset();
      {
        // What stays of a held form comes from the heap: the compiler frees
        // each definition once it is lowered, and the code it lowers next
        // reuses that room, where a chunk would stay whole until its last
        // definition went.
        NodeArenaScope heldScope(nullptr);
        form.hold(kHeldDefinitionTerms);
      }
      if (p.bodies) p.bodies->rewind();
    }
  }
  if (chainLines) foldConditionalBlock(forms, p.chainDiagnostics);
}

}  // namespace

std::vector<Form> readBlocks(Parser& p) {
  size_t i = 0;
  std::vector<Form> forms;
  readBlock(p, blockEnds(p), 0, i, 0, forms);
  return forms;
}

}  // namespace reader

namespace {
constexpr size_t kArenaSourceBytes = size_t{64} << 10;
}  // namespace

ParseResult Parse(std::string_view text) { return Parse(text, ParseOptions{}); }

ParseResult Parse(std::string_view text, const ParseOptions& options) {
  // A tree takes some twenty bytes per source byte. From a megabyte or so
  // on, its nodes and the reader's working lists go to huge-page chunks, which
  // save most of a fresh process's page faults; a smaller one reuses the
  // heap's warm memory. (Not under AddressSanitizer, which sees misuse of
  // heap blocks only.)
  const size_t physicalLines = reader::physicalLineCount(text);
  std::optional<NodeArena> tree;
  std::optional<ScratchArena> scratch;
  std::optional<NodeArenaScope> scope;
  // Each definition to hold is freed before the next is read: one chunk
  // of small pages, rewound after each, serves them all. What stays of
  // them goes to the heap, and records' fields and variants' cases to
  // chunks of their own; the tree keeps only the other forms, then few
  // enough for small pages.
  std::optional<NodeArena> bodies;
  std::optional<NodeArena> declarations;
#ifndef __SANITIZE_ADDRESS__
  const bool large = text.size() >= kArenaSourceBytes;
  if (large) {
    scope.emplace(tree.emplace(!options.holdDefinitions));
    // The working lists: a line list, two line indexes, block ends.
    scratch.emplace(reader::scratchBytes(physicalLines), true);
  }
  if (options.holdDefinitions) {
    bodies.emplace(false);
    declarations.emplace(false);
  }
#endif
  reader::Parser p(text, physicalLines, scratch ? &*scratch : nullptr);
  p.holdDefinitions = options.holdDefinitions;
  p.cancel = options.cancel;
  p.bodies = bodies ? &*bodies : nullptr;
  p.declarations = declarations ? &*declarations : nullptr;
  reader::checkText(p);
  reader::scanLines(p);
  reader::foldMultilineStrings(p);
  ParseResult result;
  Module& module = result.module.emplace();
  module.forms = reader::readBlocks(p);
  for (Diagnostic& d : p.chainDiagnostics) p.diagnostics.push_back(std::move(d));
  module.span = Span{Position{0, 1, 1}, p.index.positionAt(text, text.size())};
  result.diagnostics = std::move(p.diagnostics);
  return result;
}

}  // namespace tavrine::phase0
