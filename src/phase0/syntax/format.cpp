/*
 * Lays out a source text line by line instead of printing the tree top down. Format parses the
 * text, and LineRecorder walks the forms to note what each physical line holds and how far it is
 * indented. Format then goes through the source lines in order, printing recorded lines from their
 * forms and taking comments and blank lines from the source. The entries point into the parsed
 * module, so it must outlive the printing loop.
 */
#include "phase0/syntax/format.h"

#include "phase0/syntax/reader.h"
#include "phase0/syntax/reader_state.h"
#include "phase0/syntax/render.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::phase0 {
namespace {

// What one source line prints as. An else line has text but no form, as the tree keeps only its
// position.
struct FormattedLine {
  const Form* form = nullptr;
  int indent = 0;
  std::string text;  // printed instead of the form when not empty
  bool present = false;
  bool skip = false;  // inside a multi-line string printed from its first line
};

// ASCII is tested directly and other bytes are decoded, so Unicode spaces are trimmed too. An
// invalid sequence counts as text and ends the trim.
std::string_view trimSpace(std::string_view s) {
  s = s.substr(0, reader::trimmedLength(s));
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      if (c != ' ' && !(c >= '\t' && c <= '\r')) break;
      s.remove_prefix(1);
      continue;
    }
    utf8::Decoded d = utf8::decode(s, 0);
    if (!d.valid || !unicode::isSpace(d.rune)) break;
    s.remove_prefix(d.length);
  }
  return s;
}

// A two-child if can also be written without an else line, so the shape alone does not decide. In
// if, elif, else the else position sits on the elif, which is why the outer if is recognised by
// its second child instead.
bool isConditionalChain(const Form& f) {
  if (f.Head() != "if" || f.children.size() != 2) return false;
  return f.elseSpan().start.line > 0 || f.children[1].writtenAsElif;
}

class LineRecorder {
 public:
  // One slot more than there are lines, so line numbers counted from 1 index directly.
  explicit LineRecorder(size_t lineCount) : lines_(lineCount + 1) {}

  std::vector<FormattedLine>& lines() { return lines_; }

  // The last child (a chain's tail among them) is walked in the loop.
  void record(const Form& form, int indent) {
    // Looping on the last child means a long elif chain adds no recursion depth.
    const Form* f = &form;
    for (;;) {
      FormattedLine& line = at(f->span.start.line);
      line.present = true;
      line.form = f;
      line.indent = indent;
      // Folding changed the head to if, so the original word is put back through text, which
      // Format prefers to the form.
      if (f->writtenAsElif) line.text = renderFormTermsWithHead(*f, "elif");
      if (isMultilineStringForm(*f)) {
        const Span& s = f->terms.front().span;
        for (int64_t l = s.start.line + 1; l <= s.end.line; ++l) {
          FormattedLine& inner = at(l);
          inner.present = true;
          inner.skip = true;
          inner.indent = indent;
        }
      }
      if (isConditionalChain(*f)) {
        record(f->children[0], indent + 2);
        const Form& tail = f->children[1];
        // An elif tail keeps the indent of its if, while an else body goes one level deeper. For a
        // chain at 0, the elif and else lines stay at 0 and the else body gets 2.
        if (!tail.writtenAsElif) {
          FormattedLine& elseLine = at(f->elseSpan().start.line);
          elseLine.present = true;
          elseLine.indent = indent;
          elseLine.text = "else";
          indent += 2;
        }
        f = &tail;
        continue;
      }
      if (f->children.empty()) return;
      for (size_t i = 0; i + 1 < f->children.size(); ++i) record(f->children[i], indent + 2);
      f = &f->children.back();
      indent += 2;
    }
  }

 private:
  // A line outside the table lands in a spare slot that is not printed, so record can write
  // without checking.
  FormattedLine& at(int64_t line) {
    if (line < 0 || static_cast<size_t>(line) >= lines_.size()) return scratch_;
    return lines_[static_cast<size_t>(line)];
  }

  std::vector<FormattedLine> lines_;
  FormattedLine scratch_;
};

