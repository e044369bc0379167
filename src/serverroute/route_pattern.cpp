/*
 * Parses a route pattern into literal, parameter and wildcard segments. parse cuts the pattern at
 * its slashes, tells each part's kind by its first character, and checks a new name against the
 * segments already built. The first fault met from left to right ends the parse with its message.
 */
#include <algorithm>

#include "serverroute/routes.h"

namespace tavrine::serverroute {
namespace {

struct TypeName {
  std::string_view name;
  segmentKind kind;
};
constexpr TypeName kTypes[] = {
    {"String", segmentKind::String},
    {"Int", segmentKind::Int},
    {"Float", segmentKind::Float},
    {"Bool", segmentKind::Bool},
};

// Keeps empty pieces, so n separators give n + 1 of them: "/a/" becomes "", "a" and "". The pieces
// are views into `text`, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool nameTaken(const std::vector<segment>& segments, std::string_view name) {
  return std::any_of(segments.begin(), segments.end(),
                     [&](const segment& s) { return s.kind != segmentKind::Literal && s.name == name; });
}

std::unexpected<Error> duplicate(std::string_view name) {
  return fail("duplicate route parameter " + std::string(name));
}

}  // namespace

Result<std::vector<segment>> parse(std::string_view method, std::string_view pattern) {
  if (method.empty()) return fail("route method cannot be empty");
  if (pattern.empty() || pattern.front() != '/') return fail("route pattern must start with /");
  const std::vector<std::string_view> parts = splitAt(pattern, '/');
  std::vector<segment> segments;
  segments.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.starts_with(':')) {
      // The leading colon yields an empty first piece: ":id:Int" splits into "", "id" and "Int",
      // which puts the name at index 1 and the type at index 2.
      const std::vector<std::string_view> pieces = splitAt(part, ':');
      if (pieces.size() != 2 && pieces.size() != 3)
        return fail("route parameter must have the form :name or :name:Type");
      const std::string_view name = pieces[1];
      if (name.empty()) return fail("route parameter name cannot be empty");
      segmentKind kind = segmentKind::String;
      if (pieces.size() == 3) {
        const auto* type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                        [&](const TypeName& t) { return t.name == pieces[2]; });
        // Type names match exactly, so "int" is refused, and so is the empty type of ":id:".
        if (type == std::end(kTypes))
          return fail("route parameter " + std::string(name) + " has unsupported type " + std::string(pieces[2]));
        kind = type->kind;
      }
      if (nameTaken(segments, name)) return duplicate(name);
      segments.push_back(segment{kind, "", std::string(name)});
    } else if (part.starts_with('*')) {
      const std::string_view name = part.substr(1);
      if (name.empty()) return fail("route wildcard name cannot be empty");
      if (name.find(':') != std::string_view::npos) return fail("route wildcard cannot declare a type");
      if (i + 1 != parts.size()) return fail("route wildcard must be the final segment");
      if (nameTaken(segments, name)) return duplicate(name);
      segments.push_back(segment{segmentKind::Wildcard, "", std::string(name)});
    } else {
      // A colon or star later in a part has no meaning, so "a:b" is a plain literal.
      segments.push_back(segment{segmentKind::Literal, std::string(part), ""});
    }
  }
  return segments;
}

}  // namespace tavrine::serverroute
