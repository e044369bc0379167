// The name model under every editor feature: what the forms of a module
// declare (definitions index), which terms bind and use local names
// (lexical index), the type names inside annotations and the type
// parameters of declarations, and the resolution of the name under an
// offset. All of it reads source as written, never expanded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language/cache.h"
#include "language/service.h"
#include "phase0/syntax/syntax_metadata.h"

namespace tavrine::language {

using phase0::Form;
using phase0::Module;
using phase0::Term;
using phase0::TermKind;

// What a name resolves to; the record with an empty key is nothing.
struct definition {
  std::string name;
  std::string path;
  Span span;
  std::string kind;
  std::string key;
  std::string owner;
  bool found() const { return !key.empty(); }
};

struct reference {
  Location location;
  bool declaration = false;
};

using Definitions = std::map<std::string, definition>;  // by key
using Imports = std::map<std::string, std::string>;     // alias to module path

// ---- definitions index -----------------------------------------------------

struct declared {
  std::string name;
  Span span;
};
std::optional<declared> declaration(const Form& form);
struct functionParts {
  const Term* name;
  const Term* parameters;
};
std::optional<functionParts> functionTerms(const Form& form);
Definitions moduleDefinitions(const std::string& path, const Module* module);
std::string resolveModulePath(const Files& known, const std::string& importer, const std::string& written);
Imports importsFor(const Files& files, const std::string& path, const Module* module);
// The names a module exports. A module without any `export` form exports
// every name it declares (its record fields aside).
std::set<std::string> exportedNames(const std::string& path, const Module* module);
Files withStandardModules(const Files& files);
bool validName(std::string_view name);
Span memberSpan(const Term& term);
Span nameSpan(const Term& term);
// The first part of a path (`p` of `p.x`); the whole span of any other term.
Span headSpan(const Term& term);
Span keywordNameSpan(const Term& term);
// The forms whose declarations belong to the module: top-level forms, then
// the direct children of top-level `syntax` forms; the flag tells which.
void declaringForms(const Module& module, const std::function<void(const Form&, bool fromSyntax)>& visit);

// ---- term lookup and lexical scopes ----------------------------------------

std::string sourceLineAt(std::string_view text, int64_t offset);
Position foldingPositionAt(std::string_view text, int64_t offset);
Span offsetSpan(std::string_view text, int64_t start, int64_t end);
const Term* termAt(const Module* module, int64_t offset);
// A raised `cancel` ends the walk before the next top-level form.
void walkTerms(const Module* module, const std::function<void(const Term&)>& visit,
               const Cancellation* cancel = nullptr);
// Every form, depth first in source order: a form before its terms' forms
// and its children.
void walkForms(const Module* module, const std::function<void(const Form&)>& visit);
void walkForm(const Form& form, const std::function<void(const Form&)>& visit);
// A span by its start and end offsets: the key of a term or a token. Two
// integers, not a text, as every word of a large file is looked up by it.
struct SpanKey {
  int64_t start = 0;
  int64_t end = 0;
  auto operator<=>(const SpanKey&) const = default;
};
SpanKey termKey(const Term& term);
inline SpanKey spanKey(const Span& span) { return SpanKey{span.start.offset, span.end.offset}; }

// Terms by their keys, each with the definition it names: one sorted
// vector of pointers, looked up by bisection, where a map of copies would
// cost a node and a definition per word of a large file. Read like a map
// of definitions (`find`, `contains`, `->second`); `entries` is what a walk
// through a whole file steps along.
class OccurrenceMap {
 public:
  using Entry = std::pair<SpanKey, const definition*>;
  using Entries = std::vector<Entry>;
  using value_type = std::pair<const SpanKey&, const definition&>;
  class const_iterator {
   public:
    struct arrow {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };
    const_iterator() = default;
    explicit const_iterator(const Entry* at) : at_(at) {}
    value_type operator*() const { return value_type(at_->first, *at_->second); }
    arrow operator->() const { return arrow{**this}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const Entry* at_ = nullptr;
  };

  const_iterator begin() const { return const_iterator(entries_.data()); }
  const_iterator end() const { return const_iterator(entries_.data() + entries_.size()); }
  const_iterator find(const SpanKey& key) const;
  // The definition under the key, or null.
  const definition* at(const SpanKey& key) const;
  bool contains(const SpanKey& key) const { return at(key) != nullptr; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entries& entries() const { return entries_; }

  // Building: entries in any order; a key added again takes the later
  // definition, as assigning into a map would.
  void add(const SpanKey& key, const definition* d) { entries_.emplace_back(key, d); }
  void finish();

 private:
  Entries entries_;
};

struct lexicalReference {
  const definition* target;
  Span span;
  bool declaration;
};

struct lexicalIndex {
  lexicalIndex() = default;
  // Moved, never copied: the maps point into `bound`, whose elements a
  // move keeps where they are.
  lexicalIndex(lexicalIndex&&) = default;
  lexicalIndex& operator=(lexicalIndex&&) = default;
  lexicalIndex(const lexicalIndex&) = delete;
  lexicalIndex& operator=(const lexicalIndex&) = delete;