void printMultiline(std::vector<std::string>& out, const FormattedLine& entry) {
  std::string indent(static_cast<size_t>(entry.indent), ' ');
  out.push_back(indent + "\"\"\"");
  // The text is split at each line feed: "a\nb" prints as the opening quotes, a, b and the closing
  // quotes, four lines in all.
  std::string_view text = entry.form->terms.front().text;
  for (;;) {
    size_t nl = text.find('\n');
    out.push_back(indent + std::string(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  out.push_back(indent + "\"\"\"");
}

}  // namespace

std::vector<std::string_view> physicalLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    if (end >= text.size()) {
      // Past the first turn start is always inside the text, so lines.empty() matters only for the
      // empty text, which gives one empty line.
      if (end > start || lines.empty()) lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF is one break. Counted as two, it would add an empty line and shift the number of every
    // line after it.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    if (start >= text.size()) return lines;
  }
}

// A backslash counts only inside a string, where it keeps an escaped quote from closing it. For f
// "a#b" # c the result is # c.
std::string_view trailingComment(std::string_view line) {
  bool inString = false, escaped = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (escaped) {
      escaped = false;
    } else if (inString) {
      if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '#') {
      std::string_view comment = line.substr(i);
      return comment.substr(0, reader::trimmedLength(comment));
    }
  }
  return {};
}

FormatResult Format(std::string_view source) {
  ParseResult parsed = Parse(source);
  if (!parsed.diagnostics.empty() || !parsed.module) return FormatResult{{}, std::move(parsed.diagnostics)};

  // Entry i is printed with physical[i - 1], so this split has to number lines as the reader's
  // spans do.
  std::vector<std::string_view> physical = physicalLines(source);
  LineRecorder recorder(physical.size());
  for (const Form& form : parsed.module->forms) recorder.record(form, 0);
  std::vector<FormattedLine>& entries = recorder.lines();

  // Comment lines take the indentation of the nearest entry below, else above.
  const size_t count = physical.size();
  // The two extra slots stay at -1, meaning no entry, so below[i + 1] on the last line and above[i
  // - 1] on the first need no bounds check.
  std::vector<int> below(count + 2, -1), above(count + 2, -1);
  for (size_t i = count; i >= 1; --i) below[i] = entries[i].present ? entries[i].indent : below[i + 1];
  for (size_t i = 1; i <= count; ++i) above[i] = entries[i].present ? entries[i].indent : above[i - 1];

  std::vector<std::string> printed;
  printed.reserve(count);
  bool lastBlank = false;
  for (size_t i = 1; i <= count; ++i) {
    const FormattedLine& entry = entries[i];
    std::string_view line = physical[i - 1];
    if (entry.present) {
      if (entry.skip) continue;
      if (entry.form && isMultilineStringForm(*entry.form)) {
        printMultiline(printed, entry);
      } else {
        std::string out(static_cast<size_t>(entry.indent), ' ');
        out += entry.text.empty() && entry.form ? renderFormTermsMode(*entry.form) : entry.text;
        std::string_view comment = trailingComment(line);
        if (!comment.empty()) {
          out += "  ";
          out += comment;
        }
        printed.push_back(std::move(out));
      }
      lastBlank = false;
      continue;
    }
    std::string_view trimmed = trimSpace(line);
    if (trimmed.empty()) {
      // A run of blank lines prints as one, and blank lines before the first printed line are
      // dropped.
      if (!printed.empty() && !lastBlank) {
        printed.emplace_back();
        lastBlank = true;
      }
      continue;
    }
    // A comment between a line at indent 0 and a following one at indent 2 gets 2, so it moves
    // with the code it precedes.
    int indent = below[i + 1] >= 0 ? below[i + 1] : (above[i - 1] >= 0 ? above[i - 1] : 0);
    // Only comments stand outside the tree; anything else is kept verbatim.
    std::string out = trimmed.front() == '#' ? std::string(static_cast<size_t>(indent), ' ') : std::string();
    out += trimmed.front() == '#' ? trimmed : line.substr(0, reader::trimmedLength(line));
    printed.push_back(std::move(out));
    lastBlank = false;
  }
  while (!printed.empty() && printed.back().empty()) printed.pop_back();
  FormatResult result;
  size_t total = 0;
  // The extra one is the line feed added to each line below.
  for (const std::string& l : printed) total += l.size() + 1;
  result.text.reserve(total);
  for (const std::string& l : printed) {
    result.text += l;
    result.text += '\n';
  }
  return result;
}

}  // namespace tavrine::phase0
