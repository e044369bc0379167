// The expansion driver: one call is one run over a program's units. It
// registers every `macro` declaration, prepares the transformer session,
// lowers implicit infix in the modules that import "std/infix.tvn", gives
// hand-written binders their binding ids and then expands each module's
// forms until no invocation is left. The first diagnostic ends the run.
//
// The run works on its own copies of the forms (or on forms handed over to
// it) and rewrites them in place; the units it was given are never changed.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "expander/binder_hygiene.h"
#include "expander/expander.h"
#include "expander/expansion_run.h"
#include "expander/form_expansions.h"
#include "expander/infix.h"
#include "expander/macro_expander.h"
#include "phase0/syntax/node_arena.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

using Walked = std::expected<void, Diagnostic>;

// Wraps the diagnostic as an unexpected value, so one helper can end functions with differing
// success types.
std::unexpected<Diagnostic> failIn(const std::string& module, std::string message, const Span& at) {
  return std::unexpected(expanderDiagnostic(std::move(message), at, module));
}

// Only the ordinary imports are searched, not the syntax-phase ones, and the alias given to the
// module plays no part.
bool importsInfix(const moduleUnit& unit) {
  for (const auto& [alias, path] : unit.imports)
    if (path == kInfixModule) return true;
  return false;
}

// Compares whole qualified names, so a macro called infix that another module declares is not
// taken for one of these two.
bool isInfixMacro(const std::string& name) {
  return name == "std/infix.tvn::expression" || name == "std/infix.tvn::infix";
}

// The walk of one module's forms.
class Walk {
 public:
  Walk(macroExpander& expander, const std::string& module) : x_(expander), module_(module) {}

  // Expands one list in place. A macro may give no form, one or many, so a list with an invocation
  // is rebuilt in a second vector, while one without is walked where it stands. `depth` counts
  // expansions inside expansions, `nesting` the syntax levels above the list.
  template <typename List>
  Walked list(List& forms, int depth, int nesting) {
    // A list at exactly the maximum depth is still walked; the next deeper one fails, even when it
    // is empty, and then the span is an empty one.
    if (depth > kMaxExpansionDepth)
      return failIn(module_, fmt::format("macro expansion exceeded {} steps", kMaxExpansionDepth),
                    forms.empty() ? Span{} : forms[0].span);
    bool invokes = false;
    // Once one invocation is found, the remaining forms are not resolved here; the rebuilding loop
    // resolves each form again.
    for (const Form& f : forms) invokes = invokes || resolve(f);
    if (!invokes) {
      for (Form& f : forms)
        if (auto r = form(f, depth, nesting); !r) return r;
      return {};
    }
    List out;
    out.reserve(forms.size());
    for (Form& f : forms) {
      if (const macroDefinition* definition = resolve(f)) {
        auto produced = invoke(f, *definition, depth, nesting);
        if (!produced) return std::unexpected(std::move(produced.error()));
        // The results are spliced in without another walk, so what `invoke` returns has to be
        // expanded already.
        for (Form& p : *produced) out.push_back(std::move(p));
        continue;
      }
      if (auto r = form(f, depth, nesting); !r) return r;
      out.push_back(std::move(f));
    }
    // Replaced only after the whole list succeeded. An error above returns with earlier forms
    // already moved out of `forms`, so a caller must drop the list on failure.
    forms = std::move(out);
    return {};
  }

 private:
  // The macro a form invokes, or null.
  const macroDefinition* resolve(const Form& f) const {
    if (f.terms.empty()) return nullptr;
    const Term& head = f.terms[0];
    // A head that carries a binding id refers to a local binder, which shadows a macro of the same
    // name.
    if (head.kind != TermKind::Path || head.binding() != 0) return nullptr;
    const PathParts parts = head.parts();
    if (parts.size() == 1) {
      const std::string& name = parts[0];
      // A one-part name that already contains "::" is looked up as it stands, past selections,
      // imports and export lists.
      if (name.find("::") != std::string::npos) return find(name);
      // `localNames` holds the local name of every registered macro of the run, so a head that
      // matches none stops here before the module's tables are searched.
      if (!x_.localNames.count(name)) return nullptr;
      if (const moduleTables* t = x_.tables(module_)) {
        const moduleUnit& unit = *t->unit;
        // Syntax selections come before ordinary ones, and both before the module's own macros. A
        // selection that matches decides alone: if what it names is no macro, the result is null
        // and the module's own macro is not tried.
        if (auto s = unit.syntaxSelections.find(name); s != unit.syntaxSelections.end())
          return find(s->second.module + "::" + s->second.name);
        if (auto s = unit.selections.find(name); s != unit.selections.end())
          return find(s->second.module + "::" + s->second.name);
      }
      return find(module_ + "::" + name);
    }
    if (parts.size() != 2 || !x_.localNames.count(parts[1])) return nullptr;
    const moduleTables* t = x_.tables(module_);
    if (!t) return nullptr;
    const moduleUnit& unit = *t->unit;
    // When an alias stands in both import tables, the syntax-phase one wins, and the export list
    // checked below is the one of the same phase.
    const bool syntaxPhase = unit.syntaxImports.count(parts[0]) > 0;
    const auto& imports = syntaxPhase ? unit.syntaxImports : unit.imports;
    auto alias = imports.find(parts[0]);
    if (alias == imports.end()) return nullptr;
    if (const moduleTables* imported = x_.tables(alias->second)) {
      const auto& exports = syntaxPhase ? imported->unit->syntaxExports : imported->unit->exports;
      // An export list that is not set restricts nothing; one that is set but empty hides every
      // name.
      if (exports && !exports->count(parts[1])) return nullptr;
    }
    return find(alias->second + "::" + parts[1]);
  }

