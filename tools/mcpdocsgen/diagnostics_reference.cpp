// The diagnostic codes in the corpus and in docs/diagnostics.md, both from
// the one table of codes: the corpus takes each shown code's texts from the
// table and its place from the page's section for it; the page's table of
// codes between its two markers is made here, and a test keeps the
// committed page equal to what this makes. The sections themselves, with
// their examples, are written by hand.
#include <map>

#include <fmt/format.h>

#include "corpus_builder.h"
#include "support/diagnostic_codes.h"

namespace tavrine::mcpdocsgen {

namespace {

// A table cell: a "|" would end the cell early.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// The line (from 1) of each code's section, "## " + code + " " + words,
// and the section's heading.
struct Section {
  int64_t line = 0;
  std::string heading;
};
std::map<std::string, Section> sections(std::string_view page) {
  std::map<std::string, Section> out;
  const auto lines = knowledge::ContentLines(page);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (!l.starts_with("## ") || l.size() < 9 || l[8] != ' ' || !diag::FindCode(l.substr(3, 5))) continue;
    out.emplace(std::string(l.substr(3, 5)), Section{static_cast<int64_t>(i + 1), std::string(l.substr(3))});
  }
  return out;
}

}  // namespace

Result<std::string> withDiagnosticsTable(std::string_view page) {
  const size_t begin = page.find(kDiagnosticsTableBegin);
  const size_t end = page.find(kDiagnosticsTableEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin)
    return fail("docs/diagnostics.md: the markers of the table of codes are missing");
  const auto found = sections(page);
  std::string table = std::string(kDiagnosticsTableBegin) + "\n\n";
  table += "| code | family | summary | message |\n|---|---|---|---|\n";
  for (const diag::Code& c : diag::codes()) {
    if (!c.shown) continue;
    auto section = found.find(std::string(c.code));
    if (section == found.end()) return fail(fmt::format("docs/diagnostics.md: no section for {}", c.code));
    const std::string message = c.messageTemplate.empty() ? "" : "`" + cell(c.messageTemplate) + "`";
    table += fmt::format("| [{}](#{}) | {} | {} | {} |\n", c.code, headingAnchor(section->second.heading), c.family,
                         cell(c.summary), message);
  }
  table += "\n" + std::string(kDiagnosticsTableEnd);
  return std::string(page.substr(0, begin)) + table + std::string(page.substr(end + kDiagnosticsTableEnd.size()));
}

Result<std::vector<knowledge::Diagnostic>> corpusDiagnostics(const knowledge::Document& page) {
  const auto found = sections(page.Content);
  std::vector<knowledge::Diagnostic> out;
  for (const diag::Code& c : diag::codes()) {
    if (!c.shown) continue;
    auto section = found.find(std::string(c.code));
    if (section == found.end()) return fail(fmt::format("{}: no section for {}", page.SourcePath, c.code));
    knowledge::Diagnostic d;
    d.Code = std::string(c.code);
    d.Phase = std::string(c.family);
    d.Summary = std::string(c.summary);
    d.Explanation = std::string(c.explanation);
    d.Version = "0.1";
    d.Lifecycle = "implemented";
    d.SourcePath = page.SourcePath;
    d.SourceLine = section->second.line;
    for (std::string_view m : c.messages) d.Messages.emplace_back(m);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tavrine::mcpdocsgen
