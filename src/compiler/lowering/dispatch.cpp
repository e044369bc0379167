// Every form of a function body passes through `compileFormTail`, which
// decides what the form is and hands it to the routine that owns its shape.
// It emits nothing itself.
#include <optional>
#include <string_view>

#include "compiler/function_builder.h"
#include "compiler/lowering/builtin_lowering.h"
#include "compiler/lowering/name_tables.h"
#include "phase0/special_forms.h"
#include "phase0/style/style_sugar.h"
#include "compiler/program_compiler.h"
#include "support/stack_reserve.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::TermKind;

// The special forms of special_forms.def that function bodies hold. The
// routines that take the tail flag pass it on; every other form is lowered
// in non-tail position, so a call inside `?`, `await` or `with` never becomes
// a tail call. Every row has its case: a form added to the list fails to
// build until the dispatcher says what it does with it.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
std::optional<Expected<Reg>> lowerSpecialForm(functionBuilder& b, phase0::SpecialForm id, const Form& f,
                                              expressions a, bool tail) {
  using enum phase0::SpecialForm;
  switch (id) {
    case Propagate: return b.compilePropagate(f);
    case Await: return b.compileAwait(f);
    case Fn: return b.compileAnonymousFunction(f, false);
    case Async: {
      std::optional<Form> rewritten = compilerAsyncFnForm(f);
      if (!rewritten) return b.fail(f.span, "async expression must be followed by fn [parameters]");
      return b.compileAnonymousFunction(*rewritten, true);
    }
    case If: return b.compileIf(f, a, tail);
    case Let: return b.compileLetExpression(f, tail);
    case Pipe: return b.compilePipe(f, tail);
    case Call: return b.compileZeroArgumentCall(f, a, tail);
    case Match: return b.compileMatch(f, tail);
    case With: return b.compileRecordWith(f);
    case Dict: return b.compileDict(f);
    case For: return b.compileFor(f);
    case When: return b.compileWhen(f);
    case Views: return b.compileViews(f);
    case Terminal: return b.compileTerminal(f);
    case Workspace: return b.compileWorkspace(f);
    case Command: return b.compileCommand(f);
    case ViewKey: return b.compileViewKey(f);
    // Lowered as builtins (`and`, `or`, `split`), inside a workspace only
    // (`pane`) or never in a body: loweredForm never answers these.
    case And:
    case Or:
    case Syntax:
    case Pane:
    case Split:
    case Def:
    case Intrinsic:
    case Implement:
    case None: break;
  }
  return std::nullopt;
}
#pragma GCC diagnostic pop

Expected<Reg> lowerFormTail(functionBuilder& b, const Form& form, bool tail) {
  if (auto stopped = b.program->contextError()) return failWith(std::move(*stopped));

  if (phase0::StyleRewrite styles = phase0::ExpandStylesheet(&form); styles.handled) {
    if (styles.error) return b.fail(styles.error->span, styles.error->message);
    return lowerFormTail(b, *styles.form, tail);
  }

  if (form.terms.size() == 1 && form.children.empty()) {
    const phase0::Term& only = form.terms[0];
    if (only.kind == TermKind::Path) {
      if (only.text == "br" && !b.seesLexical(only.BindingRootName())) return b.compileViewBuilder(form);
      const phase0::SpecialForm alone = phase0::loweredForm(only.text);
      if (alone == phase0::SpecialForm::Views) return b.compileViews(form);
      // A hygienic name reads its binding, as term lowering reads it.
      if (only.binding() == 0)
        if (auto it = b.program->constructors.find(only.text); it != b.program->constructors.end())
          return b.compileVariantConstructor(form, {}, it->second);
      // `await` and `?` without an operand are still those forms, whose
      // messages say what is missing.
      if (only.binding() == 0 && alone == phase0::SpecialForm::Propagate) return b.compilePropagate(form);
      if (only.binding() == 0 && alone == phase0::SpecialForm::Await) return b.compileAwait(form);
    }
    return b.compileTermTail(only, tail);
  }

  if (form.terms.empty() || form.terms[0].kind != TermKind::Path)
    return b.fail(form.span, "expression must begin with a callable name");

  const phase0::Term& head = form.terms[0];
  expressionList argStorage = formExpressions(form);
  expressions args(argStorage.data(), argStorage.size());

  if (phase0::SpecialForm id = phase0::loweredForm(head.text); id != phase0::SpecialForm::None)
    if (auto lowered = lowerSpecialForm(b, id, form, args, tail)) return std::move(*lowered);
  // A local binding shadows a builtin of its name, at the head of a form as
  // in term position, so `let lower ...` then `lower x` calls the binding.
  // `and` and `or` are words of the language, which no binding shadows.
  if (std::optional<phase0::BuiltinId> id = phase0::findBuiltin(head.text))
    if (builtinLowering lower = loweringOf(*id))
      if (head.text == "and" || head.text == "or" || !b.seesLexical(head.BindingRootName()))
        return lower(b, form, args);

  bool isFunction = b.program->symbols.contains(head.text);
  // A view tag is the element only where no binding or function takes its name.
  if (isCompilerViewTag(head.text) && !isFunction && !b.seesLexical(head.BindingRootName()))
    return b.compileViewBuilder(form);
  if (b.program->records.contains(head.text)) return b.compileRecordConstructor(form);
  if (auto it = b.program->constructors.find(head.text); it != b.program->constructors.end())
    return b.compileVariantConstructor(form, args, it->second);
  return b.compileCall(form, args, tail, head);
}

}  // namespace

// Every level of nesting in a body passes through here, and a view child is
// a function of its own compiled within its parent's lowering, so the
// check here bounds the C++ stack that any nesting of views takes.
Expected<Reg> functionBuilder::compileFormTail(const Form& form, bool tail) {
  return WithStackReserve([&] { return lowerFormTail(*this, form, tail); });
}

}  // namespace tavrine::compiler
