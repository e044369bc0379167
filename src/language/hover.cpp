// Hover: what the thing under an offset is, tried in a fixed order: a type
// parameter, a written type name, a resolved symbol, a syntax builtin and
// the language's vocabulary.
#include "language/name_model.h"

namespace tavrine::language {

namespace {

std::string joinedParts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

// The declaration can lie in another file than the one hovered, so the source is looked up by the
// definition's own path. When the project has no source for it the header is empty, and the caller
// still returns a hover.
std::string declarationLine(Project& project, const definition& d) {
  const std::string* source = project.source(d.path);
  return source ? sourceLineAt(*source, d.span.start.offset) : std::string();
}

}  // namespace

std::optional<Hover> HoverAt(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  return hoverIn(project, path, offset);
}

std::optional<Hover> hoverIn(Project& project, const std::string& path, int64_t offset) {
  const std::string* source = project.source(path);
  if (!source) return std::nullopt;
  const Module* module = project.module(path);
  // The span is that of the occurrence under the offset, while the header is the line where the
  // parameter is declared, read from this same file's source.
  if (const typeParameterOccurrence* o = project.typeParameters(path).at(offset))
    return Hover{o->span, sourceLineAt(*source, o->target.span.start.offset), o->target.kind, ""};
  // A written type that neither resolves nor is in the vocabulary does not end the search: control
  // falls through to the term lookup below.
  if (auto ref = project.typeReferenceAt(path, offset)) {
    definition type = resolveType(project, path, ref->parts);
    if (type.found()) return Hover{ref->span, declarationLine(project, type), type.kind, ""};
    // The parts are joined with dots to be looked up as one name: "a" and "b" are searched for as
    // "a.b".
    std::string name = joinedParts(ref->parts);
    if (phase0::sortedContains(project.vocabulary(path).Types, name)) return Hover{ref->span, name, "type", ""};
  }
  // `module` may be null here, which termAt answers with null, so a file without a module gets no
  // hover from this point on.
  const Term* term = termAt(module, offset);
  if (!term) return std::nullopt;
  definition d = resolve(project, path, offset);
  if (d.found()) {
    // The range starts as the term's name span and is narrowed to the field's own span when the
    // offset is on a field reference, so only that part is marked.
    Span range = nameSpan(*term);
    if (auto field = fieldReferenceAt(project, path, offset)) range = field->span;
    std::string header;
    if (auto sig = checkedSignatureForDefinition(project, d)) header = sig->label;
    else header = declarationLine(project, d);
    return Hover{range, header, d.kind, ""};
  }
  if (term->kind != TermKind::Path) return std::nullopt;
  if (const phase0::SyntaxBuiltin* row = phase0::syntaxBuiltin(term->text))
    return Hover{term->span, std::string(row->signature), "phase-1 builtin", std::string(row->description)};
  const phase0::SyntaxMetadata& m = project.vocabulary(path);
  const char* kind = nullptr;
  // The first table holding the text gives the kind: a word listed both as type and keyword is
  // shown as "type".
  if (phase0::sortedContains(m.Types, term->text)) kind = "type";
  else if (phase0::sortedContains(m.Keywords, term->text)) kind = "keyword";
  else if (phase0::sortedContains(m.Builtins, term->text)) kind = "builtin";
  else if (phase0::sortedContains(m.ViewTags, term->text)) kind = "view builder";
  if (!kind) return std::nullopt;
  return Hover{term->span, term->text, kind, ""};
}

}  // namespace tavrine::language
