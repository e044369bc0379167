/*
 * Turns a source tree into the corpus in two steps: readInputs loads the pages and examples as
 * sorted path and byte pairs, and buildCorpus makes documents, symbols, diagnostics and examples
 * of them. The standard modules and the codes come from tables linked into the tool, not from the
 * tree. Each example is compiled and run through runExample, so expansion has to be installed
 * before buildCorpus is called. A map of digests by path gathers along the way and is hashed at
 * the end into the revision. The first problem met ends the build with an error that is passed up.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "appvm/cli_run.h"
#include "bytecode/vm/executor.h"
#include "bytecode/vm/value_ops.h"
#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "corpus_builder.h"
#include "jsonvalue/record.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "runtimecontract/information.h"
#include "support/diagnostic_codes.h"
#include "support/sha256.h"

namespace tavrine::mcpdocsgen {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as they are on disk, which matters because the bytes are hashed
// and expected.txt is compared exactly.
Result<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("read " + path.string() + ": cannot open");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Text of nothing but blanks gives an empty string; the early return also keeps the length below
// from being computed with npos.
std::string trimmed(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1));
}

// examples/<slug>/example.json.
struct ExampleEntry {
  // An empty version becomes "0.1" in buildCorpus.
  std::string title, summary, version;
  std::vector<std::string> concepts;
  // Handed to a command-line example when it runs; a plain module is executed without them.
  std::vector<std::string> arguments;
};
// Ties the keys of example.json to the members, for the strict decoding in buildCorpus. A new
// member needs its line here to be filled.
void describeJson(jsonvalue::Fields& f, ExampleEntry& e) {
  f.add("title", e.title)
      .add("summary", e.summary)
      .add("version", e.version)
      .add("concepts", e.concepts)
      .add("arguments", e.arguments);
}

// "std/cli.tvn" is the module "cli".
std::string moduleName(std::string_view path) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // base.
  std::string_view base = path.substr(path.rfind('/') + 1);
  if (base.ends_with(".tvn")) base.remove_suffix(4);
  return std::string(base);
}

// Maps the first word of a form to the kind its symbol gets. A form whose head is not a key here,
// such as `export`, yields no symbol in moduleSymbols.
const std::map<std::string_view, std::string_view>& declarationKinds() {
  static const std::map<std::string_view, std::string_view> kinds = {
      {"def", "function"},   {"intrinsic", "function"}, {"async", "function"},       {"record", "record"},
      {"const", "constant"}, {"variant", "variant"},    {"protocol", "protocol"},    {"macro", "special form"},
      {"syntax-rule", "special form"}, {"view", "function"}};
  return kinds;
}

// Stops at the first field that is absent or empty. buildCorpus reads the same six with at(),
// which would throw for a missing key, so this check has to come first and the two lists have to
// stay in step.
Result<void> requireFields(const FrontMatter& fm, std::string_view path) {
  for (const char* key : {"slug", "title", "kind", "version", "authority", "lifecycle"})
    if (fm.fields.find(key) == fm.fields.end() || fm.fields.at(key).empty())
      return fail(fmt::format("{}: front matter lacks {}", path, key));
  return {};
}

}  // namespace

// Walks the parsed top-level forms and takes signature and summary from the raw lines around each
// one. Export lists are not consulted, so private declarations become symbols too, and forms
// nested in a block are not visited. Source that does not parse gives an empty list, not an error.
std::vector<knowledge::Symbol> moduleSymbols(std::string_view modulePath, std::string_view source) {
  std::vector<knowledge::Symbol> symbols;
  const phase0::ParseResult parsed = phase0::Parse(source);
  if (!parsed.module) return symbols;
  const auto lines = knowledge::ContentLines(source);
  // "std/cli.tvn" becomes the prefix plus "cli.tvn", the same path buildCorpus gives the module's
  // document, so a symbol's path and line point into that document.
  const std::string sourcePath = std::string(knowledge::kStandardLibrarySourcePrefix) +
                                 std::string(modulePath.substr(modulePath.find('/') + 1));
  for (const phase0::Form& form : parsed.module->forms) {
    auto kind = declarationKinds().find(form.Head());
    if (kind == declarationKinds().end() || form.terms.size() < 2) continue;
    // "async def name" names its function with the third term.
    size_t nameTerm = 1;
    if (form.Head() == "async" && form.terms.size() >= 3 && form.terms[1].text == "def") nameTerm = 2;
    const phase0::Term& name = form.terms[nameTerm];
    // The name has to be a plain path term; a form with something else in that place is passed
    // over.
    if (name.kind != phase0::TermKind::Path || name.text.empty()) continue;
    const size_t line = static_cast<size_t>(form.span.start.line);
    knowledge::Symbol s;
    s.Version = "phase0";
    s.Lifecycle = "implemented";
    s.Name = moduleName(modulePath) + "." + name.text;
    s.Kind = std::string(kind->second);
    // Form lines count from 1 and the vector from 0, hence the range check and the - 1. A
    // declaration over several lines shows only its first.
    s.Signature = line >= 1 && line <= lines.size() ? trimmed(lines[line - 1]) : std::string();
    s.SourcePath = sourcePath;
    s.SourceLine = static_cast<int64_t>(line);
    // The comment right above, without its markers, as one line.
    std::vector<std::string> comment;
    for (size_t l = line; l >= 2; --l) {
      std::string text = trimmed(lines[l - 2]);
      if (!text.starts_with("#")) break;
      // Inserting at the front puts lines met from the bottom up back in reading order.
      comment.insert(comment.begin(), trimmed(text.substr(text.find_first_not_of('#'))));
    }
    for (const std::string& c : comment) s.Summary += (s.Summary.empty() ? "" : " ") + c;
    symbols.push_back(std::move(s));
  }
  return symbols;
}

// Takes docs/ one level deep but each example directory in full depth, since an example may have
// files in subdirectories. One unreadable file fails the whole read.
Result<Inputs> readInputs(const std::string& root) {
  Inputs inputs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(root) / "docs", ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
    auto bytes = readFile(entry.path());
    if (!bytes) return std::unexpected(bytes.error());
    inputs.documents.push_back({"docs/" + entry.path().filename().string(), std::move(*bytes)});
  }
  // A directory that cannot be opened gives an empty range, so the loop is skipped and the error
  // shows only here.
  if (ec) return fail("read docs: " + ec.message());
  for (const auto& dir : fs::directory_iterator(fs::path(root) / "examples", ec)) {
    if (!dir.is_directory()) continue;
    for (const auto& file : fs::recursive_directory_iterator(dir.path())) {
      if (!file.is_regular_file()) continue;
      auto bytes = readFile(file.path());
      if (!bytes) return std::unexpected(bytes.error());
      // Paths are kept relative to the root and with forward slashes, as in
      // "examples/hello/main.tvn": buildCorpus splits them at "/" and hashes them, so the tree's
      // location must not show.
      inputs.examples.push_back({fs::relative(file.path(), root).generic_string(), std::move(*bytes)});
    }
  }
  if (ec) return fail("read examples: " + ec.message());
  auto byPath = [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; };
  // Directory iteration has no specified order; sorting makes the documents come out in the same
  // order on every run.
  std::sort(inputs.documents.begin(), inputs.documents.end(), byPath);
  std::sort(inputs.examples.begin(), inputs.examples.end(), byPath);
  return inputs;
}

// Tries the entry as an application first and as a plain module only when that fails to compile.
Result<std::string> runExample(const std::string& entry, const std::map<std::string, std::string>& sources,
                               const std::vector<std::string>& arguments) {
  auto app = compiler::CompileApplicationFilesContext(Cancellation(), entry, sources);
  if (app) {
    auto module = std::make_shared<const bytecode::Module>(std::move(app->Module));
    if (module->Application->Surface != "cli") return fail("examples are command-line applications or plain modules");
    auto response = appvm::RunCLI(nullptr, bytecode::DefaultLimits(), arguments, module);
    if (!response) return std::unexpected(response.error());
    // A non-zero exit counts as a failure even if output was written; the message carries the
    // standard error text.
    if (response->ExitCode != 0) return fail(fmt::format("exit code {}: {}", response->ExitCode, response->Stderr));
    return response->Stdout;
  }
  auto plain = compiler::CompileFiles(entry, sources);
  if (!plain) {
    // Both compiles have failed, and one error must be chosen. If the first failed for a reason
    // other than having no named app, the source was meant as an application and that error tells
    // more; otherwise the plain module's error is given.
    const compiler::Error* appError = app.error().compileError();
    if (appError && appError->Message != compiler::kNoNamedAppMessage) return std::unexpected(app.error().toError());
    return std::unexpected(plain.error().toError());
  }
  auto value = bytecode::ExecuteWithHost(bytecode::DefaultLimits(), nullptr, std::move(*plain));
  if (!value) return std::unexpected(value.error().toError());
  json::Writer w(json::WriterOptions{.indent = false});
  bytecode::vm::writePublicJson(w, *value);
  auto text = w.finish();
  if (!text) return std::unexpected(text.error());
  // The newline is added here, so expected.txt of a plain module has to end with one.
  return *text + "\n";
}

// The order of the stages matters: the codes need docs/diagnostics.md among the documents, and the
// revision needs the digest of every input.
Result<knowledge::Corpus> buildCorpus(const Inputs& inputs) {
  knowledge::Corpus corpus;
  corpus.CompilerVersion = std::string(runtimecontract::kToolchainVersion);
  corpus.BytecodeVersion = fmt::format("{}.{}", runtimecontract::kBytecodeMajor, runtimecontract::kBytecodeMinor);
  std::map<std::string, std::string> digests;  // every input by path

  for (const TreeFile& file : inputs.documents) {
    auto fm = readFrontMatter(file.bytes);
    if (!fm) return fail(file.path + ": " + fm.error().message);
    if (auto ok = requireFields(*fm, file.path); !ok) return std::unexpected(ok.error());
    knowledge::Document d;
    d.Slug = "source:" + fm->fields.at("slug");
    d.Title = fm->fields.at("title");
    d.Kind = fm->fields.at("kind");
    d.Version = fm->fields.at("version");
    d.Authority = fm->fields.at("authority");
    d.Lifecycle = fm->fields.at("lifecycle");
    d.SourcePath = file.path;
    d.Content = fm->body;
    // This digest covers the body without its front matter, while the one put in `digests` below
    // covers the whole file, so a change to the front matter alone still changes the revision.
    d.Digest = sha256::hex(d.Content);
    d.Chunks = markdownChunks(d.SourcePath, d.Title, d.Content);
    corpus.Documents.push_back(std::move(d));
    digests[file.path] = sha256::hex(file.bytes);
  }

  sha256::Hasher library;
  for (std::string_view modulePath : phase0::StandardModulePaths()) {
    auto source = phase0::StandardModuleSource(modulePath);
    if (!source || source->empty()) continue;  // a module of a later build
    library.update(modulePath);
    // The zero byte parts path from source, so that "ab" + "c" and "a" + "bc" hash differently.
    // The length must be given, as a view made from "\0" alone would be empty.
    library.update(std::string_view("\0", 1));
    library.update(*source);
    library.update(std::string_view("\0", 1));
    knowledge::Document d;
    // Drops "std/" here and ".tvn" in the next line: "std/cli.tvn" has the slug "source:std/cli".
    d.SourcePath = std::string(knowledge::kStandardLibrarySourcePrefix) + std::string(modulePath.substr(4));
    d.Slug = "source:" + std::string(modulePath.substr(0, modulePath.size() - 4));
    d.Title = "Standard module " + std::string(modulePath);
    d.Kind = "standard-library";
    d.Version = "phase0";
    d.Authority = "implementation";
    d.Lifecycle = "implemented";
    d.Content = std::string(*source);
    d.Digest = sha256::hex(d.Content);
    d.Chunks = sourceChunks(d.SourcePath, d.Content);
    corpus.Documents.push_back(std::move(d));
    auto symbols = moduleSymbols(modulePath, *source);
    corpus.Symbols.insert(corpus.Symbols.end(), symbols.begin(), symbols.end());
    // The document was moved into the corpus above, so path and digest are read from its new
    // place.
    digests[corpus.Documents.back().SourcePath] = corpus.Documents.back().Digest;
  }
  corpus.StandardLibraryDigest = sha256::toHex(library.finish());

  // The codes: their texts from the table of codes (a digest of which
  // stands for it among the inputs), their places in docs/diagnostics.md.
  const knowledge::Document* codesPage = nullptr;
  // The pointer leads into corpus.Documents and is used before the examples are appended, since
  // growth of the vector could leave it dangling.
  for (const knowledge::Document& d : corpus.Documents)
    if (d.SourcePath == "docs/diagnostics.md") codesPage = &d;
  if (!codesPage) return fail("docs/diagnostics.md is missing");
  auto diagnostics = corpusDiagnostics(*codesPage);
  if (!diagnostics) return std::unexpected(diagnostics.error());
  corpus.Diagnostics = std::move(*diagnostics);
  sha256::Hasher codes;
  for (const diag::Code& c : diag::codes()) {
    // Codes that are not shown are hashed as well, flag included, so hiding or showing a code
    // changes the revision.
    for (std::string_view text : {c.name, c.code, c.family, std::string_view(c.shown ? "1" : "0"), c.summary,
                                  c.messageTemplate, c.explanation}) {
      codes.update(text);
      codes.update(std::string_view("\0", 1));
    }
    for (std::string_view m : c.messages) {
      codes.update(m);
      codes.update(std::string_view("\0", 1));
    }
  }
  digests["src/support/diagnostic_codes.def"] = sha256::toHex(codes.finish());

  // Examples: each directory's files, its main.tvn the entry.
  std::map<std::string, std::map<std::string, std::string>> exampleFiles;
  for (const TreeFile& file : inputs.examples) {
    const std::string rest = file.path.substr(std::string_view("examples/").size());
    const size_t slash = rest.find('/');
    // "examples/hello/lib/a.tvn" is filed under "hello" as "lib/a.tvn". readInputs collects files
    // only from directories under examples/, so its paths have the slash looked for here.
    exampleFiles[rest.substr(0, slash)][rest.substr(slash + 1)] = file.bytes;
    digests[file.path] = sha256::hex(file.bytes);
  }
  for (const auto& [slug, files] : exampleFiles) {
    const std::string where = "examples/" + slug;
    auto meta = files.find("example.json");
    auto main = files.find("main.tvn");
    auto expected = files.find("expected.txt");
    if (meta == files.end() || main == files.end() || expected == files.end())
      return fail(where + ": an example needs main.tvn, expected.txt and example.json");
    ExampleEntry entry;
    if (auto decoded = jsonvalue::DecodeStrict(meta->second, entry); !decoded)
      return fail(where + "/example.json: " + decoded.error().message);
    std::map<std::string, std::string> sources;
    // Only module sources reach the compiler, keyed by their path within the example; other files
    // count only towards the revision.
    for (const auto& [path, text] : files)
      if (path.ends_with(".tvn")) sources.emplace(path, text);
    auto output = runExample("main.tvn", sources, entry.arguments);
    if (!output) return fail(where + " does not run: " + output.error().message);
    // The comparison is exact to the byte, trailing newline included; the real output goes into
    // the message.
    if (*output != expected->second)
      return fail(where + ": the output differs from expected.txt:\n" + *output);
    knowledge::Document d;
    d.Slug = "example:" + slug;
    d.Title = entry.title;
    d.Kind = "example";
    d.Version = entry.version.empty() ? "0.1" : entry.version;
    d.Authority = "test-backed";
    d.Lifecycle = "implemented";
    d.SourcePath = where + "/main.tvn";
    d.Content = main->second;
    d.Digest = sha256::hex(d.Content);
    d.Chunks = sourceChunks(d.SourcePath, d.Content);
    corpus.Documents.push_back(std::move(d));
    knowledge::Example e;
    e.Slug = "example:" + slug;
    e.Title = entry.title;
    e.Version = d.Version;
    e.SourcePath = where;
    e.EntryPath = where + "/main.tvn";
    e.Summary = entry.summary;
    e.VerificationKind = "example-matrix";
    if (!entry.concepts.empty()) e.Concepts = entry.concepts;
    // Reached only after the run above gave the expected output.
    e.Verified = true;
    corpus.Examples.push_back(std::move(e));
  }

  sha256::Hasher tree;
  // The map is ordered by path, so the revision depends on paths and contents, not on the order in
  // which the stages added them.
  for (const auto& [path, digest] : digests) {
    tree.update(path);
    tree.update(std::string_view("\0", 1));
    tree.update(digest);
    tree.update(std::string_view("\0", 1));
  }
  corpus.Revision = "tree:" + sha256::toHex(tree.finish());
  if (auto checked = knowledge::CheckCorpus(corpus); !checked) return std::unexpected(checked.error());
  return corpus;
}

}  // namespace tavrine::mcpdocsgen
