/*
 * Two passes turn protocol syntax into ordinary functions. The first reads each `protocol` form
 * into a local table and fills `program.protocolMethods` with one schema per method; only then
 * does the second rebuild the form list, so an `implement` block may stand before its protocol in
 * the source. Generated functions take the place of their block, and other forms keep their order.
 * The table points into the `protocol` forms, which must therefore stay unmoved until the second
 * pass ends. The first error stops the lowering and no list is returned.
 */
#include "compiler/assembly/protocols.h"

#include <map>
#include <set>

#include "compiler/assembly/declarations.h"
#include "compiler/assembly/syntax_helpers.h"
#include "compiler/types/type_split.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// A protocol's methods in declaration order, each with its declaring form.
using protocolTable = std::vector<std::pair<std::string, const Form*>>;

const Form* declaredMethod(const protocolTable& methods, const std::string& name) {
  for (const auto& [method, form] : methods)
    if (method == name) return form;
  return nullptr;
}

// Checks the shape of one `protocol` form and records its methods twice: as schemas in the
// program, and as an ordered table in `out` that keeps each declaring form for
// `lowerImplementation`.
Expected<void> collectProtocol(programCompiler& program, const Form& form, std::map<std::string, protocolTable>& out) {
  if (form.terms.size() != 2 || form.terms[1].kind != TermKind::Path || form.children.empty())
    return declarationError(program, form, form.span, "protocol requires a name and methods");
  const std::string& name = form.terms[1].text;
  if (out.count(name)) return declarationError(program, form, form.terms[1].span, "duplicate protocol " + shownName(name));
  protocolTable methods;
  for (const Form& method : form.children) {
    if (method.terms.size() <= 1 || method.terms[0].kind != TermKind::Path || method.terms[1].kind != TermKind::Vector ||
        method.terms[1].items.empty() || !method.children.empty())
      return declarationError(program, form, method.span, "protocol methods require a name and non-empty parameter vector");
    const std::string& methodName = method.terms[0].text;
    // Schemas are keyed by the bare method name, without the protocol, so two protocols cannot
    // declare a method of the same name.
    if (declaredMethod(methods, methodName) || program.protocolMethods.count(methodName))
      return declarationError(program, form, method.terms[0].span, "duplicate protocol method " + shownName(methodName));
    // The terms after the name and the parameter vector are read as the return annotation. At
    // least two terms were required above, so the span is merely empty when nothing follows.
    typeKind result = program.returnAnnotationInScope(
        std::span<const Term>(method.terms.data() + 2, method.terms.size() - 2), {});
    protocolMethodSchema schema;
    schema.name = methodName;
    schema.parameterCount = static_cast<int>(method.terms[1].items.size());
    schema.resultKind = result.kind;
    schema.resultRecord = result.record;
    schema.resultVariant = result.variant;
    program.protocolMethods[methodName] = std::move(schema);
    // Stores the address of the child form, so `form.children` must not grow or be moved from
    // while the table is in use.
    methods.emplace_back(methodName, &method);
  }
  out[name] = std::move(methods);
  return {};
}

// The function that implements one method for one type.
Form& generatedMethod(programCompiler& program, Form& method, const Form& declaration, const std::string& name,
                      const std::string& type) {
  Form& made = program.newForm();
  made.terms.push_back(pathTerm("def", method.span));
  made.terms.push_back(pathTerm(name, method.terms[0].span));
  // Cloned, since the type is written into the copy below while the implementation's own term
  // stays as it was.
  Term parameters = phase0::cloneTerm(method.terms[1]);
  // A first parameter written as a bare name is annotated with the implementing type, its text
  // left alone. One written in another form is kept as it stands.
  if (!parameters.items.empty() && parameters.items[0].kind == TermKind::Path) {
    Term& first = parameters.items[0];
    first.kind = TermKind::Annotation;
    first.clearPartList();
    first.details().typeName.clear();
    first.details().typeName.push_back(type);
  }
  made.terms.push_back(std::move(parameters));
  // The implementation's own return terms win. With only a name and parameters it has two terms,
  // and the protocol's return terms are cloned instead; if the protocol has none either, the loop
  // adds nothing.
  const Form& results = method.terms.size() > 2 ? method : declaration;
  for (size_t i = 2; i < results.terms.size(); ++i) made.terms.push_back(phase0::cloneTerm(results.terms[i]));
  // The body is moved, which leaves the `implement` form without it. The method's terms must stay
  // in place, as the caller goes on using a reference to the name in them.
  for (Form& child : method.children) made.children.push_back(std::move(child));
  method.children.clear();
  made.span = method.span;
  return made;
}

