// One request's view of a project: the file map completed with the
// standard modules, and each module's indexes made at most once.
#include "language/name_model.h"

namespace tavrine::language {

Project::Project(const Files& files) : files_(withStandardModules(files)) {}

const std::string* Project::source(const std::string& path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

Project::perFile& Project::slot(const std::string& path) { return perFile_[path]; }

const phase0::ParseResult* Project::parse(const std::string& path) {
  perFile& f = slot(path);
  if (!f.parsed) {
    f.parsed = true;
    if (const std::string* text = source(path)) f.parse = parseLanguage(*text);
  }
  return f.parse.get();
}

const Module* Project::module(const std::string& path) {
  const phase0::ParseResult* p = parse(path);
  return p && p->module ? &*p->module : nullptr;
}

const Definitions& Project::definitions(const std::string& path) {
  perFile& f = slot(path);
  if (!f.definitions) f.definitions = moduleDefinitions(path, module(path));
  return *f.definitions;
}

const std::set<std::string>& Project::exports(const std::string& path) {
  perFile& f = slot(path);
  if (!f.exports) f.exports = exportedNames(path, module(path));
  return *f.exports;
}

const Imports& Project::imports(const std::string& path) {
  perFile& f = slot(path);
  if (!f.imports) f.imports = importsFor(files_, path, module(path));
  return *f.imports;
}

const lexicalIndex& Project::lexical(const std::string& path) {
  perFile& f = slot(path);
  if (!f.lexical) f.lexical = buildLexicalIndex(path, module(path));
  return *f.lexical;
}

const typeParameterIndex& Project::typeParameters(const std::string& path) {
  perFile& f = slot(path);
  if (!f.typeParameters) {
    const std::string* text = source(path);
    f.typeParameters = buildTypeParameterIndex(path, text ? std::string_view(*text) : std::string_view(), module(path));
  }
  return *f.typeParameters;
}

const Definitions& Project::allDefinitions() {
  if (!all_) {
    all_.emplace();
    for (const auto& [path, text] : files_)
      for (const auto& [key, d] : definitions(path)) (*all_)[key] = d;
  }
  return *all_;
}

const phase0::SyntaxMetadata& Project::vocabulary(const std::string& path) {
  perFile& f = slot(path);
  if (!f.vocabulary) f.vocabulary = phase0::EditorSyntaxMetadataForFiles(path, files_);
  return *f.vocabulary;
}

const std::map<std::string, formPlace>& Project::formPlaces(const std::string& path) {
  perFile& f = slot(path);
  if (!f.places) f.places = formPlacesOf(module(path));
  return *f.places;
}

}  // namespace tavrine::language
