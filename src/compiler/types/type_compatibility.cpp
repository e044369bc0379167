// When one type stands where another is wanted, when two branch types fit
// together and how they merge.
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// Compares and merges type strings by splitting them into base and arguments and recursing over
// the arguments in pairs. Acceptance has a direction, from actual to expected, while branch
// compatibility and conflict treat both sides alike. The merges return an empty string when no
// common type is found. Any passes the acceptance and branch checks and gives way to the other
// side in a template merge.
bool numericBase(const std::string& base) { return base == "Int" || base == "Float" || base == "Number"; }

// Without arguments this would write "Base<>", so the caller rules out an empty list first.
std::string joinedType(const std::string& base, const std::vector<std::string>& arguments) {
  std::string out = base + "<";
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += ',';
    out += arguments[i];
  }
  out += '>';
  return out;
}

}  // namespace

bool compilerTypeAccepts(const std::string& expected, const std::string& actual) {
  // Any passes in both directions, so an actual type that is unknown is not refused here.
  if (expected == "Any" || expected == actual || actual == "Any") return true;
  compilerTypeReference e = splitTypeReference(expected);
  compilerTypeReference a = splitTypeReference(actual);
  if (!e.ok || !a.ok) return false;
  // Widening goes one way: Number takes Int or Float, but Float does not take Int.
  if (e.base == "Number" && numericBase(a.base)) return true;
  if (e.base != a.base) return false;
  // A bare base leaves its arguments open, so Vector and Vector<Int> accept each other.
  if (e.arguments.empty() || a.arguments.empty()) return true;
  if (e.arguments.size() != a.arguments.size()) return false;
  for (size_t i = 0; i < e.arguments.size(); ++i) {
    // Dict is stricter than the rest: Dict<Int> refuses Dict<Any>, while Vector<Int> accepts
    // Vector<Any> through the recursion.
    if (e.base == "Dict" && e.arguments[i] != "Any" && a.arguments[i] == "Any") return false;
    if (!compilerTypeAccepts(e.arguments[i], a.arguments[i])) return false;
  }
  return true;
}

bool variantTypeCompatible(const std::string& actual, const std::string& expected) {
  if (actual == expected) return true;
  // An actual type with arguments must match exactly; a bare one needs the same base, so Option
  // fits Option<Int>. The actual type comes first here, unlike in compilerTypeAccepts.
  if (actual.find('<') != std::string::npos) return false;
  return compilerNominalBase(actual) == compilerNominalBase(expected);
}

bool compilerBranchTypesCompatible(const std::string& a, const std::string& b) {
  if (a == "Any" || b == "Any" || a == b) return true;
  compilerTypeReference x = splitTypeReference(a);
  compilerTypeReference y = splitTypeReference(b);
  // There is no numeric widening between branches: Int and Number have different bases and do not
  // fit.
  if (!x.ok || !y.ok || x.base != y.base) return false;
  if (x.arguments.empty() || y.arguments.empty()) return true;
  if (x.arguments.size() != y.arguments.size()) return false;
  for (size_t i = 0; i < x.arguments.size(); ++i) {
    if (!compilerBranchTypesCompatible(x.arguments[i], y.arguments[i])) return false;
  }
  return true;
}

std::string mergeCompilerTypeTemplates(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return {};
  if (a == b) return a;
  if (a == "Any") return b;
  if (b == "Any") return a;
  compilerTypeReference x = splitTypeReference(a);
  compilerTypeReference y = splitTypeReference(b);
  if (!x.ok || !y.ok || x.base != y.base || x.arguments.empty() || x.arguments.size() != y.arguments.size()) return {};
  std::vector<std::string> merged;
  merged.reserve(x.arguments.size());
  for (size_t i = 0; i < x.arguments.size(); ++i) {
    // Any is filled in from the other side at each position: Result<Any,String> and
    // Result<Int,Any> merge to Result<Int,String>. One position without a merge fails the whole
    // type.
    std::string m = mergeCompilerTypeTemplates(x.arguments[i], y.arguments[i]);
    if (m.empty()) return {};
    merged.push_back(std::move(m));
  }
  return joinedType(x.base, merged);
}

std::string mergeCompilerRegisterTypes(const std::string& a, const std::string& b) {
  if (a == b) return a;
  compilerTypeReference x = splitTypeReference(a);
  compilerTypeReference y = splitTypeReference(b);
  // Arguments are dropped, not merged: Vector<Int> and Vector<String> leave Vector.
  if (x.ok && y.ok && x.base == y.base) return x.base;
  return {};
}

bool compilerStructuralTypesConflict(const std::string& a, const std::string& b) {
  auto x = resolveTypeTemplate(a);
  auto y = resolveTypeTemplate(b);
  // A conflict needs two known types; an unresolved template or Any on either side proves nothing.
  // A false answer therefore does not mean that the types are compatible.
  if (!x || !y || *x == "Any" || *y == "Any") return false;
  compilerTypeReference p = splitTypeReference(*x);
  compilerTypeReference q = splitTypeReference(*y);
  if (!p.ok || !q.ok) return false;
  if (p.base != q.base) return true;
  if (p.arguments.empty() || q.arguments.empty()) return false;
  if (p.arguments.size() != q.arguments.size()) return true;
  for (size_t i = 0; i < p.arguments.size(); ++i) {
    if (compilerStructuralTypesConflict(p.arguments[i], q.arguments[i])) return true;
  }
  return false;
}

std::optional<std::string> compilerResultPayloadType(const std::string& structuralType, const std::string& caseName) {
  compilerTypeReference ref = splitTypeReference(structuralType);
  if (!ref.ok || ref.base != "Result" || ref.arguments.size() != 2) return std::nullopt;
  size_t index;
  if (caseName == "Ok") index = 0;
  else if (caseName == "Error") index = 1;
  else return std::nullopt;
  auto resolved = resolveTypeTemplate(ref.arguments[index]);
  // Any tells the caller nothing about the payload, so it is reported like an unknown type.
  if (!resolved || *resolved == "Any") return std::nullopt;
  return resolved;
}

}  // namespace tavrine::compiler
