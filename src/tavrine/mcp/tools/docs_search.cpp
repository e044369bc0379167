// "tavrine_docs_search": every query scans the corpus's passages and
// documented diagnostic codes and ranks those that hold all its words,
// earlier matches, title matches, normative and test-backed material and
// implemented material first.
#include <algorithm>

#include "mcpdocs/corpus.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/resources.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"
#include "value/strings.h"

namespace tavrine::mcp {

namespace {

// A limit of 0 stands for the default of 8 results, and an empty kind searches everything.
struct SearchArguments {
  std::string query;
  std::string kind;
  int64_t limit = 0;
};
void describeJson(jsonvalue::Fields& f, SearchArguments& a) {
  f.add("query", a.query).add("kind", a.kind).add("limit", a.limit);
}

constexpr size_t kExcerptBytes = 1200;

// Splits on runs of whitespace and yields no empty terms: "list  map" gives "list" and "map". The
// second inner loop stops at a space or the end, so the outer loop moves forward on every pass.
std::vector<std::string> splitTerms(std::string_view needle) {
  std::vector<std::string> terms;
  size_t i = 0;
  while (i < needle.size()) {
    while (i < needle.size() && std::isspace(static_cast<unsigned char>(needle[i]))) ++i;
    const size_t start = i;
    while (i < needle.size() && !std::isspace(static_cast<unsigned char>(needle[i]))) ++i;
    if (i > start) terms.emplace_back(needle.substr(start, i - start));
  }
  return terms;
}

// The "language" filter is defined by exclusion, so it takes every document kind except
// standard-library and example, diagnostic documents included. A filter outside the four names
// matches nothing, which gives an empty result list rather than an error.
bool kindMatches(std::string_view filter, std::string_view kind) {
  if (filter.empty()) return true;
  if (filter == "language") return kind != "standard-library" && kind != "example";
  if (filter == "stdlib") return kind == "standard-library";
  if (filter == "example") return kind == "example";
  return filter == "diagnostic" && kind == "diagnostic";
}

// A lower score ranks higher, and sourcePath is kept beside the finished row only to break ties in
// the sort.
struct Hit {
  int64_t score;
  std::string sourcePath;
  Json row;
};

}  // namespace

// Lower is better, and nullopt means some term is missing. A term found at byte 250 adds 2 by
// integer division, and one that also stands in the title takes off 20. So a single term at byte 0
// and in the title of a normative, implemented text scores 0 - 20 - 10 = -30, while one at byte
// 250, outside the title, in a test-backed text not yet implemented scores 2 - 5 + 30 = 27.
std::optional<int64_t> mcpSearchScore(const std::vector<std::string>& terms, std::string_view passage,
                                      std::string_view title, std::string_view authority, std::string_view lifecycle) {
  int64_t score = 0;
  for (const std::string& term : terms) {
    // The search is for a plain substring, so "map" also matches inside "bitmap". Case counts
    // here, which is why the caller lowers the terms, the passage and the title beforehand.
    const size_t p = passage.find(term);
    if (p == std::string_view::npos) return std::nullopt;
    score += static_cast<int64_t>(p / 100);
    if (title.find(term) != std::string_view::npos) score -= 20;
  }
  if (authority == "normative") score -= 10;
  else if (authority == "test-backed") score -= 5;
  if (lifecycle != "implemented") score += 30;
  return score;
}

ToolOutcome searchDocumentation(Server& server, const Json* arguments) {
  (void)server;
  SearchArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  // The lowered needle is for matching only; the answer echoes args.query as the caller wrote it.
  // Rejecting an empty needle also guarantees at least one term, without which every passage would
  // match.
  const std::string needle = value::lowerString(trimmedText(args.query));
  if (needle.empty()) return toolError("query cannot be empty");
  const int64_t limit = args.limit == 0 ? 8 : args.limit;
  if (limit < 1 || limit > 20) return toolError("limit must be between 1 and 20");
  auto loaded = loadDocumentationCorpus();
  if (!loaded) return toolError(loaded.error());
  const knowledge::Corpus& corpus = **loaded;
  const std::vector<std::string> terms = splitTerms(needle);

  std::vector<Hit> hits;
  // Each chunk is scored on its own, so one document can give several hits, and all the words must
  // occur within the same chunk or in its titles.
  for (const knowledge::Document& d : corpus.Documents) {
    if (!kindMatches(args.kind, d.Kind)) continue;
    const std::string uri = mcpdocs::mcpKnowledgeURI(d);
    for (const knowledge::Chunk& c : d.Chunks) {
      // The document title and heading come first in the passage, so a word found there gets a
      // small offset on top of the title bonus. The lines are joined with newlines, and as a term
      // holds no whitespace it cannot match across a join.
      const std::string passage = value::lowerString(d.Title + "\n" + c.Heading + "\n" + c.Content);
      const std::string title = value::lowerString(d.Title + " " + c.Heading);
      auto score = mcpSearchScore(terms, passage, title, d.Authority, d.Lifecycle);
      if (!score) continue;
      const std::string excerpt = trimmedText(c.Content);
      hits.push_back(Hit{*score, d.SourcePath,
                         jsonObject({{"authority", jsonText(d.Authority)},
                                     {"digest", jsonText(d.Digest)},
                                     {"endLine", jsonInt(c.EndLine)},
                                     {"excerpt", jsonText(truncateMCPText(excerpt, kExcerptBytes))},
                                     {"heading", jsonText(c.Heading)},
                                     {"lifecycle", jsonText(d.Lifecycle)},
                                     {"sourcePath", jsonText(d.SourcePath)},
                                     {"startLine", jsonInt(c.StartLine)},
                                     {"title", jsonText(d.Title)},
                                     {"uri", jsonText(uri)},
                                     {"version", jsonText(d.Version)}})});
    }
  }
  // The documented codes are a separate list from the documents, searched with no filter or with
  // "diagnostic". The "language" filter does not reach them, although it accepts documents of the
  // diagnostic kind.
  if (args.kind.empty() || args.kind == "diagnostic") {
    for (const knowledge::Diagnostic& g : corpus.Diagnostics) {
      std::string messages;
      for (size_t i = 0; i < g.Messages.size(); ++i) messages += (i ? "\n" : "") + g.Messages[i];
      const std::string passage =
          value::lowerString(g.Code + "\n" + g.Phase + "\n" + g.Summary + "\n" + g.Explanation + "\n" + messages);
      const std::string title = value::lowerString(g.Code + " " + g.Summary);
      // Codes carry no authority of their own here, so each is scored and reported as test-backed,
      // which takes 5 off its score.
      auto score = mcpSearchScore(terms, passage, title, "test-backed", g.Lifecycle);
      if (!score) continue;
      std::string excerpt = trimmedText(g.Explanation);
      // A code without an explanation shows its messages instead, so the excerpt is empty only
      // when both are.
      if (excerpt.empty()) excerpt = messages;
      // The link goes to the first document with the same source path as the code; when none has
      // it, the index address stays.
      std::string uri = "tavrine://docs/index";
      for (const knowledge::Document& d : corpus.Documents)
        if (d.SourcePath == g.SourcePath) {
          uri = mcpdocs::mcpKnowledgeURI(d);
          break;
        }
      // The zero byte between the parts makes their borders count, so "A" with "BC" and "AB" with
      // "C" give different digests. It is built as std::string(1, '\0') because a "\0" literal
      // converted to a string would be empty.
      std::string digestInput = g.Code + std::string(1, '\0') + g.Explanation + std::string(1, '\0');
      for (size_t i = 0; i < g.Messages.size(); ++i) digestInput += (i ? std::string(1, '\0') : "") + g.Messages[i];
      hits.push_back(Hit{*score, g.SourcePath,
                         jsonObject({{"authority", jsonText("test-backed")},
                                     {"digest", jsonText(mcpDigest(digestInput))},
                                     {"endLine", jsonInt(g.SourceLine)},
                                     {"excerpt", jsonText(truncateMCPText(excerpt, kExcerptBytes))},
                                     {"heading", jsonText(g.Phase)},
                                     {"lifecycle", jsonText(g.Lifecycle)},
                                     {"sourcePath", jsonText(g.SourcePath)},
                                     {"startLine", jsonInt(g.SourceLine)},
                                     {"title", jsonText(g.Code + ": " + g.Summary)},
                                     {"uri", jsonText(uri)},
                                     {"version", jsonText(g.Version)}})});
    }
  }
  // Equal scores are ordered by source path, and the stable sort keeps hits that tie on both in
  // the order they were found: chunks in corpus order, documents before diagnostic codes.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.score != b.score ? a.score < b.score : a.sourcePath < b.sourcePath;
  });
  std::vector<Json> results;
  // The limit is applied after sorting, so it cuts the weakest hits. The rows are moved out, which
  // leaves the entries of hits unusable from here on.
  for (size_t i = 0; i < hits.size() && i < static_cast<size_t>(limit); ++i) results.push_back(std::move(hits[i].row));
  return jsonObject({{"corpusRevision", jsonText(corpus.Revision)},
                     {"ok", jsonBool(true)},
                     {"query", jsonText(args.query)},
                     {"results", jsonList(std::move(results))}});
}

// Text made only of whitespace returns early, so the search from the end is certain to find a
// character. For "  a b " the first is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters, "a b",
// are kept and the inner space stays.
std::string trimmedText(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t\r\n\f\v") - b + 1));
}

}  // namespace tavrine::mcp
