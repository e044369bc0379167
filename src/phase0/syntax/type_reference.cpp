/*
 * Turns type references written as text, such as Map<K,List<V>>, into TypeSpec trees and back, and
 * compares, substitutes, splits and renames them. Three recursive walks, parseAt, scanAt and
 * rewriteAt, follow one grammar and differ in what they yield: a tree, a yes or no, or new text.
 * Each moves a shared position past one reference and stops there, so a caller that wants the
 * whole text has to check that the position reached its end. Functions that return parts hand back
 * their input when it does not parse.
 */
#include "phase0/syntax/type_reference.h"

namespace tavrine::phase0 {
namespace {

// Deeper references are malformed: it keeps every walk off the stack's edge.
constexpr int kMaxTypeDepth = 512;

// Only these three bytes end a name. Dots, colons and blanks belong to it, so a.B::C is one name.
bool isStructural(char c) { return c == ',' || c == '<' || c == '>'; }

// Returns `pos` itself when no name starts there. The walks take that as malformed, which is how
// A<>, A<,B> and empty text are refused.
size_t nameEnd(std::string_view text, size_t pos) {
  while (pos < text.size() && !isStructural(text[pos])) ++pos;
  return pos;
}

// On success `pos` rests just past the spec, perhaps on a ',' or '>' that belongs to the caller's
// list. In A<B,C<D>> the nested calls read B and C<D>, and the last '>' closes A with `pos` at 9.
std::optional<TypeSpec> parseAt(std::string_view text, size_t& pos, int depth) {
  // The outermost name has depth 0, so 513 nested names pass and one more is refused.
  if (depth > kMaxTypeDepth) return std::nullopt;
  size_t start = pos;
  pos = nameEnd(text, pos);
  if (pos == start) return std::nullopt;
  TypeSpec spec;
  spec.name = std::string(text.substr(start, pos - start));
  if (pos >= text.size() || text[pos] != '<') return spec;
  ++pos;
  for (;;) {
    auto arg = parseAt(text, pos, depth + 1);
    if (!arg) return std::nullopt;
    spec.args.push_back(std::move(*arg));
    // Text that ends inside a list, such as A<B, is malformed. The test also has to precede the
    // reads of text[pos] below.
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == '>') {
      ++pos;
      return spec;
    }
    if (text[pos] != ',') return std::nullopt;
    ++pos;
  }
}

// Follows the grammar of parseAt without building a tree, for callers that need only the end of a
// reference. A change to the grammar has to be made here, in parseAt and in rewriteAt alike.
bool scanAt(std::string_view text, size_t& pos, int depth) {
  if (depth > kMaxTypeDepth) return false;
  size_t start = pos;
  pos = nameEnd(text, pos);
  if (pos == start) return false;
  if (pos >= text.size() || text[pos] != '<') return true;
  ++pos;
  for (;;) {
    if (!scanAt(text, pos, depth + 1) || pos >= text.size()) return false;
    if (text[pos] == '>') {
      ++pos;
      return true;
    }
    if (text[pos] != ',') return false;
    ++pos;
  }
}

// With a null `out` this is a dry run that still calls mapName for each name. After a failure
// `out` may hold half a reference, so the caller must drop it.
bool rewriteAt(std::string_view text, size_t& pos, const TypeNameMapper& mapName, std::string* out,
               bool& changed, int depth) {
  if (depth > kMaxTypeDepth) return false;
  size_t start = pos;
  pos = nameEnd(text, pos);
  if (pos == start) return false;
  std::string_view name = text.substr(start, pos - start);
  std::string mapped = mapName(name);
  // The flag is set here and not cleared anywhere in the walk, so the caller starts it at false.
  if (mapped != name) changed = true;
  if (out) *out += mapped;
  if (pos >= text.size() || text[pos] != '<') return true;
  if (out) *out += '<';
  ++pos;
  for (;;) {
    if (!rewriteAt(text, pos, mapName, out, changed, depth + 1) || pos >= text.size()) return false;
    char c = text[pos];
    if (c != '>' && c != ',') return false;
    if (out) *out += c;
    ++pos;
    if (c == '>') return true;
  }
}

// The flag is passed down to the arguments, so with dropQualifier m::Map<m::K,V> is spelled Map[K,
// V]. An empty argument list writes no brackets.
void appendSpelling(std::string& out, std::string_view name, const std::vector<TypeSpec>& args,
                    bool dropQualifier) {
  if (dropQualifier) {
    size_t q = name.find("::");
    if (q != std::string_view::npos) name = name.substr(q + 2);
  }
  out += name;
  if (args.empty()) return;
  out += '[';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    appendSpelling(out, args[i].name, args[i].args, dropQualifier);
  }
  out += ']';
}

