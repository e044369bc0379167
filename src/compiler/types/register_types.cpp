// The type a register holds, as the builder's tables describe it, and
// whether two registers (or a register and a description) fit together.
#include "compiler/program_compiler.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

// Number counts as known, so registerTypesCompatible has to excuse the Number and Int or Float
// pairs separately.
bool knownKind(valueKind k) { return k != valueKind::Untyped && k != valueKind::Any; }

bool numberWithNumeric(valueKind a, valueKind b) {
  auto numeric = [](valueKind k) { return k == valueKind::Int || k == valueKind::Float; };
  return (a == valueKind::Number && numeric(b)) || (b == valueKind::Number && numeric(a));
}

}  // namespace

// The first use of an untyped register fixes its kind; later uses only test against it and change
// nothing. False means the wanted kind conflicts with the one already set.
bool functionBuilder::constrainRegisterKind(Reg r, valueKind wanted) {
  valueKind k = kindOf(r);
  if (k == valueKind::Untyped) {
    setKind(r, wanted);
    return true;
  }
  return accepts(k, wanted);
}

// Kind, record and variant are all taken from one reading of the text, which keeps the tables in
// agreement. An empty text leaves the register as it was instead of clearing it.
void functionBuilder::setRegisterType(Reg r, const std::string& type) {
  if (type.empty()) return;
  typeKind t = program->typeName(type);
  setKind(r, t.kind);
  registerTypes[r] = type;
  rememberRegisterRecord(r, t.record);
  rememberRegisterVariant(r, t.variant);
}

// The stored text wins, being more exact than the kind. Without it, a vector, an Any or an untyped
// register has no name, and callers treat the empty result as unknown rather than as an error.
std::optional<std::string> functionBuilder::registerTypeName(Reg r) const {
  const std::string& type = typeOf(r);
  if (!type.empty()) return type;
  switch (kindOf(r)) {
    case valueKind::Bool: return std::string("Bool");
    case valueKind::Int: return std::string("Int");
    case valueKind::Float: return std::string("Float");
    case valueKind::Number: return std::string("Number");
    case valueKind::String: return std::string("String");
    case valueKind::Function: return std::string("Function");
    case valueKind::Dict: return std::string("Dict");
    case valueKind::View: return std::string("View");
    case valueKind::Record: {
      std::string name = recordOf(r);
      // A record whose name is not known counts as having no type name, so an empty string is not
      // compared as if it were a type.
      if (name.empty()) return std::nullopt;
      return name;
    }
    case valueKind::Variant: {
      std::string name = variantOf(r);
      if (name.empty()) return std::nullopt;
      return name;
    }
    default: return std::nullopt;
  }
}

// Unlike registerTypeName this gives a text for each register, falling back on the description of
// the kind.
std::string functionBuilder::runtimeTypeName(Reg r) const {
  if (auto name = registerTypeName(r)) return *name;
  return diagnosticType(kindOf(r), recordOf(r), variantOf(r));
}

std::string functionBuilder::registerSourceType(Reg r) const {
  return sourceRegisterType(kindOf(r), recordOf(r), variantOf(r), registerTypeName(r).value_or(std::string()));
}

// Type text counts as structural only when it has arguments: `Vector<Int>` is returned, while a
// bare `Vector` gives way to the register's template.
std::string functionBuilder::registerStructuralType(Reg r) const {
  const std::string& type = typeOf(r);
  if (type.find('<') != std::string::npos) return type;
  return templateOf(r);
}

// Number fits Int and Float here: the branches of a conditional may join a
// Number with an Int or a Float.
bool functionBuilder::registerTypesCompatible(valueKind kind, const std::string& record, const std::string& variant,
                                              const std::string& type, Reg r) const {
  valueKind other = kindOf(r);
  if (knownKind(kind) && knownKind(other) && kind != other && !numberWithNumeric(kind, other)) return false;
  // An empty record in the description passes, but a named one needs the register to carry that
  // same name, so a register with no known record is refused.
  if (!record.empty() && recordOf(r) != record) return false;
  if (!variant.empty()) {
    std::string theirs = variantOf(r);
    // Compatibility is asked both ways, since either branch may hold the more exact variant type.
    if (!variantTypeCompatible(theirs, variant) && !variantTypeCompatible(variant, theirs)) return false;
  }
  if (type.empty()) return true;
  std::optional<std::string> theirs = registerTypeName(r);
  if (!theirs) return true;
  // Inside a generic function one side may be written with the parameter's name and the other with
  // a template marker. Their texts cannot be compared, so such a pair is let through.
  if (!typeParams.empty() && ((typeReferenceUsesParameters(type, typeParams) && holdsTemplateMarker(*theirs)) ||
                              (typeReferenceUsesParameters(*theirs, typeParams) && holdsTemplateMarker(type))))
    return true;
  return compilerBranchTypesCompatible(type, *theirs);
}

// The order of the registers matters: `a` is the description and `b` is tested against it. Details
// missing from `a` are not tested, while a record named in `a` must also be known for `b`.
bool functionBuilder::registerValuesCompatible(Reg a, Reg b) const {
  return registerTypesCompatible(kindOf(a), recordOf(a), variantOf(a), registerTypeName(a).value_or(std::string()), b);
}

}  // namespace tavrine::compiler
