// Semantic tokens: the words of one file classified for an editor's
// highlighting, each a byte range with one of fourteen types and its
// modifiers. The first token recorded for a span stays.
#include <algorithm>

#include "language/name_model.h"

namespace tavrine::language {

namespace {

// Positions in kSemanticTokenTypes and bits of kSemanticTokenModifiers.
enum TokenType : uint8_t {
  Namespace, Type, Struct, Enum, Interface, Parameter, Variable, Property, EnumMember, Function, Method, Macro,
  Keyword, Operator
};
constexpr uint8_t kDeclaration = 1;
constexpr uint8_t kReadonly = 2;
static_assert(kSemanticTokenTypes[Operator] == "operator" && kSemanticTokenTypes[EnumMember] == "enumMember");
static_assert(kSemanticTokenModifiers[0] == "declaration" && kSemanticTokenModifiers[1] == "readonly");

// How many words are classified between two looks at the cancellation.
constexpr size_t kWordsPerCheck = 1024;

class Tokens {
 public:
  explicit Tokens(size_t expected) { tokens_.reserve(expected); }
  void record(const Span& span, TokenType type, uint8_t modifiers = 0) {
    if (span.start.offset >= span.end.offset) return;
    tokens_.push_back(SemanticTokenCode{span, type, modifiers});
  }
  // By start, then end; of the tokens recorded for one span the first
  // stays.
  std::vector<SemanticTokenCode> sorted() {
    auto before = [](const SemanticTokenCode& a, const SemanticTokenCode& b) {
      return spanKey(a.span) < spanKey(b.span);
    };
    // The walk records them nearly in order (an annotation's type before
    // its name): an insertion sort moves the few out of place a step or
    // two, and one far out of place leaves the rest to the full sort (both
    // keep the recording order of equal spans).
    if (!nearlySorted(before)) std::stable_sort(tokens_.begin(), tokens_.end(), before);
    auto last = std::unique(tokens_.begin(), tokens_.end(), [](const SemanticTokenCode& a, const SemanticTokenCode& b) {
      return spanKey(a.span) == spanKey(b.span);
    });
    tokens_.erase(last, tokens_.end());
    return std::move(tokens_);
  }

 private:
  template <class Before>
  bool nearlySorted(Before before) {
    constexpr size_t kFarthest = 16;
    for (size_t i = 1; i < tokens_.size(); ++i) {
      if (!before(tokens_[i], tokens_[i - 1])) continue;
      const SemanticTokenCode moved = tokens_[i];
      size_t j = i;
      for (; j > 0 && before(moved, tokens_[j - 1]); --j) {
        if (i - j == kFarthest) {
          tokens_[j] = moved;
          return false;
        }
        tokens_[j] = tokens_[j - 1];
      }
      tokens_[j] = moved;
    }
    return true;
  }

