// Records, variants and protocols: the first registration pass.
#include "check/session/declarations.h"
#include "check/session/resolution.h"
#include "check/session/session_diagnostic.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

// Records, variants and protocols share one set of names within a module, though each has its own
// table. The name is qualified, so two modules may both declare a Point.
bool typeNameTaken(const Session& session, const std::string& name) {
  return session.records.count(name) || session.variants.count(name) || session.protocols.count(name);
}

// A declaration head: exactly the word and a one-part name, with a block.
bool declarationShape(const Form& form) {
  // The exact count refuses extra terms after the name, and the block test means a record without
  // fields or a variant without cases cannot be declared.
  return form.terms.size() == 2 && isSimpleNameTerm(form.terms[1]) && !form.children.empty();
}

// The name and type parameters every type declaration starts with; a
// diagnostic when the name is taken or a parameter is refused.
template <class Declaration>
std::optional<Diagnostic> startDeclaration(const Session& session, const Term& nameTerm, std::string_view module,
                                           Declaration& declaration) {
  declaration.localName = nameTerm.text;
  declaration.name = qualifiedName(module, declaration.localName);
  declaration.module = std::string(module);
  if (typeNameTaken(session, declaration.name))
    return declarationError(nameTerm.span, "type name already used " + declaration.localName);
  // Decided at compile time: protocolType has no typeParams member, so for it this branch is
  // dropped and the parameters are never looked at.
  if constexpr (requires { declaration.typeParams; }) {
    auto params = declarationTypeParameters(nameTerm);
    if (!params) return params.error();
    declaration.typeParams = std::move(*params);
  }
  return std::nullopt;
}

std::span<const std::string> typeOf(const Term& annotation) {
  const auto& written = annotation.typeName();
  return {written.data(), written.size()};
}

}  // namespace

// The record is built locally and entered in session.records only after its last line passes, so a
// refused field leaves no partial record there.
std::optional<Diagnostic> compileRecord(Session& session, const Form& form, std::string_view module) {
  if (!declarationShape(form)) return declarationError(form.span, "record requires a name and fields");
  recordType record;
  if (auto d = startDeclaration(session, form.terms[1], module, record)) return d;
  for (const Form& line : form.children) {
    if (line.terms.size() != 1 || line.terms[0].kind != TermKind::Annotation || line.terms[0].typeName().empty())
      return declarationError(line.span, "record fields use name: Type");
    const Term& field = line.terms[0];
    // Fields sit in a vector to keep their written order, so duplicates are found by a scan. For
    // x, y, x the diagnostic points at the second x.
    for (const recordField& earlier : record.fields)
      if (earlier.name == field.text) return declarationError(field.span, "duplicate record field " + field.text);
    // Resolution needs the record's own type parameters, which is why startDeclaration has to fill
    // them before the first field is read.
    record.fields.push_back(
        {field.text, resolveTypeNameWithParameters(session, module, typeOf(field), record.typeParams), field.span});
  }
  // The key is copied out first, so it does not depend on a record that is being moved from.
  std::string key = record.name;
  session.records.emplace(std::move(key), std::move(record));
  return std::nullopt;
}

