// One request's view of a project: the caller's file map, completed with
// the standard modules it imports only when something asks for one of them
// or for all files, and each module's indexes, shared across requests for
// as long as the same text is read under the same path.
#include <algorithm>
#include <mutex>
#include <utility>

#include "language/name_model.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"
#include "support/bounded_cache.h"

namespace tavrine::language {

namespace {

enum class Derived : uint8_t {
  Definitions, Exports, Lexical, Qualifiers, TypeParameters, Declared, Names, Places, Kinds
};

struct derivedKey {
  sha256::Digest digest;
  std::string path;
  Derived kind;
  auto operator<=>(const derivedKey&) const = default;
};

struct derivedEntry {
  // What the value was made from. Not kept alive here: the parse cache
  // alone decides (by bytes) which parses stay, and an index of a parse no
  // one holds can never be served again, so it goes with its parse.
  std::weak_ptr<const phase0::ParseResult> parse;
  std::shared_ptr<const void> value;
};

// Indexes of parsed texts; a value is served only to a request that reads
// that very parse (which keeps the value's pointers valid). Computed
// outside the lock; the entries of parses that are gone are dropped at
// each insertion (looked for only when a parse has gone since the last
// look), and beyond that the oldest of 2048 goes first.
class DerivedCache {
 public:
  // With `keep` false, a value made here is not kept: its maker keeps it.
  template <class T, class Make>
  std::shared_ptr<const T> get(const ParsedText& parsed, const std::string& path, Derived kind, Make make,
                               bool keep = true) {
    derivedKey key{parsed.digest, path, kind};
    {
      std::lock_guard guard(lock_);
      const derivedEntry* found = entries_.find(key);
      if (found && found->parse.lock() == parsed.parse) return std::static_pointer_cast<const T>(found->value);
    }
    auto value = std::make_shared<const T>(make());
    if (!keep) return value;
    std::vector<derivedEntry> dropped;  // freed after the lock is released
    auto gone = [&](const derivedKey&, derivedEntry& e) { dropped.push_back(std::move(e)); };
    std::lock_guard guard(lock_);
    entries_.assign(std::move(key), derivedEntry{parsed.parse, value}, 0, gone);
    // Read before the look: a parse let go during it is looked for again.
    const uint64_t released = parsesReleased();
    if (released != sweptAt_) {
      sweptAt_ = released;
      entries_.eraseIf([](const derivedKey&, const derivedEntry& e) { return e.parse.expired(); }, gone);
    }
    entries_.trim(gone);
    return value;
  }

