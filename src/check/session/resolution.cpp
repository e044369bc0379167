/*
 * Turns names as a module writes them into qualified "module::name" text, and answers what a
 * module exports. Type references pass from the parsed reference, through its type parameters and
 * built-in names, down to one shared step that consults the module's selections and import
 * aliases; declared names and implementation types enter that same step with fewer exceptions. The
 * functions only read the session, so their answers depend on which selections, aliases and export
 * lists are already stored in it. The declaration helpers at the end build on this resolution and
 * return a diagnostic for a malformed head.
 */
#include "check/session/resolution.h"

#include <algorithm>
#include <array>

#include "check/session/session_diagnostic.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

constexpr std::array<std::string_view, 14> kBuiltinTypes = {
    "Any", "String", "Bool", "Int", "Float", "Number", "Function",
    "Result", "View", "Views", "Terminal", "Syntax", "Vector", "Dict",
};

// "Any", "View" and "Views" are no implementation types: they resolve as
// names of the module.
constexpr std::array<std::string_view, 11> kImplementationBuiltins = {
    "Int", "Bool", "Dict", "Float", "String", "Syntax", "Vector", "Number", "Result", "Function", "Terminal",
};

// Returns the bare unexpected value, which converts to whichever std::expected type the calling
// function returns.
std::unexpected<Diagnostic> refuse(const Span& span, std::string message) {
  return std::unexpected(declarationError(span, std::move(message)));
}

// The pointer leads into the session's own table, so it is good only while that entry stays in
// place. A module without a table and a name that is not selected both give null.
const selectedImport* selectionOf(const Session& session, std::string_view module, const std::string& name) {
  auto table = session.moduleSelections.find(module);
  if (table == session.moduleSelections.end()) return nullptr;
  auto it = table->second.find(name);
  return it == table->second.end() ? nullptr : &it->second;
}

const std::string* aliasTarget(const Session& session, std::string_view module, const std::string& alias) {
  auto table = session.moduleImports.find(module);
  if (table == session.moduleImports.end()) return nullptr;
  auto it = table->second.find(alias);
  return it == table->second.end() ? nullptr : &it->second;
}

// The qualified name of one bare name or alias.Name, or nothing.
std::optional<std::string> qualifyName(const Session& session, std::string_view module,
                                       std::span<const std::string> parts) {
  // A selection is tried before the module's own names and so hides one of the same name. In
  // module "app", P becomes "shapes::Point" if P selects Point from "shapes", and "app::P"
  // otherwise.
  if (parts.size() == 1) {
    if (const selectedImport* selection = selectionOf(session, module, parts[0]))
      return qualifiedName(selection->module, selection->name);
    return qualifiedName(module, parts[0]);
  }
  // Two parts are qualified only if the first is an import alias. An unknown alias, an empty list
  // and three or more parts all fall through to nothing, and each caller picks its own fallback.
  if (parts.size() == 2) {
    if (const std::string* target = aliasTarget(session, module, parts[0])) return qualifiedName(*target, parts[1]);
  }
  return std::nullopt;
}

}  // namespace

std::span<const std::string_view> builtinTypeNames() { return kBuiltinTypes; }

bool isBuiltinTypeName(std::string_view name) {
  return std::find(kBuiltinTypes.begin(), kBuiltinTypes.end(), name) != kBuiltinTypes.end();
}

bool isImplementationBuiltin(std::string_view name) {
  return std::find(kImplementationBuiltins.begin(), kImplementationBuiltins.end(), name) !=
         kImplementationBuiltins.end();
}

std::vector<std::string> resolveSimpleTypeName(const Session& session, std::string_view module,
                                               std::span<const std::string> parts) {
  // Built-in names come first, so a selection or a declaration of the same name cannot replace
  // them here. Only a lone part counts as built-in; in a dotted name the same word is looked up
  // through its alias.
  if (parts.size() == 1 && isBuiltinTypeName(parts[0])) return {parts[0]};
  if (auto name = qualifyName(session, module, parts)) return {std::move(*name)};
  return {parts.begin(), parts.end()};
}

