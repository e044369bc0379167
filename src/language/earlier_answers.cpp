// Hover and completion over a view whose indexes are built, and the same
// answers about a later text of one of its documents, read from the earlier
// one where the edit between them cannot have changed them.
#include <algorithm>
#include <cstring>

#include "language/earlier_answers.h"
#include "language/name_model.h"
#include "phase0/syntax/reader.h"

namespace tavrine::language {

namespace {

// The start of the line holding `offset`, and the offset of the newline
// ending it (the text's size on its last line).
int64_t lineStart(std::string_view text, int64_t offset) {
  const size_t before = text.rfind('\n', offset == 0 ? std::string_view::npos : static_cast<size_t>(offset - 1));
  return offset == 0 || before == std::string_view::npos ? 0 : static_cast<int64_t>(before) + 1;
}
int64_t lineEnd(std::string_view text, int64_t offset) {
  const size_t at = text.find('\n', static_cast<size_t>(offset));
  return at == std::string_view::npos ? static_cast<int64_t>(text.size()) : static_cast<int64_t>(at);
}

bool blankOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; });
}

int64_t newlines(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

// A function whose every parameter and result are written: what others
// see of it is its first line alone, whatever its body says.
bool fullyWrittenFunction(const Form& form) {
  if (form.Head() != "def") return false;
  auto fn = functionTerms(form);
  if (!fn) return false;
  const bool result = std::any_of(form.terms.begin(), form.terms.end(),
                                  [](const Term& t) { return t.kind == TermKind::ReturnAnnotation; });
  const auto& items = fn->parameters->items;
  return result && std::none_of(items.begin(), items.end(), [](const Term& t) { return t.kind == TermKind::Path; });
}

}  // namespace

std::optional<int64_t> SettledEdit::earlierOffset(int64_t later) const {
  if (later < guardStart) return later;
  if (later > guardEnd + shift()) return later - shift();
  return std::nullopt;
}

std::optional<Span> SettledEdit::laterSpan(const Span& earlier) const {
  if (earlier.end.offset < guardStart) return earlier;
  if (earlier.start.offset <= guardEnd) return std::nullopt;
  Span out = earlier;
  for (Position* p : {&out.start, &out.end}) {
    p->offset = Position::clamp(p->offset + shift());
    p->line = Position::clamp(p->line + lineShift);
  }
  return out;
}