  // The pointer goes into the run's macro map, which `runExpansion` fills before any walk begins.
  const macroDefinition* find(const std::string& qualified) const {
    auto it = x_.macros.find(qualified);
    return it == x_.macros.end() ? nullptr : &it->second;
  }

  // Expands what lies inside a form. It does not ask whether the form itself is an invocation, so
  // callers resolve that first. Terms go before children, and both count as one level deeper, as
  // `measureForms` counts them.
  Walked form(Form& f, int depth, int nesting) {
    return WithStackReserve([&]() -> Walked {
      for (Term& t : f.terms)
        if (auto r = term(t, depth, nesting + 1); !r) return r;
      if (f.children.empty()) return {};
      return list(f.children, depth, nesting + 1);
    });
  }

  // An inner form that must stay one form.
  Walked single(FormBox& box, int depth, int nesting, std::string_view message, const Span& at) {
    // Without an invocation the boxed form is walked in place, which cannot change the number of
    // forms, so the count below matters for macros alone.
    const macroDefinition* definition = resolve(*box);
    if (!definition) return form(*box, depth, nesting);
    auto produced = invoke(*box, *definition, depth, nesting);
    if (!produced) return std::unexpected(std::move(produced.error()));
    // Counted after the expansion is complete, so a macro that gives zero or two forms fails here.
    // Its frame is already popped by then; a macro stack that an outer `invoke` adds does not list
    // it.
    if (produced->size() != 1) return failIn(module_, std::string(message), at);
    *box = std::move(produced->front());
    return {};
  }

  // Inner forms are reached through the expression of a group, the items of a vector and the
  // expressions of string parts. Plain text and paths pass unchanged.
  Walked term(Term& t, int depth, int nesting) {
    return WithStackReserve([&]() -> Walked {
      if (t.kind == TermKind::Group && t.expr)
        if (auto r = single(t.expr, depth, nesting + 1, "an expression macro must expand to exactly one form", t.span);
            !r)
          return r;
      if (t.kind == TermKind::Vector)
        for (Term& item : t.items)
          if (auto r = term(item, depth, nesting + 1); !r) return r;
      if (t.hasDetails())
        for (StringPart& part : t.details().stringParts)
          if (part.expr)
            if (auto r = single(part.expr, depth, nesting + 1, "an interpolation macro must expand to exactly one form",
                                part.span);
                !r)
              return r;
      return {};
    });
  }

  // Keeps the frame on the stack exactly as long as the macro is being expanded. A failing
  // expansion gets its path and macro stack here, before the pop, while the frames still show how
  // it was reached.
  Expanded invoke(const Form& invocation, const macroDefinition& definition, int depth, int nesting) {
    x_.frames.push_back(macroExpansionFrame{definition.name, SyntaxSource{definition.module, definition.span},
                                            SyntaxSource{module_, invocation.span}});
    Expanded result = dispatch(invocation, definition, depth, nesting);
    if (!result) {
      Diagnostic& d = result.error();
      if (d.path.empty()) d.path = module_;
      // Filled only when empty, so the innermost failing invocation decides. With macro A's result
      // invoking a failing B, the stack reads B then A, and A's own `invoke` leaves it alone.
      if (d.macroStack.empty())
        for (auto frame = x_.frames.rbegin(); frame != x_.frames.rend(); ++frame)
          d.macroStack.push_back(MacroDiagnosticFrame{frame->name, frame->definition, frame->invocation});
    }
    x_.frames.pop_back();
    return result;
  }

  Expanded dispatch(const Form& invocation, const macroDefinition& definition, int depth, int nesting) {
    // Tested before the rules, so these two macros take the infix path whatever their declarations
    // contain.
    if (isInfixMacro(definition.name)) {
      auto bound = bindMacroArguments(invocation, definition);
      if (!bound) return std::unexpected(std::move(bound.error()));
      const macroArgument* body = boundArgument(*bound, "body");
      // The argument bound as "body" is preferred, then the first one bound; with no argument at
      // all it is an arity error.
      if (!body && !bound->empty()) body = &bound->front().second;
      if (!body) return std::unexpected(macroArityDiagnostic(invocation, definition));
      auto lowered = expandInfixArgument(*body, invocation.span);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      std::vector<Form> produced;
      produced.push_back(std::move(*lowered));
      // The result is charged against the bounds before it is walked, so a macro that keeps
      // producing itself runs into a limit instead of going on. The walk is one expansion deeper,
      // but starts at the same syntax level, since the result replaces the invocation.
      if (auto r = x_.admitProduced(invocation, module_, produced, nesting); !r) return std::unexpected(r.error());
      if (auto r = list(produced, depth + 1, nesting); !r) return std::unexpected(r.error());
      return produced;
    }
    // A definition without rules is treated as procedural.
    if (!definition.rules.empty()) return x_.expandRuleMacro(invocation, module_, depth, nesting, definition);
    auto bound = bindMacroArguments(invocation, definition);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return x_.expandProceduralMacro(*bound, invocation, module_, depth, nesting, definition);
  }

