// The type reference text, Name<A,B> (nested, no blanks), that every stage
// after the reader uses, and its source spelling Name[A, B]. A term carries
// a reference as type-name parts, which every operation joins with "." first.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::phase0 {

using TypeNameParts = std::vector<std::string>;

// The parts joined with ".", the text every operation on a reference starts from.
std::string joinTypeNameParts(std::span<const std::string> parts);

struct TypeSpec {
  std::string name;
  std::vector<TypeSpec> args;

  // The internal notation.
  std::string String() const;
  bool operator==(const TypeSpec&) const = default;
};

using TypeSubstitution = std::map<std::string, TypeSpec, std::less<>>;

// One spec covering the whole joined text, or nullopt.
std::optional<TypeSpec> parseTypeName(std::span<const std::string> parts);
inline std::optional<TypeSpec> parseTypeName(const TypeNameParts& parts) {
  return parseTypeName(std::span<const std::string>(parts));
}
// One spec from `pos`, which is advanced past it; nullopt on a malformed
// spec (and then `pos` is unspecified).
std::optional<TypeSpec> parseTypeSpecAt(std::string_view text, size_t& pos);
bool scanTypeSpecAt(std::string_view text, size_t& pos);

// Source spelling with qualifiers kept (the formatter's); the joined parts
// when the reference does not parse.
std::string renderTypeName(std::span<const std::string> parts);
inline std::string renderTypeName(const TypeNameParts& parts) {
  return renderTypeName(std::span<const std::string>(parts));
}
std::string renderTypeSpec(std::string_view name, const std::vector<TypeSpec>& args);
// The spelling shown to users: each name loses everything up to and
// including its first "::".
std::string sourceTypeSpecName(std::string_view name, const std::vector<TypeSpec>& args);

// Two readings of one type agree by structure: Any, or a name written
// without its arguments (an empty `[]` is a Vector of nothing known), fits
// any type at its place.
bool typeSpecsAgree(const TypeSpec& a, const TypeSpec& b);
// Of two agreeing readings, the one that knows more at every place.
TypeSpec refinedTypeSpec(const TypeSpec& a, const TypeSpec& b);

TypeSpec substituteTypeSpec(std::string_view name, const std::vector<TypeSpec>& args,
                            const TypeSubstitution& map);
struct NominalType {
  std::string name;
  std::vector<TypeSpec> args;
};
NominalType nominalTypeParts(std::string_view text);
// Binds declared parameters to the instantiated text's arguments, in order;
// nullopt when the counts differ.
std::optional<TypeSubstitution> typeSubstitutions(const std::vector<std::string>& parameters,
                                                  std::string_view instantiated);
TypeNameParts instantiatedTypeName(const TypeNameParts& parts, const TypeSubstitution& map);
// Substitutes names by type reference texts; a value that does not parse
// leaves its parameter as written.
TypeNameParts SubstituteTypeReference(const TypeNameParts& parts,
                                      const std::map<std::string, std::string, std::less<>>& map);

struct TypeReferenceSplit {
  std::string base;
  std::vector<std::string> args;  // exact substrings of the top-level arguments
  bool wellFormed = false;
};
TypeReferenceSplit TypeReferenceParts(const TypeNameParts& parts);
// The same for a reference already written as one text.
TypeReferenceSplit TypeReferenceText(std::string_view text);

using TypeNameMapper = std::function<std::string(std::string_view)>;
// Maps every name at every depth, keeping the structure byte for byte; the
// input parts themselves when nothing changes or the text is malformed.
TypeNameParts RewriteTypeReference(const TypeNameParts& parts, const TypeNameMapper& mapName);
// The same for one text: the rewritten text, or nothing when no name
// changes or the text is malformed.
std::optional<std::string> RewriteTypeText(std::string_view text, const TypeNameMapper& mapName);
// One step of the rewrite; writes to `out` when given. Returns success and
// sets `changed` when some name maps to different bytes.
bool rewriteTypeReferenceAt(std::string_view text, size_t& pos, const TypeNameMapper& mapName,
                            std::string* out, bool& changed);

std::string baseTypeName(const TypeNameParts& parts);

}  // namespace tavrine::phase0
