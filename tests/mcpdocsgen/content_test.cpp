// The corpus's content against the toolchain that carries it: every code
// block of a guide compiles (and, where a guide shows what a program prints
// or how it fails, prints or fails exactly so), every document speaks the
// corpus's vocabulary, every diagnostic entry points at its own section and
// quotes messages the toolchain really reports, and every standard module's
// public declarations are symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "compiler/application/application.h"
#include "bytecode/vm/executor.h"
#include "compiler/compile.h"
#include "corpus_builder.h"
#include "phase0/modules/exports.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "support/diagnostic_codes.h"

namespace tavrine::mcpdocsgen {
namespace {

namespace fs = std::filesystem;

// Guides use `cond` and macros of their own: compile them as the command
// does, from the first test on.
const bool kCommandExpansion = (useCommandExpansion(), true);

const Inputs& treeInputs() {
  static const Inputs inputs = [] {
    auto read = readInputs(TAVRINE_SOURCE_DIR);
    if (!read) throw std::runtime_error(read.error().message);
    return *read;
  }();
  return inputs;
}

const knowledge::Corpus& treeCorpus() {
  static const knowledge::Corpus corpus = [] {
    auto built = buildCorpus(treeInputs());
    if (!built) throw std::runtime_error(built.error().message);
    return *built;
  }();
  return corpus;
}

// One fenced block of a document: its info word, its text (each line with
// its line feed) and the line of its opening fence, from 1.
struct Fence {
  std::string info;
  std::string body;
  size_t line = 0;
};

// The fenced blocks of a Markdown text, or the first problem with them: a
// fence must start its line, and a block must be closed.
Result<std::vector<Fence>> fencesOf(std::string_view text) {
  std::vector<Fence> fences;
  const auto lines = knowledge::ContentLines(text);
  bool open = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && first > 0 && line.substr(first).starts_with("```"))
      return fail("line " + std::to_string(i + 1) + ": a fence must start its line");
    if (!line.starts_with("```")) {
      if (open) fences.back().body.append(line).append("\n");
      continue;
    }
    if (open) {
      if (line != "```") return fail("line " + std::to_string(i + 1) + ": a closing fence carries no info word");
      open = false;
      continue;
    }
    fences.push_back(Fence{std::string(line.substr(3)), {}, i + 1});
    open = true;
  }
  if (open) return fail("line " + std::to_string(fences.back().line) + ": the block is not closed");
  return fences;
}

TEST(Content, FencesAreFoundAndRefused) {
  auto good = fencesOf("text\n```tvn\nsquare 2\n```\n\n```output\n4\n```\n");
  ASSERT_TRUE(good) << good.error().message;
  ASSERT_EQ(good->size(), 2u);
  EXPECT_EQ((*good)[0].info, "tvn");
  EXPECT_EQ((*good)[0].body, "square 2\n");
  EXPECT_EQ((*good)[0].line, 2u);
  EXPECT_EQ((*good)[1].info, "output");
  for (const char* bad : {"```tvn\nx\n", "- item\n  ```tvn\n  x\n  ```\n", "```tvn\nx\n```tvn\n"})
    EXPECT_FALSE(fencesOf(bad)) << bad;
}

// Whether a block is a test module: one of its top-level forms is a test.
bool holdsTests(const std::string& code) {
  const phase0::ParseResult parsed = phase0::Parse(code);
  if (!parsed.module) return false;
  for (const phase0::Form& form : parsed.module->forms)
    if (form.Head() == "test") return true;
  return false;
}

// Compiles a test module as main_test.tvn and runs each test as the test
// command does, without a host: a guide's test passes.
Result<void> testsPass(const std::string& code) {
  const std::map<std::string, std::string> files{{"main_test.tvn", code}};
  auto compiled = compiler::CompileTestsFilesContext(Cancellation(), "main_test.tvn", files);
  if (!compiled) return std::unexpected(compiled.error().toError());
  if (compiled->tests.empty()) return fail("no test was compiled");
  auto module = std::make_shared<const bytecode::Module>(std::move(compiled->module));
  for (const compiler::CompiledTest& test : compiled->tests) {
    auto executor = bytecode::validatedExecutor(bytecode::Limits{}, nullptr, module);
    if (!executor) return std::unexpected(executor.error());
    auto value = (*executor)->executeFunction(test.Function, {});
    if (!value) return fail(test.Name + ": " + value.error().text());
    if (!value->isBool() || !value->asBool()) return fail(test.Name + ": the test does not return true");
  }
  return {};
}