  // The definition each binding makes, in walk order.
  std::deque<definition> bound;
  OccurrenceMap occurrences;  // by termKey
  std::map<int64_t, definition> qualifiers;  // by start offset of a two-part path
  // Paths whose first part is a local in scope (`p` of `p.x`), by termKey:
  // that part is an occurrence of the local like a bare `p`.
  OccurrenceMap heads;
  // One binding per key, by the start offset its key is made of: the last
  // made under a key, should two share one.
  std::vector<const definition*> definitions;
  // Every occurrence of a local (declarations, uses, path heads) in walk
  // order, with the span of its name.
  std::vector<lexicalReference> written;
  // The occurrences of the local whose key is `key`, in walk order.
  std::vector<reference> referencesTo(const std::string& key) const;
};
lexicalIndex buildLexicalIndex(const std::string& path, const Module* module);
// The qualifiers alone: what module issues need, at a fraction of the cost.
std::map<int64_t, definition> buildLexicalQualifiers(const std::string& path, const Module* module);
// The start and end offsets of the names that the module's top-level forms
// declare.
using DeclaredSpans = std::set<std::pair<int32_t, int32_t>>;
DeclaredSpans declaredNameSpans(const Module* module);
std::string symbolKey(const std::string& path, const DeclaredSpans& declared, const Imports& imports,
                      const lexicalIndex& index, const Term& term);

// ---- type references and type parameters -----------------------------------

struct typeReference {
  std::vector<std::string> parts;
  Span span;
};
std::optional<typeReference> typeReferenceForTerm(std::string_view source, const Term& term);
std::optional<typeReference> typeReferenceAt(std::string_view source, const Module* module, int64_t offset);
struct typeNameSpan {
  std::string name;
  Span span;
};
std::vector<typeNameSpan> typeNameSpans(std::string_view source, const Term& term);

struct typeParameterOccurrence {
  Span span;
  definition target;
};
struct typeParameterIndex {
  std::vector<typeParameterOccurrence> occurrences;  // by start offset
  Definitions definitions;
  std::map<std::string, std::vector<reference>> references;
  const typeParameterOccurrence* at(int64_t offset) const;
};
typeParameterIndex buildTypeParameterIndex(const std::string& path, std::string_view source, const Module* module);

// ---- one request's view of a project ---------------------------------------

struct formPlace {
  const Form* form = nullptr;
  const Form* parent = nullptr;
};
// By termKey: the first form in source order (a form before its children)
// one of whose own terms has the key, and that form's parent.
// One sorted vector where a map would cost a node per term of the file.
class FormPlaces {
 public:
  // The place of the term with the key, or null.
  const formPlace* at(const SpanKey& key) const;
  // Building: places in any order; the first added under a key is kept.
  void add(const SpanKey& key, const formPlace& place) { entries_.emplace_back(key, place); }
  void finish();
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<SpanKey, formPlace>> entries_;
};
FormPlaces formPlacesOf(const Module* module);

// The terms of one module found by name: path terms by their last part,
// and annotation terms with the type reference each holds, in walk order.
struct nameIndex {
  // Keyed by views of the terms' own texts, which live as long as the parse.
  std::unordered_map<std::string_view, std::vector<const Term*>> paths;
  std::vector<std::pair<const Term*, typeReference>> typed;
  // The positions in `typed` ordered by start offset, and the largest end
  // offset up to each of them: a lookup by offset visits only the
  // references that could hold it, not every one of the file.
  std::vector<size_t> typedByStart;
  std::vector<int64_t> typedMaxEnd;
};
nameIndex buildNameIndex(std::string_view source, const Module* module);

// The kind ("function", "record", ...) of each declaration a module's
// declaring forms make, by its name and the start offset of that name;
// the first form wins.
// Ordered by offset, then name (offsets seldom tie, so names are seldom
// compared); found by a name's view without a copy.
struct declarationKindOrder {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    if (a.second != b.second) return a.second < b.second;
    return std::string_view(a.first) < std::string_view(b.first);
  }
};
using DeclarationKinds = std::map<std::pair<std::string, int64_t>, std::string, declarationKindOrder>;
DeclarationKinds buildDeclarationKinds(const Module& module);

// A module's definitions, and those keyed `path` "::" name by that name.
struct definitionsByName {
  definitionsByName(const std::string& path, Definitions made);
  // Moved, never copied: `byName` points into the nodes of `definitions`,
  // which a move keeps where they are.
  definitionsByName(definitionsByName&&) = default;
  definitionsByName(const definitionsByName&) = delete;
  definitionsByName& operator=(const definitionsByName&) = delete;

