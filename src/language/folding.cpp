// Folding ranges: every form with an indented block folds from the end of
// its head line to the end of its block.
#include <algorithm>

#include "language/name_model.h"
#include "language/source_lines.h"

namespace tavrine::language {

// How many forms are looked at between two looks at the cancellation.
constexpr size_t kFormsPerCheck = 1024;

std::vector<FoldingRange> FoldingRanges(const Files& files, const std::string& path, const Cancellation* cancel) {
  std::vector<FoldingRange> out;
  auto it = files.find(path);
  if (it == files.end()) return out;
  const std::string& text = it->second;
  ParsePtr parsed = parseLanguage(text, cancel);
  if (!parsed || !parsed->module) return out;
  int64_t length = static_cast<int64_t>(text.size());
  const SourceLines lines(text);
  size_t forms = 0;
  bool stopped = false;
  walkForms(&*parsed->module, [&](const Form& form) {
    if (stopped || (cancel && ++forms % kFormsPerCheck == 0 && (stopped = cancel->stopped()))) return;
    if (form.children.empty()) return;
    int64_t start = form.span.start.offset;
    if (start < 0 || start >= length) return;
    size_t lineEnd = text.find('\n', static_cast<size_t>(start));
    if (lineEnd == std::string::npos) return;
    int64_t headEnd = static_cast<int64_t>(lineEnd);
    int64_t end = std::min<int64_t>(form.span.end.offset, length);
    while (end > headEnd && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    if (end <= headEnd) return;
    out.push_back(FoldingRange{lines.offsetSpan(headEnd, end), "region"});
  });
  std::stable_sort(out.begin(), out.end(), [](const FoldingRange& a, const FoldingRange& b) {
    if (a.span.start.offset != b.span.start.offset) return a.span.start.offset < b.span.start.offset;
    return a.span.end.offset > b.span.end.offset;
  });
  return out;
}

}  // namespace tavrine::language