// Compiles one block as the single module main.tvn, as an application when
// it declares one, as a test module when it holds tests and as a plain
// module otherwise.
Result<void> compiles(const std::string& code) {
  if (holdsTests(code)) return testsPass(code);
  const std::map<std::string, std::string> files{{"main.tvn", code}};
  auto app = compiler::CompileApplicationFilesContext(Cancellation(), "main.tvn", files);
  if (app) return {};
  const compiler::Error* appError = app.error().compileError();
  if (appError && appError->Message != compiler::kNoNamedAppMessage) return std::unexpected(app.error().toError());
  auto plain = compiler::CompileFiles("main.tvn", files);
  if (!plain) return std::unexpected(plain.error().toError());
  return {};
}

// What a block given to a reader means: `tvn` is a program, `output` what
// the program before it prints (a command-line application's standard
// output, or a plain module's value as JSON), `error` how it fails (the
// compile or run-time error as the command prints it); the rest are shown
// as they are.
const std::set<std::string>& fenceInfos() {
  static const std::set<std::string> infos = {"tvn", "output", "error", "sh", "json", "text"};
  return infos;
}

TEST(Content, EveryCodeBlockCompilesAndShowsWhatItDoes) {
  int programs = 0, outputs = 0, errors = 0;
  for (const TreeFile& doc : treeInputs().documents) {
    auto fences = fencesOf(doc.bytes);
    ASSERT_TRUE(fences) << doc.path << ": " << fences.error().message;
    for (size_t i = 0; i < fences->size(); ++i) {
      const Fence& f = (*fences)[i];
      const std::string where = doc.path + ":" + std::to_string(f.line);
      // A block whose info names a file after its word ("tvn app/main.tvn")
      // is one file of a project: the table of the guides' commands writes
      // it and runs the project as a whole.
      const std::string word = f.info.substr(0, f.info.find(' '));
      EXPECT_TRUE(fenceInfos().contains(word)) << where << ": unknown info word \"" << f.info << "\"";
      if (word != f.info) continue;
      if (f.info == "output" || f.info == "error") {
        EXPECT_TRUE(i > 0 && (*fences)[i - 1].info == "tvn") << where << ": " << f.info << " follows no program";
      }
      if (f.info != "tvn") continue;
      ++programs;
      const Fence* shown = i + 1 < fences->size() ? &(*fences)[i + 1] : nullptr;
      if (shown && shown->info != "output" && shown->info != "error") shown = nullptr;
      // A program shown with the one command that runs it and what that
      // prints is run by the end-to-end table of the guides' commands; it
      // may be shown failing.
      const bool commanded = i + 2 < fences->size() && (*fences)[i + 1].info == "sh" &&
                             (*fences)[i + 1].body.starts_with("tavrine ") &&
                             std::count((*fences)[i + 1].body.begin(), (*fences)[i + 1].body.end(), '\n') == 1 &&
                             ((*fences)[i + 2].info == "text" || (*fences)[i + 2].info == "json");
      // A program shown failing need not compile; every other one must.
      if (!commanded && (!shown || shown->info == "output")) {
        auto ok = compiles(f.body);
        EXPECT_TRUE(ok) << where << ":\n" << f.body << (ok ? "" : ok.error().message);
      }
      if (!shown) continue;
      auto ran = runExample("main.tvn", {{"main.tvn", f.body}}, {});
      if (shown->info == "output") {
        ++outputs;
        if (ran) EXPECT_EQ(*ran, shown->body) << where;
        else ADD_FAILURE() << where << ": the program fails: " << ran.error().message;
      } else {
        ++errors;
        if (!ran) EXPECT_EQ(ran.error().message + "\n", shown->body) << where;
        else ADD_FAILURE() << where << ": the program does not fail; it prints " << *ran;
      }
    }
  }
  EXPECT_GT(programs, 0);
  EXPECT_GT(outputs, 0);
  EXPECT_GT(errors, 0);
}

