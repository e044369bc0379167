/*
 * Widens the caller's files to the set the firmware gets, and packs that set into a value.
 * compilerFiles copies the caller's files while gathering their standard imports in a pending set,
 * adds the package aliases, then drains the pending set, to which each module found may add more.
 * Caller files go in first and later insertions never replace an entry, so they win every clash.
 */
#include "selfhostcompiler/file_set.h"

#include <vector>

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "value/plain.h"

namespace tavrine::selfhost {

namespace {

constexpr std::string_view kPackagePrefix = "pkg/";
constexpr std::string_view kPackageEntry = "/main.tvn";
constexpr std::string_view kStandardPrefix = "std/";
constexpr std::string_view kExtension = ".tvn";

void collectFromForms(const std::vector<phase0::Form>& forms, std::set<std::string>& pending) {
  for (const phase0::Form& form : forms) {
    if (form.Head() != "use") continue;
    const phase0::Term* module = nullptr;
    // In `use syntax "std/a"` the path is the third term; in other forms it is the second.
    if (form.terms.size() == 3 && form.terms[1].kind == phase0::TermKind::Path && form.terms[1].text == "syntax")
      module = &form.terms[2];
    else if (form.terms.size() >= 2)
      module = &form.terms[1];
    if (!module || module->kind != phase0::TermKind::String) continue;
    const std::string& path = module->text;
    if (!path.starts_with(kStandardPrefix)) continue;
    // "std/a" and "std/a.tvn" become one pending entry.
    pending.insert(path.ends_with(kExtension) ? path : path + std::string(kExtension));
  }
}

}  // namespace

void collectStandardImports(std::string_view text, std::set<std::string>& pending) {
  phase0::ParseResult parsed = phase0::Parse(text);
  if (parsed.module) collectFromForms(parsed.module->forms, pending);
}

compiler::SourceFiles compilerFiles(const compiler::SourceFiles& files) {
  compiler::SourceFiles set;
  std::set<std::string> pending;
  for (const auto& [path, text] : files) {
    set.insert_or_assign(path, text);
    collectStandardImports(text, pending);
  }
  // Aliases only take free places, so a caller file of the alias's path
  // wins whichever of the two is met first.
  for (const auto& [path, text] : files) {
    if (!path.starts_with(kPackagePrefix) || !path.ends_with(kPackageEntry)) continue;
    // "pkg/json/main.tvn" loses its last 9 characters and becomes "pkg/json.tvn".
    std::string alias = path.substr(0, path.size() - kPackageEntry.size()) + std::string(kExtension);
    set.emplace(std::move(alias), text);
  }
  while (!pending.empty()) {
    std::string path = std::move(pending.extract(pending.begin()).value());
    // This ends the loop when modules import each other. It also skips a standard path that a
    // caller file has taken, whose own imports were gathered above.
    if (set.count(path)) continue;
    // A standard module's parse is the table's own, made once per process.
    auto standard = phase0::LookupStandardModule(path);
    // A path that names no standard module is dropped here without an error.
    if (!standard) continue;
    set.emplace(path, std::string(standard->source));
    if (standard->parsed && standard->parsed->module) collectFromForms(standard->parsed->module->forms, pending);
  }
  return set;
}

value::Value fileVector(const compiler::SourceFiles& fileSet) {
  std::vector<value::Value> pairs;
  pairs.reserve(fileSet.size());
  // The map keeps its paths in ascending byte order.
  for (const auto& [path, text] : fileSet)
    pairs.push_back(value::makeList({value::makeString(path), value::makeString(text)}));
  return value::makeList(std::move(pairs));
}

}  // namespace tavrine::selfhost
