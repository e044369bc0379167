/*
 * Turns declarations into what lowering works from: constants become functions without parameters,
 * records and variants become schemas in the program's tables, and function headers are checked.
 * The steps depend on order. registerBuiltinResult empties the record, variant and constructor
 * tables, so it has to run before any registration, and registerRecordOrVariant has to enter a
 * name before the matching schema function looks it up. Faults come back as errors placed in a
 * source module, and the first one ends the step that found it.
 */
#include "compiler/assembly/declarations.h"

#include <algorithm>
#include <array>

#include "compiler/assembly/syntax_helpers.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::TermKind;

constexpr std::array<std::string_view, 11> kBuiltinTypeNames = {
    "Any", "Int", "Bool", "Dict", "View", "Float", "Number", "String", "Vector", "Function", "Terminal"};

bool simpleName(const Term& term) { return term.kind == TermKind::Path && term.parts().size() == 1; }


// Builds the function by moving the name and value out of the constant, which must not be read as
// a declaration afterwards. A constant named limit with the value 5 becomes a def of limit with an
// empty parameter vector and one body form holding 5.
Form makeConstantFunction(Form& constant) {
  Form out;
  Term head = phase0::cloneTerm(constant.terms[0]);
  head.text = "def";
  head.clearPartList();
  // Read before the name term is moved away; the empty parameter vector borrows this span because
  // it has no source text of its own.
  Span nameSpan = constant.terms[1].span;
  out.terms.push_back(std::move(head));
  out.terms.push_back(std::move(constant.terms[1]));
  Term parameters;
  parameters.kind = TermKind::Vector;
  parameters.span = nameSpan;
  out.terms.push_back(std::move(parameters));
  // Three terms mean the value stands on the same line and needs a form around it to serve as a
  // body. Otherwise the single child form already is the body.
  if (constant.terms.size() == 3) {
    Form value;
    value.span = constant.terms[2].span;
    value.terms.push_back(std::move(constant.terms[2]));
    out.children.push_back(std::move(value));
  } else {
    out.children.push_back(std::move(constant.children[0]));
  }
  out.span = constant.span;
  out.malformed = constant.malformed;
  return out;
}

}  // namespace

std::unexpected<Failure> programError(const programCompiler& program, const Span& span, std::string message) {
  return std::unexpected<Failure>(sourceError(program.path, span, std::move(message)));
}

std::unexpected<Failure> declarationError(const programCompiler& program, const Form& declaration, const Span& span,
                                          std::string message) {
  auto path = program.formPaths.find(&declaration);
  if (path == program.formPaths.end() || path->second.empty()) return programError(program, span, std::move(message));
  return std::unexpected<Failure>(sourceError(path->second, span, std::move(message)));
}

Expected<FormList> lowerConstants(programCompiler& program, const FormList& forms) {
  program.constantNames.clear();
  // Copies the list of pointers, so the caller's list keeps its entries, although the constant
  // forms they point to are emptied by the move.
  FormList out = forms;
  for (Form*& slot : out) {
    Form& form = *slot;
    if (form.Head() != "const") continue;
    if (form.terms.size() < 2 || !simpleName(form.terms[1]))
      return declarationError(program, form, form.span, "const requires a simple name and exactly one value");
    bool inline_ = form.terms.size() == 3 && form.children.empty();
    bool block = form.terms.size() == 2 && form.children.size() == 1;
    if (!inline_ && !block) return declarationError(program, form, form.span, "const requires exactly one value");
    // Has to come before makeConstantFunction, which moves this term out of the form.
    program.constantNames.insert(form.terms[1].text);
    Form& made = program.newForm();
    made = makeConstantFunction(form);
    // Paths and async marks are looked up by the address of the form. The new form has a new
    // address, so both are carried over; without the path, errors in the constant would be
    // reported in the entry module.
    if (auto path = program.formPaths.find(&form); path != program.formPaths.end() && !path->second.empty())
      program.formPaths[&made] = path->second;
    if (program.asyncForms.count(&form)) program.asyncForms.insert(&made);
    slot = &made;
  }
  return out;
}

