// The corpus generator: reads the documentation, the standard modules, the
// diagnostic codes and the examples of a source tree and builds the corpus
// that the command embeds. Adding a Markdown file under docs/ or a
// directory under examples/ is all it takes to add to it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/records.h"
#include "support/error.h"

namespace tavrine::mcpdocsgen {

// Chunks hold 3 to about this many tokens; longer sections are split.
inline constexpr int64_t kMaxChunkTokens = 2000;
inline constexpr int64_t kMinChunkTokens = 3;

// Runs of characters other than white space.
int64_t tokenCount(std::string_view text);
// A heading as a lower-case anchor: letters, digits, "-" and "_" stay,
// blanks become "-", other punctuation goes.
std::string headingAnchor(std::string_view heading);

// Markdown cut at its headings (outside code fences); the key of a chunk is
// the path, "#", the heading's anchor (with "-1", "-2"... for repeats), ":"
// and the ordinal.
std::vector<knowledge::Chunk> markdownChunks(std::string_view path, std::string_view title, std::string_view content);
// Source cut at its top-level forms, each with the comment lines right
// above it; the heading is the form's first line and the key is the path,
// "#form:" and the ordinal.
std::vector<knowledge::Chunk> sourceChunks(std::string_view path, std::string_view content);

// The front matter of a Markdown document ("---" lines around "key: value"
// lines) and the text after it.
struct FrontMatter {
  std::map<std::string, std::string> fields;
  std::string body;
};
Result<FrontMatter> readFrontMatter(std::string_view text);

// The top-level declarations of one standard module.
std::vector<knowledge::Symbol> moduleSymbols(std::string_view modulePath, std::string_view source);

// One input file of the tree: its path relative to the tree and its bytes.
struct TreeFile {
  std::string path;
  std::string bytes;
};

struct Inputs {
  std::vector<TreeFile> documents;    // docs/*.md
  std::vector<TreeFile> examples;     // examples/<slug>/...
};

// docs/stdlib.md: every module's opening comment and the declarations it
// offers, each with its first line and the comment above it.
std::string stdlibReference();

// docs/diagnostics.md holds the table of the shown diagnostic codes
// between these two lines.
inline constexpr std::string_view kDiagnosticsTableBegin =
    "<!-- The table of codes is made from src/support/diagnostic_codes.def: run "
    "build/tools/mcpdocsgen/tavrine_mcpdocsgen --diagnostics-table docs/diagnostics.md -->";
inline constexpr std::string_view kDiagnosticsTableEnd = "<!-- end of the table of codes -->";
// The page with its table of codes made afresh from the table; a shown code
// without its section ("## " + code + " " + words) is refused.
Result<std::string> withDiagnosticsTable(std::string_view page);
// The corpus's entry of every shown code: its texts from the table, its
// place the line of its section in the page.
Result<std::vector<knowledge::Diagnostic>> corpusDiagnostics(const knowledge::Document& page);

// Reads the inputs under `root`.
Result<Inputs> readInputs(const std::string& root);

// Builds, verifies every example by compiling and running it, and checks
// the corpus; a corpus that would be wrong is refused.
Result<knowledge::Corpus> buildCorpus(const Inputs& inputs);

// Expands procedural macros (std/control's `cond`, a program's own
// `expand` macros) in a checking session, as the command does: examples
// and guides are compiled as the command would compile them. Call it once
// before compiling anything.
void useCommandExpansion();

// Runs one example: the standard output of a command-line application or
// the JSON of a plain module's entry value.
Result<std::string> runExample(const std::string& entry, const std::map<std::string, std::string>& sources,
                               const std::vector<std::string>& arguments);

}  // namespace tavrine::mcpdocsgen
