// Call issues: calls whose number of arguments differs from the callee's
// number of parameters, with the spans that remove surplus arguments.
#include <algorithm>

#include "language/name_model.h"

namespace tavrine::language {

namespace {

// A call whose head is a name, and no special form or declaration head.
bool checkedCall(const Form& form) {
  // The test for terms comes first because CallIssues reads terms[0] of each form that passes.
  return !form.terms.empty() && form.terms[0].kind == TermKind::Path && ordinaryCall(form);
}

// An argument with other text before it on its line goes with the blanks before it: in "f a b",
// removing b at 4..5 gives 3..5 and leaves "f a". One that comes first on its line is removed from
// the line's start through the next line feed, so no blank line stays behind.
Span removalSpan(std::string_view text, const Span& argument) {
  int64_t start = argument.start.offset, end = argument.end.offset;
  int64_t size = static_cast<int64_t>(text.size());
  // Keeps 0 <= start <= end <= size, which the indexing and searches below rely on.
  start = std::clamp<int64_t>(start, 0, size);
  end = std::clamp<int64_t>(end, start, size);
  int64_t lineStart = 0;
  // At offset 0, start - 1 would wrap to the largest size_t and rfind would search the whole text.
  if (start > 0)
    if (size_t nl = text.rfind('\n', static_cast<size_t>(start - 1)); nl != std::string_view::npos)
      lineStart = static_cast<int64_t>(nl) + 1;
  bool textBefore = false;
  for (int64_t i = lineStart; i < start; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r') textBefore = true;
  Span s = argument;
  if (textBefore) {
    while (start > lineStart && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  } else {
    start = lineStart;
    // On a last line without a line feed, end stays at the argument's end.
    if (size_t nl = text.find('\n', static_cast<size_t>(end)); nl != std::string_view::npos)
      end = static_cast<int64_t>(nl) + 1;
  }
  s.start.offset = static_cast<int32_t>(start);
  s.end.offset = static_cast<int32_t>(end);
  return s;
}

}  // namespace

std::vector<CallIssue> CallIssues(const Files& files, const std::string& file) {
  Project project(files);
  const std::string* text = project.source(file);
  const Module* module = project.module(file);
  std::vector<CallIssue> out;
  if (!text || !module) return out;
  walkCallForms(module, [&](const Form& form) {
    if (!checkedCall(form)) return;
    definition callee = resolve(project, file, form.terms[0].span.start.offset);
    // A macro takes its invocation's syntax whole; the expander judges it.
    if (!callee.found() || callee.kind == "macro") return;
    auto sig = signatureForDefinition(project, callee);
    if (!sig) return;
    std::vector<Span> arguments;
    // Terms come before child forms, and the surplus is counted from the end of this order.
    for (size_t i = 1; i < form.terms.size(); ++i) arguments.push_back(form.terms[i].span);
    for (const Form& child : form.children) arguments.push_back(child.span);
    size_t expected = sig->parameters.size();
    if (arguments.size() == expected) return;
    CallIssue issue;
    issue.span = form.span;
    issue.message = std::string(form.Head()) + " expects " + std::to_string(expected) + " arguments, got " +
                    std::to_string(arguments.size());
    // With 2 parameters and 4 arguments, those at index 2 and 3 are surplus. With too few
    // arguments the loop does not run and extra stays empty.
    for (size_t i = expected; i < arguments.size(); ++i) issue.extra.push_back(removalSpan(*text, arguments[i]));
    out.push_back(std::move(issue));
  });
  return out;
}

}  // namespace tavrine::language
