// The commands the guides show, run as they are shown: wherever a guide
// gives a program (a `tvn` block), the one command line that runs it (an
// `sh` block holding `tavrine ...`) and what that prints (a `text` or `json`
// block), the three are a row of a table, and the command must print
// exactly that. Rows are found in the guides themselves, so a guide cannot
// drift from the command it documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

namespace fs = std::filesystem;

struct Block {
  std::string info, body;
  size_t line = 0;
};

std::vector<Block> blocksOf(const std::string& text) {
  std::vector<Block> blocks;
  std::istringstream in(text);
  std::string line;
  bool open = false;
  for (size_t n = 1; std::getline(in, line); ++n) {
    if (line.starts_with("```")) {
      if (open) open = false;
      else blocks.push_back(Block{line.substr(3), {}, n}), open = true;
      continue;
    }
    if (open) blocks.back().body += line + "\n";
  }
  return blocks;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct Row {
  std::string where, file, source, expected;
  std::vector<std::string> args;
};

// Every (program, command, output) triple of docs/*.md.
std::vector<Row> rows() {
  std::vector<Row> out;
  for (const auto& entry : fs::directory_iterator(fs::path(TAVRINE_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<Block> blocks = blocksOf(text.str());
    for (size_t i = 0; i + 2 < blocks.size(); ++i) {
      const Block &program = blocks[i], &command = blocks[i + 1], &shown = blocks[i + 2];
      if (program.info != "tvn" || command.info != "sh" || (shown.info != "text" && shown.info != "json")) continue;
      std::vector<std::string> args = words(command.body);
      if (args.size() < 2 || args[0] != "tavrine" || command.body.find('\n') + 1 != command.body.size()) continue;
      args.erase(args.begin());
      Row row{entry.path().filename().string() + ":" + std::to_string(command.line), {}, program.body, shown.body,
              args};
      for (const std::string& a : args)
        if (a.ends_with(".tvn")) row.file = a;
      if (!row.file.empty()) out.push_back(std::move(row));
    }
  }
  return out;
}

TEST(DocsCommands, EveryShownCommandPrintsWhatItsGuideShows) {
  const std::vector<Row> table = rows();
  for (const Row& row : table) {
    ScratchDirectory dir;
    dir.write(row.file, row.source);
    CommandResult r = runTavrine(row.args, "", dir.path());
    // What a guide shows is what the user sees: the report on standard
    // output, or the one error line when there is none.
    const std::string seen = r.out.empty() ? r.err : r.out;
    EXPECT_EQ(seen, row.expected) << row.where;
  }
  EXPECT_GE(table.size(), 3u) << "the guides show fewer commands than they did";
}

}  // namespace
}  // namespace tavrine::testing
