// Every form of a function body passes through `compileFormTail`, which
// decides what the form is and hands it to the routine that owns its shape.
// It emits nothing itself.
#include <optional>
#include <string_view>
#include <unordered_map>

#include "compiler/function_builder.h"
#include "compiler/lowering/name_tables.h"
#include "phase0/special_forms.h"
#include "phase0/style/style_sugar.h"
#include "compiler/program_compiler.h"
#include "support/stack_reserve.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::TermKind;

using specialForm = Expected<Reg> (*)(functionBuilder&, const Form&, expressions, bool tail);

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

// The builtins and operators of function bodies, lowered in non-tail
// position.
const std::unordered_map<std::string_view, specialForm>& specialForms() {
  static const std::unordered_map<std::string_view, specialForm> table = {
      {"+", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::ADD_INT, Opcode::ADD_NUMBER, valueKind::Number, false);
       }},
      {"-", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::SUBTRACT_INT, Opcode::SUBTRACT_NUMBER, valueKind::Number, false);
       }},
      {"*", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::MULTIPLY_INT, Opcode::MULTIPLY_NUMBER, valueKind::Number, false);
       }},
      {"/", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::DIVIDE_INT, Opcode::DIVIDE_NUMBER, valueKind::Number, false);
       }},
      {"<", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::LESS_INT, Opcode::LESS_NUMBER, valueKind::Bool, false);
       }},
      {"<=", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::LESS_EQUAL_INT, Opcode::LESS_EQUAL_NUMBER, valueKind::Bool, false);
       }},
      {">", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::LESS_INT, Opcode::LESS_NUMBER, valueKind::Bool, true);
       }},
      {">=", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileNumericBinary(f, a, Opcode::LESS_EQUAL_INT, Opcode::LESS_EQUAL_NUMBER, valueKind::Bool, true);
       }},
      {"%", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileIntegerBinaryOrdered(f, a, Opcode::REMAINDER_INT, valueKind::Int, false);
       }},
      {"=", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileEquality(f, a); }},
      {"!=", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileNegatedEquality(f, a); }},
      {"not", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileNot(f, a); }},
      {"and", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileLogical(f, a); }},
      {"or", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileLogical(f, a); }},
      {"vector", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileVectorExpressions(f.span, a);
       }},
      {"map", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileCollectionTransform(f, a, Opcode::MAP);
       }},
      {"filter", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileCollectionTransform(f, a, Opcode::FILTER);
       }},
      {"reduce", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileReduce(f, a); }},
      {"length", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileCollectionQuery(f, a, Opcode::LENGTH, valueKind::Int);
       }},
      {"empty?", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileCollectionQuery(f, a, Opcode::EMPTY, valueKind::Bool);
       }},
      {"first", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileVectorUnary(f, a, Opcode::VECTOR_FIRST, valueKind::Untyped);
       }},
      {"rest", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileVectorUnary(f, a, Opcode::VECTOR_REST, valueKind::Vector);
       }},
      {"append", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileVectorBinary(f, a, Opcode::VECTOR_APPEND);
       }},
      {"vector.concat", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileVectorConcat(f, a); }},
      {"vector.replace", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileVectorReplace(f, a);
       }},
      {"str", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileStringify(f, a); }},
      {"string", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileStringify(f, a); }},
      {"concat", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileConcat(f, a); }},
      {"trim", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileStringUnary(f, a, Opcode::STRING_TRIM);
       }},
      {"upper", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileStringUnary(f, a, Opcode::STRING_UPPER);
       }},
      {"lower", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileStringUnary(f, a, Opcode::STRING_LOWER);
       }},
      {"join", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileStringBinary(f, a, Opcode::STRING_JOIN, valueKind::Vector, valueKind::String, valueKind::String);
       }},
      {"split", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileStringBinary(f, a, Opcode::STRING_SPLIT, valueKind::String, valueKind::String, valueKind::Vector);
       }},
      {"contains?", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileStringBinary(f, a, Opcode::STRING_CONTAINS, valueKind::String, valueKind::String, valueKind::Bool);
       }},
      {"replace", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileStringReplace(f, a); }},
      {"int", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileConversion(f, a, Opcode::CONVERT_INT, valueKind::Int);
       }},
      {"float", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileConversion(f, a, Opcode::CONVERT_FLOAT, valueKind::Float);
       }},
      {"int.try", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileTryConversion(f, a, Opcode::TRY_CONVERT_INT);
       }},
      {"float.try", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileTryConversion(f, a, Opcode::TRY_CONVERT_FLOAT);
       }},
      {"range", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileRange(f, a); }},
      {"slice", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileSlice(f, a); }},
      {"nil?", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileValuePredicate(f, a, Opcode::IS_NIL);
       }},
      {"json.parse", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileJSON(f, a, Opcode::JSON_PARSE);
       }},
      {"json.stringify", [](functionBuilder& b, const Form& f, expressions a, bool) {
         return b.compileJSON(f, a, Opcode::JSON_STRINGIFY);
       }},
      {"get", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileCollectionGet(f, a); }},
      {"assoc", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileDictAssoc(f, a); }},
      {"dict.merge", [](functionBuilder& b, const Form& f, expressions a, bool) { return b.compileDictMerge(f, a); }},
      {"text", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileTerminalDrawing(f); }},
      {"glyph", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileTerminalDrawing(f); }},
      {"cursor", [](functionBuilder& b, const Form& f, expressions, bool) { return b.compileTerminalCursor(f); }},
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
  const auto& table = specialForms();
  if (auto it = table.find(head.text); it != table.end()) return it->second(b, form, args, tail);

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
