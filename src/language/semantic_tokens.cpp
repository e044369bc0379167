// Semantic tokens: the words of one file classified for an editor's
// highlighting, each a byte range with one of fourteen types and its
// modifiers. The first token recorded for a span stays.
#include <algorithm>

#include "language/name_model.h"

namespace tavrine::language {

namespace {

class Tokens {
 public:
  explicit Tokens(size_t expected) { tokens_.reserve(expected); }
  void record(const Span& span, std::string_view type, std::vector<std::string> modifiers = {}) {
    if (span.start.offset >= span.end.offset || type.empty()) return;
    tokens_.push_back(SemanticToken{span, std::string(type), std::move(modifiers)});
  }
  // By start, then end; of the tokens recorded for one span the first
  // stays. Sorted as keys with their recording order, not as tokens.
  std::vector<SemanticToken> sorted() {
    std::vector<std::pair<SpanKey, size_t>> order;
    order.reserve(tokens_.size());
    for (size_t i = 0; i < tokens_.size(); ++i) order.emplace_back(spanKey(tokens_[i].span), i);
    std::sort(order.begin(), order.end());
    std::vector<SemanticToken> out;
    out.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
      if (i == 0 || order[i].first != order[i - 1].first) out.push_back(std::move(tokens_[order[i].second]));
    return out;
  }

 private:
  std::vector<SemanticToken> tokens_;
};

// A span from the first byte of `from` to `end` bytes later, positions
// approximated on the same line (only offsets are read).
Span bytes(const Span& from, int64_t startOffset, int64_t endOffset) {
  Span s = from;
  s.start.column += static_cast<int32_t>(startOffset - s.start.offset);
  s.start.offset = static_cast<int32_t>(startOffset);
  s.end = s.start;
  s.end.column += static_cast<int32_t>(endOffset - startOffset);
  s.end.offset = static_cast<int32_t>(endOffset);
  return s;
}

// The lexical occurrences flattened in key order, looked up mostly in
// that order (the walk goes through the source from its start): each
// lookup first steps on from the previous one, then bisects.
class OccurrenceCursor {
 public:
  explicit OccurrenceCursor(const std::map<SpanKey, definition>& occurrences) {
    entries_.reserve(occurrences.size());
    for (const auto& [key, d] : occurrences) entries_.emplace_back(key, &d);
  }
  const definition* find(const SpanKey& key) {
    constexpr size_t kSteps = 8;
    size_t i = at_;
    if (i < entries_.size() && entries_[i].first <= key) {
      for (size_t step = 0; step < kSteps && i < entries_.size() && entries_[i].first < key; ++step) ++i;
      if (i == entries_.size() || !(entries_[i].first < key)) return settle(i, key);
    }
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& entry, const SpanKey& k) { return entry.first < k; });
    return settle(static_cast<size_t>(it - entries_.begin()), key);
  }

 private:
  // `i` is the first entry not below `key`.
  const definition* settle(size_t i, const SpanKey& key) {
    at_ = i;
    return i < entries_.size() && entries_[i].first == key ? entries_[i].second : nullptr;
  }
  std::vector<std::pair<SpanKey, const definition*>> entries_;
  size_t at_ = 0;
};

std::string tokenTypeOfKind(const std::string& kind) {
  if (kind == "macro") return "macro";
  if (kind == "record") return "struct";
  if (kind == "variant") return "enum";
  if (kind == "constant") return "variable";
  if (kind == "protocol") return "interface";
  if (kind == "record field") return "property";
  if (kind == "protocol method") return "method";
  if (kind == "variant constructor") return "enumMember";
  return "function";
}

std::vector<std::string> modifiersOfKind(const std::string& path, const Span& span, const definition& d,
                                         const std::string& kind) {
  std::vector<std::string> out;
  if (d.path == path && d.span.start.offset == span.start.offset && d.span.end.offset == span.end.offset)
    out.push_back("declaration");
  if (d.kind == "parameter" || d.kind == "local binding" || d.kind == "loop binding" || d.kind == "pattern binding" ||
      kind == "constant")
    out.push_back("readonly");
  return out;
}

const char* lexicalTokenType(const definition& d) { return d.kind == "parameter" ? "parameter" : "variable"; }

}  // namespace

bool isOperatorName(std::string_view text) {
  return !text.empty() && text.find_first_not_of("+-*/%=<>?") == std::string_view::npos;
}

std::string definitionTokenType(Project& project, const definition& d) {
  return tokenTypeOfKind(symbolKind(project, d));
}