  macroExpander& x_;
  const std::string& module_;
};

// This is 65536 bytes. A run whose units add up to less makes its nodes on the heap.
constexpr int64_t kArenaSourceBytes = int64_t{64} << 10;

// The bytes of source the units' forms were read from, but for the units
// whose earlier expansion is given (which the run need not walk).
int64_t sourceBytes(const std::vector<moduleUnit>& units, const ExpansionReuse* reuse) {
  // What a module expanded form by form makes is kept a form at a time,
  // check after check: a form kept from an arena would hold the whole chunk
  // it was cut from, and an edited module a chunk a check. Such a run (one
  // given the modules' texts) makes its forms on the heap.
  if (reuse && !reuse->texts.empty()) return 0;
  int64_t bytes = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (reuse && i < reuse->earlier.size() && reuse->earlier[i]) continue;
    const moduleUnit& unit = units[i];
    const Span span = moduleFormsSpan(unit.forms);
    // Adds the extent from the start to the end of the unit's forms: a span from offset 100 to
    // offset 900 adds 800, whatever lies between the forms.
    bytes += span.end.offset - span.start.offset;
  }
  return bytes;
}

// How deep a form nests, and how many forms and terms it holds, without
// recursing.
struct MeasureItem {
  // Exactly one of `form` and `term` is set in an item; the loops test `form` first and take the
  // rest for terms.
  const Form* form = nullptr;
  const Term* term = nullptr;
  int depth = 0;
};

}  // namespace

// The form counts as a node at depth 1, so one holding a single bare term measures 2 nodes and
// depth 2.
formMeasure measureForm(const Form& form) {
  std::vector<Form> none;
  return measureForms(none, &form);
}

formMeasure measureTerm(const Term& term) {
  std::vector<Form> none;
  return measureForms(none, nullptr, &term);
}

// The two optional arguments let a lone form or term share this loop. The list itself adds no
// level: its forms all start at depth 1.
formMeasure measureForms(const std::vector<Form>& forms, const Form* alone, const Term* term) {
  formMeasure m;
  std::vector<MeasureItem> pending;
  for (const Form& f : forms) pending.push_back({&f, nullptr, 1});
  if (alone) pending.push_back({alone, nullptr, 1});
  if (term) pending.push_back({nullptr, term, 1});
  // The order of visits does not matter, since only a sum and a maximum are kept, so a plain
  // vector serves as the stack and deep input costs heap memory rather than call stack.
  while (!pending.empty()) {
    const MeasureItem item = pending.back();
    pending.pop_back();
    ++m.nodes;
    m.depth = std::max(m.depth, item.depth);
    if (item.form) {
      for (const Term& t : item.form->terms) pending.push_back({nullptr, &t, item.depth + 1});
      for (const Form& c : item.form->children) pending.push_back({&c, nullptr, item.depth + 1});
      continue;
    }
    const Term& t = *item.term;
    for (const Term& i : t.items) pending.push_back({nullptr, &i, item.depth + 1});
    if (t.expr) pending.push_back({t.expr.get(), nullptr, item.depth + 1});
    // A string part is no node of its own; just the expression inside it is counted.
    for (const StringPart& part : t.stringParts())
      if (part.expr) pending.push_back({part.expr.get(), nullptr, item.depth + 1});
  }
  return m;
}

// The walk keeps references to the expander and to `module`, so both have to live until the call
// returns.
std::expected<void, Diagnostic> macroExpander::expandForms(std::vector<Form>& forms, const std::string& module,
                                                           int depth, int nesting) {
  Walk walk(*this, module);
  return walk.list(forms, depth, nesting);
}

void macroExpander::recordExpansion(const Form& invocation, const std::string& module, int depth,
                                    const std::vector<Form>& produced, const macroDefinition& definition) {
  if (!trace) return;
  MacroExpansionStep step;
  step.Macro = definition.name;
  step.Definition = SyntaxSource{definition.module, definition.span};
  step.Invocation = SyntaxSource{module, invocation.span};
  step.Depth = depth;
  step.Result.reserve(produced.size());
  // Cloned because forms are rewritten in place as expansion goes on, which would otherwise alter
  // a step already recorded.
  for (const Form& f : produced) step.Result.push_back(cloneForm(f));
  trace->push_back(std::move(step));
}

