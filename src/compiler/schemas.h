// The compiler's tables of declared things: function signatures, records,
// variants and protocol methods, and the signatures of function values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/shared_list.h"
#include "compiler/value_kind.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::compiler {

struct callableSignature;

// Type-parameter name to bound type text, one per inference.
using typeBindings = std::unordered_map<std::string, std::string>;

// A type check deferred until argument types are known. `message` is a
// format with two "%s": the expected, then the actual type as users read
// them (filled by our own filler, never by printf).
struct typeTemplateConstraint {
  std::string expected;
  std::string actual;
  std::string message;
  std::string path;
  phase0::Span span;
  bool operator==(const typeTemplateConstraint&) const = default;
};

// The signature of one declared function (or lowered constant).
struct functionSymbol {
  // The small fields first, together: a program keeps one symbol per
  // function, and they pack into what would be padding.
  uint32_t index = 0;
  valueKind resultKind = valueKind::Untyped;
  bool constant = false;
  bool async = false;
  bool resultFromParam = false;
  int resultParameter = 0;
  bool templatesAnalyzed = false;
  sharedList<valueKind> parameter;  // its length is the parameter count
  sharedList<std::string> parameterRecord;
  sharedList<std::string> parameterVariant;
  sharedList<std::string> parameterType;  // may be shorter than `parameter`
  std::string resultRecord;
  std::string resultVariant;
  std::string resultType;
  std::string intrinsic;
  std::string resultTemplate;
  std::vector<typeTemplateConstraint> typeConstraints;
  std::shared_ptr<const callableSignature> resultCallable;
  std::shared_ptr<const callableSignature> resultElementCallable;
  std::vector<std::string> typeParams;

  size_t parameterCount() const { return parameter.size(); }
};

// What is known of a function value: its display name ("fn" for an
// anonymous function) and a copy of its symbol.
struct callableSignature {
  std::string name;
  functionSymbol symbol;
};

struct recordFieldSchema {
  std::string name;
  valueKind kind = valueKind::Untyped;
  std::string recordName;
  std::string variantName;
  std::string typeName;  // as written; may name the record's type parameters
};

// A schema's fields or cases are found by name through an index only past
// this many: a program declares thousands of small records and variants,
// whose short lists are searched as fast as a table is read.
inline constexpr size_t kUnindexedNames = 8;

// The entry of `list` named `n`, through `index` when it has one.
template <class Entry>
const Entry* namedEntry(const std::vector<Entry>& list, const std::unordered_map<std::string, size_t>& index,
                        const std::string& n) {
  if (index.empty()) {
    for (const Entry& e : list)
      if (e.name == n) return &e;
    return nullptr;
  }
  auto it = index.find(n);
  return it == index.end() ? nullptr : &list[it->second];
}

// Appends `entry`, indexing the list once it is longer than kUnindexedNames.
template <class Entry>
void appendNamed(std::vector<Entry>& list, std::unordered_map<std::string, size_t>& index, Entry entry) {
  list.push_back(std::move(entry));
  if (list.size() <= kUnindexedNames) return;
  if (index.empty())
    for (size_t i = 0; i < list.size(); ++i) index.emplace(list[i].name, i);
  else
    index.emplace(list.back().name, list.size() - 1);
}

struct recordSchema {
  std::string name;  // qualified
  std::vector<std::string> typeParams;
  std::vector<recordFieldSchema> fields;       // declaration order
  std::unordered_map<std::string, size_t> byName;  // index into `fields`, or empty (see kUnindexedNames)

  const recordFieldSchema* field(const std::string& n) const { return namedEntry(fields, byName, n); }
  void addField(recordFieldSchema f) { appendNamed(fields, byName, std::move(f)); }
};

struct variantCaseSchema {
  std::string name;
  bool hasPayload = false;
  valueKind payloadKind = valueKind::Untyped;
  std::string payloadRecord;
  std::string payloadVariant;
  std::string payloadType;
};

struct variantSchema {
  std::string name;
  std::vector<std::string> typeParams;
  std::vector<variantCaseSchema> cases;        // declaration order
  std::unordered_map<std::string, size_t> byName;  // index into `cases`, or empty (see kUnindexedNames)

  const variantCaseSchema* caseNamed(const std::string& n) const { return namedEntry(cases, byName, n); }
  void addCase(variantCaseSchema c) { appendNamed(cases, byName, std::move(c)); }
};

// What a case name stands for in expressions: its variant, and its case as
// the variant's schema holds it, never copied (a program may have
// thousands). Made by addVariantConstructors once the schema is in place.
struct variantConstructor {
  std::string variant;
  const variantCaseSchema* caseDef = nullptr;
};

// The constructors of every case of `schema`, which stays where it is as
// long as they do.
inline void addVariantConstructors(std::map<std::string, variantConstructor>& constructors,
                                   const variantSchema& schema) {
  for (const variantCaseSchema& c : schema.cases) constructors[c.name] = variantConstructor{schema.name, &c};
}

struct protocolMethodSchema {
  std::string name;  // qualified method name
  int parameterCount = 1;
  valueKind resultKind = valueKind::Untyped;
  std::string resultRecord;
  std::string resultVariant;
  // Implementing type name to the generated function's name. Ordered: the
  // protocol descriptor lists the types in ascending byte order.
  std::map<std::string, std::string> implementations;
};

// What the calls of one function passed at one argument position, while
// call types are collected.
struct callTypeObservation {
  valueKind kind = valueKind::Untyped;
  std::string typeName;
  bool seen = false;
  bool consistent = false;
  bool typeConsistent = false;
  // Every argument seen had the first one's kind (as its lowering left it,
  // before the call settled it to the parameter's).
  bool kindConsistent = false;
};

// A parsed type reference as memoised per compilation.
struct compilerTypeReference {
  std::string base;
  std::vector<std::string> arguments;
  bool ok = false;
};

// The kind, record name and variant name a type reference stands for.
struct typeKind {
  valueKind kind = valueKind::Untyped;
  std::string record;
  std::string variant;
};

}  // namespace tavrine::compiler