TEST(Content, DocumentsUseTheCorpusVocabulary) {
  const std::set<std::string> kinds = {"overview", "syntax",      "semantics", "types",     "runtime",
                                       "tooling",  "design",      "style",     "roadmap",   "reference",
                                       "performance", "standard-library"};
  const std::set<std::string> authorities = {"implementation", "test-backed", "normative",
                                             "informative",    "generated",   "proposed"};
  const std::set<std::string> lifecycles = {"implemented", "proposed", "superseded"};
  const std::set<std::string> versions = {"0.1", "0.2", "0.1-proposed", "phase0"};
  std::set<std::string> slugs, titles;
  for (const knowledge::Document& d : treeCorpus().Documents) {
    EXPECT_TRUE(slugs.insert(d.Slug).second) << "duplicate slug " << d.Slug;
    EXPECT_TRUE(titles.insert(d.Title).second) << "duplicate title " << d.Title;
    EXPECT_TRUE(authorities.contains(d.Authority)) << d.Slug << ": " << d.Authority;
    EXPECT_TRUE(lifecycles.contains(d.Lifecycle)) << d.Slug << ": " << d.Lifecycle;
    EXPECT_TRUE(versions.contains(d.Version)) << d.Slug << ": " << d.Version;
    if (d.Kind == "example") {
      EXPECT_TRUE(d.Slug.starts_with("example:")) << d.Slug;
      continue;
    }
    EXPECT_TRUE(d.Slug.starts_with("source:")) << d.Slug;
    EXPECT_TRUE(kinds.contains(d.Kind)) << d.Slug << ": " << d.Kind;
  }
}

// Every file under src/ with one of the extensions, read once.
const std::string& sourceTree() {
  static const std::string text = [] {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TAVRINE_SOURCE_DIR) / "src")) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".def")) continue;
      // The table of codes holds the messages it quotes; they must be
      // found elsewhere.
      if (entry.path().filename().string().starts_with("diagnostic_codes.")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      all += bytes.str();
      all += '\n';
    }
    return all;
  }();
  return text;
}

TEST(Content, DiagnosticEntriesPointAtTheirSectionAndQuoteRealMessages) {
  std::set<std::string> codes;
  for (const knowledge::Diagnostic& g : treeCorpus().Diagnostics) {
    codes.insert(g.Code + "/" + g.Phase);
    const knowledge::Document* doc = nullptr;
    for (const knowledge::Document& d : treeCorpus().Documents)
      if (d.SourcePath == g.SourcePath) doc = &d;
    ASSERT_NE(doc, nullptr) << g.Code << ": no document " << g.SourcePath;
    // The line counts in the document's text, as its chunks' lines do.
    const auto lines = knowledge::ContentLines(doc->Content);
    ASSERT_GE(g.SourceLine, 1) << g.Code;
    ASSERT_LE(g.SourceLine, static_cast<int64_t>(lines.size())) << g.Code;
    const std::string_view line = lines[static_cast<size_t>(g.SourceLine - 1)];
    EXPECT_TRUE(line.starts_with("#") && line.find(g.Code) != std::string_view::npos)
        << g.Code << ": line " << g.SourceLine << " is \"" << line << "\"";
    EXPECT_FALSE(g.Explanation.empty()) << g.Code;
    for (const std::string& message : g.Messages)
      EXPECT_NE(sourceTree().find(message), std::string::npos) << g.Code << ": the toolchain never says \"" << message << "\"";
  }
  // Every code that users see has its entry, and only those.
  std::set<std::string> shown;
  for (const diag::Code& c : diag::codes())
    if (c.shown) shown.insert(std::string(c.code) + "/" + std::string(c.family));
  EXPECT_EQ(codes, shown);
  EXPECT_EQ(codes, (std::set<std::string>{"P0001/parser", "P0002/parser", "P0003/parser", "P0004/parser",
                                          "S0001/semantic", "S0002/semantic", "S0003/semantic", "S0005/semantic",
                                          "S0006/semantic", "S0007/semantic", "S0008/semantic", "S0009/semantic",
                                          "S0010/semantic", "S0011/semantic", "M0001/module", "M0002/module",
                                          "M0003/module", "M0004/module", "C0001/compiler", "R0001/runtime"}));
}

// The page's table of codes is made from the table; the committed page must
// be what it makes today, and a page without a code's section is refused.
TEST(Content, TheDiagnosticsTableIsCurrent) {
  const std::string path = std::string(TAVRINE_SOURCE_DIR) + "/docs/diagnostics.md";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream committed;
  committed << in.rdbuf();
  auto made = withDiagnosticsTable(committed.str());
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(committed.str() == *made)
      << "docs/diagnostics.md is out of date: run build/tools/mcpdocsgen/tavrine_mcpdocsgen --diagnostics-table "
         "docs/diagnostics.md";
  EXPECT_NE(made->find("| [M0001](#m0001-module-not-found) | module | Module not found | `module not found: %v` |"),
            std::string::npos);
  EXPECT_EQ(made->find("B0001"), std::string::npos);  // not shown to users
  std::string withoutSection = committed.str();
  withoutSection.replace(withoutSection.find("## R0001 "), 9, "## Other ");
  auto refused = withDiagnosticsTable(withoutSection);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "docs/diagnostics.md: no section for R0001");
  EXPECT_FALSE(withDiagnosticsTable("# Diagnostic codes\n"));
}