TypeSpec resolveTypeSpecWithParameters(const Session& session, std::string_view module, const TypeSpec& spec,
                                       std::span<const std::string> typeParams) {
  // A type parameter in scope wins over built-ins, selections and the module's own names, and the
  // specification comes back whole, its arguments unresolved. Without this check T would turn into
  // "app::T".
  if (std::find(typeParams.begin(), typeParams.end(), spec.name) != typeParams.end()) return spec;
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits the name at its dots: "g.Point" gives "g" and "Point", and a name without a dot gives
  // one part. Empty pieces are kept, so the number of parts is always one more than the number of
  // dots.
  for (;;) {
    size_t dot = spec.name.find('.', start);
    parts.push_back(spec.name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  TypeSpec out;
  out.name = joinTypeNameParts(resolveSimpleTypeName(session, module, parts));
  out.args.reserve(spec.args.size());
  // Nesting is bounded by the type parser, so this recursion is too.
  for (const TypeSpec& arg : spec.args) out.args.push_back(resolveTypeSpecWithParameters(session, module, arg, typeParams));
  return out;
}

TypeRef resolveTypeNameWithParameters(const Session& session, std::string_view module,
                                      std::span<const std::string> written, std::span<const std::string> typeParams) {
  if (written.empty()) return {};
  // Most references are one plain name: resolved as the parse would, but
  // without building the parsed type.
  if (written.size() == 1 && !written[0].empty() && written[0].find_first_of(".,<>") == std::string::npos) {
    // This shortcut must give the same answer as the full path below, so type parameters are again
    // checked before anything else. Text with a dot, a comma or angle brackets needs the parser
    // and does not come here.
    const std::string& name = written[0];
    if (std::find(typeParams.begin(), typeParams.end(), name) != typeParams.end()) return {name};
    return resolveSimpleTypeName(session, module, written);
  }
  auto spec = parseTypeName(written);
  if (!spec) return resolveSimpleTypeName(session, module, written);
  // The whole resolved type is folded into a single string, arguments included. With g as an alias
  // of "shapes", "Vector<g.Point>" becomes the one part "Vector<shapes::Point>".
  return {resolveTypeSpecWithParameters(session, module, *spec, typeParams).String()};
}

std::string resolveDeclaredName(const Session& session, std::string_view module, std::span<const std::string> parts) {
  // Built-in names are not looked at, so a declaration written as Int in module "app" becomes
  // "app::Int" unless a selection takes the name.
  if (auto name = qualifyName(session, module, parts)) return std::move(*name);
  return joinTypeNameParts(parts);
}

std::string resolveImplementationType(const Session& session, std::string_view module,
                                      std::span<const std::string> parts) {
  // The test uses the shorter list, so Int stays bare while Any goes on to be qualified like a
  // declared name.
  if (parts.size() == 1 && isImplementationBuiltin(parts[0])) return parts[0];
  return resolveDeclaredName(session, module, parts);
}

bool acceptsType(const TypeRef& declared, std::string_view base) {
  // An absent type is handled first, so an untyped parameter accepts every base. The last
  // comparison knows no relation between types: a parameter declared Number does not accept "Int".
  if (declared.empty()) return true;
  if (joinTypeNameParts(declared) == "Any") return true;
  return baseTypeName(declared) == base;
}

bool implementationReferenceVisible(const Session& session, std::string_view module, const Term& term) {
  auto parts = termParts(term);
  if (parts.size() != 2) return true;
  // Only the alias form is judged here. An alias the module never imported gives null and
  // therefore false, the same answer as a name its target does not export.
  const std::string* target = aliasTarget(session, module, parts[0]);
  return target && isExported(session, *target, parts[1]);
}

bool isExported(const Session& session, std::string_view module, std::string_view name) {
  auto list = session.exportLists.find(module);
  // A missing entry and an entry holding no list mean the same: nothing is restricted. An existing
  // but empty list goes on to the checks below.
  if (list == session.exportLists.end() || !list->second) return true;
  const std::set<std::string>& exported = *list->second;
  std::string key(name);
  if (exported.count(key)) return true;
  std::string full = qualifiedName(module, name);
  // Covers the module path and the two colons after it. It is a view into `full`, which must
  // therefore stay alive and unchanged until the function returns.
  std::string_view prefix(full.data(), module.size() + 2);
  // A case that is not listed itself follows its variant. For "Some" in "shapes" with the owner
  // "shapes::Option", the prefix is 8 characters long and the remaining "Option" is looked up in
  // the list. An owner under another module's path gives false. Either way the answer is final, so
  // the methods below are not consulted for a case name.
  if (auto owner = session.constructorTypes.find(full); owner != session.constructorTypes.end()) {
    std::string_view variant = owner->second;
    if (!variant.starts_with(prefix)) return false;
    return exported.count(std::string(variant.substr(prefix.size()))) > 0;
  }
  // Protocol methods follow the same rule, with the protocol in the place of the variant.
  if (auto method = session.protocolMethods.find(full); method != session.protocolMethods.end()) {
    std::string_view protocol = method->second.protocolName;
    if (!protocol.starts_with(prefix)) return false;
    return exported.count(std::string(protocol.substr(prefix.size()))) > 0;
  }
  return false;
}

bool isUpperTypeName(std::string_view text) {
  // Decoding below reads at offset 0, so there has to be at least one byte.
  if (text.empty()) return false;
  utf8::Decoded first = utf8::decode(text, 0);
  // Only the Unicode category Lu counts, so digits, underscores, title-case letters and scripts
  // without case are refused, as is text that starts with invalid UTF-8.
  return first.valid && unicode::category(first.rune) == unicode::Category::Lu;
}

std::expected<std::vector<std::string>, Diagnostic> declarationTypeParameters(const Term& nameTerm) {
  std::vector<std::string> params;
  // Stops at the first bad parameter, and the diagnostic points at the whole name term because the
  // parameters are plain strings without spans. Each one is compared with those already accepted,
  // so in <T, U, T> the third is refused.
  for (const std::string& param : nameTerm.typeParameters()) {
    if (!isUpperTypeName(param)) return refuse(nameTerm.span, "generic type parameters must begin with an uppercase letter");
    if (isBuiltinTypeName(param)) return refuse(nameTerm.span, "generic type parameter shadows built-in type " + param);
    if (std::find(params.begin(), params.end(), param) != params.end())
      return refuse(nameTerm.span, "duplicate generic type parameter " + param);
    params.push_back(param);
  }
  return params;
}

std::expected<CompiledParameters, Diagnostic> compileParameters(const Session& session, std::string_view module,
                                                                const Term& vector,
                                                                std::span<const std::string> typeParams) {
  CompiledParameters out;
  // A view of the vector's items, not a copy: the term passed in must outlive the returned value.
  out.params = std::span<const Term>(vector.items.data(), vector.items.size());
  out.paramTypes.reserve(out.params.size());
  for (const Term& item : out.params) {
    switch (item.kind) {
      case TermKind::Path:
      case TermKind::Vector:
        // A parameter without a type still gets an empty entry, which keeps paramTypes in step
        // with params: entry i is always the type of item i. For [a b: Int] the types are an empty
        // one and Int.
        out.paramTypes.emplace_back();
        break;
      case TermKind::Annotation: {
        const auto& written = item.typeName();
        out.paramTypes.push_back(resolveTypeNameWithParameters(
            session, module, std::span<const std::string>(written.data(), written.size()), typeParams));
        break;
      }
      default:
        return refuse(item.span, "invalid function parameter");
    }
  }
  return out;
}

std::expected<TypeRef, Diagnostic> compileReturnType(const Session& session, std::span<const Term> terms,
                                                     std::string_view module, std::span<const std::string> typeParams) {
  TypeRef result;
  bool typed = false;
  for (const Term& term : terms) {
    // Refuses a term of another kind, or any term after an annotation that named a type, at that
    // term's own span. With no terms the loop does not run and the result stays empty, meaning no
    // declared return type.
    if (term.kind != TermKind::ReturnAnnotation || typed)
      return refuse(term.span, "function accepts one optional return annotation");
    const auto& written = term.typeName();
    result = resolveTypeNameWithParameters(session, module,
                                           std::span<const std::string>(written.data(), written.size()), typeParams);
    typed = !written.empty();
  }
  return result;
}

}  // namespace tavrine::check
