// Protocol implementations: the `implement` forms of the fourth pass.
#include <fmt/format.h>

#include "check/session/declarations.h"
#include "check/session/resolution.h"
#include "check/session/session_diagnostic.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// The four parts together keep the names apart: module "a.tvn", protocol "P", type "String" and
// method "show" give "a.tvn::implementation::P::String::show".
std::string implementationFunctionName(std::string_view module, std::string_view protocol, std::string_view type,
                                       std::string_view method) {
  std::string name(module);
  name += "::implementation::";
  name += protocol;
  name += "::";
  name += type;
  name += "::";
  name += method;
  return name;
}

// Joins the parts with dots, so "m" and "Shape" give "m.Shape". The result is used for messages
// only; lookups go through termParts.
std::string termText(const Term& term) {
  std::string out;
  for (const std::string& part : term.parts()) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

}  // namespace

bool knownImplementationType(const Session& session, std::string_view type) {
  // Must come before the built-in test, which would otherwise accept it.
  if (type == "Number") return false;
  if (isImplementationBuiltin(type)) return true;
  return session.records.count(type) || session.variants.count(type);
}

// Methods are checked and gathered in a local map, and the implementation tables are written only
// once the whole form has passed, so a failure halfway leaves no partial implementation.
// Protocols, records and variants must already be registered, since they are looked up here.
std::optional<Diagnostic> compileImplement(Session& session, const Form& form, std::string_view module) {
  if (form.terms.size() != 3 || form.terms[1].kind != TermKind::Path || form.terms[2].kind != TermKind::Path ||
      form.children.empty())
    return declarationError(form.span, "implement requires a protocol, a type, and method bodies");
  const Term& protocolTerm = form.terms[1];
  const Term& typeTerm = form.terms[2];
  const std::string protocolText = termText(protocolTerm);
  const std::string typeText = termText(typeTerm);
  // Visibility is tested before the lookup, so a name that is not exported gets its own message
  // instead of being called unknown.
  if (!implementationReferenceVisible(session, module, protocolTerm))
    return sessionDiagnostic(diag::kUnknownName, protocolTerm.span, "protocol " + protocolText + " is not exported");
  auto protocolIt = session.protocols.find(resolveDeclaredName(session, module, termParts(protocolTerm)));
  if (protocolIt == session.protocols.end())
    return sessionDiagnostic(diag::kUnknownName, protocolTerm.span, "unknown protocol " + protocolText);
  const protocolType& protocol = protocolIt->second;
  if (!implementationReferenceVisible(session, module, typeTerm))
    return sessionDiagnostic(diag::kUnknownName, typeTerm.span, "implementation type " + typeText + " is not exported");
  // From here type is the resolved name, used for every key and comparison, while typeText keeps
  // the written form for messages.
  std::string type = resolveImplementationType(session, module, termParts(typeTerm));
  if (!knownImplementationType(session, type))
    return sessionDiagnostic(diag::kUnknownName, typeTerm.span, "unknown implementation type " + typeText);
  // The key is protocol and type without the module, so a second implementation of the same pair
  // is a duplicate even when another module declares it.
  if (auto existing = session.implementations.find(protocol.name);
      existing != session.implementations.end() && existing->second.count(type))
    return declarationError(form.span, "duplicate implementation of " + protocol.localName + " for " + typeText);

  // Stays false for a built-in type, which is found in neither table.
  bool generic = false;
  if (auto record = session.records.find(type); record != session.records.end())
    generic = !record->second.typeParams.empty();
  if (auto variant = session.variants.find(type); variant != session.variants.end())
    generic = generic || !variant->second.typeParams.empty();

  std::map<std::string, function> methods;
  for (const Form& line : form.children) {
    // A method line has no def word: terms[0] is the name, terms[1] the vector, and the return
    // type starts at index 2.
    if (line.terms.size() < 2 || !isSimpleNameTerm(line.terms[0]) || line.terms[1].kind != TermKind::Vector ||
        line.children.empty())
      return declarationError(line.span, "implementation methods use name [parameters] followed by a body");
    const Term& nameTerm = line.terms[0];
    auto declared = protocol.methods.find(nameTerm.text);
    if (declared == protocol.methods.end())
      return declarationError(nameTerm.span, "unknown " + protocol.localName + " method " + nameTerm.text);
    if (methods.count(nameTerm.text))
      return declarationError(nameTerm.span, "duplicate implementation method " + nameTerm.text);
    const protocolMethod& expected = declared->second;
    auto params = compileParameters(session, module, line.terms[1]);
    if (!params) return params.error();
    // The counts must agree before the loop, which reads the protocol's types by the same index.
    if (params->params.size() != expected.params.size())
      return sessionDiagnostic(diag::kArity, line.terms[1].span,
                               fmt::format("{} implementation expects {} parameters", nameTerm.text,
                                           expected.params.size()));
    for (size_t i = 0; i < params->params.size(); ++i) {
      // The implementation of a generic type serves every instantiation, so
      // its dispatched parameter names no type arguments: dispatch alone
      // decides what reaches it.
      TypeRef want = i == 0 ? (generic ? TypeRef{} : TypeRef{type}) : expected.paramTypes[i];
      TypeRef& written = params->paramTypes[i];
      // An omitted type takes the wanted one, and a written type must equal it unless nothing is
      // wanted. For a non-generic type "String", an untyped first parameter becomes String and one
      // written as another type is refused.
      if (written.empty()) {
        written = std::move(want);
      } else if (!want.empty() && written != want) {
        return sessionDiagnostic(diag::kWrongKind, params->params[i].span,
                                 "implementation parameter type does not match the protocol");
      }
    }
    auto returnType =
        compileReturnType(session, std::span<const Term>(line.terms.data(), line.terms.size()).subspan(2), module);
    if (!returnType) return returnType.error();
    TypeRef result = std::move(*returnType);
    // The return type follows the same rule: omitted, it comes from the protocol; written, it must
    // match unless the protocol leaves it open.
    if (result.empty()) {
      result = expected.returnType;
    } else if (!expected.returnType.empty() && result != expected.returnType) {
      return sessionDiagnostic(diag::kWrongKind, line.span, "implementation return type does not match the protocol");
    }
    function f;
    f.name = implementationFunctionName(module, protocol.name, type, nameTerm.text);
    f.localName = nameTerm.text;
    f.module = std::string(module);
    f.span = line.span;
    f.params = params->params;
    f.paramTypes = std::move(params->paramTypes);
    f.returnType = std::move(result);
    f.body = std::span<const Form>(line.children.data(), line.children.size());
    f.exported = false;
    methods.emplace(nameTerm.text, std::move(f));
  }
  // Unknown and repeated names were refused above, so once this passes the map holds exactly the
  // protocol's methods.
  for (const auto& [name, method] : protocol.methods)
    if (!methods.count(name)) return declarationError(form.span, "implementation is missing method " + name);

  // The table holds two kinds of entry: under the protocol's name a type leads to the implementing
  // module, and under a method's call name it leads to the name of the implementing function.
  session.implementations[protocol.name].insert_or_assign(type, std::string(module));
  for (auto& [name, f] : methods) {
    const std::string& callName = protocol.methods.at(name).callName;
    // f.name must be read here and for the key before f is moved into session.functions. The at()
    // above can't fail, because each gathered name was found in protocol.methods.
    session.implementations[callName].insert_or_assign(type, f.name);
    std::string key = f.name;
    session.functions.insert_or_assign(std::move(key), std::move(f));
  }
  return std::nullopt;
}

}  // namespace tavrine::check
