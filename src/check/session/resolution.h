// Names and type references as one module writes them, turned into the
// session's qualified form; what a module exports; and the parts of a
// declaration head that every declaration kind shares.
//
// Resolution never fails and never checks that what it names exists: an
// unknown alias or a malformed reference comes back as written, a missing
// selection simply yields a qualified name no table holds. The static
// checker reports unknown names. The last four operations report "S0007"
// diagnostics without a module path (the declaration pass adds it).
#pragma once

#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// The 14 built-in type names, left bare by type resolution.
std::span<const std::string_view> builtinTypeNames();
bool isBuiltinTypeName(std::string_view name);
// The 11 built-in names an `implement` form leaves bare.
bool isImplementationBuiltin(std::string_view name);

// The parts of a path term, as resolution takes them.
inline std::span<const std::string> termParts(const Term& term) {
  PathParts parts = term.parts();
  return {parts.begin(), parts.size()};
}

// A written type reference in `module`, with `typeParams` in scope: empty for
// an empty reference, else one canonical text (Vector<shapes.tvn::Point>);
// a reference that does not parse keeps its parts, each resolved simply.
TypeRef resolveTypeNameWithParameters(const Session& session, std::string_view module,
                                      std::span<const std::string> written,
                                      std::span<const std::string> typeParams = {});
TypeSpec resolveTypeSpecWithParameters(const Session& session, std::string_view module, const TypeSpec& spec,
                                       std::span<const std::string> typeParams);
// One dotted type name: a built-in bare, a selected name as the selected
// module's, alias.Name as the aliased module's, any other single name as the
// module's own; anything else unchanged.
std::vector<std::string> resolveSimpleTypeName(const Session& session, std::string_view module,
                                               std::span<const std::string> parts);
// A written declaration name: as a simple type name, but built-in names get
// no special treatment, and what cannot be qualified is joined with ".".
std::string resolveDeclaredName(const Session& session, std::string_view module,
                                std::span<const std::string> parts);
// The type term of an `implement` form: an implementation built-in bare,
// else as a declared name.
std::string resolveImplementationType(const Session& session, std::string_view module,
                                      std::span<const std::string> parts);

// Whether a parameter declared with `declared` accepts values of the base
// type `base`: no type and "Any" accept everything, otherwise the base
// names must be equal ("Vector<String>" accepts "Vector").
bool acceptsType(const TypeRef& declared, std::string_view base);

// Whether `module` may name the declaration of `term` in an `implement`
// form: a two-part alias.Name must go through an import alias of the
// module to a name that module exports; other shapes are visible.
bool implementationReferenceVisible(const Session& session, std::string_view module, const Term& term);

// Whether `module` exports `name`: everything without an export list; a
// listed name; a variant case or protocol method whose variant or protocol
// is listed.
bool isExported(const Session& session, std::string_view module, std::string_view name);

// The generic type parameters of a declaration's name term, in written
// order: each must begin with an upper-case letter, shadow no built-in
// type and appear once.
std::expected<std::vector<std::string>, Diagnostic> declarationTypeParameters(const Term& nameTerm);
// Whether the first character (decoded from UTF-8) is an upper-case letter.
bool isUpperTypeName(std::string_view text);

struct CompiledParameters {
  std::span<const Term> params;  // the vector's items as written
  std::vector<TypeRef> paramTypes;
};
// A parameter vector: bare names, destructuring vectors and annotations.
std::expected<CompiledParameters, Diagnostic> compileParameters(const Session& session, std::string_view module,
                                                                const Term& vector,
                                                                std::span<const std::string> typeParams = {});
// The terms after a parameter vector: at most one return annotation and
// nothing else; empty when none is written.
std::expected<TypeRef, Diagnostic> compileReturnType(const Session& session, std::span<const Term> terms,
                                                     std::string_view module,
                                                     std::span<const std::string> typeParams = {});

}  // namespace tavrine::check
