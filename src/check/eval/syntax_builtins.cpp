// The sixteen "syntax." builtins: how transformer code reads and builds
// syntax objects. They keep no state and need no expansion in progress,
// only syntax objects as arguments; every failure is one S0010 diagnostic
// at the call. Each checks its argument count before the kinds of its
// arguments.
//
// Their names, ids and arities are rows of builtins.def; their documentation
// (what the editor shows) is the one table of the syntax vocabulary.
#include <string>
#include <vector>

#include "check/eval/budget.h"
#include "check/eval/builtin_families.h"
#include "check/eval/syntax_values.h"
#include "phase0/syntax/reader.h"
#include "support/diagnostic_codes.h"
#include "support/float_text.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using value::Value;

BuiltinOutcome fails(std::string message, const Span& span) {
  Diagnostic d;
  d.code = diag::kMacroExpansion;
  d.message = std::move(message);
  d.primary = span;
  return BuiltinOutcome{{}, true, std::move(d)};
}

BuiltinOutcome gives(Syntax s) { return builtinGives(syntaxValue(std::move(s))); }

BuiltinOutcome givesText(std::string_view text) { return builtinGives(value::makeString(std::string(text))); }

Value listOf(const SyntaxList& list) {
  std::vector<Value> out;
  out.reserve(list.size());
  for (const Syntax& s : list) out.push_back(syntaxValue(s));
  return value::makeList(std::move(out));
}

// One syntax argument, or null.
const Syntax* single(BuiltinArgs args) { return args.size() == 1 ? asSyntax(args[0]) : nullptr; }

Value spanDict(const SyntaxSource& source) {
  value::Map::Entries fields;
  fields.emplace("module", value::makeString(source.module));
  fields.emplace("start-offset", Value::integer(source.span.start.offset));
  fields.emplace("end-offset", Value::integer(source.span.end.offset));
  fields.emplace("start-line", Value::integer(source.span.start.line));
  fields.emplace("start-column", Value::integer(source.span.start.column));
  fields.emplace("end-line", Value::integer(source.span.end.line));
  fields.emplace("end-column", Value::integer(source.span.end.column));
  return value::makeMap(std::move(fields));
}

// A new term object in the context's place: its source and all its scopes.
Syntax inContext(const Syntax& context, Term term) {
  term.span = context.source.span;
  return syntaxFromTerm(context.source.module, context.scopes.clone(), term);
}

BuiltinOutcome identifier(BuiltinArgs args, const Span& span) {
  const Syntax* context = args.size() == 2 ? asSyntax(args[0]) : nullptr;
  const value::String* name = args.size() == 2 ? value::asString(args[1]) : nullptr;
  if (!context || !name) return fails("syntax.identifier expects context Syntax and a name String", span);
  const std::string text(name->text());
  // Whatever reads back as exactly one path term of the same spelling is a
  // name: a blank, a line break, a literal or a keyword is not.
  ParseResult read = Parse(text + "\n");
  const bool one = read.diagnostics.empty() && read.module && read.module->forms.size() == 1 &&
                   read.module->forms[0].terms.size() == 1 && read.module->forms[0].children.empty();
  if (!one) return fails("syntax.identifier requires one valid identifier", span);
  Term term = std::move(read.module->forms[0].terms[0]);
  if (term.kind != TermKind::Path || term.text != text) return fails("syntax.identifier requires one valid identifier", span);
  return gives(inContext(*context, std::move(term)));
}

BuiltinOutcome literal(BuiltinArgs args, const Span& span) {
  const Syntax* context = args.size() == 2 ? asSyntax(args[0]) : nullptr;
  if (!context) return fails("syntax.literal expects context Syntax and one literal value", span);
  const Value& v = args[1];
  Term term;
  if (v.isNil()) {
    term.kind = TermKind::Nil;
    term.text = "nil";
  } else if (v.isBool()) {
    term.kind = TermKind::Bool;
    term.text = v.asBool() ? "true" : "false";
  } else if (v.isInt()) {
    term.kind = TermKind::Integer;
    term.text = std::to_string(v.asInt());
  } else if (v.isFloat()) {
    term.kind = TermKind::Float;
    term.text = floattext::display(v.asFloat());
  } else if (const value::String* s = value::asString(v)) {
    // The value sits in the one string part, as the reader keeps an
    // interpolated string: the term's own text stays empty.
    term.kind = TermKind::String;
    StringPart part;
    part.text = std::string(s->text());
    part.span = context->source.span;
    term.details().stringParts.push_back(std::move(part));
  } else {
    return fails("syntax.literal supports nil, String, Bool, Int, and Float", span);
  }
  return gives(inContext(*context, std::move(term)));
}

