// Workspace symbols: every module-level symbol of the project that matches
// a query, ranked by how well it matches; and the kind word of a symbol.
#include <algorithm>

#include "language/name_model.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::language {

namespace {

// Goes character by character; a byte that does not decode is copied as it stands, not replaced.
std::string lowered(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    utf8::Decoded d = utf8::decode(text, i);
    if (d.valid) utf8::append(out, unicode::toLower(d.rune));
    else out += text[i];
    i += d.length;
  }
  return out;
}

// Greedy match from left to right: q moves on only when the current character of name equals the
// next one wanted, so "wsy" matches "workspacesymbols". Comparing the raw bytes too keeps apart
// different undecodable bytes that decode to the same rune. An empty query matches.
bool isSubsequence(std::string_view query, std::string_view name) {
  size_t q = 0;
  for (size_t i = 0; i < name.size() && q < query.size();) {
    utf8::Decoded n = utf8::decode(name, i);
    utf8::Decoded w = utf8::decode(query, q);
    if (n.rune == w.rune && n.length == w.length && name.substr(i, n.length) == query.substr(q, w.length)) q += w.length;
    i += n.length;
  }
  return q >= query.size();
}

// A match with the keys it is sorted by; a lower score is a better match.
struct ranked {
  Symbol symbol;
  int score;
  int32_t start;
};

}  // namespace

// Keyed by name and start offset together, so that two declarations of one name stay apart; for a
// repeated key the first entry is kept. A form whose head is not listed here gets no entry, and
// symbolKindView then falls back on the definition's own kind.
DeclarationKinds buildDeclarationKinds(const Module& module) {
  DeclarationKinds kinds;
  declaringForms(module, [&](const Form& form, bool) {
    auto decl = declaration(form);
    if (!decl) return;
    std::string_view head = form.Head();
    std::string kind;
    if (head == "app") kind = "application";
    else if (head == "def" || head == "async" || head == "intrinsic") kind = "function";
    else if (head == "const") kind = "constant";
    else if (head == "macro") kind = "macro";
    else if (head == "record") kind = "record";
    else if (head == "variant") kind = "variant";
    else if (head == "protocol") kind = "protocol";
    else return;
    kinds.try_emplace({decl->name, decl->span.start.offset}, std::move(kind));
  });
  return kinds;
}

std::string symbolKind(Project& project, const definition& d) { return std::string(symbolKindView(project, d)); }

// The view can point into d or into the project's kind table, so it must not be used after either
// is gone; symbolKind copies it.
std::string_view symbolKindView(Project& project, const definition& d) {
  if (!project.module(d.path)) return d.kind;
  const DeclarationKinds& kinds = project.declarationKinds(d.path);
  auto it = kinds.find(std::pair<std::string_view, int64_t>(d.name, d.span.start.offset));
  return it == kinds.end() ? std::string_view(d.kind) : std::string_view(it->second);
}

// Only the last segment of an owner is given: "a::b" becomes "b". Without an owner the path stands
// in, so "app/main.tvn" becomes "app/main".
std::string definitionContainer(const definition& d) {
  if (!d.owner.empty()) {
    size_t at = d.owner.rfind("::");
    return at == std::string::npos ? d.owner : d.owner.substr(at + 2);
  }
  std::string path = d.path;
  if (path.ends_with(".tvn")) path.resize(path.size() - 4);
  return path;
}

// The query must already be lower case, as only the other three arguments are lowered here. For
// name "Parse" in container "Json", "json.pa" scores 1 through the dotted form, "arse" scores 2,
// and "pse" scores 4 if the path does not contain it.
std::optional<int> symbolMatchScore(const std::string& query, const std::string& name, const std::string& container,
                                    const std::string& path) {
  if (query.empty()) return 0;
  std::string n = lowered(name), q = lowered(container + "." + name), p = lowered(path);
  if (n == query || q == query) return 0;
  if (n.starts_with(query) || q.starts_with(query)) return 1;
  if (n.find(query) != std::string::npos || q.find(query) != std::string::npos) return 2;
  if (p.find(query) != std::string::npos) return 3;
  if (isSubsequence(query, n) || isSubsequence(query, q)) return 4;
  return std::nullopt;
}

std::vector<Symbol> WorkspaceSymbols(const Files& files, const std::string& query) {
  // The standard modules are not searched: the map is used as given.
  std::string wanted = lowered(unicode::trimSpace(query));
  std::vector<ranked> matches;
  Project project(files);
  for (const auto& [path, text] : files) {
    for (const auto& [key, d] : project.definitions(path)) {
      std::string container = definitionContainer(d);
      auto score = symbolMatchScore(wanted, d.name, container, path);
      if (!score) continue;
      matches.push_back(ranked{Symbol{d.name, symbolKind(project, d), container, Location{d.path, d.span}}, *score,
                               d.span.start.offset});
    }
  }
  // Names compare without case, so "alpha" comes before "Beta", which plain byte order would put
  // first. The start offset separates equal names within one path.
  std::stable_sort(matches.begin(), matches.end(), [](const ranked& a, const ranked& b) {
    if (a.score != b.score) return a.score < b.score;
    std::string an = lowered(a.symbol.name), bn = lowered(b.symbol.name);
    if (an != bn) return an < bn;
    if (a.symbol.location.path != b.symbol.location.path) return a.symbol.location.path < b.symbol.location.path;
    return a.start < b.start;
  });
  std::vector<Symbol> out;
  out.reserve(matches.size());
  for (auto& m : matches) out.push_back(std::move(m.symbol));
  return out;
}

}  // namespace tavrine::language