// Writes a bare ',' between arguments, because parseAt would read a blank after it as part of the
// next name.
void appendInternal(std::string& out, const TypeSpec& spec) {
  out += spec.name;
  if (spec.args.empty()) return;
  out += '<';
  for (size_t i = 0; i < spec.args.size(); ++i) {
    if (i) out += ',';
    appendInternal(out, spec.args[i]);
  }
  out += '>';
}

// A plain substring search: T is also found inside Text. Such a false yes only costs a parse,
// while a no proves that no key occurs as a name.
template <typename Map>
bool mentionsAny(std::string_view text, const Map& map) {
  for (const auto& entry : map)
    if (text.find(entry.first) != std::string_view::npos) return true;
  return false;
}

// List agrees with List<Int> and with List<Text>, yet those two do not agree with each other, so
// agreement cannot be chained from one pair to the next.
bool agreeAt(const TypeSpec& a, const TypeSpec& b, int depth) {
  // Substitution can nest specs deeper than parsed text allows; what lies below the limit counts
  // as agreeing.
  if (depth > kMaxTypeDepth) return true;
  if (a.name == "Any" || b.name == "Any") return true;
  if (a.name != b.name) return false;
  if (a.args.empty() || b.args.empty()) return true;
  if (a.args.size() != b.args.size()) return false;
  for (size_t i = 0; i < a.args.size(); ++i)
    if (!agreeAt(a.args[i], b.args[i], depth + 1)) return false;
  return true;
}

// Merges place by place: Map<Any,Int> with Map<Text,Any> gives Map<Text,Int>. Names are not
// compared, so the caller must know that the two agree.
TypeSpec refinedAt(const TypeSpec& a, const TypeSpec& b, int depth) {
  if (depth > kMaxTypeDepth || b.name == "Any") return a;
  if (a.name == "Any" || a.args.empty()) return b;
  if (b.args.empty() || a.args.size() != b.args.size()) return a;
  TypeSpec out{a.name, {}};
  out.args.reserve(a.args.size());
  for (size_t i = 0; i < a.args.size(); ++i) out.args.push_back(refinedAt(a.args[i], b.args[i], depth + 1));
  return out;
}

}  // namespace

bool typeSpecsAgree(const TypeSpec& a, const TypeSpec& b) { return agreeAt(a, b, 0); }
TypeSpec refinedTypeSpec(const TypeSpec& a, const TypeSpec& b) { return refinedAt(a, b, 0); }

