// Signature help: the signature of the callable a call names, its
// parameter labels and which parameter the cursor is on; and the signature
// text of a definition, completed with the types the checker inferred.
#include <algorithm>
#include <span>

#include "language/name_model.h"
#include "phase0/declaration_heads.h"

namespace tavrine::language {

namespace {

// Each label is the term's exact source text, so annotations and spacing show as typed. A term
// whose span is empty or reaches past the source is left out, which makes the result shorter than
// the terms. `from` skips leading terms that are no parameters, such as a case's name.
template <class Terms>
std::vector<std::string> patternLabels(std::string_view source, const Terms& terms, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < terms.size(); ++i) {
    const Term& t = terms[i];
    int64_t start = t.span.start.offset, end = t.span.end.offset;
    if (start < 0 || end <= start || static_cast<size_t>(end) > source.size()) continue;
    out.emplace_back(source.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  return out;
}

// The offset is compared as well as the name, so a second declaration of the same name elsewhere
// in the file does not match.
bool declares(const Form& form, const definition& d) {
  auto decl = declaration(form);
  return decl && decl->name == d.name && decl->span.start.offset == d.span.start.offset;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

// A declaration's line and a let's binding are no calls to help with.
bool callHead(std::string_view head) {
  return !head.empty() && head != "let" && phase0::findDeclaration(head) == nullptr;
}

void callFormsIn(const Form& form, int64_t offset, const Form*& last);

// Forms nest inside a term in three places: its own expression, the expressions embedded in a
// string and the items of a bracketed term. A call missed here would leave the help on the call
// around it.
void callFormsInTerm(const Term& term, int64_t offset, const Form*& last) {
  if (term.expr) callFormsIn(*term.expr, offset, last);
  for (const auto& part : term.stringParts())
    if (part.expr) callFormsIn(*part.expr, offset, last);
  for (const Term& item : term.items) callFormsInTerm(item, offset, last);
}

// The walk visits a form before what it contains, and each match overwrites `last`, so the
// innermost call around the offset wins. Both ends count: a form spanning 10 to 20 still holds
// offset 20, and where two forms touch the later one wins.
void callFormsIn(const Form& form, int64_t offset, const Form*& last) {
  if (form.span.start.offset > offset || offset > form.span.end.offset) return;
  // A `let` or a declaration leaves `last` alone but is still searched, so a call inside it is
  // found and a call around it stays the answer.
  if (!form.terms.empty() && form.terms[0].kind == TermKind::Path && callHead(form.Head())) last = &form;
  for (const Term& t : form.terms) callFormsInTerm(t, offset, last);
  for (const Form& child : form.children) callFormsIn(child, offset, last);
}

const Form* callFormAt(const Module* module, int64_t offset) {
  const Form* last = nullptr;
  if (module)
    for (const Form& form : module->forms) callFormsIn(form, offset, last);
  return last;
}

}  // namespace

// The top-level forms whose spans may hold the definition's name, found by
// bisection: a name lies inside the form that declares it, and a hover on
// one of a large file's words must not ask every form of it.
std::span<const Form> formsHolding(const Module& module, const definition& d) {
  const auto& forms = module.forms;
  const int64_t at = d.span.start.offset;
  // Bisection relies on the forms standing in source order. With forms at 0-10, 12-30 and 32-40,
  // offset 15 gives just the second; offset 11 lies in the gap and gives an empty span.
  auto first = std::lower_bound(forms.begin(), forms.end(), at,
                                [](const Form& f, int64_t offset) { return f.span.end.offset < offset; });
  auto last = first;
  while (last != forms.end() && last->span.start.offset <= at) ++last;
  return std::span<const Form>(first, last);
}

// The form that carries the definition's parameters: the declaring form itself, or the line of a
// variant or protocol whose first term starts at the definition. The pointer leads into the
// project's parsed module, so it must not outlive that.
const Form* callableForm(Project& project, const definition& d) {
  const Module* module = project.module(d.path);
  if (!module) return nullptr;
  for (const Form& form : formsHolding(*module, d)) {
    if (declares(form, d)) return &form;
    std::string_view head = form.Head();
    if (head != "variant" && head != "protocol") continue;
    for (const Form& child : form.children)
      if (!child.terms.empty() && child.terms[0].span.start.offset == d.span.start.offset) return &child;
  }
  return nullptr;
}

std::optional<writtenSignature> signatureForDefinition(Project& project, const definition& d) {
  const std::string* source = project.source(d.path);
  const Module* module = project.module(d.path);
  if (!source || !module) return std::nullopt;
  for (const Form& form : formsHolding(*module, d)) {
    std::string_view head = form.Head();
    if (declares(form, d)) {
      if (head == "def" || head == "async" || head == "intrinsic") {
        auto fn = functionTerms(form);
        if (!fn) return std::nullopt;
        return writtenSignature{sourceLineAt(*source, form.span.start.offset),
                                patternLabels(*source, fn->parameters->items)};
      }
      // A record has no parameter list, so its fields serve as one: `Point` with lines headed `x`
      // and `y` gives the label `Point :x :y`.
      if (head == "record") {
        writtenSignature s;
        for (const Form& line : form.children)
          if (!line.terms.empty()) s.parameters.push_back(":" + line.terms[0].text);
        s.label = d.name + " " + joined(s.parameters);
        return s;
      }
    }
    if (head == "variant" || head == "protocol") {
      for (const Form& line : form.children) {
        if (line.terms.empty() || line.terms[0].span.start.offset != d.span.start.offset) continue;
        // Term 0 is the name that was just matched, so the labels start at term 1.
        return writtenSignature{sourceLineAt(*source, line.span.start.offset), patternLabels(*source, line.terms, 1)};
      }
    }
  }
  return std::nullopt;
}

std::optional<writtenSignature> checkedSignatureForDefinition(Project& project, const definition& d) {
  auto written = signatureForDefinition(project, d);
  if (!written) return std::nullopt;
  const Form* form = callableForm(project, d);
  auto fn = form ? functionTerms(*form) : std::nullopt;
  // Without function terms there is nothing to infer into, and the written signature stands. The
  // failures below fall back to it in the same way.
  if (!fn) return written;
  bool hasReturn = std::any_of(form->terms.begin(), form->terms.end(),
                               [](const Term& t) { return t.kind == TermKind::ReturnAnnotation; });
  // Every parameter and the result written: inference has nothing to add.
  const auto& items = fn->parameters->items;
  if (hasReturn && std::none_of(items.begin(), items.end(), [](const Term& t) { return t.kind == TermKind::Path; }))
    return written;
  // Narrowed inputs let the inferred signatures survive edits to unrelated files. When they cannot
  // be narrowed, the digests of the whole project take their place.
  auto inputs = signatureInputs(project, d.path);
  CheckedSignatures inferred = checkedInferredSignatures(project.files(), inputs ? *inputs : project.digests(), d.path);
  if (!inferred.valid || !inferred.signatures) return written;
  auto it = inferred.signatures->find(d.key);
  if (it == inferred.signatures->end()) return written;
  const InferredFunctionSignature& sig = it->second;
  writtenSignature out = *written;
  bool changed = false;
  for (size_t i = 0; i < items.size() && i < out.parameters.size(); ++i) {
    // Just a bare name takes an inferred type; a parameter written in another form keeps its
    // source text.
    if (items[i].kind != TermKind::Path || i >= sig.Parameters.size() || sig.Parameters[i].empty()) continue;
    out.parameters[i] = items[i].text + ": " + sig.Parameters[i];
    changed = true;
  }
  // The source line no longer fits once a type was added, so the label is rebuilt: `add` with `x`
  // and `y` inferred as T and result T becomes `def add [x: T y: T] -> T`.
  if (changed || (!sig.Result.empty() && !hasReturn)) {
    out.label = (sig.Async ? "async def " : "def ") + d.name + " [" + joined(out.parameters) + "]";
    if (!sig.Result.empty()) out.label += " -> " + sig.Result;
  }
  return out;
}

std::optional<Signature> SignatureHelp(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  if (!project.source(path)) return std::nullopt;
  const Form* call = callFormAt(project.module(path), offset);
  if (!call || call->terms.empty() || call->terms[0].kind != TermKind::Path) return std::nullopt;
  Signature result;
  definition head = resolve(project, path, call->terms[0].span.start.offset);
  // A project definition hides a builtin of the same name: if it is found but has no signature,
  // there is no help at all.
  if (head.found()) {
    auto sig = checkedSignatureForDefinition(project, head);
    if (!sig) return std::nullopt;
    result.label = sig->label;
    result.parameters = sig->parameters;
  } else if (const phase0::SyntaxBuiltin* row = phase0::syntaxBuiltin(call->terms[0].text)) {
    result.label = std::string(row->signature);
    for (std::string_view p : row->parameters) result.parameters.emplace_back(p);
  } else {
    return std::nullopt;
  }
  // Arguments that end strictly before the cursor are finished. With arguments at 5-6 and 7-8,
  // offset 8 counts one, so the second parameter is active.
  int ended = 0;
  for (size_t i = 1; i < call->terms.size(); ++i)
    if (call->terms[i].span.end.offset < offset) ++ended;
  int labels = static_cast<int>(result.parameters.size());
  // Surplus arguments stay on the last parameter. The test for labels keeps an empty list from
  // giving -1.
  if (labels > 0 && ended >= labels) ended = labels - 1;
  result.activeParameter = ended;
  return result;
}

}  // namespace tavrine::language
