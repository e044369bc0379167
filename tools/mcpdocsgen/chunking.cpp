/*
 * Cuts documentation and source files into chunks for search. Markdown is divided at its headings
 * and source at its top-level forms; both give sections, which are line ranges counted from 1 with
 * both ends included. One shared step then trims, merges and splits those ranges by token count
 * and only at the end copies out their text. Sections must arrive in document order, since merging
 * just moves an end line forward. Front matter is read separately and yields the fields and the
 * remaining body.
 */
#include <cctype>

#include "corpus_builder.h"
#include "phase0/syntax/reader.h"
#include "value/strings.h"

namespace tavrine::mcpdocsgen {

namespace {

using knowledge::Chunk;
using knowledge::ContentLines;

// "\r" counts as blank, so an empty line of a CRLF file is blank too.
bool blankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::string trimText(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t\r") - b + 1));
}

// A section before it becomes chunks: its heading, its first and last line
// (from 1) and the anchor its key uses.
struct Section {
  std::string heading;
  // Left empty for source sections, whose keys use "form" instead.
  std::string anchor;
  size_t first = 0;
  size_t last = 0;
};

// Both ends are included, and no newline follows the last line.
std::string joinLines(const std::vector<std::string_view>& lines, size_t first, size_t last) {
  std::string out;
  for (size_t i = first; i <= last; ++i) {
    if (i > first) out += '\n';
    out += lines[i - 1];
  }
  return out;
}

// Drops trailing blank lines, merges sections too small to search into the
// next one, splits long ones at blank lines, and numbers the chunks.
std::vector<Chunk> finish(std::string_view path, const std::vector<std::string_view>& lines,
                          std::vector<Section> sections, bool sourceKeys) {
  std::vector<Section> trimmed;
  for (Section s : sections) {
    while (s.last > s.first && blankLine(lines[s.last - 1])) --s.last;
    // Trimming stops at one line, so a section of blank lines only is dropped here.
    if (s.last == s.first && blankLine(lines[s.first - 1])) continue;
    trimmed.push_back(std::move(s));
  }
  auto tokensOf = [&](const Section& s) { return tokenCount(joinLines(lines, s.first, s.last)); };
  std::vector<Section> merged;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    // A small section keeps its own heading and anchor and takes in the lines of the following
    // ones until it reaches the minimum; their headings survive only in the text.
    Section s = trimmed[i];
    while (tokensOf(s) < kMinChunkTokens && i + 1 < trimmed.size()) s.last = trimmed[++i].last;
    // Still too small means no section is left to take in, so it joins the one before. A lone
    // small section stays as it is.
    if (tokensOf(s) < kMinChunkTokens && !merged.empty()) {
      merged.back().last = s.last;
      continue;
    }
    merged.push_back(std::move(s));
  }
  // A long section goes out in parts of at most the maximum, cut between
  // lines.
  std::vector<Section> split;
  for (const Section& s : merged) {
    Section part = s;
    int64_t tokens = 0;
    for (size_t line = s.first; line <= s.last; ++line) {
      // Counts per line add up to the count of the joined text, because a newline always ends a
      // token.
      const int64_t here = tokenCount(lines[line - 1]);
      // A part below the minimum is not cut, and a single line is never divided, so either can
      // carry a part past the maximum.
      if (tokens + here > kMaxChunkTokens && tokens >= kMinChunkTokens && line > part.first) {
        part.last = line - 1;
        while (part.last > part.first && blankLine(lines[part.last - 1])) --part.last;
        split.push_back(part);
        part.first = line;
        tokens = 0;
      }
      tokens += here;
    }
    // The cut above moved part.last back, so the remainder needs the section's own end again.
    part.last = s.last;
    split.push_back(part);
  }
  std::vector<Chunk> chunks;
  for (const Section& s : split) {
    Chunk c;
    c.Ordinal = static_cast<int64_t>(chunks.size());
    c.Heading = s.heading;
    // The ordinal runs through the whole document, not per heading: the third chunk of a.md under
    // "setup" is "a.md#setup:2". A chunk added earlier shifts the keys after it.
    c.StableKey = std::string(path) + (sourceKeys ? "#form:" : "#" + s.anchor + ":") + std::to_string(c.Ordinal);
    c.StartLine = static_cast<int64_t>(s.first);
    c.EndLine = static_cast<int64_t>(s.last);
    c.Content = joinLines(lines, s.first, s.last);
    c.TokenCount = tokenCount(c.Content);
    chunks.push_back(std::move(c));
  }
  return chunks;
}

// The line (from 1) that holds byte `offset`.
size_t lineOfOffset(std::string_view text, size_t offset) {
  // A newline byte belongs to the line it ends, as only newlines before the offset are counted.
  size_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

}  // namespace

// A token is a run of non-space bytes, so "a  bc" has 2.
int64_t tokenCount(std::string_view text) {
  int64_t n = 0;
  bool inToken = false;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c));
    if (!space && !inToken) ++n;
    inToken = !space;
  }
  return n;
}

