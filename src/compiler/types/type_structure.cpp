// Projections of type strings: element, value and payload types, nominal
// bases, the substitutions of a generic instance and parameter mentions.
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

// Reads parts out of type strings: the element of a Vector or Dict, a payload of a Result, the
// base name, and the arguments bound to type parameters. The work rests on one split into base and
// top-level arguments, with a quicker scan tried first for Vector. Projections answer nullopt when
// the text has another base, another argument count or does not split.
compilerTypeReference splitTypeReference(std::string_view text) {
  phase0::TypeReferenceSplit split = phase0::TypeReferenceText(text);
  return compilerTypeReference{std::move(split.base), std::move(split.args), split.wellFormed};
}

std::string_view afterLastQualifier(std::string_view name) {
  size_t at = name.rfind("::");
  // The result is a view into the caller's text and must not outlive it.
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

namespace {

// The inner text of "Vector<...>" when its brackets balance and no comma
// stands at the top level: the common shape, read without a split.
std::optional<std::string> vectorElementFast(const std::string& type) {
  constexpr std::string_view prefix = "Vector<";
  // "Vector<>" is exactly eight characters long, so the size test leaves the empty argument to the
  // full split.
  if (type.size() <= 8 || type.compare(0, prefix.size(), prefix) != 0 || type.back() != '>') return std::nullopt;
  std::string_view inner(type.data() + prefix.size(), type.size() - prefix.size() - 1);
  int depth = 0;
  for (char c : inner) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      // A closing bracket without an opener shows that the final ">" does not close the first "<",
      // as in "Vector<A>,B<C>". Here nullopt means that the quick scan gives no answer, not that
      // there is no element.
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' && depth == 0) {
      return std::nullopt;
    }
  }
  if (depth != 0) return std::nullopt;
  return std::string(inner);
}

std::optional<std::string> onlyArgumentOf(const std::string& type, std::string_view base, size_t count,
                                          size_t index) {
  compilerTypeReference ref = splitTypeReference(type);
  if (!ref.ok || ref.base != base || ref.arguments.size() != count || index >= count) return std::nullopt;
  // Moving is fine because ref is a local copy that ends here.
  return std::move(ref.arguments[index]);
}

bool boundaryBefore(const std::string& text, size_t at) {
  // With boundaryAfter, limits a match to a whole name, so parameter T is not found inside "Text".
  return at == 0 || text[at - 1] == '<' || text[at - 1] == ',';
}

bool boundaryAfter(const std::string& text, size_t end) {
  return end == text.size() || text[end] == '>' || text[end] == ',';
}

}  // namespace

std::optional<std::string> vectorElementTypeName(const std::string& type) {
  if (auto fast = vectorElementFast(type)) return fast;
  return onlyArgumentOf(type, "Vector", 1, 0);
}

bool vectorsNestDeeperThan(const std::string& type, int levels) {
  std::string at = type;
  for (int depth = 0; auto inner = vectorElementTypeName(at); ++depth) {
    // The depth counts the layers already removed. For "Vector<Vector<Int>>", levels 1 is true, as
    // a second layer opens at depth 1; levels 2 is false, as Int ends the walk.
    if (depth == levels) return true;
    at = std::move(*inner);
  }
  return false;
}

std::optional<std::string> dictElementTypeName(const std::string& type) { return onlyArgumentOf(type, "Dict", 1, 0); }

std::optional<std::string> resultPayloadTypeName(const std::string& type, int index) {
  // Index 0 is the ok payload and 1 the error payload; the range is checked before the cast to an
  // unsigned size.
  if (index < 0 || index > 1) return std::nullopt;
  return onlyArgumentOf(type, "Result", 2, static_cast<size_t>(index));
}

std::string compilerNominalBase(const std::string& type) {
  compilerTypeReference ref = splitTypeReference(type);
  // A text that does not split counts as its own base, so callers still get something to compare.
  return ref.ok ? std::move(ref.base) : type;
}

std::optional<typeBindings> compilerTypeSubstitutions(const std::vector<std::string>& typeParameters,
                                                      const std::string& type) {
  compilerTypeReference ref = splitTypeReference(type);
  // The counts must agree exactly: a bare Box gives nullopt for one parameter, while no parameters
  // and no arguments give an empty map.
  if (!ref.ok || ref.arguments.size() != typeParameters.size()) return std::nullopt;
  typeBindings map;
  for (size_t i = 0; i < typeParameters.size(); ++i) map[typeParameters[i]] = std::move(ref.arguments[i]);
  return map;
}

bool typeReferenceUsesParameters(const std::string& type, const std::vector<std::string>& typeParameters) {
  for (const std::string& name : typeParameters) {
    // An empty name would match between the brackets of "Vector<>".
    if (name.empty()) continue;
    // The search resumes one character on, since a failed match inside a longer name may precede a
    // real one.
    for (size_t at = type.find(name); at != std::string::npos; at = type.find(name, at + 1)) {
      if (boundaryBefore(type, at) && boundaryAfter(type, at + name.size())) return true;
    }
  }
  return false;
}

bool requiresConcreteVectorElements(const std::string& type) {
  compilerTypeReference ref = splitTypeReference(type);
  // Both a bare Vector and Vector<Any> leave the elements open and give false.
  return ref.ok && ref.base == "Vector" && ref.arguments.size() == 1 && ref.arguments[0] != "Any";
}

}  // namespace tavrine::compiler