std::optional<SettledEdit> settledEdit(std::string_view earlier, const phase0::ParseResult& parsed,
                                       std::string_view later) {
  if (!parsed.module || !parsed.diagnostics.empty()) return std::nullopt;
  const size_t shorter = std::min(earlier.size(), later.size());
  size_t prefix = 0;
  // By blocks first: the texts are megabytes long and mostly the same.
  constexpr size_t kBlock = 4096;
  while (prefix + kBlock <= shorter && std::memcmp(earlier.data() + prefix, later.data() + prefix, kBlock) == 0)
    prefix += kBlock;
  while (prefix < shorter && earlier[prefix] == later[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix + kBlock <= shorter - prefix &&
         std::memcmp(earlier.data() + earlier.size() - suffix - kBlock, later.data() + later.size() - suffix - kBlock,
                     kBlock) == 0)
    suffix += kBlock;
  while (suffix < shorter - prefix && earlier[earlier.size() - 1 - suffix] == later[later.size() - 1 - suffix])
    ++suffix;
  // Widened to whole lines: the lines [start, earlierEnd) of the earlier
  // text became [start, laterEnd) of the later, and every line around them
  // is as it was.
  SettledEdit edit;
  const int64_t sizeShift = static_cast<int64_t>(later.size()) - static_cast<int64_t>(earlier.size());
  edit.start = lineStart(earlier, static_cast<int64_t>(prefix));
  const auto common = static_cast<int64_t>(earlier.size() - suffix);
  auto endsLine = [](std::string_view text, int64_t at) { return at == 0 || text[at - 1] == '\n'; };
  if (endsLine(earlier, common) && endsLine(later, common + sizeShift)) {
    edit.earlierEnd = common;
  } else {
    edit.earlierEnd = lineEnd(earlier, common);
    if (edit.earlierEnd < static_cast<int64_t>(earlier.size())) ++edit.earlierEnd;
  }
  edit.laterEnd = edit.earlierEnd + sizeShift;
  const std::string_view removed = earlier.substr(edit.start, edit.earlierEnd - edit.start);
  const std::string_view added = later.substr(edit.start, edit.laterEnd - edit.start);
  edit.lineShift = newlines(added) - newlines(removed);
  // The forms reaching into the changed lines, or across the line break
  // before them.
  const auto& forms = parsed.module->forms;
  auto touched = std::lower_bound(forms.begin(), forms.end(), edit.start,
                                  [](const Form& f, int64_t at) { return f.span.end.offset < at; });
  auto reaches = [&](const Form& f) {
    return f.span.start.offset < edit.earlierEnd && f.span.end.offset > edit.start - 1;
  };
  if (touched == forms.end() || !reaches(*touched)) {
    // Between forms: only blank lines may come and go, which move the
    // forms after them and change nothing else.
    if (!blankOnly(removed) || !blankOnly(added)) return std::nullopt;
    edit.guardStart = edit.start;
    edit.guardEnd = edit.earlierEnd - 1;
    return edit;
  }
  // Inside one function's body, below its first line: the function's own
  // answers may change, nobody else's.
  const Form& function = *touched;
  if (std::next(touched) != forms.end() && reaches(*std::next(touched))) return std::nullopt;
  if (!fullyWrittenFunction(function) || function.terms.empty()) return std::nullopt;
  const int64_t functionStart = lineStart(earlier, function.span.start.offset);
  const int64_t headEnd = lineEnd(earlier, function.terms.back().span.end.offset);
  const int64_t functionEnd =
      lineEnd(earlier, std::max<int64_t>(function.span.start.offset, function.span.end.offset - 1));
  if (edit.start <= headEnd || edit.earlierEnd - 1 > functionEnd) return std::nullopt;
  // The function as it now reads must still be one form, read without a
  // fault and ending where its last line does: then the text after it is
  // read as before.
  const int64_t laterFunctionEnd = std::max(functionEnd + edit.shift(), edit.laterEnd - 1);
  if (laterFunctionEnd > static_cast<int64_t>(later.size())) return std::nullopt;
  std::string_view now = later.substr(functionStart, laterFunctionEnd - functionStart);
  while (!now.empty() && now.back() == '\n') now.remove_suffix(1);
  auto reread = std::make_shared<const phase0::ParseResult>(phase0::Parse(now));
  if (!reread->diagnostics.empty() || !reread->module || reread->module->forms.size() != 1) return std::nullopt;
  const Form& one = reread->module->forms.front();
  if (one.Head() != "def" || one.span.end.line != static_cast<int32_t>(newlines(now)) + 1) return std::nullopt;
  edit.function = std::move(reread);
  edit.functionStart = functionStart;
  edit.guardStart = functionStart;
  edit.guardEnd = std::max(functionEnd, edit.earlierEnd - 1);
  return edit;
}

EditorView::EditorView(const Files& files, std::shared_ptr<const void> owner)
    : files_(files), owner_(std::move(owner)), project_(std::make_unique<Project>(files)) {
  // Made for every snapshot published: its indexes go with it.
  project_->keepIndexesToItself();
}

EditorView::~EditorView() = default;

const Files& EditorView::files() const { return files_; }

bool EditorView::warm(const std::string& path, const Cancellation& cancel) {
  Project& p = *project_;
  if (!p.source(path)) return !cancel.stopped();
  const std::function<void()> steps[] = {
      [&] { p.module(path); },          [&] { p.definitions(path); },      [&] { p.exports(path); },
      [&] { p.imports(path); },         [&] { p.lexical(path); },          [&] { p.qualifiers(path); },
      [&] { p.typeParameters(path); },  [&] { p.declaredSpans(path); },    [&] { p.names(path); },
      [&] { p.formPlaces(path); },      [&] { p.declarationKinds(path); }, [&] { p.topLevelLets(path); },
      [&] { p.vocabulary(path); },
  };
  for (const auto& step : steps) {
    if (cancel.stopped()) return false;
    step();
  }
  // Completion lists what every file declares and exports.
  for (const auto& [file, text] : p.files()) {
    if (cancel.stopped()) return false;
    p.definitions(file);
    p.exports(file);
  }
  return !cancel.stopped();
}

std::optional<Hover> EditorView::hover(const std::string& path, int64_t offset) {
  return hoverIn(*project_, path, offset);
}

std::vector<Completion> EditorView::completions(const std::string& path, int64_t offset) {
  return completionsIn(*project_, path, offset);
}

const SettledEdit* EditorView::editTo(const Files& later, const std::shared_ptr<const void>& laterOwner,
                                      const std::string& path) {
  if (edited_ && edited_->owner == laterOwner && edited_->path == path)
    return edited_->edit ? &*edited_->edit : nullptr;
  edited_ = editedText{laterOwner, path, std::nullopt};
  const auto now = later.find(path);
  const auto before = files_.find(path);
  if (now == later.end() || before == files_.end()) return nullptr;
  // Only the one document may differ.
  if (files_.size() != later.size()) return nullptr;
  for (auto a = files_.begin(), b = later.begin(); a != files_.end(); ++a, ++b)
    if (a->first != b->first || (a->first != path && a->second != b->second)) return nullptr;
  if (const phase0::ParseResult* parsed = project_->parse(path))
    edited_->edit = settledEdit(before->second, *parsed, now->second);
  return edited_->edit ? &*edited_->edit : nullptr;
}

template <typename Read>
auto EditorView::answerAfter(const Files& later, const std::shared_ptr<const void>& laterOwner,
                             const std::string& path, int64_t offset, Read read)
    -> std::optional<decltype(read(std::declval<const SettledEdit&>(), 0))> {
  const SettledEdit* edit = editTo(later, laterOwner, path);
  if (!edit) return std::nullopt;
  auto at = edit->earlierOffset(offset);
  if (!at) return std::nullopt;
  InferenceRefused refused;
  auto found = read(*edit, *at);
  if (refused.asked()) return std::nullopt;
  return found;
}

std::optional<std::optional<Hover>> EditorView::hoverAfter(const Files& later,
                                                           const std::shared_ptr<const void>& laterOwner,
                                                           const std::string& path, int64_t offset) {
  // A hover whose range the edit moved past reading is no answer either.
  bool unplaced = false;
  auto found = answerAfter(later, laterOwner, path, offset, [&](const SettledEdit& edit, int64_t at) {
    std::optional<Hover> hover = hoverIn(*project_, path, at);
    if (hover) {
      auto range = edit.laterSpan(hover->range);
      if (range) hover->range = *range;
      else unplaced = true;
    }
    return hover;
  });
  if (unplaced) return std::nullopt;
  return found;
}

std::optional<std::vector<Completion>> EditorView::completionsAfter(const Files& later,
                                                                    const std::shared_ptr<const void>& laterOwner,
                                                                    const std::string& path, int64_t offset) {
  auto found = answerAfter(later, laterOwner, path, offset,
                           [&](const SettledEdit&, int64_t at) { return completionsIn(*project_, path, at); });
  if (found) return found;
  // Inside the function the edit changed, where the word is being typed:
  // that function as it now reads, and the rest as the view has it.
  const SettledEdit* edit = editTo(later, laterOwner, path);
  if (!edit || !edit->function || offset < edit->guardStart || offset > edit->guardEnd + edit->shift())
    return std::nullopt;
  const std::string prefix = completionPrefix(later.at(path), offset);
  InferenceRefused refused;
  auto inFunction =
      completionsInForm(*project_, path, prefix, edit->function->module->forms.front(), offset - edit->functionStart);
  if (refused.asked()) return std::nullopt;
  return inFunction;
}

}  // namespace tavrine::language