  std::vector<SemanticTokenCode> tokens_;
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

// The lexical occurrences looked up mostly in key order (the walk goes
// through the source from its start): each lookup first steps on from the
// previous one, then bisects.
class OccurrenceCursor {
 public:
  using Entries = std::vector<std::pair<SpanKey, const definition*>>;
  explicit OccurrenceCursor(const Entries& entries) : entries_(entries) {}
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
  const Entries& entries_;
  size_t at_ = 0;
};

TokenType tokenTypeOfKind(std::string_view kind) {
  if (kind == "macro") return Macro;
  if (kind == "record") return Struct;
  if (kind == "variant") return Enum;
  if (kind == "constant") return Variable;
  if (kind == "protocol") return Interface;
  if (kind == "record field") return Property;
  if (kind == "protocol method") return Method;
  if (kind == "variant constructor") return EnumMember;
  return Function;
}

bool lexicalKind(const definition& d) {
  return d.kind == "parameter" || d.kind == "local binding" || d.kind == "loop binding" || d.kind == "pattern binding";
}

uint8_t declarationBit(const std::string& path, const Span& span, const definition& d) {
  return d.span.start.offset == span.start.offset && d.span.end.offset == span.end.offset && d.path == path
             ? kDeclaration
             : 0;
}

// The modifiers of a word that denotes `d`, whose kind is `kind`.
uint8_t modifiersOfKind(const std::string& path, const Span& span, const definition& d, std::string_view kind) {
  return declarationBit(path, span, d) | (lexicalKind(d) || kind == "constant" ? kReadonly : 0);
}

// The same where the kind is looked up only when it can matter.
uint8_t semanticModifiers(Project& project, const std::string& path, const Span& span, const definition& d) {
  return declarationBit(path, span, d) |
         (lexicalKind(d) || symbolKindView(project, d) == "constant" ? kReadonly : 0);
}

TokenType lexicalTokenType(const definition& d) { return d.kind == "parameter" ? Parameter : Variable; }

}  // namespace

bool isOperatorName(std::string_view text) {
  return !text.empty() && text.find_first_not_of("+-*/%=<>?") == std::string_view::npos;
}

std::vector<SemanticTokenCode> SemanticTokenCodes(const Files& files, const std::string& path,
                                                  const Cancellation* cancel) {
  Project project(files);
  const std::string* source = project.source(path);
  const Module* module = project.module(path);
  if (!source || !module) return {};
  const phase0::SyntaxMetadata& m = project.vocabulary(path);
  const Imports& imports = project.imports(path);
  const lexicalIndex& lexical = project.lexical(path);
  Tokens tokens(source->size() / 4);  // about one word in four bytes
  for (const auto& o : project.typeParameters(path).occurrences) {
    if (o.span.start.offset == o.target.span.start.offset) tokens.record(o.span, Type, kDeclaration | kReadonly);
    else tokens.record(o.span, Type, kReadonly);
  }
  OccurrenceCursor occurrences(lexical.ordered);
  auto lexicalAt = [&](const Term& t) { return occurrences.find(termKey(t)); };
  // A resolved definition's token: its kind looked up once for both the
  // type and the modifiers.
  auto recordDefinition = [&](const Span& span, const definition& d) {
    const std::string_view kind = symbolKindView(project, d);
    tokens.record(span, tokenTypeOfKind(kind), modifiersOfKind(path, span, d, kind));
  };
  // The member of `owner.member` where `owner` is no module alias: a
  // record's field when the owner's type is known.
  auto recordMember = [&](const Span& member) {
    const int64_t at = member.start.offset;
    if (auto field = fieldTargetIn(project, path, termAt(module, at), at))
      tokens.record(field->span, Property, semanticModifiers(project, path, field->span, *field->field));
    else
      tokens.record(member, Property);
  };
  // What resolution finds, when it finds a declaration.
  auto resolved = [&](int64_t offset) -> const definition* {
    const definition* d = resolveIn(project, path, offset);
    return d && d->found() ? d : nullptr;
  };
  auto classifyPath = [&](const Term& term) {
    if (isOperatorName(term.text)) return tokens.record(term.span, Operator);
    auto parts = term.parts();
    if (parts.size() == 2) {
      Span member = memberSpan(term);
      Span prefix = bytes(term.span, term.span.start.offset, member.start.offset - 1);
      auto alias = imports.find(parts[0]);
      if (alias != imports.end() && !alias->second.empty()) {
        tokens.record(prefix, Namespace);
        if (const definition* d = resolved(member.start.offset)) recordDefinition(member, *d);
        else tokens.record(member, Function);
        return;
      }
      tokens.record(prefix, Variable);
      return recordMember(member);
    }
    if (const definition* d = lexicalAt(term)) {
      Span ns = nameSpan(term);
      return tokens.record(ns, lexicalTokenType(*d), semanticModifiers(project, path, ns, *d));
    }
    if (const definition* d = resolved(term.span.start.offset))
      return recordDefinition(nameSpan(term), *d);
    if (phase0::sortedContains(m.Keywords, term.text)) tokens.record(term.span, Keyword);
    else if (phase0::sortedContains(m.Types, term.text)) tokens.record(term.span, Type);
    else if (phase0::sortedContains(m.Builtins, term.text) || phase0::sortedContains(m.ViewTags, term.text))
      tokens.record(term.span, Function);
  };
  size_t words = 0;
  bool stopped = false;
  walkTerms(module, [&](const Term& term) {
    if (stopped || (cancel && ++words % kWordsPerCheck == 0 && (stopped = cancel->stopped()))) return;
    for (const Span& s : term.typeParameterSpans()) tokens.record(s, Type, kDeclaration | kReadonly);
    if (term.kind == TermKind::Annotation || term.kind == TermKind::ReturnAnnotation) {
      if (auto ref = typeReferenceForTerm(*source, term)) {
        if (ref->parts.size() == 2) {
          int64_t lastStart = ref->span.end.offset - static_cast<int64_t>(ref->parts[1].size());
          tokens.record(bytes(ref->span, ref->span.start.offset, lastStart - 1), Namespace);
          tokens.record(bytes(ref->span, lastStart, ref->span.end.offset), Type);
        } else {
          tokens.record(ref->span, Type);
        }
      }
    }
    switch (term.kind) {
      case TermKind::Path:
        classifyPath(term);
        break;
      case TermKind::Keyword: {
        Span ks = keywordNameSpan(term);
        if (auto field = fieldTargetIn(project, path, termAt(module, ks.start.offset), ks.start.offset))
          tokens.record(ks, Property, semanticModifiers(project, path, ks, *field->field));
        else
          tokens.record(ks, Property);
        break;
      }
      case TermKind::Annotation: {
        Span ns = nameSpan(term);
        if (const definition* d = lexicalAt(term)) {
          tokens.record(ns, lexicalTokenType(*d), semanticModifiers(project, path, ns, *d));
        } else if (auto field = fieldTargetIn(project, path, termAt(module, ns.start.offset), ns.start.offset)) {
          tokens.record(field->span, Property, semanticModifiers(project, path, field->span, *field->field));
        }
        break;
      }
      default:
        break;
    }
  });
  return tokens.sorted();
}

std::vector<SemanticToken> SemanticTokens(const Files& files, const std::string& path) {
  std::vector<SemanticToken> out;
  for (const SemanticTokenCode& code : SemanticTokenCodes(files, path)) {
    SemanticToken& token = out.emplace_back(SemanticToken{code.span, std::string(kSemanticTokenTypes[code.type]), {}});
    for (size_t bit = 0; bit < kSemanticTokenModifiers.size(); ++bit)
      if (code.modifiers & (1u << bit)) token.modifiers.emplace_back(kSemanticTokenModifiers[bit]);
  }
  return out;
}

}  // namespace tavrine::language