// Joining comes before parsing, so a dot may fall inside an argument: the parts a, B<c and D> read
// as a.B<c.D>.
std::string joinTypeNameParts(std::span<const std::string> parts) {
  if (parts.size() == 1) return parts.front();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

std::string TypeSpec::String() const {
  std::string out;
  appendInternal(out, *this);
  return out;
}

std::optional<TypeSpec> parseTypeSpecAt(std::string_view text, size_t& pos) { return parseAt(text, pos, 0); }
bool scanTypeSpecAt(std::string_view text, size_t& pos) { return scanAt(text, pos, 0); }

std::optional<TypeSpec> parseTypeName(std::span<const std::string> parts) {
  if (parts.empty()) return std::nullopt;
  std::string text = joinTypeNameParts(parts);
  size_t pos = 0;
  auto spec = parseAt(text, pos, 0);
  // parseAt stops after one spec, so the extra '>' in A<B>> is noticed only here.
  if (!spec || pos != text.size()) return std::nullopt;
  return spec;
}

std::string renderTypeSpec(std::string_view name, const std::vector<TypeSpec>& args) {
  std::string out;
  appendSpelling(out, name, args, false);
  return out;
}

std::string sourceTypeSpecName(std::string_view name, const std::vector<TypeSpec>& args) {
  std::string out;
  appendSpelling(out, name, args, true);
  return out;
}

std::string renderTypeName(std::span<const std::string> parts) {
  if (auto spec = parseTypeName(parts)) return renderTypeSpec(spec->name, spec->args);
  return joinTypeNameParts(parts);
}

// Only a name without arguments can stand for a parameter: with T bound to Int, List<T> becomes
// List<Int>, but T<A> keeps its name. A bound spec is inserted without being searched again, so
// binding T to List<T> still ends.
TypeSpec substituteTypeSpec(std::string_view name, const std::vector<TypeSpec>& args,
                            const TypeSubstitution& map) {
  if (args.empty()) {
    auto it = map.find(name);
    if (it != map.end()) return it->second;
  }
  TypeSpec out;
  out.name = std::string(name);
  out.args.reserve(args.size());
  for (const TypeSpec& arg : args) out.args.push_back(substituteTypeSpec(arg.name, arg.args, map));
  return out;
}

// Does not fail: malformed text such as A<B becomes a name with no arguments.
NominalType nominalTypeParts(std::string_view text) {
  if (text.find('<') != std::string_view::npos) {
    if (auto spec = parseTypeName(TypeNameParts{std::string(text)}))
      return NominalType{std::move(spec->name), std::move(spec->args)};
  }
  return NominalType{std::string(text), {}};
}

// Malformed text counts as having no arguments, so it fits only an empty parameter list. The
// nominal name itself is not checked.
std::optional<TypeSubstitution> typeSubstitutions(const std::vector<std::string>& parameters,
                                                  std::string_view instantiated) {
  NominalType nominal = nominalTypeParts(instantiated);
  if (nominal.args.size() != parameters.size()) return std::nullopt;
  TypeSubstitution map;
  for (size_t i = 0; i < parameters.size(); ++i) map[parameters[i]] = std::move(nominal.args[i]);
  return map;
}

// A reference that parses comes back as one joined part: with T bound to Int, the parts a and
// List<T> become a.List<Int>.
TypeNameParts instantiatedTypeName(const TypeNameParts& parts, const TypeSubstitution& map) {
  if (parts.empty() || map.empty()) return parts;
  auto spec = parseTypeName(parts);
  if (!spec) return parts;
  return TypeNameParts{substituteTypeSpec(spec->name, spec->args, map).String()};
}

TypeNameParts SubstituteTypeReference(const TypeNameParts& parts,
                                      const std::map<std::string, std::string, std::less<>>& map) {
  // A one-part reference in which no bound name is written has nothing to
  // substitute, and one that parses renders back exactly as it is written:
  // either way the result is the reference itself, so it is not parsed.
  if (parts.size() == 1 && !mentionsAny(parts.front(), map)) return parts;
  // Several parts always get this far, so they return joined into one even when no name was
  // replaced.
  auto spec = parseTypeName(parts);
  if (!spec) return parts;
  TypeSubstitution specs;
  for (const auto& [name, text] : map)
    if (auto value = parseTypeName(TypeNameParts{text})) specs.emplace(name, std::move(*value));
  return TypeNameParts{substituteTypeSpec(spec->name, spec->args, specs).String()};
}

TypeReferenceSplit TypeReferenceParts(const TypeNameParts& parts) {
  if (parts.empty()) return {};
  if (parts.size() == 1) return TypeReferenceText(parts.front());
  return TypeReferenceText(joinTypeNameParts(parts));
}

// Splits the top level only: Map<K,List<V>> gives the base Map with K and List<V>. Malformed text
// gives an empty split, except that text after the closing '>' keeps base and arguments and leaves
// wellFormed false.
TypeReferenceSplit TypeReferenceText(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && !isStructural(text[first])) ++first;
  if (first == 0 && !text.empty()) return {};
  if (first == text.size()) return TypeReferenceSplit{std::string(text), {}, !text.empty()};
  if (text[first] != '<') return {};
  TypeReferenceSplit split;
  split.base = text.substr(0, first);
  size_t pos = first + 1;
  for (;;) {
    size_t start = pos;
    if (!scanTypeSpecAt(text, pos) || pos >= text.size()) return {};
    split.args.emplace_back(text.substr(start, pos - start));
    if (text[pos] == '>') {
      split.wellFormed = pos + 1 == text.size();
      return split;
    }
    if (text[pos] != ',') return {};
    ++pos;
  }
}

bool rewriteTypeReferenceAt(std::string_view text, size_t& pos, const TypeNameMapper& mapName,
                            std::string* out, bool& changed) {
  return rewriteAt(text, pos, mapName, out, changed, 0);
}

std::optional<std::string> RewriteTypeText(std::string_view text, const TypeNameMapper& mapName) {
  size_t pos = 0;
  bool changed = false;
  // The first pass writes nothing; it proves the text well formed and finds out whether a name
  // changes. When one does, mapName runs twice for each name and must answer the same both times.
  if (!rewriteAt(text, pos, mapName, nullptr, changed, 0) || pos != text.size() || !changed) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  pos = 0;
  changed = false;
  rewriteAt(text, pos, mapName, &out, changed, 0);
  return out;
}

TypeNameParts RewriteTypeReference(const TypeNameParts& parts, const TypeNameMapper& mapName) {
  if (parts.empty()) return parts;
  // `text` may view this string, so it has to live until the rewrite is done.
  std::string joined = parts.size() == 1 ? std::string() : joinTypeNameParts(parts);
  std::string_view text = parts.size() == 1 ? std::string_view(parts.front()) : std::string_view(joined);
  if (auto out = RewriteTypeText(text, mapName)) return TypeNameParts{std::move(*out)};
  return parts;
}

// Qualifiers stay: a.Map<K,V> gives a.Map.
std::string baseTypeName(const TypeNameParts& parts) {
  if (auto spec = parseTypeName(parts)) return spec->name;
  return joinTypeNameParts(parts);
}

}  // namespace tavrine::phase0
