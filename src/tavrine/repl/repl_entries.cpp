// One entry of the loop: read, compiled with the kept declarations as the
// one module "main.tvn", and run.
#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <string>

#include "phase0/declaration_heads.h"
#include "phase0/special_forms.h"
#include "bytecode/vm/executor.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_metadata.h"
#include "support/diagnostic_codes.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "tavrine/repl/repl.h"
#include "tavrine/roads/compile_chains.h"
#include "value/display.h"

namespace tavrine::repl {

namespace {

constexpr std::string_view kEntryPath = "main.tvn";

// Entries whose head is a kept declaration add to the kept source instead
// of being run for a value.
bool isDeclarationHead(std::string_view head) {
  const phase0::DeclarationInfo* row = phase0::findDeclaration(head);
  return row && row->kept;
}

// A `let` that names its value on its own line (`let x 1`) is whole, and
// so is a `let` whose value is its indented lines (`let x` above them): the
// loop keeps such a binding like a declaration, so later entries see it. A
// `let` with a body is an expression.
bool isWholeLet(const phase0::Form& form) {
  if (form.Head() != "let") return false;
  return form.children.empty() ? form.terms.size() >= 3 : form.terms.size() == 2;
}

// The head of a form when its first term is a path, else empty.
std::string_view pathHead(const phase0::Form& form) {
  if (form.terms.empty() || form.terms.front().kind != phase0::TermKind::Path) return {};
  return form.terms.front().text;
}

phase0::Diagnostic pointDiagnostic(std::string code, std::string path, std::string message, int64_t line,
                                   int64_t column, int64_t offset = 0) {
  phase0::Diagnostic d;
  d.code = std::move(code);
  d.path = std::move(path);
  d.message = std::move(message);
  d.primary.start = phase0::Position::saturated(offset, line, column);
  d.primary.end = d.primary.start;
  return d;
}

// The heads that the editor vocabulary says open a block or take leading
// arguments over several lines, read once.
struct ContinuationHeads {
  std::vector<std::string> blockHeads;
  std::map<std::string, int> multilineArities;