void registerBuiltinResult(programCompiler& program) {
  program.records.clear();
  variantSchema result;
  result.name = "Result";
  for (const char* name : {"Ok", "Error"}) {
    variantCaseSchema c;
    c.name = name;
    c.hasPayload = true;
    result.addCase(std::move(c));
  }
  program.variants.clear();
  program.constructors.clear();
  // The assignment stores the schema first and yields the stored object, so the constructors are
  // built from the table's entry and not from the moved-from local.
  addVariantConstructors(program.constructors, program.variants["Result"] = std::move(result));
}

// Checks the shape once for both kinds of declaration. compileRecordSchema and
// compileVariantSchema rely on it when they read the name from the second term without testing the
// number of terms.
Expected<void> registerRecordOrVariant(programCompiler& program, const Form& form) {
  bool record = form.Head() == "record";
  if (form.terms.size() != 2 || !simpleName(form.terms[1]) || form.children.empty())
    return declarationError(program, form, form.span, record ? "record requires a name and fields" : "variant requires a name and cases");
  const Term& name = form.terms[1];
  // Copied unchecked at this point; validateTypeParameters judges them when the schema is
  // compiled.
  std::vector<std::string> typeParams(name.typeParameters().begin(), name.typeParameters().end());
  if (record) {
    if (program.records.count(name.text)) return declarationError(program, form, name.span, "duplicate record " + shownName(name.text));
    program.records[name.text] = recordSchema{name.text, std::move(typeParams), {}, {}};
  } else {
    if (program.variants.count(name.text))
      return declarationError(program, form, name.span, "duplicate variant " + shownName(name.text));
    program.variants[name.text] = variantSchema{name.text, std::move(typeParams), {}, {}};
  }
  return {};
}

// Each name is tested in turn for its first letter, a clash with a built-in type and a repeat. So
// t fails the first test, Int the second, and the second T of T, T the third.
Expected<void> validateTypeParameters(const programCompiler& program, const Term& name) {
  std::vector<std::string> seen;
  for (const std::string& p : name.typeParameters()) {
    if (p.empty() || p[0] < 'A' || p[0] > 'Z')
      return programError(program, name.span, "generic type parameters must begin with an uppercase letter");
    if (std::find(kBuiltinTypeNames.begin(), kBuiltinTypeNames.end(), p) != kBuiltinTypeNames.end())
      return programError(program, name.span, "generic type parameter shadows built-in type " + p);
    if (std::find(seen.begin(), seen.end(), p) != seen.end())
      return programError(program, name.span, "duplicate generic type parameter " + p);
    seen.push_back(p);
  }
  return {};
}

Expected<void> compileRecordSchema(programCompiler& program, const Form& form) {
  const Term& name = form.terms[1];
  if (auto r = validateTypeParameters(program, name); !r) return r;
  // Fields are added to a copy that replaces the registered entry only at the end, so a bad field
  // leaves the entry without fields instead of half filled.
  recordSchema schema = program.records.at(name.text);
  for (const Form& field : form.children) {
    if (field.terms.size() != 1 || field.terms[0].kind != TermKind::Annotation || field.terms[0].typeName().empty())
      return declarationError(program, form, field.span, "record fields use name: Type");
    const Term& term = field.terms[0];
    if (schema.field(term.text)) return declarationError(program, form, term.span, "duplicate record field " + term.text);
    // The record's own type parameters are in scope here, so a field may be typed by one of them.
    // An Untyped kind is the answer for a name that resolves to nothing.
    typeKind type = program.typeNameInScope(termTypeParts(term), schema.typeParams);
    if (type.kind == valueKind::Untyped)
      return declarationError(program, form, term.span, "unknown record field type " + term.typeName()[0]);
    schema.addField(recordFieldSchema{term.text, type.kind, type.record, type.variant, termTypeText(term)});
  }
  program.records[name.text] = std::move(schema);
  return {};
}

