// Keyed values: record constructors, `with` and the keyword field lines that
// they, `dict`, commands and view elements share.
#include <set>

#include "check/checker/semantic_checker.h"
#include "phase0/syntax/type_instances.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using enum staticKind;

// A linear scan by name. The pointer refers into the record's own field list, so it is good only
// as long as that record is, and null means the name is not declared.
const recordField* findRecordField(const recordType& record, std::string_view name) {
  for (const recordField& f : record.fields)
    if (f.name == name) return &f;
  return nullptr;
}

// Picks the value's span by the same two line shapes that fieldValue accepts, so a wrong-kind
// message points at the value rather than at its keyword. The two must change together.
Span fieldExpressionSpan(const Form& line) {
  if (line.terms.size() == 2 && line.children.empty()) return line.terms[1].span;
  if (line.terms.size() == 1 && line.children.size() == 1) return line.children[0].span;
  return line.span;
}

}  // namespace

// Null covers a failed lookup, a name not found, a value that is not a record type and a type
// missing from the session's table. Otherwise the pointer refers into that table and is not owned
// by the caller.
const recordType* semanticChecker::recordForHead(const PathLookup& found) const {
  if (found.diagnostic || !found.found || !found.value.is(staticRecordType)) return nullptr;
  auto it = session->records.find(found.value.name);
  return it == session->records.end() ? nullptr : &it->second;
}

// The value is either the second term on the keyword's line or the single form nested under it. A
// line such as `:x 1 2` has three terms and fails, as does a bare `:x`. The first term is not
// examined here, so callers that need a keyword check it themselves.
StaticResult semanticChecker::fieldValue(const StaticFormView& line, const StaticEnv& env, std::string_view what) const {
  if (line.terms.size() == 2 && line.children.empty()) return term(line.terms[1], env);
  if (line.terms.size() == 1 && line.children.size() == 1) return form(&line.children[0], env);
  return StaticResult::fail(
      makeDiagnostic(diag::kKeywordEntries, std::string(what) + " requires exactly one value", line.span));
}

// Lines are checked in written order and the first problem ends the walk. The type arguments of a
// generic record are gathered in `bindings` as the fields go by, so the values given decide which
// instance results.
StaticResult semanticChecker::recordConstructor(const StaticFormView& f, const StaticEnv& env, const recordType& record) const {
  const std::string& local = record.localName;
  std::set<std::string, std::less<>> given;
  TypeSubstitution bindings;
  for (const Form& line : f.children) {
    if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword)
      return StaticResult::fail(makeDiagnostic(diag::kKeywordEntries, local + " fields begin with :name", line.span));
    const Term& keyword = line.terms[0];
    const recordField* field = findRecordField(record, keyword.text);
    if (!field)
      return StaticResult::fail(makeDiagnostic(diag::kKeywordEntries, "unknown " + local + " field " + keyword.text, keyword.span));
    // The set serves twice: a failed insert is a duplicate, and the names gathered are what the
    // missing-field loop below compares with the declaration.
    if (!given.insert(keyword.text).second)
      return StaticResult::fail(makeDiagnostic(diag::kKeywordEntries, "duplicate " + local + " field " + keyword.text, keyword.span));
    StaticResult v = fieldValue(line, env, local + " field");
    if (!v.ok()) return v;
    if (!inferStaticTypeBindings(field->typeName, record.typeParams, bindings, v.value)) {
      std::string expected = joinTypeNameParts(field->typeName);
      // The message shows the field's type with the arguments bound so far filled in. The type as
      // written is kept when it does not parse.
      if (auto spec = parseTypeName(field->typeName)) {
        TypeSpec substituted = substituteTypeSpec(spec->name, spec->args, bindings);
        expected = sourceTypeSpecName(substituted.name, substituted.args);
      }
      return StaticResult::fail(makeDiagnostic(
          diag::kWrongKind, field->name + " must be " + expected + ", got " + staticSourceTypeName(v.value), fieldExpressionSpan(line)));
    }
  }
  // Walks the declaration, not the lines, so of several missing fields the one declared first is
  // reported, at the span of the whole form.
  for (const recordField& field : record.fields)
    if (!given.contains(field.name))
      return StaticResult::fail(makeDiagnostic(diag::kKeywordEntries, "missing " + local + " field " + field.name, f.span));
  if (record.typeParams.empty()) return {staticValue(staticRecord, record.name), std::nullopt};
  // A type parameter that no field's value settles leaves no instance to name, and that is
  // reported instead of yielding a half-known type.
  auto instance = instantiateNominalType(record.name, record.typeParams, bindings);
  if (!instance)
    return StaticResult::fail(
        makeDiagnostic(diag::kWrongKind, local + " cannot infer all generic type arguments from its fields", f.span));
  return {valueForType(TypeRef{*instance}), std::nullopt};
}

