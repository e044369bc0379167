// The commands the guides show, run as they are shown: wherever a guide
// gives command lines (an `sh` block of `tavrine ...`, `curl ...` and
// `cd DIR` lines) and what they print (the `text` or `json` block after
// them), the lines are run in a fresh folder and must print exactly that. A
// `.tvn` file a line names holds the guide's last program (its latest `tvn`
// block) unless an earlier line made it; "< FILE" feeds the block right
// before the command lines to standard input. A block whose info names a
// relative path after its language ("```tvn app/main.tvn") is a file of the
// next row, written before its lines run, so a guide can show a project of
// several files; the scratch folder's own path, which a project's commands
// print, is shown as "/home/me". A `tavrine
// serve` line is started in the background on a free port (the address its
// guide shows is replaced by that port in the other lines) and stopped when
// the block's other lines have run. Rows are found in the guides
// themselves, so a guide cannot drift from the commands it documents; every
// `sh` block that starts with `tavrine` must be a row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>

#include <csignal>
#include <memory>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "e2e/serve_fixture.h"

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

const std::string kCurl = "/usr/bin/curl";

// One command line: its words, the folder it runs in (from the scratch
// folder, as `cd` lines left it), the files it names that are written when
// they are not there yet (a program the guide shows; a project that an
// earlier `tavrine new` made keeps its own) and its standard input.
struct Line {
  std::vector<std::string> words;
  std::string dir;
  std::map<std::string, std::string> files;
  std::string input;
};

struct Row {
  std::string where, expected;
  std::vector<Line> lines;
  std::map<std::string, std::string> files;
};

// The path a block's info names ("tvn app/main.tvn" names "app/main.tvn"),
// or nothing.
std::string namedFile(const std::string& info) {
  const std::vector<std::string> w = words(info);
  if (w.size() != 2 || w[1].starts_with("/") || w[1].find("..") != std::string::npos) return {};
  return w[1];
}

// Every row of docs/*.md; `unrun` gets the place of every `sh` block of
// `tavrine` commands that is not one.
std::vector<Row> rows(std::vector<std::string>* unrun = nullptr) {
  std::vector<Row> out;
  for (const auto& entry : fs::directory_iterator(fs::path(TAVRINE_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<Block> blocks = blocksOf(text.str());
    const Block* program = nullptr;
    std::map<std::string, std::string> named;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Block& command = blocks[i];
      if (command.info == "tvn") program = &command;
      if (const std::string file = namedFile(command.info); !file.empty()) named[file] = command.body;
      if (command.info != "sh" || !command.body.starts_with("tavrine ")) continue;
      const std::string where = entry.path().filename().string() + ":" + std::to_string(command.line);
      bool runnable = i + 1 < blocks.size() && (blocks[i + 1].info == "text" || blocks[i + 1].info == "json");
      Row row{where, runnable ? blocks[i + 1].body : "", {}, std::move(named)};
      named.clear();
      std::string dir;
      std::istringstream lines(command.body);
      for (std::string text; std::getline(lines, text);) {
        Line line{words(text), dir, {}, {}};
        std::vector<std::string>& args = line.words;
        if (args.size() == 2 && args[0] == "cd" && !args[1].starts_with("/") && args[1].find("..") == std::string::npos) {
          dir = dir.empty() ? args[1] : dir + "/" + args[1];
          continue;
        }
        if (args.size() < 2 || (args[0] != "tavrine" && args[0] != "curl")) runnable = false;
        for (size_t a = 1; a < args.size() && args[0] == "tavrine"; ++a) {
          if (args[a] == "<" && a + 1 < args.size() && i > 0) {
            line.input = blocks[i - 1].body;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(a), args.begin() + static_cast<std::ptrdiff_t>(a) + 2);
            break;
          }
          if (args[a].ends_with(".tvn") && row.files.contains((fs::path(dir) / args[a]).lexically_normal().string()))
            continue;
          if (args[a].ends_with(".tvn") && program) line.files.emplace(args[a], program->body);
          else if (args[a].ends_with(".tvn")) runnable = false;
        }
        row.lines.push_back(std::move(line));
      }
      if (runnable) out.push_back(std::move(row));
      else if (unrun) unrun->push_back(where);
    }
  }
  return out;
}

// The words of a `tavrine serve` line without its --listen option.
std::vector<std::string> serveArguments(const std::vector<std::string>& line, const fs::path& dir,
                                        std::string* listen) {
  std::vector<std::string> args;
  for (size_t i = 2; i < line.size(); ++i) {
    if (line[i] == "--listen" && i + 1 < line.size()) {
      *listen = line[++i];
      continue;
    }
    args.push_back(line[i].ends_with(".tvn") ? (dir / line[i]).string() : line[i]);
  }
  return args;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

TEST(DocsCommands, EveryShownCommandPrintsWhatItsGuideShows) {
  std::vector<std::string> unrun;
  const std::vector<Row> table = rows(&unrun);
  EXPECT_TRUE(unrun.empty()) << "a block of tavrine commands without the program it names or the output after it: "
                             << ::testing::PrintToString(unrun);
  const bool haveCurl = executable(kCurl);
  for (const Row& row : table) {
    ScratchDirectory dir;
    std::vector<std::unique_ptr<ServingTavrine>> servers;
    std::string shownAddress, realAddress, seen;
    bool skipped = false;
    for (const auto& [name, body] : row.files) dir.write(name, body);
    for (const Line& line : row.lines) {
      const fs::path cwd = fs::path(dir.path()) / line.dir;
      for (const auto& [name, body] : line.files)
        if (!fs::exists(cwd / name)) dir.write((fs::path(line.dir) / name).string(), body);
      if (line.words[0] == "tavrine" && line.words[1] == "serve") {
        servers.push_back(std::make_unique<ServingTavrine>(serveArguments(line.words, cwd, &shownAddress)));
        ASSERT_TRUE(servers.back()->started()) << row.where << ": " << servers.back()->errors();
        realAddress = "127.0.0.1:" + std::to_string(servers.back()->port());
        continue;
      }
      std::vector<std::string> args = line.words;
      for (std::string& a : args) replaceAll(a, shownAddress, realAddress);
      CommandResult r;
      if (args[0] == "curl") {
        if (!haveCurl) {
          skipped = true;
          break;
        }
        // Without a terminal curl would show its progress meter.
        args[0] = kCurl;
        args.insert(args.begin() + 1, "-sS");
        r = runProgram(args);
      } else {
        args.erase(args.begin());
        r = runTavrine(args, line.input, cwd.string());
      }
      // What a guide shows is what the user sees: the report on standard
      // output, or the one error line when there is none.
      seen += r.out.empty() ? r.err : r.out;
    }
    replaceAll(seen, dir.path(), "/home/me");
    for (auto& server : servers) {
      server->signal(SIGTERM);
      const CommandResult stopped = server->stop();
      EXPECT_EQ(stopped.status, 0) << row.where << ": " << stopped.err;
    }
    if (skipped) {
      std::cout << row.where << ": not run, curl is not installed at " << kCurl << "\n";
      continue;
    }
    EXPECT_EQ(seen, row.expected) << row.where;
  }
  EXPECT_GE(table.size(), 9u) << "the guides show fewer commands than they did";
}

}  // namespace
}  // namespace tavrine::testing
