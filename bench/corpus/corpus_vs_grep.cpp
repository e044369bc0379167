// The documentation corpus beside a recursive grep, interleaved round by
// round, medians over the rounds:
//
// - cold load: a fresh decode of the embedded corpus (a new loader, so the
//   process's once-guard does not hide the work): inflate and decode;
// - search: the agent server's own "tavrine_docs_search" over the loaded
//   corpus for a two-word query (every passage holding both words);
// - grep: the same documents unpacked on disk as files, searched by
//   `grep -r -i -l -F -e W1 DIR | xargs grep -i -l -F -e W2` (the files
//   holding both words), started through /bin/sh as a user would type it.
//
// usage: corpus_vs_grep [ROUNDS] [WORD1 WORD2]   (default 31, "record" "field")
#include <fmt/format.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jsonvalue/record_tree.h"
#include "knowledge/gzip.h"
#include "mcpdocs/corpus.h"
#include "tavrine/mcp/tools/tools.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace tavrine;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Single quotes for the shell; the words and the directory are ours, but
// a word with a quote in it must still stay one word.
std::string shellQuoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int runShell(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every document's Content under its source path: the tree the grep reads
// is byte for byte the text the search reads.
size_t unpack(const knowledge::Corpus& corpus, const std::filesystem::path& root) {
  size_t bytes = 0;
  for (const knowledge::Document& d : corpus.Documents) {
    const std::filesystem::path file = root / d.SourcePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << d.Content;
    bytes += d.Content.size();
  }
  return bytes;
}

size_t hitsOf(const mcp::Json& answer) {
  const mcp::Json* results = mcp::member(answer, "results");
  const value::List* list = results ? value::asList(*results) : nullptr;
  return list ? list->items.size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 31;
  int at = 1;
  if (at < argc && std::isdigit(static_cast<unsigned char>(argv[at][0]))) rounds = std::max(1, std::atoi(argv[at++]));
  std::string first = "record", second = "field";
  if (at + 1 < argc) {
    first = argv[at];
    second = argv[at + 1];
  }

  auto loaded = mcpdocs::Load();
  if (!loaded) {
    std::fprintf(stderr, "corpus: %s\n", loaded.error().message.c_str());
    return 1;
  }
  const knowledge::Corpus& corpus = **loaded;
  size_t chunks = 0;
  for (const auto& d : corpus.Documents) chunks += d.Chunks.size();

  std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-corpus-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path root = pattern;
  const size_t bytes = unpack(corpus, root / "corpus");
  const auto grepOver = [&](const std::filesystem::path& tree) {
    return fmt::format("grep -r -i -l -F -e {} {} | xargs -r -d '\\n' grep -i -l -F -e {} > /dev/null",
                       shellQuoted(first), shellQuoted(tree.string()), shellQuoted(second));
  };
  const std::string grep = grepOver(root / "corpus");
  // The same pipeline over an empty tree: what starting the shell and the
  // two programs costs on this machine, whatever they read.
  std::filesystem::create_directories(root / "empty");
  const std::string grepNothing = grepOver(root / "empty");

  mcp::Server server(mcp::Config{.root = root.string()}, stdout, stderr);
  const mcp::Json arguments =
      mcp::jsonObject({{"limit", mcp::jsonInt(20)}, {"query", mcp::jsonText(first + " " + second)}});

  std::vector<double> loads, inflates, trees, searches, greps, starts;
  size_t inflated = 0;
  size_t hits = 0;
  for (int r = 0; r < rounds; ++r) {
    {
      const auto start = Clock::now();
      mcpdocs::CorpusLoader fresh(mcpdocs::EmbeddedCorpus());
      auto again = fresh.Load();
      loads.push_back(millisecondsSince(start));
      if (!again) {
        std::fprintf(stderr, "cold load: %s\n", again.error().message.c_str());
        return 1;
      }
    }
    {
      // Where a cold load's time goes: the inflate alone, then the parse
      // of the JSON text into its tree alone.
      auto start = Clock::now();
      auto json = knowledge::GzipDecompress(mcpdocs::EmbeddedCorpus());
      inflates.push_back(millisecondsSince(start));
      if (!json) return 1;
      inflated = json->size();
      start = Clock::now();
      auto tree = jsonvalue::ParseTree(*json);
      trees.push_back(millisecondsSince(start));
      if (!tree) return 1;
    }
    {
      const auto start = Clock::now();
      auto answer = mcp::searchDocumentation(server, &arguments);
      searches.push_back(millisecondsSince(start));
      if (!answer) {
        std::fprintf(stderr, "search failed\n");
        return 1;
      }
      hits = hitsOf(*answer);
    }
    {
      const auto start = Clock::now();
      const int status = runShell(grep);
      greps.push_back(millisecondsSince(start));
      if (status < 0) {
        std::fprintf(stderr, "grep could not run\n");
        return 1;
      }
    }
    {
      const auto start = Clock::now();
      (void)runShell(grepNothing);
      starts.push_back(millisecondsSince(start));
    }
  }
  std::filesystem::remove_all(root);

  fmt::print("corpus: {} documents, {} chunks, {} symbols, {} KiB of text, {} compressed KiB, {} KiB of JSON\n",
             corpus.Documents.size(), chunks, corpus.Symbols.size(), bytes / 1024,
             mcpdocs::EmbeddedCorpus().size() / 1024, inflated / 1024);
  fmt::print("query \"{} {}\": {} results shown (of at most 20); {} rounds, medians\n\n", first, second, hits,
             rounds);
  const double load = median(loads), search = median(searches), scan = median(greps);
  const auto row = [](std::string_view what, double ms, std::string_view goal) {
    fmt::print("| {:<36} | {:>9.2f} | {:<14} |\n", what, ms, goal);
  };
  fmt::print("| {:<36} | {:>9} | {:<14} |\n", "what", "median ms", "goal");
  fmt::print("|{:-<38}|{:-<11}|{:-<16}|\n", "", "", "");
  row("cold load (inflate, decode)", load, load < 25 ? "< 25 ms: met" : "< 25 ms: MISSED");
  row("  of which: inflate alone", median(inflates), "");
  row("  of which: JSON parse alone", median(trees), "");
  row("docs search, two words", search, search < scan ? "< grep: met" : "< grep: MISSED");
  row("grep -r -i -l, two words (AND)", scan, "");
  row("  the same over an empty tree", median(starts), "");
  return 0;
}