  Definitions definitions;
  std::unordered_map<std::string_view, const definition*> byName;
};

// One request's view of the caller's files (read in place, never copied),
// completed with the standard modules they import once something asks for
// one of those or for every file, and what the request derives from its
// modules. Parses come from the process-wide cache; the indexes of a module
// are pure functions of its path and text, so they are kept beside the
// parse they were made from and shared by every request that reads the
// same text.
class Project {
 public:
  // Reads the caller's files, which must outlive the project.
  explicit Project(const Files& files);
  // Keeps the files (a temporary map).
  explicit Project(Files&& files);
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  // The indexes this project makes from now on are its own, not shared
  // through the process's cache (it still takes those found there): for a
  // project kept for one snapshot, whose indexes should go when it does
  // rather than stay as long as their parse is cached.
  void keepIndexesToItself() { sharesIndexes_ = false; }

  // The files this project reads from now on stop being read once `cancel`
  // is raised: such a file then yields no module, for a request whose
  // answer is dropped anyway.
  void readsUntil(const Cancellation* cancel) { cancel_ = cancel; }

  // Every file: the caller's and the standard modules they import.
  const Files& files() const;
  const std::string* source(const std::string& path) const;
  // Null when the path is absent or yields no module.
  const Module* module(const std::string& path);
  const phase0::ParseResult* parse(const std::string& path);
  // The SHA-256 digest of every file's text.
  const std::map<std::string, sha256::Digest>& digests();
  const Definitions& definitions(const std::string& path);
  // The definition of `path` whose key is `path` "::" `name`, if any:
  // found by hashing the name alone, as every word of a file is looked up.
  const definition* definitionNamed(const std::string& path, std::string_view name);
  const std::set<std::string>& exports(const std::string& path);
  const Imports& imports(const std::string& path);
  const lexicalIndex& lexical(const std::string& path);
  const std::map<int64_t, definition>& qualifiers(const std::string& path);
  const typeParameterIndex& typeParameters(const std::string& path);
  const DeclaredSpans& declaredSpans(const std::string& path);
  const nameIndex& names(const std::string& path);
  // The first type reference, in walk order, whose span holds the offset.
  std::optional<typeReference> typeReferenceAt(const std::string& path, int64_t offset);
  // Every module definition of every file, by key.
  const Definitions& allDefinitions();
  const phase0::SyntaxMetadata& vocabulary(const std::string& path);
  // The first form holding each term among its own terms, and its parent.
  const FormPlaces& formPlaces(const std::string& path);
  // Kept beside the parse like the indexes: asked for every word of a file.
  const DeclarationKinds& declarationKinds(const std::string& path);
  // The positions of the module's top-level `let` forms (with a name
  // after the head), in order.
  const std::vector<size_t>& topLevelLets(const std::string& path);
  // The result types of the functions whose calls bind variables, by the
  // function's key, in its own module's spelling: filled as they are found.
  std::map<std::string, std::vector<std::string>>& callResultTypes() { return callResults_; }

 private:
  struct perFile {
    ParsedText parsed;
    bool read = false;
    std::shared_ptr<const Definitions> definitions;
    std::shared_ptr<const definitionsByName> byName;
    std::shared_ptr<const std::set<std::string>> exports;
    std::optional<Imports> imports;
    std::shared_ptr<const lexicalIndex> lexical;
    std::shared_ptr<const std::map<int64_t, definition>> qualifiers;
    std::shared_ptr<const typeParameterIndex> typeParameters;
    std::shared_ptr<const DeclaredSpans> declared;
    std::shared_ptr<const nameIndex> names;
    std::shared_ptr<const FormPlaces> places;
    std::optional<phase0::SyntaxMetadata> vocabulary;
    std::shared_ptr<const DeclarationKinds> kinds;
    std::optional<std::vector<size_t>> lets;
  };
  perFile& slot(const std::string& path);
  // Finds the standard modules the files import, once.
  void completeWithStandardModules() const;
  bool vocabularyReadsOnlyFiles(const std::string& path);
  const ParsedText& parsed(const std::string& path);
  std::string_view text(const std::string& path) const;
  template <class T, class Make>
  const T& derived(std::shared_ptr<const T>& field, const std::string& path, int kind, Make make);