BuiltinOutcome sequenceOf(BuiltinArgs args, const Span& span) {
  const value::List* forms = args.size() == 1 ? value::asList(args[0]) : nullptr;
  if (!forms) return fails("syntax.sequence-of expects one Vector of Syntax forms", span);
  SyntaxList elements;
  elements.reserve(forms->items.size());
  for (const Value& v : forms->items) {
    const Syntax* s = asSyntax(v);
    if (!s || s->kind != SyntaxKind::Form) return fails("syntax.sequence-of expects only Syntax forms", span);
    elements.push_back(*s);
  }
  SyntaxSource source;
  if (!elements.empty())
    source = SyntaxSource{elements.front().source.module,
                          Span{elements.front().source.span.start, elements.back().source.span.end}};
  return gives(makeSequence(std::move(elements), ScopeSet{}, std::move(source)));
}

BuiltinOutcome formOf(BuiltinArgs args, const Span& span) {
  if (args.size() != 3)
    return fails("syntax.form-of expects a head identifier, Vector of term Syntax, and child Syntax sequence or nil",
                 span);
  const Syntax* head = asSyntax(args[0]);
  const value::List* terms = value::asList(args[1]);
  if (!head || !head->Identifier() || !terms)
    return fails("syntax.form-of expects a head identifier and Vector of term Syntax", span);
  auto payload = std::make_shared<syntaxForm>();
  payload->terms.reserve(terms->items.size() + 1);
  payload->terms.push_back(*head);
  for (const Value& v : terms->items) {
    const Syntax* t = asSyntax(v);
    if (!t || t->kind != SyntaxKind::Term) return fails("syntax.form-of arguments must contain only Syntax terms", span);
    payload->terms.push_back(*t);
  }
  if (!args[2].isNil()) {
    const Syntax* children = asSyntax(args[2]);
    if (!children || children->kind != SyntaxKind::Sequence)
      return fails("syntax.form-of children must be a Syntax sequence or nil", span);
    payload->children = children->elements();
  }
  payload->span = head->source.span;
  Syntax s;
  s.kind = SyntaxKind::Form;
  s.form = std::move(payload);
  s.scopes = head->scopes.clone();
  s.source = head->source;
  return gives(std::move(s));
}

// Where a `syntax.error` points. A sequence with no place of its own (the
// zero span), or the very body the running invocation was handed, stands
// for the invocation: an error about the clauses as a whole (one that is
// missing, say) belongs on the line that wrote them.
SyntaxSource errorSource(const Session& session, const Syntax& at) {
  if (at.kind != SyntaxKind::Sequence || !session.syntaxInvocation) return at.source;
  const Session::runningInvocation& running = *session.syntaxInvocation;
  if (at.source.span == Span{}) return running.source;
  for (const SyntaxSource& body : running.bodies)
    if (body.module == at.source.module && body.span == at.source.span) return running.source;
  return at.source;
}

// The deep copy a context change makes costs a step per node, so a shared
// tree doubled a few dozen times cannot be copied out in one call.
std::optional<Diagnostic> chargeCopy(Session& session, const Syntax& s, const Span& span) {
  const int64_t left = std::max<int64_t>(0, kEvalStepLimit - session.evalBudget.steps);
  const syntaxMeasure m = measureSyntax(s, left);
  if (m.nodes > left) return evalStepsExceeded(span);
  session.evalBudget.steps += m.nodes;
  return std::nullopt;
}

}  // namespace

BuiltinOutcome syntaxBuiltin(Session& session, std::string_view name, BuiltinArgs args, const Span& span) {
  const std::optional<BuiltinId> id = findBuiltin(name);
  if (!id) return {};
  return syntaxBuiltin(session, *id, args, span);
}