std::vector<std::string> semanticModifiers(Project& project, const std::string& path, const Span& span,
                                           const definition& d) {
  std::vector<std::string> out;
  if (d.path == path && d.span.start.offset == span.start.offset && d.span.end.offset == span.end.offset)
    out.push_back("declaration");
  if (d.kind == "parameter" || d.kind == "local binding" || d.kind == "loop binding" || d.kind == "pattern binding" ||
      symbolKind(project, d) == "constant")
    out.push_back("readonly");
  return out;
}

std::vector<SemanticToken> SemanticTokens(const Files& files, const std::string& path) {
  Project project(files);
  const std::string* source = project.source(path);
  const Module* module = project.module(path);
  if (!source || !module) return {};
  const phase0::SyntaxMetadata& m = project.vocabulary(path);
  const Imports& imports = project.imports(path);
  const lexicalIndex& lexical = project.lexical(path);
  Tokens tokens(source->size() / 4);  // about one word in four bytes
  for (const auto& o : project.typeParameters(path).occurrences) {
    if (o.span.start.offset == o.target.span.start.offset) tokens.record(o.span, "type", {"declaration", "readonly"});
    else tokens.record(o.span, "type", {"readonly"});
  }
  OccurrenceCursor occurrences(lexical.occurrences);
  auto lexicalAt = [&](const Term& t) { return occurrences.find(termKey(t)); };
  // A resolved definition's token: its kind looked up once for both the
  // type and the modifiers.
  auto recordDefinition = [&](const Span& span, const definition& d) {
    std::string kind = symbolKind(project, d);
    tokens.record(span, tokenTypeOfKind(kind), modifiersOfKind(path, span, d, kind));
  };
  auto classifyPath = [&](const Term& term) {
    if (isOperatorName(term.text)) return tokens.record(term.span, "operator");
    auto parts = term.parts();
    if (parts.size() == 2) {
      Span member = memberSpan(term);
      Span prefix = bytes(term.span, term.span.start.offset, member.start.offset - 1);
      auto alias = imports.find(parts[0]);
      if (alias != imports.end() && !alias->second.empty()) {
        tokens.record(prefix, "namespace");
        definition d = resolve(project, path, member.start.offset);
        if (d.found()) recordDefinition(member, d);
        else tokens.record(member, "function");
        return;
      }
      tokens.record(prefix, "variable");
      if (auto field = fieldReferenceAt(project, path, member.start.offset))
        tokens.record(field->span, "property", semanticModifiers(project, path, field->span, field->field));
      else
        tokens.record(member, "property");
      return;
    }
    if (const definition* d = lexicalAt(term)) {
      Span ns = nameSpan(term);
      return tokens.record(ns, lexicalTokenType(*d), semanticModifiers(project, path, ns, *d));
    }
    definition d = resolve(project, path, term.span.start.offset);
    if (d.found()) return recordDefinition(nameSpan(term), d);
    if (phase0::sortedContains(m.Keywords, term.text)) tokens.record(term.span, "keyword");
    else if (phase0::sortedContains(m.Types, term.text)) tokens.record(term.span, "type");
    else if (phase0::sortedContains(m.Builtins, term.text) || phase0::sortedContains(m.ViewTags, term.text))
      tokens.record(term.span, "function");
  };
  walkTerms(module, [&](const Term& term) {
    for (const Span& s : term.typeParameterSpans()) tokens.record(s, "type", {"declaration", "readonly"});
    if (term.kind == TermKind::Annotation || term.kind == TermKind::ReturnAnnotation) {
      if (auto ref = typeReferenceForTerm(*source, term)) {
        if (ref->parts.size() == 2) {
          int64_t lastStart = ref->span.end.offset - static_cast<int64_t>(ref->parts[1].size());
          tokens.record(bytes(ref->span, ref->span.start.offset, lastStart - 1), "namespace");
          tokens.record(bytes(ref->span, lastStart, ref->span.end.offset), "type");
        } else {
          tokens.record(ref->span, "type");
        }
      }
    }
    switch (term.kind) {
      case TermKind::Path:
        classifyPath(term);
        break;
      case TermKind::Keyword: {
        Span ks = keywordNameSpan(term);
        if (auto field = fieldReferenceAt(project, path, ks.start.offset))
          tokens.record(ks, "property", semanticModifiers(project, path, ks, field->field));
        else
          tokens.record(ks, "property");
        break;
      }
      case TermKind::Annotation: {
        Span ns = nameSpan(term);
        if (const definition* d = lexicalAt(term)) {
          tokens.record(ns, lexicalTokenType(*d), semanticModifiers(project, path, ns, *d));
        } else if (auto field = fieldReferenceAt(project, path, ns.start.offset)) {
          tokens.record(field->span, "property", semanticModifiers(project, path, field->span, field->field));
        }
        break;
      }
      default:
        break;
    }
  });
  return tokens.sorted();
}

}  // namespace tavrine::language