// For a Dict start this checks keywords and duplicates and works out the entry type. For any other
// start it only checks that each line has one valid value, and returns `start` unchanged.
StaticResult semanticChecker::keywordFields(std::span<const Form> lines, const StaticEnv& env, staticValue start,
                                            std::string_view what) const {
  const bool dict = start.is(staticDict);
  bool recordFields = false;
  // Entries are recorded by name only when the start has none. The fresh table matters because
  // `fields` is a shared pointer: writing through the old one would alter the caller's value too.
  if (dict && (!start.fields || start.fields->empty())) {
    start.fields = std::make_shared<staticFields>();
    recordFields = true;
  }
  std::optional<staticValue> element;
  bool unknownEntry = false;
  // The compiler's words for a Dict's lines: a `dict` literal's, or a
  // `with` over a Dict.
  const bool literal = what == "dict field";
  std::set<std::string, std::less<>> given;
  for (const Form& line : lines) {
    if (dict) {
      if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword)
        return StaticResult::fail(makeDiagnostic(
            diag::kKeywordEntries, literal ? "dict fields begin with :name" : "with fields begin with :name", line.span));
      const Term& keyword = line.terms[0];
      if (!given.insert(keyword.text).second)
        return StaticResult::fail(makeDiagnostic(
            diag::kKeywordEntries, std::string(literal ? "duplicate dict field " : "duplicate Dict field ") + keyword.text,
            keyword.span));
    }
    StaticResult v = fieldValue(line, env, what);
    if (!v.ok()) return v;
    if (!dict) continue;
    if (recordFields && !line.terms.empty() && line.terms[0].kind == TermKind::Keyword)
      (*start.fields)[line.terms[0].text] = v.value;
    if (!element) {
      element = v.value;
    } else if (staticCompatible(*element, v.value) && staticCompatible(v.value, *element)) {
      element = mergeStaticArgument(*element, v.value);
    } else {
      element = mixedStatic();
    }
    staticValue r = resolvedStatic(v.value);
    // One unnamed unknown value is enough to leave `inner` as it was, since the known entries
    // alone would claim too much. An unknown that carries a name does not count.
    if (r.unknown() && r.name.empty()) unknownEntry = true;
  }
  if (dict && !unknownEntry && element) start.inner = std::make_shared<staticValue>(std::move(*element));
  return {std::move(start), std::nullopt};
}

// The result has the type of the base: a `with` checks its lines against that value but never
// changes its type.
StaticResult semanticChecker::with(const StaticFormView& f, const StaticEnv& env) const {
  if (f.terms.size() < 2) return {};
  StaticResult base = term(f.terms[1], env);
  if (!base.ok()) return base;
  staticValue v = resolvedStatic(base.value);
  if (v.is(staticRecord)) {
    auto it = session->records.find(v.name);
    if (it == session->records.end()) return {v, std::nullopt};
    const recordType& record = it->second;
    // The base already fixes the type arguments, so nothing is inferred here, unlike in the
    // constructor. If the base has Int for T, a field declared as T must be given an Int.
    TypeSubstitution bindings = staticTypeSubstitutions(record.typeParams, v.args);
    std::set<std::string, std::less<>> given;
    for (const Form& line : f.children) {
      if (line.terms.empty() || line.terms[0].kind != TermKind::Keyword)
        return StaticResult::fail(makeDiagnostic(diag::kKeywordEntries, "with fields begin with :name", line.span));
      const Term& keyword = line.terms[0];
      const recordField* field = findRecordField(record, keyword.text);
      if (!field)
        return StaticResult::fail(
            makeDiagnostic(diag::kKeywordEntries, "unknown " + record.localName + " field " + keyword.text, keyword.span));
      if (!given.insert(keyword.text).second)
        return StaticResult::fail(
            makeDiagnostic(diag::kKeywordEntries, "duplicate " + record.localName + " field " + keyword.text, keyword.span));
      StaticResult value = fieldValue(line, env, "with field");
      if (!value.ok()) return value;
      staticValue expected = valueForType(instantiatedTypeName(field->typeName, bindings));
      if (!staticCompatible(value.value, expected))
        return StaticResult::fail(makeDiagnostic(diag::kWrongKind,
                                                 field->name + " must be " + staticSourceTypeName(expected) + ", got " +
                                                     staticSourceTypeName(value.value),
                                                 fieldExpressionSpan(line)));
    }
    // There is no missing-field check, because the lines name only the fields being replaced.
    return {v, std::nullopt};
  }
  // Run for its diagnostics alone: the value it builds is dropped and the base is returned, so the
  // entry types found in these lines do not reach the result.
  StaticResult lines = keywordFields(f.children, env, v, "with field");
  if (!lines.ok()) return lines;
  return {v, std::nullopt};
}

}  // namespace tavrine::check