// Cases go into the session's constructor tables line by line, but the variant itself is entered
// only at the end. After a refused line, constructorTypes can therefore name a variant that
// session.variants does not hold.
std::optional<Diagnostic> compileVariant(Session& session, const Form& form, std::string_view module) {
  if (!declarationShape(form)) return declarationError(form.span, "variant requires a name and cases");
  variantType variant;
  if (auto d = startDeclaration(session, form.terms[1], module, variant)) return d;
  for (const Form& line : form.children) {
    if (line.terms.empty() || line.terms.size() > 2 || line.terms[0].kind != TermKind::Path || !line.children.empty())
      return declarationError(line.span, "variant cases use Case or Case value: Type");
    const std::string& caseName = line.terms[0].text;
    // The test is on the bare name, so no variant in any module can declare these two.
    if (caseName == "Ok" || caseName == "Error") return declarationError(line.span, caseName + " is reserved by Result");
    // This comes before the constructor lookup because earlier cases of this variant are already
    // in that table; the other way round, a repeated case would get the less exact message.
    if (variant.cases.count(caseName)) return declarationError(line.span, "duplicate variant case " + caseName);
    std::string qualifiedCase = qualifiedName(module, caseName);
    // Constructors are keyed by module and case, without the variant. If Shape in module m has
    // Circle, a second variant of m cannot have one, as both would be "m::Circle".
    if (session.constructors.count(qualifiedCase))
      return declarationError(line.span, "constructor name already used " + caseName);
    variantCase c;
    c.name = caseName;
    c.span = line.span;
    // With a single term this is skipped, and the empty payloadName is what marks a case without a
    // payload.
    if (line.terms.size() == 2) {
      const Term& payload = line.terms[1];
      if (payload.kind != TermKind::Annotation || payload.typeName().empty())
        return declarationError(payload.span, "variant payload uses name: Type");
      c.payloadName = payload.text;
      c.payloadType = resolveTypeNameWithParameters(session, module, typeOf(payload), variant.typeParams);
    }
    // Entered at once: a later failing line leaves the cases before it
    // registered, so a later declaration cannot reuse their names.
    session.constructors.insert_or_assign(qualifiedCase, c);
    // Maps a case to its qualified variant, such as "m::Circle" to "m::Shape".
    session.constructorTypes.insert_or_assign(qualifiedCase, variant.name);
    // The case is moved only here, after the constructor table has taken its copy.
    variant.cases.emplace(caseName, std::move(c));
  }
  std::string key = variant.name;
  session.variants.emplace(std::move(key), std::move(variant));
  return std::nullopt;
}

// Methods enter session.protocolMethods as their lines pass, so a later refused line leaves the
// earlier call names taken, while the protocol itself is entered only when every line has passed.
std::optional<Diagnostic> compileProtocol(Session& session, const Form& form, std::string_view module) {
  if (!declarationShape(form)) return declarationError(form.span, "protocol requires a name and methods");
  // A protocol has no type parameters: any written after its name are not read.
  protocolType protocol;
  if (auto d = startDeclaration(session, form.terms[1], module, protocol)) return d;
  for (const Form& line : form.children) {
    if (line.terms.size() < 2 || !isSimpleNameTerm(line.terms[0]) || line.terms[1].kind != TermKind::Vector ||
        !line.children.empty())
      return declarationError(line.span, "protocol methods use name [parameters] and an optional return type");
    const Term& methodName = line.terms[0];
    if (protocol.methods.count(methodName.text))
      return declarationError(methodName.span, "duplicate protocol method " + methodName.text);
    // The call name leaves out the protocol, so two protocols of module m cannot both declare
    // draw: each would be "m::draw".
    std::string callName = qualifiedName(module, methodName.text);
    if (session.protocolMethods.count(callName))
      return declarationError(methodName.span, "protocol method name already used " + methodName.text);
    auto params = compileParameters(session, module, line.terms[1]);
    if (!params) return params.error();
    // Must precede the next test, since front() on an empty list is undefined.
    if (params->params.empty())
      return declarationError(line.terms[1].span, "protocol methods require a dispatch parameter");
    // The first parameter is the one the implementation is chosen by, so it carries no type here
    // and its entry in paramTypes stays empty.
    if (params->params.front().kind == TermKind::Annotation)
      return sessionDiagnostic(diag::kWrongKind, params->params.front().span,
                               "protocol dispatch parameter must omit its type annotation");
    // Everything after the name and the parameter vector is the return type. The size was checked
    // to be at least 2 above, so the subtraction cannot wrap; a line of exactly two terms passes
    // an empty span.
    auto returnType = compileReturnType(session, std::span<const Term>(line.terms.data() + 2, line.terms.size() - 2), module);
    if (!returnType) return returnType.error();
    protocolMethod method;
    method.name = methodName.text;
    method.callName = callName;
    method.protocolName = protocol.name;
    // A view of the written terms, not a copy, so the form has to live as long as the method; the
    // session's formStorage keeps it alive.
    method.params = params->params;
    method.paramTypes = std::move(params->paramTypes);
    method.returnType = std::move(*returnType);
    method.span = line.span;
    // Stored by copy, because the same method is moved into the protocol's own table next.
    session.protocolMethods.insert_or_assign(callName, method);
    protocol.methods.emplace(method.name, std::move(method));
  }
  std::string key = protocol.name;
  session.protocols.emplace(std::move(key), std::move(protocol));
  return std::nullopt;
}

}  // namespace tavrine::check
