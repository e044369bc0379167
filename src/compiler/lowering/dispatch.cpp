// Every form of a function body passes through `compileFormTail`, which
// decides what the form is and hands it to the routine that owns its shape.
// It emits nothing itself.
#include <string_view>
#include <unordered_map>

#include "compiler/function_builder.h"
#include "compiler/lowering/builtin_lowering.h"
#include "compiler/lowering/name_tables.h"
#include "phase0/style/style_sugar.h"
#include "compiler/program_compiler.h"
#include "support/stack_reserve.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::TermKind;

using specialForm = Expected<Reg> (*)(functionBuilder&, const Form&, expressions, bool tail);

// The special forms of function bodies (the builtins with lowerings of
// their own are in builtin_lowering.cpp, by id). Rows that take the tail
// flag pass it on; every other head lowers its form in non-tail position,
// so a call inside `?`, `await` or `with` never becomes a tail call.
const std::unordered_map<std::string_view, specialForm>& specialForms() {
  static const std::unordered_map<std::string_view, specialForm> table = {
      {"?", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compilePropagate(f); }},
      {"await", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileAwait(f); }},
      {"fn", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileAnonymousFunction(f, false); }},
      {"async", [](functionBuilder& b, const Form& f, expressions, bool) -> Expected<Reg> {
         std::optional<Form> rewritten = compilerAsyncFnForm(f);
         if (!rewritten) return b.fail(f.span, "async expression must be followed by fn [parameters]");
         return b.compileAnonymousFunction(*rewritten, true);
       }},
      {"if", [](functionBuilder& b, const Form& f, expressions a, bool tail) { return b.compileIf(f, a, tail); }},
      {"let", [](functionBuilder& b, const Form& f, expressions, bool tail) { return b.compileLetExpression(f, tail); }},
      {"pipe", [](functionBuilder& b, const Form& f, expressions, bool tail) { return b.compilePipe(f, tail); }},
      {"call", [](functionBuilder& b, const Form& f, expressions a, bool tail) {
         return b.compileZeroArgumentCall(f, a, tail);
       }},
      {"match", [](functionBuilder& b, const Form& f, expressions, bool tail) { return b.compileMatch(f, tail); }},
      {"with", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileRecordWith(f); }},
      {"dict", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileDict(f); }},
      {"for", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileFor(f); }},
      {"when", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileWhen(f); }},
      {"views", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileViews(f); }},
      {"terminal", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileTerminal(f); }},
      {"workspace", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileWorkspace(f); }},
      {"command", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileCommand(f); }},
      {std::string_view("\0view-key", 9), [](functionBuilder& b, const Form& f, expressions, bool) {
         return b.compileViewKey(f);
       }},
  };
  return table;
}

Expected<Reg> lowerFormTail(functionBuilder& b, const Form& form, bool tail) {
  if (auto stopped = b.program->contextError()) return failWith(std::move(*stopped));

  if (phase0::StyleRewrite styles = phase0::ExpandStylesheet(&form); styles.handled) {
    if (styles.error) return b.fail(styles.error->span, styles.error->message);
    return lowerFormTail(b, *styles.form, tail);
  }

  if (form.terms.size() == 1 && form.children.empty()) {
    const phase0::Term& only = form.terms[0];
    if (only.kind == TermKind::Path) {
      if (only.text == "br") return b.compileViewBuilder(form);
      if (only.text == "views") return b.compileViews(form);
      // A hygienic name reads its binding, as term lowering reads it.
      if (only.binding() == 0)
        if (auto it = b.program->constructors.find(only.text); it != b.program->constructors.end())
          return b.compileVariantConstructor(form, {}, it->second);
      // `await` and `?` without an operand are still those forms, whose
      // messages say what is missing.
      if (only.binding() == 0 && (only.text == "await" || only.text == "?"))
        return only.text == "?" ? b.compilePropagate(form) : b.compileAwait(form);
    }
    return b.compileTermTail(only, tail);
  }

  if (form.terms.empty() || form.terms[0].kind != TermKind::Path)
    return b.fail(form.span, "expression must begin with a callable name");

  const phase0::Term& head = form.terms[0];
  expressionList argStorage = formExpressions(form);
  expressions args(argStorage.data(), argStorage.size());

  const auto& table = specialForms();
  if (auto it = table.find(head.text); it != table.end()) return it->second(b, form, args, tail);
  if (std::optional<phase0::BuiltinId> id = phase0::findBuiltin(head.text))
    if (builtinLowering lower = loweringOf(*id)) return lower(b, form, args);

  bool isFunction = b.program->symbols.contains(head.text);
  if (isCompilerViewTag(head.text) && !isFunction) return b.compileViewBuilder(form);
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