// Appends one generated function per method to `out` and registers its name under the type in the
// method's schema. An error may leave both partly filled.
Expected<void> lowerImplementation(programCompiler& program, Form& form, const std::map<std::string, protocolTable>& protocols,
                                   FormList& out) {
  if (form.terms.size() != 3 || form.terms[1].kind != TermKind::Path || form.terms[2].kind != TermKind::Path ||
      form.children.empty())
    return declarationError(program, form, form.span, "implement requires a protocol, a type, and method bodies");
  const std::string& protocol = form.terms[1].text;
  const std::string& type = form.terms[2].text;
  auto declared = protocols.find(protocol);
  if (declared == protocols.end()) return declarationError(program, form, form.terms[1].span, "unknown protocol " + shownName(protocol));
  std::set<std::string> implemented;
  for (Form& method : form.children) {
    if (method.terms.size() <= 1 || method.terms[0].kind != TermKind::Path || method.terms[1].kind != TermKind::Vector ||
        method.children.empty())
      return declarationError(program, form, method.span, "implementation methods require a name, parameters, and body");
    const std::string& methodName = method.terms[0].text;
    const Form* declaration = declaredMethod(declared->second, methodName);
    if (!declaration)
      return declarationError(program, form, method.terms[0].span, "unknown " + shownName(protocol) + " method " + shownName(methodName));
    if (!implemented.insert(methodName).second)
      return declarationError(program, form, method.terms[0].span, "duplicate implementation method " + shownName(methodName));
    // `at` finds the schema, because `collectProtocol` enters a method into the program whenever
    // it adds it to a table.
    protocolMethodSchema& schema = program.protocolMethods.at(methodName);
    if (method.terms[1].items.size() != static_cast<size_t>(schema.parameterCount))
      return declarationError(program, form, method.terms[1].span,
                          fillMessage("%s implementation expects %s parameters",
                                      {shownName(methodName), std::to_string(schema.parameterCount)}));
    // Catches a second block for the same protocol and type; a repeat inside this block has
    // already failed on `implemented`.
    if (schema.implementations.count(type))
      return declarationError(program, form, form.span, "duplicate implementation of " + shownName(protocol) + " for " + shownName(type));
    // For example, method `area` of protocol `Shape` for type `Circle` becomes
    // `$protocol::Shape::Circle::area`.
    std::string name = "$protocol::" + protocol + "::" + type + "::" + methodName;
    Form& made = generatedMethod(program, method, *declaration, name, type);
    // Paths are looked up by form address, so the new form needs an entry of its own, copied from
    // the block it came from.
    if (auto path = program.formPaths.find(&form); path != program.formPaths.end())
      program.formPaths[&made] = path->second;
    schema.implementations[type] = name;
    out.push_back(&made);
  }
  // Undeclared methods were refused above, so passing this check means the block implements
  // exactly the declared set. The walk follows declaration order, which decides the missing method
  // that is reported.
  for (const auto& [methodName, declaration] : declared->second) {
    if (!implemented.count(methodName))
      return declarationError(program, form, form.span, "implementation is missing method " + shownName(methodName));
  }
  return {};
}

}  // namespace

Expected<FormList> lowerProtocols(programCompiler& program, const FormList& forms) {
  // Schemas left from an earlier lowering would otherwise be taken for duplicates.
  program.protocolMethods.clear();
  std::map<std::string, protocolTable> protocols;
  for (const Form* form : forms) {
    if (form->Head() != "protocol") continue;
    if (auto r = collectProtocol(program, *form, protocols); !r) return std::unexpected(r.error());
  }
  FormList out;
  out.reserve(forms.size());
  for (Form* form : forms) {
    std::string_view head = form->Head();
    if (head == "protocol") continue;
    if (head == "implement") {
      if (auto r = lowerImplementation(program, *form, protocols, out); !r) return std::unexpected(r.error());
      continue;
    }
    out.push_back(form);
  }
  return out;
}

}  // namespace tavrine::compiler