Expected<void> compileVariantSchema(programCompiler& program, const Form& form) {
  const Term& name = form.terms[1];
  if (auto r = validateTypeParameters(program, name); !r) return r;
  variantSchema schema = program.variants.at(name.text);
  for (const Form& line : form.children) {
    if (line.terms.empty() || line.terms.size() > 2 || line.terms[0].kind != TermKind::Path || !line.children.empty())
      return declarationError(program, form, line.span, "variant cases use Case or Case value: Type");
    const std::string& caseName = line.terms[0].text;
    std::string written = shownName(caseName);
    // The reserved names are compared in their shown form, while the duplicate test below uses the
    // stored text.
    if (written == "Ok" || written == "Error") return declarationError(program, form, line.span, written + " is reserved by Result");
    // Constructor names share one table across all variants, so two variants cannot both have a
    // case of the same stored name. This variant's own cases reach that table only after the loop,
    // which is why the schema is asked as well.
    if (program.constructors.count(caseName) || schema.caseNamed(caseName))
      return declarationError(program, form, line.span, "constructor name already used " + written);
    variantCaseSchema c;
    c.name = caseName;
    // One term is a bare case; two terms are a case with an annotated payload. A bare case leaves
    // the payload fields at their defaults.
    if (line.terms.size() == 2) {
      const Term& payload = line.terms[1];
      if (payload.kind != TermKind::Annotation || payload.typeName().empty())
        return declarationError(program, form, payload.span, "variant payload uses name: Type");
      typeKind type = program.typeNameInScope(termTypeParts(payload), schema.typeParams);
      if (type.kind == valueKind::Untyped)
        return declarationError(program, form, payload.span, "unknown variant payload type " + payload.typeName()[0]);
      c.hasPayload = true;
      c.payloadKind = type.kind;
      c.payloadRecord = type.record;
      c.payloadVariant = type.variant;
      c.payloadType = termTypeText(payload);
    }
    schema.addCase(std::move(c));
  }
  // Constructors are published only once every case has passed, so a failed variant adds none.
  addVariantConstructors(program.constructors, program.variants[name.text] = std::move(schema));
  return {};
}

// Items of a vector must be paths or annotations, so the recursion goes one level deep and a
// pattern nested in a pattern is refused. The set of seen names is shared by the whole header:
// with a vector of a and b followed by a parameter a, the last one is the duplicate.
std::optional<std::string> validateParameterPattern(std::set<std::string>& seen, const Term& parameter) {
  if (parameter.kind == TermKind::Vector) {
    if (parameter.items.empty()) return "destructuring parameter cannot be empty";
    for (const Term& item : parameter.items) {
      if (item.kind != TermKind::Path && item.kind != TermKind::Annotation)
        return "destructuring parameters must contain simple names";
      if (auto fault = validateParameterPattern(seen, item)) return fault;
    }
    return std::nullopt;
  }
  if (parameter.kind == TermKind::Path || parameter.kind == TermKind::Annotation) {
    if (!seen.insert(parameter.BindingName()).second) return fillMessage("duplicate parameter %s", {parameter.text});
    return std::nullopt;
  }
  return "function parameters must be names or vector patterns";
}

Expected<functionHeaderParts> functionHeader(const programCompiler& program, const Form& form) {
  bool intrinsic = form.Head() == "intrinsic";
  // A missing body is accepted for an intrinsic, for a form whose children are held elsewhere, and
  // for a form whose body is still pending.
  if (form.terms.size() <= 2 || form.terms[1].kind != TermKind::Path || form.terms[2].kind != TermKind::Vector ||
      (!intrinsic && form.children.empty() && !form.holdsChildren() && !program.bodyPending(form)))
    return declarationError(program, form, form.span, "def requires a name, parameter vector, and body");
  std::set<std::string> seen;
  const auto& items = form.terms[2].items;
  for (const Term& item : items) {
    if (auto fault = validateParameterPattern(seen, item)) return declarationError(program, form, item.span, *fault);
  }
  // The parts point into the form's own terms, so they last only while the form lives and its
  // terms stay in place.
  return functionHeaderParts{&form.terms[1], std::span<const Term>(items.begin(), items.end())};
}

}  // namespace tavrine::compiler
