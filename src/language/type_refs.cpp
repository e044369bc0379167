// Type names inside annotations: the head type an annotation refers to,
// every type-name word with its span, and the type parameters that
// declarations introduce with every use of them inside the declaring form.
#include <algorithm>

#include "language/name_model.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::language {

namespace {

bool isAnnotation(const Term& term) {
  return term.kind == TermKind::Annotation || term.kind == TermKind::ReturnAnnotation;
}

// Must hold before the span's offsets are cast to size_t and used to cut the source: a negative
// offset would turn into a huge one, and substr throws when its start lies past the end.
bool insideSource(std::string_view source, const Term& term) {
  return term.span.start.offset >= 0 && term.span.start.offset < term.span.end.offset &&
         static_cast<size_t>(term.span.end.offset) <= source.size();
}

// The offset just after the annotation's marker, or nothing.
std::optional<size_t> afterMarker(std::string_view source, const Term& term) {
  // The marker is searched for in the term's own text, so start is added back at the end: a term
  // at offset 10 reading "-> int" gives 12.
  size_t start = static_cast<size_t>(term.span.start.offset);
  std::string_view text = source.substr(start, static_cast<size_t>(term.span.end.offset) - start);
  std::string_view marker = term.kind == TermKind::Annotation ? ":" : "->";
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return start + at + marker.size();
}

// Narrower than typeNameRune: "!", "?" and bytes outside ASCII end a run here, but "!", "?" and
// non-ASCII letters belong to a word there.
bool typeRunByte(char c) {
  return c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

bool typeNameRune(char32_t r) {
  return unicode::isLetter(r) || unicode::isDigit(r) || r == '!' || r == '-' || r == '?' || r == '_' || r == '.';
}

// Declared ahead because indexTerm and indexForm call each other: forms hold terms, and terms can
// hold forms.
void indexTerm(const Term& term, std::string_view source, const std::map<std::string, definition>& scope,
               typeParameterIndex& index);

void indexForm(const Form& form, std::string_view source, const std::map<std::string, definition>& scope,
               typeParameterIndex& index) {
  for (const Term& t : form.terms) indexTerm(t, source, scope, index);
  for (const Form& child : form.children) indexForm(child, source, scope, index);
}

// Records the words of this term that name a parameter in scope, then descends into its items, its
// expression and the expressions inside its string parts. Words are compared whole, dots included,
// so with "T" in scope "T.x" is not a use of it.
void indexTerm(const Term& term, std::string_view source, const std::map<std::string, definition>& scope,
               typeParameterIndex& index) {
  for (const typeNameSpan& word : typeNameSpans(source, term)) {
    auto it = scope.find(word.name);
    if (it == scope.end()) continue;
    // The span is that of the use and the definition that of the declaration, so a lookup at a use
    // leads back to the parameter. The false marks a use; buildTypeParameterIndex passes true for
    // the declaration itself.
    index.occurrences.push_back(typeParameterOccurrence{word.span, it->second});
    index.references[it->second.key].push_back(reference{Location{it->second.path, word.span}, false});
  }
  for (const Term& item : term.items) indexTerm(item, source, scope, index);
  if (term.expr) indexForm(*term.expr, source, scope, index);
  for (const auto& part : term.stringParts())
    if (part.expr) indexForm(*part.expr, source, scope, index);
}

// The position of an offset inside a term: terms with type names never span
// lines, so counting from the term's own start gives what a walk from the
// start of the text gives, without the walk.
Position positionWithin(std::string_view source, const Term& term, size_t offset) {
  // The offset moves in bytes but the column in code points: from offset 20, column 5, the text ":
  // é" takes four bytes and three code points, giving offset 24, column 8.
  Position p = term.span.start;
  size_t from = static_cast<size_t>(p.offset);
  p.column += static_cast<int32_t>(utf8::countRunes(source.substr(from, offset - from)));
  p.offset = static_cast<int32_t>(offset);
  return p;
}

Span spanWithin(std::string_view source, const Term& term, size_t start, size_t end) {
  return Span{positionWithin(source, term, start), positionWithin(source, term, end)};
}

}  // namespace

// Takes the first run of type bytes after the marker and splits it at its dots: ":
// json.Value[int]" gives the parts "json" and "Value", with a span over "json.Value". A span
// outside the source, a missing marker or no run after the blanks gives nothing.
std::optional<typeReference> typeReferenceForTerm(std::string_view source, const Term& term) {
  if (!isAnnotation(term) || term.typeName().empty() || !insideSource(source, term)) return std::nullopt;
  auto from = afterMarker(source, term);
  if (!from) return std::nullopt;
  size_t end = static_cast<size_t>(term.span.end.offset);
  size_t i = *from;
  while (i < end && (source[i] == ' ' || source[i] == '\t')) ++i;
  size_t runStart = i;
  while (i < end && typeRunByte(source[i])) ++i;
  if (i == runStart) return std::nullopt;
  typeReference ref;
  std::string_view run = source.substr(runStart, i - runStart);
  // The last part runs to the end of the run. Empty parts are kept, so "a..b" gives "a", "" and
  // "b".
  size_t partStart = 0;
  while (true) {
    size_t dot = run.find('.', partStart);
    ref.parts.emplace_back(run.substr(partStart, dot == std::string_view::npos ? std::string_view::npos : dot - partStart));
    if (dot == std::string_view::npos) break;
    partStart = dot + 1;
  }
  ref.span = spanWithin(source, term, runStart, i);
  return ref;
}

// The first match in walk order wins; the callback cannot stop the walk, so later terms are passed
// over once found is set. Both ends of the span count, so an offset just after the last character
// still matches.
std::optional<typeReference> typeReferenceAt(std::string_view source, const Module* module, int64_t offset) {
  std::optional<typeReference> found;
  walkTerms(module, [&](const Term& term) {
    if (found || !isAnnotation(term)) return;
    auto ref = typeReferenceForTerm(source, term);
    if (ref && ref->span.start.offset <= offset && offset <= ref->span.end.offset) found = std::move(ref);
  });
  return found;
}

// Gives every word of the annotation, not only the head, and leaves dotted names whole: ":
// list[T]" gives "list" and "T".
std::vector<typeNameSpan> typeNameSpans(std::string_view source, const Term& term) {
  std::vector<typeNameSpan> out;
  if (!isAnnotation(term) || !insideSource(source, term)) return out;
  auto from = afterMarker(source, term);
  if (!from) return out;
  size_t end = static_cast<size_t>(term.span.end.offset);
  size_t i = *from;
  size_t runStart = std::string_view::npos;
  // Ends the open run, if there is one, just before the given offset; npos in runStart means that
  // no run is open.
  auto close = [&](size_t at) {
    if (runStart == std::string_view::npos) return;
    out.push_back(typeNameSpan{std::string(source.substr(runStart, at - runStart)), spanWithin(source, term, runStart, at)});
    runStart = std::string_view::npos;
  };
  while (i < end) {
    utf8::Decoded d = utf8::decode(source, i);
    if (typeNameRune(d.valid ? d.rune : utf8::kReplacement)) {
      if (runStart == std::string_view::npos) runStart = i;
    } else {
      close(i);
    }
    i += d.length;
  }
  // Closes a word that reaches the end of the term. The last decoded character may carry i past
  // the end, hence the cap.
  close(std::min(i, end));
  return out;
}

// Ends are inclusive, so two touching spans can both match; the one that starts first wins, since
// the occurrences are sorted. The pointer goes into that vector and is good only while it stays
// unchanged.
const typeParameterOccurrence* typeParameterIndex::at(int64_t offset) const {
  for (const auto& o : occurrences)
    if (o.span.start.offset <= offset && offset <= o.span.end.offset) return &o;
  return nullptr;
}

// Treats each top-level form as a scope of its own: the parameters on its name term become
// definitions, then its later terms and child forms are searched for uses. A form without
// parameters, or whose parameter and span counts differ, adds nothing. Keys carry the path and
// start offset, so two forms that each declare "T" do not mix.
typeParameterIndex buildTypeParameterIndex(const std::string& path, std::string_view source, const Module* module) {
  typeParameterIndex index;
  if (!module) return index;
  for (const Form& form : module->forms) {
    std::string_view head = form.Head();
    size_t nameAt;
    if (head == "async") nameAt = 2;
    else if (head == "record" || head == "variant" || head == "def" || head == "intrinsic") nameAt = 1;
    else continue;
    if (form.terms.size() <= nameAt) continue;
    const Term& name = form.terms[nameAt];
    const auto& params = name.typeParameters();
    const auto& spans = name.typeParameterSpans();
    if (params.size() != spans.size() || params.empty()) continue;
    std::map<std::string, definition> scope;
    std::string scopeKey = path + "::type-scope@" + std::to_string(form.span.start.offset);
    for (size_t i = 0; i < params.size(); ++i) {
      definition d{params[i], path, spans[i], "type parameter",
                   path + "::type-param@" + std::to_string(spans[i].start.offset), scopeKey};
      // When a parameter name is repeated, both keep their definitions, but the later one takes
      // over the scope and receives the uses.
      scope[d.name] = d;
      index.definitions[d.key] = d;
      index.occurrences.push_back(typeParameterOccurrence{d.span, d});
      index.references[d.key].push_back(reference{Location{path, d.span}, true});
    }
    // Begins after the name term, whose parameters have just been recorded as declarations.
    for (size_t i = nameAt + 1; i < form.terms.size(); ++i) indexTerm(form.terms[i], source, scope, index);
    for (const Form& child : form.children) indexForm(child, source, scope, index);
  }
  std::stable_sort(index.occurrences.begin(), index.occurrences.end(),
                   [](const auto& a, const auto& b) { return a.span.start.offset < b.span.start.offset; });
  return index;
}

}  // namespace tavrine::language