BuiltinOutcome syntaxBuiltin(Session& session, BuiltinId id, BuiltinArgs args, const Span& span) {
  if (builtinInfo(id).family != BuiltinFamily::Syntax) return {};
  const auto listFails = [&] { return fails(std::string(builtinInfo(id).name) + " expects one Syntax value", span); };
  switch (id) {
    case BuiltinId::SyntaxKind: {
      const Syntax* s = single(args);
      if (!s) return fails("syntax.kind expects one Syntax value", span);
      return givesText(s->kind == SyntaxKind::Term ? s->TermKind() : syntaxKindName(s->kind));
    }
    case BuiltinId::SyntaxHead: {
      const Syntax* s = single(args);
      if (!s || s->kind != SyntaxKind::Form) return fails("syntax.head expects one Syntax form", span);
      return givesText(s->Head());
    }
    case BuiltinId::SyntaxText: {
      const Syntax* s = single(args);
      if (!s || s->kind != SyntaxKind::Term) return fails("syntax.text expects one Syntax term", span);
      return givesText(s->Text());
    }
    case BuiltinId::SyntaxTerms:
    case BuiltinId::SyntaxChildren:
    case BuiltinId::SyntaxItems:
    case BuiltinId::SyntaxSequence: {
      const Syntax* s = single(args);
      if (!s) return listFails();
      if (id == BuiltinId::SyntaxTerms) return builtinGives(listOf(s->form ? s->form->terms : SyntaxList{}));
      if (id == BuiltinId::SyntaxChildren) return builtinGives(listOf(s->form ? s->form->children : SyntaxList{}));
      if (id == BuiltinId::SyntaxItems) return builtinGives(listOf(s->term ? s->term->items : SyntaxList{}));
      return builtinGives(listOf(s->elements()));
    }
    case BuiltinId::SyntaxSequenceOf:
      return sequenceOf(args, span);
    case BuiltinId::SyntaxSpan: {
      const Syntax* s = single(args);
      if (!s) return fails("syntax.span expects one Syntax value", span);
      if (session.syntaxContext) ++session.syntaxContext->positionReads;
      return builtinGives(spanDict(s->source));
    }
    case BuiltinId::SyntaxIsIdentifier: {
      if (args.size() != 1) return fails("syntax.identifier? expects one Syntax value", span);
      const Syntax* s = asSyntax(args[0]);
      return builtinGives(Value::boolean(s && s->Identifier()));
    }
    case BuiltinId::SyntaxIdentifier:
      return identifier(args, span);
    case BuiltinId::SyntaxLiteral:
      return literal(args, span);
    case BuiltinId::SyntaxFormOf:
      return formOf(args, span);
    case BuiltinId::SyntaxSameBinding: {
      const Syntax* a = args.size() == 2 ? asSyntax(args[0]) : nullptr;
      const Syntax* b = args.size() == 2 ? asSyntax(args[1]) : nullptr;
      if (!a || !b || !a->Identifier() || !b->Identifier())
        return fails("syntax.same-binding? expects two Syntax identifiers", span);
      return builtinGives(Value::boolean(SameBinding(kSyntaxPhase, *a, *b)));
    }
    case BuiltinId::SyntaxIntroduce: {
      const Syntax* context = args.size() == 2 ? asSyntax(args[0]) : nullptr;
      const Syntax* introduced = args.size() == 2 ? asSyntax(args[1]) : nullptr;
      if (!context || !introduced)
        return fails("syntax.introduce-at-call-site expects context and introduced Syntax values", span);
      if (auto over = chargeCopy(session, *introduced, span)) return BuiltinOutcome{{}, true, std::move(over)};
      return gives(WithScopes(*introduced, context->scopes.clone()));
    }
    case BuiltinId::SyntaxError: {
      const Syntax* at = args.size() == 2 ? asSyntax(args[0]) : nullptr;
      const value::String* message = args.size() == 2 ? value::asString(args[1]) : nullptr;
      if (!at || !message) return fails("syntax.error expects Syntax and String values", span);
      const SyntaxSource source = errorSource(session, *at);
      BuiltinOutcome out = fails(std::string(message->text()), source.span);
      out.diagnostic->path = source.module;
      return out;
    }
    default:
      return {};
  }
}

}  // namespace tavrine::check
