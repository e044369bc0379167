// Every code action the server offers over real programs, applied: the
// examples, the standard library's tests and the guides' `tvn` blocks. A
// program the checker passes is offered no action at all; for one it does
// not, applying any offered action leaves no diagnostic that was not there
// before. (Lines that only look like calls, as the arms of a `match`, were
// once offered "Remove extra argument", which deleted the arms' bodies.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "jsonvalue/lazy.h"
#include "language/service.h"
#include "value/plain.h"
#include "tavrine/lsp/harness.h"

namespace tavrine::lsp {
namespace {

namespace fs = std::filesystem;
using testing::jsonText;
using testing::request;

struct Program {
  std::string name;
  std::map<std::string, std::string> files;  // relative path to text; "main.tvn" is opened
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<Program> corpus() {
  const fs::path root(TAVRINE_SOURCE_DIR);
  std::vector<Program> out;
  for (const auto& entry : fs::directory_iterator(root / "examples")) {
    Program p{"examples/" + entry.path().filename().string(), {}};
    if (entry.is_directory()) {
      if (!fs::exists(entry.path() / "main.tvn")) continue;
      for (const auto& file : fs::recursive_directory_iterator(entry.path()))
        if (file.path().extension() == ".tvn")
          p.files[fs::relative(file.path(), entry.path()).string()] = readFile(file.path());
    } else if (entry.path().extension() == ".tvn") {
      p.files["main.tvn"] = readFile(entry.path());
    }
    if (!p.files.empty()) out.push_back(std::move(p));
  }
  for (const auto& entry : fs::directory_iterator(root / "stdlib" / "tests"))
    if (entry.path().extension() == ".tvn")
      out.push_back(Program{"stdlib/tests/" + entry.path().filename().string(), {{"main.tvn", readFile(entry.path())}}});
  for (const auto& entry : fs::directory_iterator(root / "docs")) {
    if (entry.path().extension() != ".md") continue;
    std::istringstream lines(readFile(entry.path()));
    std::string line, body;
    bool inside = false;
    int block = 0;
    while (std::getline(lines, line)) {
      if (!inside && line.starts_with("```tvn")) {
        inside = true;
        body.clear();
      } else if (inside && line.starts_with("```")) {
        inside = false;
        out.push_back(Program{"docs/" + entry.path().filename().string() + " block " + std::to_string(++block),
                              {{"main.tvn", body}}});
      } else if (inside) {
        body += line + "\n";
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
  return out;
}

// The byte offset of an LSP position (UTF-16 characters) in a text.
size_t byteOffset(const std::string& text, int64_t line, int64_t character) {
  size_t at = 0;
  for (int64_t l = 0; l < line && at < text.size(); ++l) {
    const size_t nl = text.find('\n', at);
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  for (int64_t units = 0; units < character && at < text.size() && text[at] != '\n';) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    units += width == 4 ? 2 : 1;
    at += width;
  }
  return std::min(at, text.size());
}

// Members of a materialised reply; nil where there is none.
value::Value at(const value::Value& v, std::string_view name) {
  const value::Map* map = value::asMap(v);
  const value::Value* found = map ? map->find(name) : nullptr;
  return found ? *found : value::Value();
}
std::vector<value::Value> items(const value::Value& v) {
  const value::List* list = value::asList(v);
  return list ? list->items : std::vector<value::Value>{};
}
std::string textOf(const value::Value& v) {
  const value::String* s = value::asString(v);
  return s ? std::string(s->text()) : std::string();
}

int64_t number(const value::Value& v, std::string_view a, std::string_view b) { return at(at(v, a), b).asInt(); }

// The text after one action's edits of `uri`, applied from the last.
std::string applied(std::string text, const value::Value& action, const std::string& uri) {
  const value::Value edits = at(at(at(action, "edit"), "changes"), uri);
  std::vector<std::tuple<size_t, size_t, std::string>> spans;
  for (const value::Value& edit : items(edits)) {
    const value::Value range = at(edit, "range");
    const size_t start = byteOffset(text, number(range, "start", "line"), number(range, "start", "character"));
    const size_t end = byteOffset(text, number(range, "end", "line"), number(range, "end", "character"));
    spans.emplace_back(start, end, textOf(at(edit, "newText")));
  }
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return std::get<0>(a) > std::get<0>(b); });
  for (const auto& [start, end, newText] : spans) text.replace(start, end - start, newText);
  return text;
}

std::multiset<std::string> diagnostics(const language::Files& files) {
  std::multiset<std::string> out;
  for (const phase0::Diagnostic& d : language::ProjectDiagnostics(files, "main.tvn", false, {}))
    out.insert(d.code + " " + d.message);
  return out;
}

TEST(CodeActionsCorpus, OfferedOnlyForDiagnosticsAndNeverAddOne) {
  const std::vector<Program> programs = corpus();
  ASSERT_GT(programs.size(), 100u);
  size_t clean = 0, offered = 0;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    testing::ScratchDirectory dir;
    for (const auto& [path, text] : program.files) dir.write(path, text);
    const std::string& source = program.files.at("main.tvn");
    const std::string uri = dir.uri("main.tvn");
    const int64_t lines = std::count(source.begin(), source.end(), '\n');
    const std::string whole = "{\"textDocument\":{\"uri\":" + jsonText(uri) +
                              "},\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":" +
                              std::to_string(lines) + ",\"character\":0}}}";
    auto e = testing::exchange(testing::initializeAt(dir) + testing::didOpen(uri, source) +
                               request(2, "textDocument/codeAction", whole));
    ASSERT_TRUE(e.result) << e.result.error().message;
    auto reply = jsonvalue::ParseLazy(e.reply(2));
    ASSERT_TRUE(reply) << e.reply(2);
    const value::Value actions = at(jsonvalue::Materialize(*reply), "result");
    language::Files files(program.files.begin(), program.files.end());
    const std::multiset<std::string> before = diagnostics(files);
    if (before.empty()) ++clean;
    const bool unread = std::any_of(before.begin(), before.end(), [](const std::string& d) { return d.starts_with("P"); });
    for (const value::Value& action : items(actions)) {
      ++offered;
      const std::string shown = textOf(at(action, "title"));
      EXPECT_FALSE(before.empty()) << "\"" << shown << "\" offered for a program without diagnostics";
      language::Files after = files;
      after["main.tvn"] = applied(source, action, uri);
      // A text the reader refused was never checked: a fix of it may bring
      // the checker's own findings to light, but no new reader error.
      for (const std::string& d : diagnostics(after))
        if (!unread || d.starts_with("P"))
          EXPECT_TRUE(before.contains(d)) << "\"" << shown << "\" adds " << d << "\n" << after["main.tvn"];
    }
  }
  // The corpus is mostly valid programs: the test has something to judge.
  EXPECT_GT(clean, 30u);
  EXPECT_GT(offered, 0u);  // and programs with faults were offered fixes
}

}  // namespace
}  // namespace tavrine::lsp