// Predicts the size of a template's output before it is made, so an oversized one is refused
// without being built. It charges nothing to the counters; `admitProduced` does that. The
// definition must have at least one rule, as the first one is read.
std::expected<void, Diagnostic> macroExpander::admitTemplate(const Form& invocation, const std::string& module,
                                                             const macroDefinition& definition,
                                                             const ArgumentBindings& arguments) {
  // What each parameter stands for, in nodes.
  std::vector<int64_t> sizes;
  sizes.reserve(arguments.size());
  // `sizes` runs parallel to `arguments`. A block argument counts the nodes of all its forms, and
  // any other argument the nodes of its single term, which must be present.
  for (const auto& [name, argument] : arguments) {
    int64_t n = 0;
    if (argument.block())
      for (const Form& f : argument.forms) n += measureForm(f).nodes;
    else
      n = measureTerm(*argument.term).nodes;
    sizes.push_back(n);
  }
  // Gives -1 for a term that is no parameter. Zero cannot serve for that, because an empty block
  // is a real argument of size 0.
  auto sizeOf = [&](const Term& t) -> int64_t {
    if (t.kind != TermKind::Path || t.parts().size() != 1) return -1;
    for (size_t i = 0; i < arguments.size(); ++i)
      if (arguments[i].first == t.text) return sizes[i];
    return -1;
  };
  int64_t predicted = 0;
  std::vector<MeasureItem> pending;
  for (const Form& f : definition.rules.front().legacy) pending.push_back({&f, nullptr, 1});
  while (!pending.empty()) {
    const MeasureItem item = pending.back();
    pending.pop_back();
    if (item.form) {
      ++predicted;
      // The depth is passed as 0 because this loop counts nodes and does not look at nesting.
      for (const Term& t : item.form->terms) pending.push_back({nullptr, &t, 0});
      for (const Form& c : item.form->children) pending.push_back({&c, nullptr, 0});
      continue;
    }
    const Term& t = *item.term;
    const int64_t argument = sizeOf(t);
    // A parameter counts as its whole argument, other terms as one. A template form with three
    // terms, one of them a parameter bound to a 10-node argument, gives 1 + 1 + 1 + 10 = 13.
    predicted += argument >= 0 ? argument : 1;
    for (const Term& i : t.items) pending.push_back({nullptr, &i, 0});
    if (t.expr) pending.push_back({t.expr.get(), nullptr, 0});
    for (const StringPart& part : t.stringParts())
      if (part.expr) pending.push_back({part.expr.get(), nullptr, 0});
  }
  // The node cap has to be checked before `roomFor`, which relies on a count that stays within it.
  if (nodes + predicted > kMaxExpansionNodes)
    return failIn(module, fmt::format("macro expansion exceeded {} nodes", kMaxExpansionNodes), invocation.span);
  return roomFor(invocation, module, predicted, trace ? 2 * kFormNodeBytes : kFormNodeBytes);
}

std::expected<void, Diagnostic> macroExpander::admitSyntax(const Form& invocation, const std::string& module,
                                                           const Syntax& result, int nesting) {
  // The measure is given the node budget that is left. As in `admitTemplate`, nothing is charged
  // here: the checks compare with the counters but do not raise them.
  const syntaxMeasure m = measureSyntax(result, kMaxExpansionNodes - nodes);
  if (nodes + m.nodes > kMaxExpansionNodes)
    return failIn(module, fmt::format("macro expansion exceeded {} nodes", kMaxExpansionNodes), invocation.span);
  // The result as made, and its copy with linked binders, made next.
  if (auto r = roomFor(invocation, module, m.nodes, 2 * kSyntaxNodeBytes); !r) return r;
  // The result lands at the invocation's level, so the two depths add up: a result 5 deep at
  // nesting 10 needs 15 levels.
  if (nesting + m.depth > kMaxExpansionNesting)
    return failIn(module, fmt::format("macro expansion exceeded {} nesting levels", kMaxExpansionNesting),
                  invocation.span);
  return {};
}

namespace {

std::unexpected<Diagnostic> bytesExceeded(const std::string& module, const Span& at) {
  return failIn(module, fmt::format("macro expansion exceeded {} bytes", kMaxExpansionBytes), at);
}

}  // namespace

// Compares the count with how many items still fit, rounded down: with 100 bytes left and 30 for
// each item, 3 pass and 4 fail. Nothing is reserved, so two calls in a row see the same room.
std::expected<void, Diagnostic> macroExpander::roomFor(const Form& invocation, const std::string& module,
                                                       int64_t count, int64_t each) const {
  // Node counts stay below the node cap, so the product cannot overflow.
  if (count > (kMaxExpansionBytes - bytes) / each) return bytesExceeded(module, invocation.span);
  return {};
}

// Checks the room for the arguments as syntax nodes before they are converted. An invocation with
// a head and two bare terms measures 4 nodes and asks room for 3.
std::expected<void, Diagnostic> macroExpander::roomForArguments(const Form& invocation,
                                                                const std::string& module) const {
  // The head is no argument.
  return roomFor(invocation, module, std::max<int64_t>(measureForm(invocation).nodes - 1, 0), kSyntaxNodeBytes);
}

// Raised before it is compared, so exactly `kMaxInvocations` invocations pass and the next one
// fails. The counter belongs to the whole run, not to one module.
std::expected<void, Diagnostic> macroExpander::countInvocation(const Form& invocation, const std::string& module) {
  if (++invocations > kMaxInvocations)
    return failIn(module, fmt::format("macro expansion exceeded {} invocations", kMaxInvocations), invocation.span);
  return {};
}

