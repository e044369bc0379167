// Semantic tokens: the words of one file classified for an editor's
// highlighting, each a byte range with one of fourteen types and its
// modifiers. The first token recorded for a span stays.
#include "language/semantic_tokens.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "language/name_model.h"
#include "phase0/special_forms.h"
#include "support/stack_reserve.h"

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
  // A place in the recording order for a token settled later (an empty
  // one is no token, as with record).
  size_t reserve() {
    holes_ = true;
    tokens_.emplace_back();
    return tokens_.size() - 1;
  }
  void place(size_t slot, const Span& span, TokenType type, uint8_t modifiers = 0) {
    tokens_[slot] = SemanticTokenCode{span, type, modifiers};
  }
  // By start, then end; of the tokens recorded for one span the first
  // stays.
  std::vector<SemanticTokenCode> sorted() {
    if (holes_)
      std::erase_if(tokens_, [](const SemanticTokenCode& t) { return t.span.start.offset >= t.span.end.offset; });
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
  bool holes_ = false;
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
    // From where the last look-up settled, when the key is not before it
    // (the same key again settles there at once).
    if (i == 0 || entries_[i - 1].first < key) {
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
  const std::string_view kind = d.kind;
  return kind == "parameter" || kind == "local binding" || kind == "loop binding" || kind == "pattern binding";
}

// The class the vocabulary gives a word that names no declaration.
enum class WordClass : uint8_t { None, Keyword, Type, Function };

WordClass vocabularyClass(const phase0::SyntaxMetadata& m, std::string_view text) {
  if (phase0::sortedContains(m.Keywords, text)) return WordClass::Keyword;
  if (phase0::sortedContains(m.Types, text)) return WordClass::Type;
  if (phase0::sortedContains(m.Builtins, text) || phase0::sortedContains(m.ViewTags, text))
    return WordClass::Function;
  return WordClass::None;
}

// Each word resolved afresh, as hover and definition resolve the word under
// one offset, in the walk every feature uses: the reference that the walk
// through a whole file is checked against.
class ResolutionPerWord {
 public:
  ResolutionPerWord(Project& project, const std::string& path, const Module* module)
      : project_(project), path_(path), module_(module), vocabulary_(project.vocabulary(path)) {}

  template <class Visit>
  void walk(Visit&& visit) {
    walkTerms(module_, visit);
  }
  const Term* termAt(const Term&, int64_t offset) { return language::termAt(module_, offset); }
  const definition* at(const Term&, int64_t offset) { return resolveIn(project_, path_, offset); }
  std::optional<fieldTarget> field(const Term* term, int64_t offset) {
    return fieldTargetIn(project_, path_, term, offset);
  }
  static bool fieldLater(const Term*) { return false; }
  const definition* lexicalAt(const Term& term) {
    auto it = lexical_.occurrences.find(termKey(term));
    return it == lexical_.occurrences.end() ? nullptr : &it->second;
  }
  std::string_view kind(const definition& d) { return symbolKindView(project_, d); }
  WordClass vocabulary(std::string_view text) { return vocabularyClass(vocabulary_, text); }

 private:
  Project& project_;
  const std::string& path_;
  const Module* module_;
  const lexicalIndex& lexical_{project_.lexical(path_)};
  const phase0::SyntaxMetadata& vocabulary_;
};

// The terms of a module in walkTerms' order, with what the walk has seen
// so far kept to tell when termAt(module, offset), for an offset in the
// term being visited, is sure to find that very term: termAt searches the
// terms in the same order (a term's own items and forms before the term),
// so it finds the visited term when every term it could meet first ends
// before the offset, every form and term around the visited one holds the
// offset, and the visited term has nothing inside it to search.
//
// On the way it gathers the names that a variable of the module could
// have a known record type under (see variableTypeAt): a name that a `let`
// binds, where the form can give it a type, and an annotated name. Once
// the walk is over, a name outside them has none, wherever it is used.
class TermWalk {
 public:
  explicit TermWalk(const Module& module) : module_(module) {
    // termAt bisects the top-level forms by their ends.
    byEnds_ = std::is_sorted(module.forms.begin(), module.forms.end(), [](const Form& a, const Form& b) {
      return a.span.end.offset < b.span.end.offset;
    });
  }

  template <class Visit>
  void run(Visit& visit) {
    for (const Form& form : module_.forms) walkForm(form, visit);
    walked_ = true;
  }

  // termAt(module, offset), for an offset within the term being visited.
  const Term* termAt(const Term& visited, int64_t offset) const {
    if (found(visited, offset)) return &visited;
    return language::termAt(&module_, offset);
  }

  // Whether a variable called `name` can have a record type; asked once
  // the walk is over.
  bool mayHaveType(std::string_view name) {
    if (!typed_) typed_.emplace(typedNames_.begin(), typedNames_.end());
    return typed_->contains(name);
  }
  bool walked() const { return walked_; }

 private:
  struct Window {
    int64_t start = INT64_MIN;
    int64_t end = INT64_MAX;
  };

  bool found(const Term& visited, int64_t offset) const {
    return byEnds_ && &visited == visiting_ && walkedEnd_ < offset && around_.start <= offset &&
           offset <= around_.end && visited.span.start.offset <= offset && offset <= visited.span.end.offset &&
           visited.items.empty() && !visited.expr && (!visited.hasDetails() || visited.stringParts().empty());
  }

  void narrow(const Span& span) {
    around_.start = std::max<int64_t>(around_.start, span.start.offset);
    around_.end = std::min<int64_t>(around_.end, span.end.offset);
  }

  template <class Visit>
  void walkForm(const Form& form, Visit& visit) {
    const auto& terms = form.terms;
    // The forms that bind a local by their second term are the `let`s
    // (one written flat in a block, or with a body); the type is written on
    // the name, built by the indented value, that of a variable, or the
    // result of the call that gives the value.
    if (terms.size() >= 2 && (terms[1].kind == TermKind::Path || terms[1].kind == TermKind::Annotation) &&
        (!form.children.empty() ||
         (terms.size() >= 3 && (terms[2].kind == TermKind::Path || terms[2].kind == TermKind::Group)) ||
         (terms[1].hasDetails() && !terms[1].typeName().empty())) &&
        (form.Head() == "let" || phase0::bindingShape(form.Head()) == phase0::BindingShape::Let))
      typedNames_.push_back(terms[1].text);
    WithStackReserve([&] {
      const Window outer = around_;
      narrow(form.span);
      for (const Term& t : terms) walkTerm(t, visit);
      for (const Form& child : form.children) walkForm(child, visit);
      around_ = outer;
      return 0;
    });
  }

  template <class Visit>
  void walkTerm(const Term& term, Visit& visit) {
    visiting_ = &term;
    visit(term);
    visiting_ = nullptr;
    // Most terms hold nothing: only those that do take the stack check.
    if (!term.items.empty() || term.expr || term.hasDetails()) {
      if (term.kind == TermKind::Annotation && !term.typeName().empty()) typedNames_.push_back(term.text);
      WithStackReserve([&] {
        const Window outer = around_;
        narrow(term.span);
        for (const Term& item : term.items) walkTerm(item, visit);
        if (term.expr) walkForm(*term.expr, visit);
        for (const auto& part : term.stringParts())
          if (part.expr) walkForm(*part.expr, visit);
        around_ = outer;
        return 0;
      });
    }
    walkedEnd_ = std::max<int64_t>(walkedEnd_, term.span.end.offset);
  }

  const Module& module_;
  bool byEnds_ = false;
  const Term* visiting_ = nullptr;
  int64_t walkedEnd_ = INT64_MIN;  // the last end of the terms walked through
  Window around_;                  // what every form and term around the visited one holds
  bool walked_ = false;
  std::vector<std::string_view> typedNames_;
  std::optional<std::unordered_set<std::string_view>> typed_;
};

// The words of one file resolved as a walk through it goes: the answers of
// ResolutionPerWord, with what each resolution looked up again (the file's
// indexes, the term under the offset, its declarations by name, the
// vocabulary's class of each word) found once or kept from the walk, and
// the look-ups that the file shows cannot succeed skipped.
class ResolutionThroughFile {
 public:
  ResolutionThroughFile(Project& project, const std::string& path, const Module* module)
      : project_(project),
        path_(path),
        walk_(*module),
        typeParameters_(project.typeParameters(path)),
        lexical_(project.lexical(path)),
        occurrences_(lexical_.occurrences.entries()),
        imports_(project.imports(path)),
        names_(project.names(path)),
        vocabulary_(project.vocabulary(path)) {}

  template <class Visit>
  void walk(Visit&& visit) {
    walk_.run(visit);
  }
  const Term* termAt(const Term& visited, int64_t offset) { return walk_.termAt(visited, offset); }

  // resolveIn(project, path, offset), step for step, for an offset within
  // the term being visited.
  const definition* at(const Term& visited, int64_t offset) {
    if (!typeParameters_.occurrences.empty())
      if (const typeParameterOccurrence* occurrence = typeParameters_.at(offset)) return &occurrence->target;
    const Term* term = walk_.termAt(visited, offset);
    if (auto found = field(term, offset)) return found->field;
    if (mayHoldTypeReference(offset))
      if (auto ref = project_.typeReferenceAt(path_, offset))
        if (const definition* type = resolveTypeIn(project_, path_, ref->parts)) return type;
    if (!term) return nullptr;
    if (const definition* d = occurrences_.find(termKey(*term)); d && offset <= nameSpan(*term).end.offset) return d;
    if (!lexical_.heads.empty())
      if (auto it = lexical_.heads.find(termKey(*term));
          it != lexical_.heads.end() && offset <= headSpan(*term).end.offset)
        return &it->second;
    if (term->kind != TermKind::Path) return nullptr;
    auto parts = term->parts();
    if (parts.size() == 2) {
      auto alias = imports_.find(parts[0]);
      if (alias == imports_.end()) return nullptr;
      if (!project_.exports(alias->second).contains(parts[1])) return nullptr;
      return project_.definitionNamed(alias->second, parts[1]);
    }
    auto [it, fresh] = named_.try_emplace(term->text, nullptr);
    if (fresh) it->second = project_.definitionNamed(path_, term->text);
    return it->second;
  }

  // fieldTargetIn(project, path, term, offset): once the walk is over,
  // `v.f` has no field where no variable called `v` can have a record type.
  std::optional<fieldTarget> field(const Term* term, int64_t offset) {
    if (walk_.walked() && term && term->kind == TermKind::Path) {
      auto parts = term->parts();
      if (parts.size() == 2 && !walk_.mayHaveType(parts[0])) return std::nullopt;
    }
    return fieldTargetIn(project_, path_, term, offset);
  }
  // Whether the field of `v.f` is better found once the walk is over.
  static bool fieldLater(const Term* term) {
    return term && term->kind == TermKind::Path && term->parts().size() == 2;
  }
  const definition* lexicalAt(const Term& term) { return occurrences_.find(termKey(term)); }

  std::string_view kind(const definition& d) { return symbolKindView(project_, d); }
  WordClass vocabulary(std::string_view text) {
    auto [it, fresh] = classes_.try_emplace(text, WordClass::None);
    if (fresh) it->second = vocabularyClass(vocabulary_, text);
    return it->second;
  }

 private:
  // Whether any annotation's type reference holds the offset: the test
  // Project::typeReferenceAt makes before it looks at one.
  bool mayHoldTypeReference(int64_t offset) const {
    const auto k = static_cast<size_t>(
        std::partition_point(names_.typedByStart.begin(), names_.typedByStart.end(),
                             [&](size_t i) { return names_.typed[i].second.span.start.offset <= offset; }) -
        names_.typedByStart.begin());
    return k > 0 && names_.typedMaxEnd[k - 1] >= offset;
  }

  Project& project_;
  const std::string& path_;
  TermWalk walk_;
  const typeParameterIndex& typeParameters_;
  const lexicalIndex& lexical_;
  OccurrenceCursor occurrences_;
  const Imports& imports_;
  const nameIndex& names_;
  const phase0::SyntaxMetadata& vocabulary_;
  std::unordered_map<std::string_view, const definition*> named_;
  std::unordered_map<std::string_view, WordClass> classes_;
};

uint8_t declarationBit(const std::string& path, const Span& span, const definition& d) {
  return d.span.start.offset == span.start.offset && d.span.end.offset == span.end.offset && d.path == path
             ? kDeclaration
             : 0;
}

TokenType lexicalTokenType(const definition& d) { return d.kind == "parameter" ? Parameter : Variable; }

template <class Resolution>
std::vector<SemanticTokenCode> tokenCodes(const Files& files, const std::string& path, const Cancellation* cancel) {
  Project project(files);
  project.readsUntil(cancel);
  const std::string* source = project.source(path);
  const Module* module = project.module(path);
  if (!source || !module) return {};
  Resolution resolution(project, path, module);
  const Imports& imports = project.imports(path);
  Tokens tokens(source->size() / 4);  // about one word in four bytes
  for (const auto& o : project.typeParameters(path).occurrences) {
    if (o.span.start.offset == o.target.span.start.offset) tokens.record(o.span, Type, kDeclaration | kReadonly);
    else tokens.record(o.span, Type, kReadonly);
  }
  auto lexicalAt = [&](const Term& t) { return resolution.lexicalAt(t); };
  // The modifiers of a word that denotes `d`; its kind is looked up only
  // when it can matter.
  auto modifiers = [&](const Span& span, const definition& d) -> uint8_t {
    return declarationBit(path, span, d) | (lexicalKind(d) || resolution.kind(d) == "constant" ? kReadonly : 0);
  };
  // A resolved definition's token: its kind looked up once for both the
  // type and the modifiers.
  auto recordDefinition = [&](const Span& span, const definition& d) {
    const std::string_view kind = resolution.kind(d);
    tokens.record(span, tokenTypeOfKind(kind),
                  declarationBit(path, span, d) | (lexicalKind(d) || kind == "constant" ? kReadonly : 0));
  };
  // The member of `owner.member` where `owner` is no module alias: a
  // record's field when the owner's type is known.
  auto settleMember = [&](std::optional<size_t> slot, const Term* found, int64_t at, const Span& member) {
    auto field = resolution.field(found, at);
    const Span& span = field ? field->span : member;
    const uint8_t bits = field ? modifiers(field->span, *field->field) : 0;
    if (slot) tokens.place(*slot, span, Property, bits);
    else tokens.record(span, Property, bits);
  };
  struct laterMember {
    size_t slot;
    const Term* found;
    int64_t at;
    Span member;
  };
  std::vector<laterMember> later;
  auto recordMember = [&](const Term& term, const Span& member) {
    const int64_t at = member.start.offset;
    const Term* found = resolution.termAt(term, at);
    if (resolution.fieldLater(found)) later.push_back(laterMember{tokens.reserve(), found, at, member});
    else settleMember(std::nullopt, found, at, member);
  };
  // What resolution finds, when it finds a declaration.
  auto resolved = [&](const Term& term, int64_t offset) -> const definition* {
    const definition* d = resolution.at(term, offset);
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
        if (const definition* d = resolved(term, member.start.offset)) recordDefinition(member, *d);
        else tokens.record(member, Function);
        return;
      }
      tokens.record(prefix, Variable);
      return recordMember(term, member);
    }
    if (const definition* d = lexicalAt(term)) {
      Span ns = nameSpan(term);
      return tokens.record(ns, lexicalTokenType(*d), modifiers(ns, *d));
    }
    if (const definition* d = resolved(term, term.span.start.offset))
      return recordDefinition(nameSpan(term), *d);
    switch (resolution.vocabulary(term.text)) {
      case WordClass::Keyword: return tokens.record(term.span, Keyword);
      case WordClass::Type: return tokens.record(term.span, Type);
      case WordClass::Function: return tokens.record(term.span, Function);
      case WordClass::None: return;
    }
  };
  size_t words = 0;
  bool stopped = false;
  resolution.walk([&](const Term& term) {
    if (stopped || (cancel && ++words % kWordsPerCheck == 0 && (stopped = cancel->stopped()))) return;
    if (term.hasDetails())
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
        if (auto field = resolution.field(resolution.termAt(term, ks.start.offset), ks.start.offset))
          tokens.record(ks, Property, modifiers(ks, *field->field));
        else
          tokens.record(ks, Property);
        break;
      }
      case TermKind::Annotation: {
        Span ns = nameSpan(term);
        if (const definition* d = lexicalAt(term)) {
          tokens.record(ns, lexicalTokenType(*d), modifiers(ns, *d));
        } else if (auto field = resolution.field(resolution.termAt(term, ns.start.offset), ns.start.offset)) {
          tokens.record(field->span, Property, modifiers(field->span, *field->field));
        }
        break;
      }
      default:
        break;
    }
  });
  for (const laterMember& m : later) settleMember(m.slot, m.found, m.at, m.member);
  return tokens.sorted();
}

}  // namespace

bool isOperatorName(std::string_view text) {
  return !text.empty() && text.find_first_not_of("+-*/%=<>?") == std::string_view::npos;
}

std::vector<SemanticTokenCode> SemanticTokenCodes(const Files& files, const std::string& path,
                                                  const Cancellation* cancel) {
  return tokenCodes<ResolutionThroughFile>(files, path, cancel);
}

std::vector<SemanticTokenCode> SemanticTokenCodesByResolution(const Files& files, const std::string& path) {
  return tokenCodes<ResolutionPerWord>(files, path, nullptr);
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
