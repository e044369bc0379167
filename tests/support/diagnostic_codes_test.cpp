// The table of diagnostic codes against the tree that uses it: every code
// the sources report is a row, every row is reported somewhere, every shown
// code has its section in docs/diagnostics.md, and every fixed text of a row
// is one the toolchain really prints; and the filling of its templates.
#include "support/diagnostic_codes.h"

#include <gtest/gtest.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace tavrine::diag {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isTable(const fs::path& path) { return path.filename().string().starts_with("diagnostic_codes."); }

// The part of a C++ line before a // comment that begins outside a string.
std::string_view codeOf(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (quoted) {
      if (line[i] == '\\') ++i;
      else if (line[i] == '"') quoted = false;
    } else if (line[i] == '"') {
      quoted = true;
    } else if (line.substr(i).starts_with("//")) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Every source file under src/ but the table's own, by path.
const std::map<std::string, std::string>& sources() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> all;
    const fs::path root = fs::path(TAVRINE_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || isTable(entry.path())) continue;
      if (ext == ".cpp" || ext == ".h" || ext == ".def" || ext == ".tvn")
        all[fs::relative(entry.path(), root).generic_string()] = readText(entry.path());
    }
    return all;
  }();
  return files;
}

TEST(DiagnosticCodes, ConstantsAreTheirRows) {
  EXPECT_STREQ(kWrongKind, "S0003");
  EXPECT_STREQ(kMalformedSyntax, "P0001");
  EXPECT_STREQ(kRunTimeError, "R0001");
  ASSERT_NE(FindCode("S0011"), nullptr);
  EXPECT_EQ(FindCode("S0011")->name, "kMissingResult");
  EXPECT_EQ(FindCode("S0011")->family, "semantic");
  EXPECT_EQ(FindCode("S0004"), nullptr);  // never given out
  EXPECT_EQ(FindCode("s0003"), nullptr);
  EXPECT_EQ(FindCode(""), nullptr);
}

TEST(DiagnosticCodes, TemplatesAreFilledInOrder) {
  struct Case {
    std::string_view messageTemplate;
    std::initializer_list<std::string_view> values;
    std::string_view filled;
  };
  const Case cases[] = {
      {"module not found: %v", {"lib.tvn"}, "module not found: lib.tvn"},
      {"%v does not export %v", {"std/cli.tvn", "exit"}, "std/cli.tvn does not export exit"},
      {"unknown field %q", {"a\"b\n"}, "unknown field \"a\\\"b\\n\""},
      {"100%% of %v", {"x"}, "100% of x"},
      {"%v and %v", {"one"}, "one and "},          // a hole without a value
      {"only %v", {"a", "b"}, "only a"},            // a value without a hole
      {"%s and %d stay, as does a last %", {"x"}, "%s and %d stay, as does a last %"},
      {"", {"x"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Fill(c.messageTemplate, c.values), c.filled) << c.messageTemplate;
  EXPECT_EQ(Message(kModuleNotImported, {"strings"}), "module strings is not imported");
  EXPECT_EQ(Message(kWrongKind, {"x"}), "");  // reported with many messages
  EXPECT_EQ(Message("Z9999", {"x"}), "");
}

// C++ names a code by its constant; the embedded compiler's Tavrine sources
// write it as text, and that text must be a row.
TEST(DiagnosticCodes, EveryCodeTheSourcesReportIsARow) {
  const std::regex literal("\"[A-Z][0-9]{4}\"");
  for (const auto& [path, text] : sources()) {
    const bool tavrine = path.ends_with(".tvn");
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      const std::string code(tavrine ? std::string_view(line) : codeOf(line));
      for (auto m = std::sregex_iterator(code.begin(), code.end(), literal); m != std::sregex_iterator(); ++m) {
        const std::string found = m->str().substr(1, 5);
        EXPECT_NE(FindCode(found), nullptr) << path << ":" << n << ": " << found << " is not in the table";
        EXPECT_TRUE(tavrine) << path << ":" << n << ": write diag::" << (FindCode(found) ? FindCode(found)->name : "k?")
                             << " for " << found;
      }
    }
  }
}

TEST(DiagnosticCodes, EveryRowIsReportedAndEveryShownRowDocumented) {
  std::string all;
  for (const auto& [path, text] : sources()) all += text;
  const std::string page = readText(fs::path(TAVRINE_SOURCE_DIR) / "docs" / "diagnostics.md");
  std::set<std::string> sections;
  const std::regex heading("\n## ([A-Z][0-9]{4}) ");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), heading); m != std::sregex_iterator(); ++m)
    sections.insert((*m)[1].str());
  std::set<std::string> shown;
  for (const Code& c : codes()) {
    // The firmware names a code by the machine module's constant:
    // kWrongKind is machine.code-wrong-kind.
    std::string firmwareName = "machine.code";
    for (char ch : std::string_view(c.name).substr(1)) {
      if (ch >= 'A' && ch <= 'Z') firmwareName += '-';
      firmwareName += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    const bool used = all.find("diag::" + std::string(c.name)) != std::string::npos ||
                      all.find("\"" + std::string(c.code) + "\"") != std::string::npos ||
                      all.find(firmwareName + " ") != std::string::npos || all.find(firmwareName + "]") != std::string::npos ||
                      all.find(firmwareName + "\n") != std::string::npos;
    EXPECT_TRUE(used) << c.code << " (" << c.name << ") is reported nowhere";
    if (c.shown) shown.insert(std::string(c.code));
  }
  EXPECT_EQ(sections, shown) << "docs/diagnostics.md has one section per shown code";
}

TEST(DiagnosticCodes, FixedTextsAreOnesTheToolchainPrints) {
  std::string all;
  for (const auto& [path, text] : sources()) all += text;
  for (const Code& c : codes()) {
    for (std::string_view message : c.messages)
      EXPECT_NE(all.find(message), std::string::npos) << c.code << ": the toolchain never says \"" << message << "\"";
    // A template that code fills with diag::Message (in a file that names
    // the code) is what is printed;
    // any other must match the messages written out where they are made:
    // each of its fixed runs, between its holes, is found there.
    bool filled = false;
    for (const auto& [path, text] : sources())
      filled = filled || (text.find("diag::Message(") != std::string::npos &&
                          text.find("diag::" + std::string(c.name)) != std::string::npos);
    std::string_view rest = filled ? std::string_view() : c.messageTemplate;
    while (!rest.empty()) {
      const size_t hole = rest.find('%');
      const std::string_view piece = rest.substr(0, hole);
      if (!piece.empty()) {
        EXPECT_NE(all.find(piece), std::string::npos) << c.code << ": the template's \"" << piece << "\" is printed nowhere";
      }
      if (hole == std::string_view::npos) break;
      ASSERT_LT(hole + 1, rest.size()) << c.code;
      EXPECT_TRUE(rest[hole + 1] == 'v' || rest[hole + 1] == 'q') << c.code << ": unknown hole %" << rest[hole + 1];
      rest.remove_prefix(hole + 2);
    }
  }
}

}  // namespace
}  // namespace tavrine::diag