// Charges a finished result to the run. The totals of nodes and bytes grow over all modules and
// are not lowered on failure, which ends the run anyway; nesting is checked for this result alone.
std::expected<void, Diagnostic> macroExpander::admitProduced(const Form& invocation, const std::string& module,
                                                             const std::vector<Form>& produced, int nesting) {
  const formMeasure m = measureForms(produced);
  nodes += m.nodes;
  if (nodes > kMaxExpansionNodes)
    return failIn(module, fmt::format("macro expansion exceeded {} nodes", kMaxExpansionNodes), invocation.span);
  // A traced run keeps a copy of every result.
  bytes += m.nodes * (trace ? 2 * kFormNodeBytes : kFormNodeBytes);
  if (bytes > kMaxExpansionBytes) return bytesExceeded(module, invocation.span);
  if (nesting + m.depth > kMaxExpansionNesting)
    return failIn(module, fmt::format("macro expansion exceeded {} nesting levels", kMaxExpansionNesting),
                  invocation.span);
  return {};
}

// Does the run itself for all entry points. The order of the passes matters: register every macro,
// prepare the session, choose what to take over, lower infix, give out binding ids, expand. An
// entry of the result stays unset when the unit has no list of its own to put in place.
// `handedOver` needs one entry for each unit, null where the forms are to be copied.
std::expected<std::vector<std::optional<std::vector<Form>>>, std::vector<Diagnostic>> runExpansion(
    const std::vector<moduleUnit>& units, const std::vector<std::vector<Form>*>& handedOver,
    std::vector<MacroExpansionStep>* trace, const ExpansionServices* services, ExpansionReuse* reuse) {
  using Failed = std::unexpected<std::vector<Diagnostic>>;
  auto failed = [](Diagnostic d) { return Failed(std::vector<Diagnostic>{std::move(d)}); };

  // A large program's expansion makes as many nodes as its parse: like the
  // reader, put them in huge-page chunks, which save most of a fresh
  // process's page faults. (Not under AddressSanitizer, which sees misuse
  // of heap blocks only.)
  std::optional<NodeArena> arena;
  // Declared after the arena, so it is destroyed before the arena it refers to.
  std::optional<NodeArenaScope> scope;
#ifndef __SANITIZE_ADDRESS__
  if (sourceBytes(units, reuse) >= kArenaSourceBytes) scope.emplace(arena.emplace(true));
#endif

  macroExpander x;
  x.syntaxContext = NewSyntaxContext();
  if (reuse) {
    reuse->made.assign(units.size(), nullptr);
    // Has to happen before the first scope is made below. Otherwise a new module scope could draw
    // an id that a taken-over form already carries.
    for (const auto& earlier : reuse->earlierForms)
      if (earlier) x.syntaxContext->next = std::max(x.syntaxContext->next, earlier->nextScope);
  }
  x.trace = trace;
  x.services = services ? services : defaultExpansionServices();
  // The digests of the names each unit declares, for the keys of forms.
  std::vector<std::string> declaredDigests;
  const bool digested = reuse && reuse->digests.size() == units.size();
  for (size_t i = 0; i < units.size(); ++i) {
    const moduleUnit& unit = units[i];
    DeclaredNames declared = declaredNames(unit, digested ? &reuse->digests[i] : nullptr);
    declaredDigests.push_back(std::move(declared.digest));
    // Scopes and tables are keyed by the unit's name, so names must differ within a run. The
    // tables also point into `units`, which has to outlive the expander.
    x.moduleScopes[unit.name] = std::make_shared<const Scope>(
        x.syntaxContext->NewScope("module", unit.name, moduleFormsSpan(unit.forms)));
    x.modules[unit.name] = moduleTables{&unit, std::move(declared.names)};
    for (const std::vector<const Form*>* list : {&unit.forms, &unit.syntaxForms})
      for (const Form* f : *list) {
        if (f->Head() != "macro") continue;
        auto definition = parseMacroDefinition(*f, unit.name);
        if (!definition) return failed(std::move(definition.error()));
        // The key is the qualified name, so two modules may each declare a macro of the same local
        // name. A second declaration within one module fails, with the first one's span as the
        // secondary place.
        auto [at, fresh] = x.macros.try_emplace(definition->name);
        if (!fresh) {
          Diagnostic d = expanderDiagnostic("duplicate macro " + f->terms[1].text, f->terms[1].span, unit.name);
          d.secondary.push_back(at->second.span);
          return failed(std::move(d));
        }
        // Read before the definition is moved into the map on the next line.
        x.localNames.insert(definition->localName());
        at->second = std::move(*definition);
      }
  }
  // Needs every unit registered first, since a macro may be used by a unit that comes before the
  // one declaring it.
  if (auto r = x.prepareTransformerSession(units); !r) return std::unexpected(std::move(r.error()));

  // Binding ids keep hand-written names apart from those macros introduce.
  // The two macros of "std/infix.tvn" are read as infix and introduce
  // nothing, so a run that declares no other macro gives out no ids: no
  // later stage could tell the difference, and the ids cost an allocation
  // per bound name.
  bool introduces = false;
  // True as soon as one macro besides the two infix ones is registered, even if nothing invokes
  // it.
  for (const auto& [name, definition] : x.macros) introduces = introduces || !isInfixMacro(name);
  // The units taken over: only from a run that gave out ids alike.
  std::vector<bool> taken(units.size(), false);
  if (reuse) {
    reuse->counted.assign(units.size(), ExpandedModule{});
    for (size_t i = 0; i < units.size() && i < reuse->earlier.size(); ++i)
      taken[i] = reuse->earlier[i] && reuse->earlier[i]->bound == introduces && !x.macros.empty();
    // Handed back because the caller has to know which units keep their earlier forms.
    reuse->taken = taken;
  }

  // The units expanded one written form at a time, and what each such
  // form's earlier expansion, when there is one, made.
  std::vector<bool> byForm(units.size(), false);
  struct FormWork {
    // The four vectors share one index k, which counts the written forms without the declarations.
    std::vector<const Form*> written;  // the forms but the `macro` declarations
    std::vector<std::string> keys;
    // Null where the form has to be walked. The pointers go into maps owned by
    // `reuse->earlierForms`, which must stay untouched during the run.
    std::vector<const ExpandedForm*> earlier;
    // An entry is left as an empty form where an earlier expansion was found.
    std::vector<Form> fresh;  // the run's own copies of the forms it walks
  };
  std::vector<FormWork> formWork(units.size());
  if (reuse && reuse->texts.size() == units.size() && reuse->digests.size() == units.size() && !x.macros.empty()) {
    // The views point into the units' import tables, which do not change during the run.
    std::set<std::string_view> forSyntax;
    for (const moduleUnit& unit : units)
      for (const auto& [alias, target] : unit.syntaxImports) forSyntax.insert(target);
    for (size_t i = 0; i < units.size(); ++i)
      byForm[i] = expandsFormByForm(units[i], reuse->texts[i], forSyntax.contains(units[i].name));
    const std::string context = expansionRunContext(units, reuse->texts, reuse->digests, byForm, declaredDigests);
    for (size_t i = 0; i < units.size(); ++i) {
      if (!byForm[i] || taken[i]) continue;
      FormWork& w = formWork[i];
      const ExpandedModule* source = i < reuse->earlierForms.size() ? reuse->earlierForms[i].get() : nullptr;
      // An expansion with binding ids cannot stand in for one without, or the other way round, so
      // a differing `bound` discards all of the module's earlier forms.
      const ExpandedForms* earlier = source && source->bound == introduces ? source->byForm.get() : nullptr;
      for (const Form* f : units[i].forms) {
        if (f->Head() == "macro") continue;
        w.written.push_back(f);
        w.keys.push_back(expansionFormKey(context, units[i].name, reuse->texts[i], *f));
        const ExpandedForm* found = nullptr;
        if (earlier)
          if (auto at = earlier->find(w.keys.back()); at != earlier->end()) found = &at->second;
        w.earlier.push_back(found);
      }
      w.fresh.resize(w.written.size());
      for (size_t k = 0; k < w.written.size(); ++k)
        if (!w.earlier[k]) w.fresh[k] = cloneForm(*w.written[k]);
    }
  }
  // The pointers stay valid because `fresh` was given its final size when the work was set up.
  auto freshIn = [&](size_t i) {
    std::vector<Form*> out;
    for (size_t k = 0; k < formWork[i].written.size(); ++k)
      if (!formWork[i].earlier[k]) out.push_back(&formWork[i].fresh[k]);
    return out;
  };
  // Converts one form in place and returns a diagnostic if that fails. The depth is measured after
  // the conversion, as that is the shape the walk will meet.
  auto infixFailure = [&](size_t i, Form& converted) -> std::optional<Diagnostic> {
    if (auto r = expandImplicitInfixForm(converted); !r) {
      Diagnostic d = std::move(r.error());
      d.path = units[i].name;
      return d;
    }
    if (measureForm(converted).depth > kMaxExpansionNesting)
      return expanderDiagnostic(fmt::format("macro expansion exceeded {} nesting levels", kMaxExpansionNesting),
                                converted.span, units[i].name);
    return std::nullopt;
  };

  // The run's own forms of each unit, without its `macro` declarations
  // (which the definitions point into), made when first needed: a
  // handed-over list is taken whole, others are copied.
  std::vector<std::optional<std::vector<Form>>> work(units.size());
  // References to an entry stay good, because `work` is not resized. A handed-over list is moved
  // from, so it is empty afterwards; the first test keeps that from happening twice.
  auto own = [&](size_t i) -> std::vector<Form>& {
    if (work[i]) return *work[i];
    if (handedOver[i]) return work[i].emplace(std::move(*handedOver[i]));
    std::vector<Form>& out = work[i].emplace();
    out.reserve(units[i].forms.size());
    for (const Form* f : units[i].forms)
      if (f->Head() != "macro") out.push_back(cloneForm(*f));
    return out;
  };

  // Comes before the test for an empty macro map: infix is lowered, and its errors are reported,
  // even in a program that declares no macro.
  for (size_t i = 0; i < units.size(); ++i) {
    if (!importsInfix(units[i]) || taken[i]) continue;
    // Declarations are converted too, for their diagnostics only: they were
    // registered before, so their templates stay as written (prefix). A form
    // whose earlier expansion is taken over converted then.
    std::vector<Form>* forms = byForm[i] ? nullptr : &own(i);
    size_t next = 0;
    for (const Form* f : units[i].forms) {
      const bool declaration = f->Head() == "macro";
      Form copy;
      if (declaration) copy = cloneForm(*f);
      // Declarations do not advance the index. For macro, A, macro, B, form A gets 0 and B gets 1,
      // matching the lists that hold no declarations. A handed-over list must therefore hold just
      // the other forms, in the written order.
      const size_t k = declaration ? 0 : next++;
      if (!declaration && byForm[i] && formWork[i].earlier[k]) continue;
      Form& converted = declaration ? copy : forms ? (*forms)[k] : formWork[i].fresh[k];
      if (auto d = infixFailure(i, converted)) return failed(std::move(*d));
    }
  }
  // Units that do not import infix have no list here, so they go back with the forms they came
  // with.
  if (x.macros.empty()) {
    if (reuse) reuse->counted.clear();  // nothing walked, nothing worth keeping
    return work;
  }

  // Taken-over units and forms already carry their ids from the run that made them, so only the
  // forms about to be walked get new ones.
  if (introduces)
    for (size_t i = 0; i < units.size(); ++i) {
      if (taken[i]) continue;
      if (byForm[i]) assignHandwrittenLexicalBindings(freshIn(i), *x.syntaxContext);
      else assignHandwrittenLexicalBindings(own(i), *x.syntaxContext);
    }
  // Kept apart until the loop is done, so a run that fails or is refused halfway publishes none of
  // these, and because the final scope counter is not known earlier.
  std::vector<std::shared_ptr<ExpandedModule>> madeByForm(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    if (byForm[i] && !taken[i]) {
      FormWork& w = formWork[i];
      auto made = std::make_shared<ExpandedModule>();
      auto kept = std::make_shared<ExpandedForms>();
      made->bound = introduces;
      made->forms.reserve(w.written.size());
      made->storage.reserve(w.written.size());
      for (size_t k = 0; k < w.written.size(); ++k) {
        const Form& written = *w.written[k];
        const ExpandedForm* e = w.earlier[k];
        ExpandedForm one;
        // As with a module taken over: near a bound only a walk says where
        // it cuts.
        if (e && e->invocations <= (kMaxInvocations - x.invocations) / 2 &&
            e->nodes <= (kMaxExpansionNodes - x.nodes) / 2 && e->bytes <= (kMaxExpansionBytes - x.bytes) / 2) {
          one = *e;
          if (written.span.start != e->origin) {
            one.origin = written.span.start;
            one.forms = std::make_shared<const std::vector<Form>>(
                movedForms(*e->forms, written.span.start.offset - e->origin.offset,
                           written.span.start.line - e->origin.line));
          }
          // Charged as though walked, so the forms and modules after it meet the bounds with
          // comparable totals.
          x.invocations += e->invocations;
          x.nodes += e->nodes;
          x.bytes += e->bytes;
          ++reuse->formsTaken;
          kept->emplace(w.keys[k], one);
        } else {
          if (e) {
            // Taken over by no one after all: made ready as the others were.
            w.fresh[k] = cloneForm(written);
            if (importsInfix(units[i]))
              if (auto d = infixFailure(i, w.fresh[k])) return failed(std::move(*d));
            // Infix first and then ids, the same order as the passes above. The ids come from the
            // run's own counter, so they do not meet those given out before.
            if (introduces) assignHandwrittenLexicalBindings(std::vector<Form*>{&w.fresh[k]}, *x.syntaxContext);
          }
          // The counters run over the whole program; the differences taken after the walk are this
          // form's share.
          const int64_t invocations = x.invocations, nodes = x.nodes, bytes = x.bytes;
          const uint64_t reads = x.syntaxContext->positionReads;
          std::vector<Form> list;
          // Walked as a list of one, because a macro at the top level may turn it into no form or
          // several.
          list.push_back(std::move(w.fresh[k]));
          if (auto r = x.expandForms(list, units[i].name, 0, 0); !r) return failed(std::move(r.error()));
          ++reuse->formsWalked;
          one.origin = written.span.start;
          one.invocations = x.invocations - invocations;
          one.nodes = x.nodes - nodes;
          one.bytes = x.bytes - bytes;
          one.forms = std::make_shared<const std::vector<Form>>(std::move(list));
          // Kept for later runs only if the walk read no source position and the result's places
          // lie within the written form. Otherwise the result may depend on where the form stood,
          // or could not be shifted along with it. This run uses the result either way.
          if (x.syntaxContext->positionReads == reads && placesWithin(*one.forms, written.span))
            kept->emplace(w.keys[k], one);
        }
        // The pointers go into the vector that `one.forms` owns, so that vector is put into
        // `storage` with them.
        for (const Form& f : *one.forms) made->forms.push_back(&f);
        made->storage.push_back(one.forms);
        made->invocations += one.invocations;
        made->nodes += one.nodes;
        made->bytes += one.bytes;
      }
      made->byForm = std::move(kept);
      madeByForm[i] = std::move(made);
      continue;
    }
    if (taken[i]) {
      // Within a bound the taken-over walk may have come to twice its own
      // count (a template is admitted by a prediction as large as what it
      // makes); nearer than that, only a walk says where the bound cuts.
      const ExpandedModule& e = *reuse->earlier[i];
      // With 100 invocations left, an earlier count of 50 is taken over and one of 51 is not;
      // nodes and bytes are tested alike.
      if (e.invocations > (kMaxInvocations - x.invocations) / 2 || e.nodes > (kMaxExpansionNodes - x.nodes) / 2 ||
          e.bytes > (kMaxExpansionBytes - x.bytes) / 2) {
        // Returns a value, not an error, though the work is incomplete. The caller has to test
        // `refused` before it uses any of it.
        reuse->refused = true;
        return work;
      }
      x.invocations += e.invocations;
      x.nodes += e.nodes;
      x.bytes += e.bytes;
      continue;
    }
    const int64_t invocations = x.invocations, nodes = x.nodes, bytes = x.bytes;
    // For a unit that no earlier pass needed, `own` makes the copy here.
    if (auto r = x.expandForms(own(i), units[i].name, 0, 0); !r) return failed(std::move(r.error()));
    if (reuse) {
      // Holds the counts alone; `expandModuleMacrosReusing` adds the forms once they have reached
      // their final place.
      ExpandedModule& c = reuse->counted[i];
      c.invocations = x.invocations - invocations;
      c.nodes = x.nodes - nodes;
      c.bytes = x.bytes - bytes;
      c.bound = introduces;
    }
  }
  if (reuse) {
    // Set for all units after the last one is expanded, since ids drawn for any module raise the
    // same counter.
    for (ExpandedModule& c : reuse->counted) c.nextScope = x.syntaxContext->next;
    for (size_t i = 0; i < units.size(); ++i)
      if (madeByForm[i]) {
        madeByForm[i]->nextScope = x.syntaxContext->next;
        reuse->made[i] = std::move(madeByForm[i]);
      }
  }
  return work;
}

