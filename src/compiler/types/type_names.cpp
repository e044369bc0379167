// Type names read into kinds and nominal names, through the compilation's
// memo of parsed type references.
#include <array>

#include "compiler/assembly/syntax_helpers.h"
#include "compiler/program_compiler.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

namespace {

// Turns type references, given as text or as dotted parts, into a value kind and, for records and
// variants, a nominal name. Lookups go through a memo keyed by the full text, so a repeated
// reference is not split again. The resulting base name is then matched against the built-in
// kinds, Result and the program's records and variants, in that order. A name that matches none of
// them gives a default typeKind rather than an error.
struct builtinType {
  std::string_view name;
  valueKind kind;
};

// Searched before the declared types, so a built-in name wins over a record or variant of the same
// name. Result is absent because it also needs a variant name.
constexpr std::array<builtinType, 11> kBuiltinTypes = {{
    {"Any", valueKind::Any},
    {"Bool", valueKind::Bool},
    {"Int", valueKind::Int},
    {"Float", valueKind::Float},
    {"Number", valueKind::Number},
    {"String", valueKind::String},
    {"Function", valueKind::Function},
    {"Vector", valueKind::Vector},
    {"Dict", valueKind::Dict},
    {"View", valueKind::View},
    {"Terminal", valueKind::Terminal},
}};

// The parts {"geo", "Point"} become "geo.Point", which is the memo key for that reference.
std::string joinedParts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

}  // namespace

const compilerTypeReference& programCompiler::typeReferenceParts(const std::string& text) {
  auto found = typeReferences.find(text);
  // Returns a reference into the memo, so an entry must stay in place while a caller holds it.
  // Badly formed texts are stored too, with ok false.
  if (found != typeReferences.end()) return found->second;
  phase0::TypeReferenceSplit split = phase0::TypeReferenceText(text);
  return typeReferences
      .emplace(text, compilerTypeReference{std::move(split.base), std::move(split.args), split.wellFormed})
      .first->second;
}

const compilerTypeReference* programCompiler::typeReferencePartsSlice(const std::vector<std::string>& parts) {
  // Null stands for a reference without parts; a badly formed one still gives an entry, so callers
  // test both the pointer and ok.
  if (parts.empty()) return nullptr;
  if (parts.size() == 1) return &typeReferenceParts(parts.front());
  return &typeReferenceParts(joinedParts(parts));
}

typeKind programCompiler::typeName(const std::vector<std::string>& parts) {
  const compilerTypeReference* ref = typeReferencePartsSlice(parts);
  // A named constant lets the conditional below bind a reference without copying the first part.
  static const std::string kNone;
  const std::string& first = parts.empty() ? kNone : parts.front();
  // When the split failed, the first part itself is tried as the base name.
  return namedType(ref && ref->ok ? ref->base : first, first, parts.size());
}

typeKind programCompiler::typeName(const std::string& text) {
  const compilerTypeReference& ref = typeReferenceParts(text);
  // The base selects the declaration, but the whole text is kept as the name: for a record Box,
  // "Box<Int>" is looked up as Box and named "Box<Int>".
  return namedType(ref.ok ? ref.base : text, text, 1);
}

// The kind a reference of `count` parts stands for, by its base name; a
// one-part record or variant reference is named by its first part.
typeKind programCompiler::namedType(const std::string& base, const std::string& first, size_t count) const {
  for (const auto& builtin : kBuiltinTypes)
    if (base == builtin.name) return typeKind{builtin.kind, {}, {}};
  if (base == "Result") return typeKind{valueKind::Variant, {}, "Result"};
  // Records and variants are looked up for one-part references only; a dotted name of several
  // parts falls through to the default.
  if (count == 1) {
    if (records.count(base)) return typeKind{valueKind::Record, first, {}};
    if (variants.count(base)) return typeKind{valueKind::Variant, {}, first};
  }
  return {};
}

typeKind programCompiler::typeNameInScope(const std::vector<std::string>& parts,
                                          const std::vector<std::string>& typeParameters) {
  const compilerTypeReference* ref = typeReferencePartsSlice(parts);
  if (ref && ref->ok) {
    // Checked before the ordinary lookup so that a type parameter hides a declared type with the
    // same name; inside the scope it counts as Any.
    for (const auto& p : typeParameters)
      if (ref->base == p) return typeKind{valueKind::Any, {}, {}};
  }
  return typeName(parts);
}

typeKind programCompiler::annotation(const phase0::Term& term) {
  // Terms that are not annotations, or that name no type, give the default typeKind.
  if (term.kind != phase0::TermKind::Annotation || term.typeName().empty()) return {};
  return typeName(termTypeParts(term));
}

typeKind programCompiler::returnAnnotationInScope(std::span<const phase0::Term> terms,
                                                  const std::vector<std::string>& typeParameters) {
  for (const auto& term : terms) {
    // The first return annotation decides; later ones are not looked at.
    if (term.kind == phase0::TermKind::ReturnAnnotation) return typeNameInScope(termTypeParts(term), typeParameters);
  }
  return {};
}

}  // namespace tavrine::compiler