// The declarations a module offers: those its `export` names, or every one
// when it has no `export`.
std::set<std::string> publicDeclarations(const phase0::Module& module) {
  static const std::set<std::string_view> heads = {"def", "async", "intrinsic", "const", "record",
                                                   "variant", "protocol", "macro"};
  std::set<std::string> declared;
  std::optional<std::set<std::string>> exported;
  for (const phase0::Form& form : module.forms) {
    if (form.Head() == "export") {
      auto names = phase0::parseExports(form);
      if (names) exported = *names;
      continue;
    }
    if (!heads.contains(form.Head()) || form.terms.size() < 2) continue;
    const size_t name = form.Head() == "async" && form.terms.size() >= 3 ? 2 : 1;
    declared.insert(form.terms[name].text);
  }
  if (!exported) return declared;
  std::set<std::string> offered;
  for (const std::string& name : *exported)
    if (declared.contains(name)) offered.insert(name);
  return offered;
}

TEST(Content, EveryStandardModuleHasItsDocumentAndItsPublicDeclarationsAsSymbols) {
  std::map<std::string, const knowledge::Symbol*> symbols;
  for (const knowledge::Symbol& s : treeCorpus().Symbols) symbols[s.Name] = &s;
  std::set<std::string> documents;
  for (const knowledge::Document& d : treeCorpus().Documents)
    if (d.Kind == "standard-library") documents.insert(d.SourcePath);
  int modules = 0;
  for (std::string_view path : phase0::StandardModulePaths()) {
    auto source = phase0::StandardModuleSource(path);
    if (!source || source->empty()) continue;
    ++modules;
    const std::string base(path.substr(4, path.size() - 8));
    const std::string sourcePath = std::string(knowledge::kStandardLibrarySourcePrefix) + base + ".tvn";
    EXPECT_TRUE(documents.contains(sourcePath)) << path;
    const phase0::ParseResult parsed = phase0::Parse(*source);
    ASSERT_TRUE(parsed.module) << path;
    const auto lines = knowledge::ContentLines(*source);
    for (const std::string& name : publicDeclarations(*parsed.module)) {
      auto found = symbols.find(base + "." + name);
      if (found == symbols.end()) {
        ADD_FAILURE() << path << ": " << name << " is no symbol";
        continue;
      }
      const knowledge::Symbol& s = *found->second;
      EXPECT_EQ(s.SourcePath, sourcePath);
      ASSERT_GE(s.SourceLine, 1);
      ASSERT_LE(s.SourceLine, static_cast<int64_t>(lines.size()));
      EXPECT_NE(lines[static_cast<size_t>(s.SourceLine - 1)].find(name), std::string_view::npos) << s.Name;
    }
  }
  EXPECT_GT(modules, 0);
  // Every symbol says what it is: its summary is the comment written above
  // its declaration.
  for (const knowledge::Symbol& s : treeCorpus().Symbols)
    EXPECT_FALSE(s.Summary.empty()) << s.Name << " (" << s.SourcePath << ":" << s.SourceLine
                                    << ") has no comment above its declaration";
  // The specification of the whole library is a standard-library document
  // of its own.
  EXPECT_EQ(static_cast<int>(documents.size()), modules + 1);
}

// The reference page is made from the modules' comments; the committed
// page must be what they make today.
TEST(Content, TheStandardLibraryReferenceIsCurrent) {
  const std::string path = std::string(TAVRINE_SOURCE_DIR) + "/docs/stdlib.md";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream committed;
  committed << in.rdbuf();
  EXPECT_TRUE(committed.str() == stdlibReference())
      << "docs/stdlib.md is out of date: run build/tools/mcpdocsgen/tavrine_mcpdocsgen --stdlib-reference docs/stdlib.md";
  // Every offered function of a module with a summary has a row.
  EXPECT_NE(committed.str().find("| `capitalize` | `def capitalize [value: String] -> String` | "), std::string::npos);
}

}  // namespace
}  // namespace tavrine::mcpdocsgen