// "What's new?" becomes "whats-new". Bytes from 0x80 up are kept so that UTF-8 letters stay whole.
std::string headingAnchor(std::string_view heading) {
  std::string anchor;
  for (unsigned char c : value::lowerString(heading)) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) anchor += static_cast<char>(c);
    else if (c == ' ') anchor += '-';
  }
  return anchor;
}

std::vector<Chunk> markdownChunks(std::string_view path, std::string_view title, std::string_view content) {
  const auto lines = ContentLines(content);
  std::vector<Section> sections;
  std::map<std::string, int> anchorsSeen;
  bool fenced = false;
  auto open = [&](std::string heading, size_t line) {
    std::string anchor = headingAnchor(heading);
    // The first "Usage" gets "usage", the second "usage-1".
    const int seen = anchorsSeen[anchor]++;
    if (seen > 0) anchor += "-" + std::to_string(seen);
    // A section ends only when the next one opens; the last one is closed after the loop.
    if (!sections.empty()) sections.back().last = line - 1;
    sections.push_back(Section{std::move(heading), std::move(anchor), line, line});
  };
  for (size_t i = 1; i <= lines.size(); ++i) {
    std::string_view line = lines[i - 1];
    // Inside a fence "#" is often a code comment, so no headings are looked for there.
    if (line.starts_with("```") || line.starts_with("~~~")) fenced = !fenced;
    size_t hashes = 0;
    while (!fenced && hashes < line.size() && line[hashes] == '#') ++hashes;
    // "#tag" has no space and "#######" has seven hashes, so both stay plain text.
    const bool heading = hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ' &&
                         !trimText(line.substr(hashes)).empty();
    if (heading) {
      std::string text = trimText(line.substr(hashes));
      while (!text.empty() && text.back() == '#') text.pop_back();  // closing hashes
      open(trimText(text), i);
    } else if (sections.empty() && !blankLine(line)) {
      // Text before the first heading goes under the document's title.
      open(std::string(title), i);
    }
  }
  if (!sections.empty()) sections.back().last = lines.size();
  return finish(path, lines, std::move(sections), false);
}

std::vector<Chunk> sourceChunks(std::string_view path, std::string_view content) {
  const auto lines = ContentLines(content);
  const phase0::ParseResult parsed = phase0::Parse(content);
  std::vector<Section> sections;
  size_t previousLast = 0;
  // Without a parsed module there are no sections, and the result is empty.
  if (parsed.module) {
    for (const phase0::Form& form : parsed.module->forms) {
      if (form.span.start.line <= 0) continue;
      size_t first = static_cast<size_t>(form.span.start.line);
      const size_t end = static_cast<size_t>(form.span.end.offset);
      // The end offset is one past the form, so end - 1 is its last byte.
      size_t last = end > 0 ? lineOfOffset(content, end - 1) : first;
      if (last < first) last = first;
      // Taken before first moves up, so the heading is the declaration's own line and not its
      // comment.
      const std::string heading = first <= lines.size() ? trimText(lines[first - 1]) : std::string();
      // The comment right above a declaration says what it is.
      while (first > previousLast + 1 && first >= 2 && trimText(lines[first - 2]).starts_with("#")) --first;
      if (last > lines.size()) last = lines.size();
      sections.push_back(Section{heading, {}, first, last});
      // Keeps the next form's search for comments from reaching into this one.
      previousLast = last;
    }
  }
  return finish(path, lines, std::move(sections), true);
}

Result<FrontMatter> readFrontMatter(std::string_view text) {
  FrontMatter fm;
  if (!text.starts_with("---\n")) return fail("document does not begin with front matter");
  size_t at = 4;
  for (;;) {
    const size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return fail("front matter is not closed");
    std::string_view line = text.substr(at, lf - at);
    at = lf + 1;
    if (line == "---") break;
    // Only the first colon splits the line, so a value may contain more.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail("front matter line without a colon: " + std::string(line));
    fm.fields[trimText(line.substr(0, colon))] = trimText(line.substr(colon + 1));
  }
  fm.body = std::string(text.substr(at));
  return fm;
}

}  // namespace tavrine::mcpdocsgen