  static const ContinuationHeads& get() {
    static const ContinuationHeads heads = [] {
      phase0::SyntaxMetadata m = phase0::EditorSyntaxMetadata();
      return ContinuationHeads{std::move(m.BlockHeads), std::move(m.MultilineArities)};
    }();
    return heads;
  }
};

// Where the entry begins in the program: after `lines` line feeds and
// `offset` bytes.
struct EntryPlace {
  int32_t lines = 0;
  int32_t offset = 0;
};

EntryPlace entryPlace(std::string_view source, size_t entryBytes) {
  const size_t start = entryBytes <= source.size() ? source.size() - entryBytes : 0;
  EntryPlace place;
  place.offset = static_cast<int32_t>(std::min<size_t>(start, INT32_MAX));
  place.lines = static_cast<int32_t>(std::min<size_t>(std::count(source.begin(), source.begin() + start, '\n'), INT32_MAX));
  return place;
}

// The byte offset of a line and column (from 1, the column in code points)
// in the entry's text; the text's end when the place lies beyond it.
int32_t offsetInEntry(std::string_view text, int32_t line, int32_t column) {
  size_t at = 0;
  for (int32_t l = 1; l < line && at < text.size(); ++l) {
    const size_t lf = text.find('\n', at);
    at = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  for (int32_t c = 1; c < column && at < text.size() && text[at] != '\n'; ++c)
    at += static_cast<unsigned char>(text[at]) < 0x80 ? 1 : std::max<size_t>(utf8::decode(text, at).length, 1);
  return static_cast<int32_t>(std::min<size_t>(at, INT32_MAX));
}

// A run-time failure knows only its line and column: its offsets are
// made from them, so that every place the loop reports is one place.
void offsetsFromLines(phase0::Diagnostic& d, std::string_view entry) {
  if (!d.path.empty() && d.path != kEntryPath) return;
  for (phase0::Position* p : {&d.primary.start, &d.primary.end}) p->offset = offsetInEntry(entry, p->line, p->column);
}

bool inKept(const phase0::Span& span, const EntryPlace& place) { return span.start.line <= place.lines; }

void placeInEntry(phase0::Span& span, const EntryPlace& place) {
  for (phase0::Position* p : {&span.start, &span.end}) {
    p->line = p->line > place.lines ? p->line - place.lines : 1;
    p->offset = p->offset >= place.offset ? p->offset - place.offset : 0;
  }
}

// The fault met through the entry but lying elsewhere: placed at the
// entry's start, the message naming where it lies.
void placeAtEntryStart(phase0::Diagnostic& d, std::string_view where, std::string_view after = {}) {
  d.message += " (in " + std::string(where) + " at " + std::to_string(d.primary.start.line) + ":" +
               std::to_string(d.primary.start.column) + std::string(after) + ")";
  d.primary.start = phase0::Position::saturated(0, 1, 1);
  d.primary.end = d.primary.start;
}

// A diagnostic counted from the entry's first line. A fault inside a kept
// declaration, or inside another module (a standard one), is met through
// the entry: it is placed at the entry's start, and the message names its
// place (among the kept declarations as `:source` prints them, or in the
// module).
phase0::Diagnostic placedInEntry(phase0::Diagnostic d, const EntryPlace& place) {
  if (!d.path.empty() && d.path != kEntryPath) {
    placeAtEntryStart(d, d.path);
    d.path = std::string(kEntryPath);
    d.secondary.clear();  // places in that module, no longer the diagnostic's
    return d;
  }
  if (inKept(d.primary, place)) {
    placeAtEntryStart(d, "the kept declarations", ", see :source");
  } else {
    placeInEntry(d.primary, place);
  }
  for (phase0::Span& s : d.secondary)
    if (!inKept(s, place)) placeInEntry(s, place);
  return d;
}

}  // namespace

std::string appendVMREPLSource(std::string_view kept, std::string_view entry) {
  entry = unicode::trimSpace(entry);
  std::string out;
  if (kept.empty()) {
    out.reserve(entry.size() + 1);
    out.append(entry);
    out += '\n';
    return out;
  }
  while (!kept.empty() && kept.back() == '\n') kept.remove_suffix(1);
  out.reserve(kept.size() + entry.size() + 3);
  out.append(kept);
  out += "\n\n";
  out.append(entry);
  out += '\n';
  return out;
}

phase0::Diagnostic replDiagnostic(const compiler::Failure& failure) {
  if (const compiler::Error* e = failure.compileError()) {
    if (e->Detail) return *e->Detail;
    return pointDiagnostic(diag::kCompileError, e->Path, e->Message, e->Line, e->Column, e->Offset);
  }
  return pointDiagnostic(diag::kRunTimeError, "", failure.text(), 1, 1);
}

phase0::Diagnostic replDiagnostic(const bytecode::ExecError& failure) {
  if (failure.runtime)
    return pointDiagnostic(diag::kRunTimeError, failure.runtime->path, failure.runtime->message, failure.runtime->line,
                           failure.runtime->column);
  return pointDiagnostic(diag::kRunTimeError, "", failure.message, 1, 1);
}

namespace {

// The arguments on the head line after its first term.
size_t argumentsOf(const phase0::Form& form) { return form.terms.empty() ? 0 : form.terms.size() - 1; }

// Whether `kept` declares a record of this name, so that the name alone
// on a line begins a record literal whose fields follow.
bool keptRecord(std::string_view kept, std::string_view name) {
  if (kept.empty() || kept.find(name) == std::string_view::npos) return false;
  phase0::ParseResult parsed = phase0::Parse(std::string(kept));
  if (!parsed.module) return false;
  for (const phase0::Form& form : parsed.module->forms) {
    size_t at = pathHead(form) == "export" ? 1 : 0;
    if (form.terms.size() > at + 1 && form.terms[at].text == "record" && form.terms[at + 1].text == name) return true;
  }
  return false;
}

}  // namespace

// A line that is a whole form runs at once, whatever its head: only a form
// whose head line still lacks what it needs (a block, a value, leading
// arguments) waits for the lines below it.
Continuation replContinuation(std::string_view line, std::string_view kept) {
  std::string text(unicode::trimSpace(line));
  text += '\n';
  phase0::ParseResult parsed = phase0::Parse(text);
  if (!parsed.module || parsed.module->forms.size() != 1) return Continuation::UntilBlank;
  for (const phase0::Diagnostic& d : parsed.diagnostics)
    if (d.code == diag::kUnclosed) return Continuation::UntilBlank;
  const phase0::Form& form = parsed.module->forms.front();
  const std::string head(pathHead(form));
  const size_t arguments = argumentsOf(form);
  // `let x 1` is whole; `let x` alone waits for its value on the lines below.
  if (head == "let") return isWholeLet(form) ? Continuation::None : Continuation::UntilBlank;
  // `if c a b` is an if of three arguments; `if c` waits for its branches.
  if (head == "if") return arguments >= 3 ? Continuation::None : Continuation::UntilBlank;
  // A function's body, a dictionary's fields and a pipe's steps are always
  // on the lines below.
  if (phase0::SpecialForm id = phase0::findSpecialForm(head); id != phase0::SpecialForm::None)
    if (phase0::specialFormInfo(id).block) return Continuation::UntilBlank;
  const ContinuationHeads& heads = ContinuationHeads::get();
  if (phase0::sortedContains(heads.blockHeads, head)) return Continuation::UntilBlank;
  if (auto lead = heads.multilineArities.find(head); lead != heads.multilineArities.end())
    return arguments >= static_cast<size_t>(lead->second) ? Continuation::None : Continuation::UntilBlank;
  if (arguments == 0 && !head.empty() && keptRecord(kept, head)) return Continuation::WhileIndented;
  return Continuation::None;
}

bool replStartsMultiline(std::string_view line) { return replContinuation(line, {}) != Continuation::None; }

SubmitResult vmREPL::Submit(std::string_view entry) {
  SubmitResult result;
  entry = unicode::trimSpace(entry);
  if (entry.empty()) return result;

  std::string text(entry);
  text += '\n';
  phase0::ParseResult parsed = phase0::Parse(text);
  if (!parsed.diagnostics.empty()) {
    result.diagnostics = std::move(parsed.diagnostics);
    return result;
  }
  bool declaration = parsed.module && !parsed.module->forms.empty();
  if (parsed.module) {
    for (const phase0::Form& form : parsed.module->forms)
      if (!isDeclarationHead(pathHead(form)) && !isWholeLet(form)) declaration = false;
  }

  std::string source = appendVMREPLSource(kept, entry);
  // Positions are the entry's own: the kept declarations before it are
  // not what the user just typed.
  const EntryPlace place = entryPlace(source, unicode::trimSpace(entry).size() + 1);
  auto failedWith = [&](phase0::Diagnostic d) {
    phase0::Diagnostic placed = placedInEntry(std::move(d), place);
    offsetsFromLines(placed, unicode::trimSpace(entry));
    result.diagnostics.push_back(std::move(placed));
    return result;
  };
  bytecode::SourceMap sources;
  // A declaration's program ends in nil, so running it shows nothing.
  sources.emplace(kEntryPath, declaration ? appendVMREPLSource(source, "nil") : source);
  // The loop's source is a script, which the chain never hands to the
  // self-hosted compiler: a declaration is kept only when the native
  // compiler accepts it, so its fault is reported once, now, when it is
  // entered, in the checker's words, and never again with a later entry.
  auto compiled = cmd::compileModuleFailure(std::string(kEntryPath), sources);
  if (!compiled) return failedWith(replDiagnostic(compiled.error()));
  auto executor = bytecode::validatedExecutor(bytecode::DefaultLimits(), host, std::move(*compiled));
  if (!executor) return failedWith(replDiagnostic(bytecode::ExecError{executor.error().message, std::nullopt}));
  // An entry whose value is a task (a host task, an async call) is run to
  // its result on the loop's host: otherwise no entry could ever reach
  // the files or the network that the host serves.
  auto ran = (*executor)->Execute();
  if (ran) ran = (*executor)->ResolveTask(*ran);
  if (!ran) return failedWith(replDiagnostic(ran.error()));
  if (declaration) {
    kept = std::move(source);
    result.kind = "declaration";
    result.text = "ok";
  } else {
    result.kind = "value";
    result.text = value::Display(*ran);
  }
  return result;
}

}  // namespace tavrine::repl