 private:
  static constexpr size_t kLimit = 2048;
  std::mutex lock_;
  BoundedCache<derivedKey, derivedEntry> entries_{{.count = kLimit}};
  uint64_t sweptAt_ = 0;
};

DerivedCache& derivedCache() {
  static DerivedCache* cache = new DerivedCache();  // lives to the end of the process
  return *cache;
}

}  // namespace

Project::Project(const Files& files) : files_(files) {}

Project::Project(Files&& files) : owned_(std::move(files)), files_(owned_) {}

void Project::completeWithStandardModules() const {
  if (completed_) return;
  completed_ = true;
  // Files that hold every standard module already (as module issues give
  // them) have nothing to gain, and walking all their imports would parse
  // every standard module.
  const std::span<const std::string_view> standard = phase0::StandardModulePaths();
  if (std::all_of(standard.begin(), standard.end(), [&](std::string_view path) { return files_.contains(std::string(path)); }))
    return;
  // The standard modules that the files import, directly or through one
  // another, under their "std/" paths (a file of the map keeps its text).
  auto& self = const_cast<Project&>(*this);
  std::set<std::string> read;
  for (bool added = true; added;) {
    added = false;
    std::vector<std::string> pending;
    for (const Files* map : {&files_, static_cast<const Files*>(&standard_)})
      for (const auto& [path, text] : *map)
        if (!read.contains(path)) pending.push_back(path);
    for (const std::string& path : pending) {
      read.insert(path);
      // Only a `use` form imports, and its head is written as it stands: a
      // text without the word imports nothing and need not be parsed here
      // (a large file that no request reads is then never parsed at all).
      if (source(path)->find("use") == std::string::npos) continue;
      // A standard path is never looked up among the files as an import
      // is resolved, so the imports do not depend on what is added here.
      for (const auto& [alias, imported] : self.imports(path)) {
        if (!imported.starts_with("std/") || files_.contains(imported) || standard_.contains(imported)) continue;
        if (auto text = phase0::StandardModuleSource(imported)) {
          standard_.emplace(imported, std::string(*text));
          added = true;
        }
      }
    }
  }
}

const Files& Project::files() const {
  completeWithStandardModules();
  if (standard_.empty()) return files_;
  if (!merged_) {
    merged_.emplace(files_);
    merged_->insert(standard_.begin(), standard_.end());
  }
  return *merged_;
}

const std::string* Project::source(const std::string& path) const {
  if (auto it = files_.find(path); it != files_.end()) return &it->second;
  // Only a standard module is ever added to the caller's files, and only
  // when one of them imports it: what imports it is read the first time
  // such a path is asked for.
  if (!path.starts_with("std/")) return nullptr;
  completeWithStandardModules();
  auto it = standard_.find(path);
  return it == standard_.end() ? nullptr : &it->second;
}

Project::perFile& Project::slot(const std::string& path) {
  // Nearly every look-up of a request is about the path of the one before.
  if (lastSlot_ && lastSlot_->first == path) return lastSlot_->second;
  auto it = perFile_.try_emplace(path).first;
  lastSlot_ = &*it;
  return it->second;
}

const ParsedText& Project::parsed(const std::string& path) {
  perFile& f = slot(path);
  if (!f.read) {
    f.read = true;
    if (const std::string* text = source(path)) f.parsed = parseLanguageText(*text, cancel_);
  }
  return f.parsed;
}

const phase0::ParseResult* Project::parse(const std::string& path) { return parsed(path).parse.get(); }

const Module* Project::module(const std::string& path) {
  const phase0::ParseResult* p = parse(path);
  return p && p->module ? &*p->module : nullptr;
}

const std::map<std::string, sha256::Digest>& Project::digests() {
  if (!digests_) {
    digests_.emplace();
    for (const auto& [path, text] : files()) digests_->emplace(path, parsed(path).digest);
  }
  return *digests_;
}

// An index of the module under `path`, from the shared cache when this
// very parse was indexed before.
template <class T, class Make>
const T& Project::derived(std::shared_ptr<const T>& field, const std::string& path, int kind, Make make) {
  if (!field) {
    const ParsedText& p = parsed(path);
    if (p.parse) field = derivedCache().get<T>(p, path, static_cast<Derived>(kind), make, sharesIndexes_);
    else field = std::make_shared<const T>(make());
  }
  return *field;
}

definitionsByName::definitionsByName(const std::string& path, Definitions made) : definitions(std::move(made)) {
  byName.reserve(definitions.size());
  // Only keys of the form `path::name` can be asked for.
  for (const auto& [key, d] : definitions)
    if (key.size() >= path.size() + 2 && key.starts_with(path) && key.compare(path.size(), 2, "::") == 0)
      byName.emplace(std::string_view(key).substr(path.size() + 2), &d);
}

const Definitions& Project::definitions(const std::string& path) {
  perFile& f = slot(path);
  if (!f.definitions) {
    // One value with its index by name, so that both always speak of the
    // same records.
    derived(f.byName, path, int(Derived::Definitions),
            [&] { return definitionsByName(path, moduleDefinitions(path, module(path))); });
    f.definitions = std::shared_ptr<const Definitions>(f.byName, &f.byName->definitions);
  }
  return *f.definitions;
}

const definition* Project::definitionNamed(const std::string& path, std::string_view name) {
  definitions(path);
  const auto& byName = slot(path).byName->byName;
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

const std::set<std::string>& Project::exports(const std::string& path) {
  return derived(slot(path).exports, path, int(Derived::Exports), [&] { return exportedNames(path, module(path)); });
}

const lexicalIndex& Project::lexical(const std::string& path) {
  return derived(slot(path).lexical, path, int(Derived::Lexical), [&] { return buildLexicalIndex(path, module(path)); });
}

const std::map<int64_t, definition>& Project::qualifiers(const std::string& path) {
  perFile& f = slot(path);
  if (f.lexical) return f.lexical->qualifiers;
  return derived(f.qualifiers, path, int(Derived::Qualifiers), [&] { return buildLexicalQualifiers(path, module(path)); });
}

std::string_view Project::text(const std::string& path) const {
  const std::string* s = source(path);
  return s ? std::string_view(*s) : std::string_view();
}

const typeParameterIndex& Project::typeParameters(const std::string& path) {
  return derived(slot(path).typeParameters, path, int(Derived::TypeParameters),
                 [&] { return buildTypeParameterIndex(path, text(path), module(path)); });
}

const DeclaredSpans& Project::declaredSpans(const std::string& path) {
  return derived(slot(path).declared, path, int(Derived::Declared), [&] { return declaredNameSpans(module(path)); });
}

const nameIndex& Project::names(const std::string& path) {
  return derived(slot(path).names, path, int(Derived::Names), [&] { return buildNameIndex(text(path), module(path)); });
}

const FormPlaces& Project::formPlaces(const std::string& path) {
  return derived(slot(path).places, path, int(Derived::Places), [&] { return formPlacesOf(module(path)); });
}

std::optional<typeReference> Project::typeReferenceAt(const std::string& path, int64_t offset) {
  const nameIndex& index = names(path);
  // The references that start at or before the offset, walked back while
  // one of them can still reach it; the first in walk order wins.
  auto byStart = [&](size_t i) { return index.typed[i].second.span.start.offset; };
  size_t k = static_cast<size_t>(std::partition_point(index.typedByStart.begin(), index.typedByStart.end(),
                                                      [&](size_t i) { return byStart(i) <= offset; }) -
                                 index.typedByStart.begin());
  std::optional<size_t> first;
  while (k > 0 && index.typedMaxEnd[k - 1] >= offset) {
    --k;
    const size_t i = index.typedByStart[k];
    if (offset <= index.typed[i].second.span.end.offset && (!first || i < *first)) first = i;
  }
  if (!first) return std::nullopt;
  return index.typed[*first].second;
}

const DeclarationKinds& Project::declarationKinds(const std::string& path) {
  return derived(slot(path).kinds, path, int(Derived::Kinds), [&] {
    const Module* m = module(path);
    return m ? buildDeclarationKinds(*m) : DeclarationKinds{};
  });
}

const std::vector<size_t>& Project::topLevelLets(const std::string& path) {
  perFile& f = slot(path);
  if (!f.lets) {
    f.lets.emplace();
    if (const Module* m = module(path))
      for (size_t i = 0; i < m->forms.size(); ++i)
        if (m->forms[i].Head() == "let" && m->forms[i].terms.size() >= 2) f.lets->push_back(i);
  }
  return *f.lets;
}

const Definitions& Project::allDefinitions() {
  if (!all_) {
    all_.emplace();
    for (const auto& [path, text] : files())
      for (const auto& [key, d] : definitions(path)) (*all_)[key] = d;
  }
  return *all_;
}

const Imports& Project::imports(const std::string& path) {
  perFile& f = slot(path);
  // Only "pkg/" paths are looked up as imports are resolved, and those are
  // all the caller's: the standard modules need not be known here.
  if (!f.imports) f.imports = importsFor(files_, path, module(path));
  return *f.imports;
}

// Whether the vocabulary of `path` reads the same texts in the caller's
// files as in them completed with the standard modules: it reads only the
// module itself and those its `use` forms name (resolved as the vocabulary
// resolves them), so it does unless one of those is a standard path the
// files lack.
bool Project::vocabularyReadsOnlyFiles(const std::string& path) {
  if (completed_) return standard_.empty();
  auto self = phase0::normalizeModulePath(path);
  if (!self) return true;
  auto absent = [&](const std::string& module) { return module.starts_with("std/") && !files_.contains(module); };
  if (absent(*self)) return false;
  const Module* m = module(path);
  if (!m) return true;
  for (const Form& form : m->forms) {
    if (form.Head() != "use") continue;
    const bool phaseOne = form.terms.size() == 3 && form.terms[1].kind == TermKind::Path &&
                          form.terms[1].text == "syntax" && form.terms[2].kind == TermKind::String;
    const bool runtime = !phaseOne && form.terms.size() >= 2 && form.terms[1].kind == TermKind::String;
    if (!phaseOne && !runtime) continue;
    const std::string& written = form.terms[phaseOne ? 2 : 1].text;
    const std::string joined =
        written.starts_with("std/") ? written : phase0::joinModulePath(phase0::moduleDirectory(*self), written);
    if (auto resolved = phase0::normalizeModulePath(joined); resolved && absent(*resolved)) return false;
  }
  return true;
}

const phase0::SyntaxMetadata& Project::vocabulary(const std::string& path) {
  perFile& f = slot(path);
  if (!f.vocabulary) {
    const Files& files = vocabularyReadsOnlyFiles(path) ? files_ : this->files();
    // Read through this request's parses.
    f.vocabulary = phase0::EditorSyntaxMetadataForFiles(
        path, files, [&](const std::string&, const std::string& text) -> const Module* {
          // A path of the map reads its own slot; the vocabulary's own
          // standard texts are parsed through the cache.
          for (const auto& [known, content] : files)
            if (&content == &text) return module(known);
          keep_.push_back(parseLanguage(text));
          return keep_.back()->module ? &*keep_.back()->module : nullptr;
        });
  }
  return *f.vocabulary;
}

}  // namespace tavrine::language