  const Cancellation* cancel_ = nullptr;
  Files owned_;          // the files when the project was given them to keep
  const Files& files_;   // the caller's files (or owned_)
  mutable bool completed_ = false;
  mutable Files standard_;               // the standard modules the files import, once completed
  mutable std::optional<Files> merged_;  // files_ and standard_ together, made when all are asked for
  std::map<std::string, perFile> perFile_;
  std::pair<const std::string, perFile>* lastSlot_ = nullptr;  // the slot last looked up
  std::optional<std::map<std::string, sha256::Digest>> digests_;
  std::optional<Definitions> all_;
  std::vector<ParsePtr> keep_;
  std::map<std::string, std::vector<std::string>> callResults_;
  bool sharesIndexes_ = true;
};

// ---- symbol resolution -----------------------------------------------------

definition resolve(Project& project, const std::string& path, int64_t offset);
definition resolveType(Project& project, const std::string& path, const std::vector<std::string>& typeName);
struct fieldReference {
  Span span;
  definition field;
};
std::optional<fieldReference> fieldReferenceAt(Project& project, const std::string& path, int64_t offset);
// The same answers as the three above, as pointers into the project's
// indexes (valid while the project lives) instead of copies: for callers
// that resolve every word of a file. `term` is the one termAt finds.
const definition* resolveIn(Project& project, const std::string& path, int64_t offset);
const definition* resolveTypeIn(Project& project, const std::string& path, const std::vector<std::string>& typeName);
struct fieldTarget {
  Span span;
  const definition* field;
};
std::optional<fieldTarget> fieldTargetIn(Project& project, const std::string& path, const Term* term, int64_t offset);
std::vector<std::string> variableTypeAt(Project& project, const std::string& path, const std::string& name,
                                        int64_t offset);
formPlace formContext(const Module* module, const SpanKey& key);

// References of one definition across the project (those in `onlyIn`
// alone, when given, as if the others were dropped from the list).
// A raised `cancel` ends the search early, between files.
std::vector<reference> referencesTo(Project& project, const definition& target, const Cancellation* cancel = nullptr,
                                    const std::string* onlyIn = nullptr);

// ---- shared helpers of the features ----------------------------------------

// Hover and completion over a project already made (see HoverAt, Completions).
std::optional<Hover> hoverIn(Project& project, const std::string& path, int64_t offset);
std::vector<Completion> completionsIn(Project& project, const std::string& path, int64_t offset);
// Completion at an offset of a top-level form of `path` read on its own
// (its spans and the offset counted from its start), with the word typed
// there, and the rest of the project as `project` reads it: what
// completionsIn gives where that form stands in the file, if the rest of
// the file is `project`'s. Nothing when the word is a variable's member,
// whose type the rest of the file gives.
std::optional<std::vector<Completion>> completionsInForm(Project& project, const std::string& path,
                                                         const std::string& prefix, const Form& holding,
                                                         int64_t offset);

// The kind word of a declared symbol ("function", "record", ...), read in
// the text of the definition's own file.
std::string symbolKind(Project& project, const definition& d);
// The same as a view into `d` or the project's kinds (for as long as both live).
std::string_view symbolKindView(Project& project, const definition& d);
struct writtenSignature {
  std::string label;
  std::vector<std::string> parameters;
};
std::optional<writtenSignature> signatureForDefinition(Project& project, const definition& d);
std::optional<writtenSignature> checkedSignatureForDefinition(Project& project, const definition& d);
// The digests of the files the checking session reads when it starts from
// `entry` (with a mark for each module it looks for and does not find);
// none when compile-time code could read any file.
std::optional<std::map<std::string, sha256::Digest>> signatureInputs(Project& project, const std::string& entry);
const Form* callableForm(Project& project, const definition& d);
bool isOperatorName(std::string_view text);
// An ordinary call: a form headed by a path that is no special word.
bool ordinaryCall(const Form& form);
// The forms that may be calls, depth first in source order: every form but
// the lines that only name something (match arms, methods, declaration
// fields and cases, application clauses, `cond` clauses, macro rules and
// quoted templates); the code inside those lines is walked.
void walkCallForms(const Module* module, const std::function<void(const Form&)>& visit);
void walkCallFormsIn(const Form& form, const std::function<void(const Form&)>& visit);

}  // namespace tavrine::language