std::expected<std::vector<moduleUnit>, std::vector<Diagnostic>> expandModuleMacrosTraced(
    std::vector<moduleUnit> units, std::vector<MacroExpansionStep>* trace, const ExpansionServices* services) {
  auto forms = runExpansion(units, std::vector<std::vector<Form>*>(units.size(), nullptr), trace, services);
  if (!forms) return std::unexpected(std::move(forms.error()));
  // Moved into shared storage before any address is taken. Every changed unit holds the whole
  // storage, so the forms live as long as one of those units does.
  auto storage = std::make_shared<std::vector<std::optional<std::vector<Form>>>>(std::move(*forms));
  for (size_t i = 0; i < units.size(); ++i) {
    if (!(*storage)[i]) continue;
    units[i].forms.clear();
    for (const Form& f : *(*storage)[i]) units[i].forms.push_back(&f);
    units[i].storage.push_back(storage);
  }
  return units;
}

std::expected<std::vector<moduleUnit>, std::vector<Diagnostic>> expandModuleMacrosReusing(
    std::vector<moduleUnit> units, const ExpansionServices* services, ExpansionReuse& reuse) {
  const std::vector<std::vector<Form>*> none(units.size(), nullptr);
  reuse.refused = false;
  reuse.formsWalked = reuse.formsTaken = 0;
  auto forms = runExpansion(units, none, nullptr, services, &reuse);
  if (forms && reuse.refused) {
    // Runs again with nothing to reuse. No unit can then be taken over, so that run cannot be
    // refused and the recursion ends after one step. `refused` is set again afterwards so the
    // caller can see what happened.
    ExpansionReuse walked;
    auto result = expandModuleMacrosReusing(std::move(units), services, walked);
    reuse.made = std::move(walked.made);
    reuse.refused = true;
    return result;
  }
  if (!forms) {
    reuse.made.assign(units.size(), nullptr);
    return std::unexpected(std::move(forms.error()));
  }
  reuse.made.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    // A taken-over unit uses its earlier expansion, one expanded form by form the new record. Null
    // leaves the units walked as a whole and those left unchanged.
    const ExpandedModule* whole = i < reuse.taken.size() && reuse.taken[i] ? reuse.earlier[i].get() : reuse.made[i].get();
    if (whole) {
      units[i].forms = whole->forms;
      // The form pointers just assigned are kept alive by the record's own storage, so the unit
      // shares ownership of the record.
      units[i].storage.push_back(i < reuse.taken.size() && reuse.taken[i] ? reuse.earlier[i] : reuse.made[i]);
      continue;
    }
    if (!(*forms)[i]) continue;
    auto own = std::make_shared<const std::vector<Form>>(std::move(*(*forms)[i]));
    units[i].forms.clear();
    for (const Form& f : *own) units[i].forms.push_back(&f);
    units[i].storage.push_back(own);
    // With no macros declared `counted` is empty, so `made` stays null for such a unit although
    // its infix was lowered.
    if (i < reuse.counted.size()) {
      auto made = std::make_shared<ExpandedModule>(std::move(reuse.counted[i]));
      made->forms = units[i].forms;
      // The unit and the record share one vector, so the record's form pointers stay valid after
      // the unit is gone.
      made->storage.push_back(std::move(own));
      reuse.made[i] = std::move(made);
    }
  }
  return units;
}

}  // namespace tavrine::expander
