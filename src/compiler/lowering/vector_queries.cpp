// The small collection builtins: `length`, `empty?`, `first`, `rest`,
// `append`, `vector.concat` and `vector.replace`, one instruction each,
// with the result typed from the operands' metadata. A value put into a
// vector of boxed elements is boxed first.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;

namespace {

// A vector operand: untyped becomes Vector, Any and Vector pass; then it
// is unboxed. Nullopt (no error) when the kind is refused.
Expected<std::optional<Reg>> vectorOperand(functionBuilder& b, Reg r, const expression& arg) {
  if (!b.constrainRegisterKind(r, valueKind::Vector)) return std::optional<Reg>();
  // Callers must go on with the register returned here, not with r, both for metadata and as the
  // instruction's operand.
  auto u = b.unboxDynamic(r, valueKind::Vector, expressionSpan(arg));
  if (!u) return std::unexpected(u.error());
  return std::optional<Reg>(*u);
}

// Turns the empty answer of vectorOperand into a type error that opens with `words`; an unboxing
// error passes through unchanged.
Expected<Reg> requiredVectorOperand(functionBuilder& b, Reg r, const expression& arg, const std::string& words) {
  auto v = vectorOperand(b, r, arg);
  if (!v) return std::unexpected(v.error());
  if (!*v) return failWith(b.valueTypeProblem(expressionSpan(arg), words, "Vector", r));
  return **v;
}

// The element check of `append` and `vector.replace` against a known
// element type; skipped at once for an element type naming one of the
// function's type parameters when the value has a template (the deferred
// constraint decides then).
Expected<void> checkElement(functionBuilder& b, Reg vector, Reg value, const std::string& element,
                            const expression& arg, const std::string& words) {
  const std::string& valueTemplate = b.templateOf(value);
  if (!(!valueTemplate.empty() && typeReferenceUsesParameters(element, b.typeParams))) {
    // A value whose type name is not known is let through by this check.
    if (auto type = b.registerTypeName(value); type && !compilerTypeAccepts(element, *type))
      return failWith(b.valueTypeProblem(expressionSpan(arg), words, element, value));
  }
  // The constraint is recorded even when the check above has passed, since the template may later
  // stand for another type.
  if (!valueTemplate.empty()) {
    const std::string& vectorTemplate = b.templateOf(vector);
    // A vector template Vector<T> makes the expected text Element<Vector<T>>; without a template
    // the known element type is used as it is.
    std::string expected = vectorTemplate.empty() ? element : "Element<" + vectorTemplate + ">";
    // The words become part of a format string whose two %s are filled in later, so they are
    // escaped first.
    b.deferTypeConstraint(expected, valueTemplate, escapeMessageFormat(words) + " must be %s, got %s",
                          expressionSpan(arg));
  }
  return {};
}

// Boxing of a value going into a vector: to the element's dynamic kind for
// a vector typed Vector<Any> or Vector<Number>, to Any for a mixed vector.
Expected<Reg> boxedElement(functionBuilder& b, Reg vector, Reg value, const std::optional<std::string>& element,
                           const expression& arg, const char* unknownRepresentation) {
  // Both steps can apply to one value: a long literal of numbers is typed Vector<Number> and also
  // marked mixed, so a value appended to it is boxed to Number and then to Any.
  if (element && (*element == "Any" || *element == "Number")) {
    auto boxed = b.boxDynamic(value, *element == "Any" ? valueKind::Any : valueKind::Number, expressionSpan(arg));
    if (!boxed) return boxed;
    value = *boxed;
  }
  if (b.registerMixed.has(vector)) {
    auto boxed = b.boxDynamic(value, valueKind::Any, expressionSpan(arg));
    if (!boxed) return boxed;
    value = *boxed;
    // Boxing can succeed and still leave the register not marked dynamic. A mixed vector cannot
    // take such a value, so it is refused with the caller's message.
    if (!b.registerDynamic.has(value)) return b.fail(expressionSpan(arg), unknownRepresentation);
  }
  return value;
}

// Gives nothing for a vector with no recorded type name; callers then skip checkElement, and
// boxedElement decides by the mixed mark alone.
std::optional<std::string> knownElementType(const functionBuilder& b, Reg vector) {
  if (auto type = b.registerTypeName(vector)) return vectorElementTypeName(*type);
  return std::nullopt;
}

}  // namespace

// Lowers `length` and `empty?`: the operand's metadata picks between the plain instruction and the
// one that looks at a boxed value at run time.
Expected<Reg> functionBuilder::compileCollectionQuery(const Form& form, expressions args, Opcode op,
                                                      valueKind result) {
  std::string head = headWord(form);
  if (args.size() != 1) return fail(form.span, head + " expects exactly one argument");
  auto r = compileExpression(args[0]);
  if (!r) return r;
  const valueKind kind = kindOf(*r);
  // A boxed value of unknown kind can only be judged at run time, so it skips the kind check
  // below. An untyped value that is not boxed skips it too, but keeps the plain opcode.
  const bool dynamic = registerDynamic.has(*r) && (kind == valueKind::Untyped || kind == valueKind::Any);
  // A value declared Views is no collection, although the machine holds it
  // as a vector: its children are views and nested runs of views, which the
  // checking road flattens, so a count of them would differ between roads.
  const bool views = typeOf(*r) == "Views";
  if (views || (!dynamic && kind != valueKind::Untyped && kind != valueKind::String && kind != valueKind::Vector &&
                kind != valueKind::Dict))
    return fail(expressionSpan(args[0]), head + " value must be String, Vector, or Dict, got " + registerSourceType(*r));
  // Whatever is not LENGTH becomes DYNAMIC_EMPTY here, so a third query opcode would need a case
  // of its own.
  if (dynamic) op = op == Opcode::LENGTH ? Opcode::DYNAMIC_LENGTH : Opcode::DYNAMIC_EMPTY;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, result);
  emit(op, *out, *r, 0, 0, form.span);
  return *out;
}

// Serves two shapes of result: VECTOR_REST gives a vector like its operand, while any other opcode
// is taken to give one element of it.
Expected<Reg> functionBuilder::compileVectorUnary(const Form& form, expressions args, Opcode op, valueKind result) {
  std::string head = headWord(form);
  if (args.size() != 1) return fail(form.span, head + " expects exactly one argument");
  auto r = compileExpression(args[0]);
  if (!r) return r;
  auto v = vectorOperand(*this, *r, args[0]);
  if (!v) return std::unexpected(v.error());
  if (!*v) return fail(form.span, head + " bytecode operand must be a Vector");
  const Reg vector = **v;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, result);
  const std::string& vectorTemplate = templateOf(vector);
  if (op == Opcode::VECTOR_REST) {
    // Dropping the first element changes nothing about the others, so type, template and mixed
    // mark carry over. Losing the mark would make later code treat boxed elements as plain ones.
    if (auto type = registerTypeName(vector)) rememberRegisterType(*out, *type);
    rememberRegisterTemplate(*out, vectorTemplate);
    registerMixed.set(*out, registerMixed.has(vector));
  } else {
    // From Vector<Int> the result is typed Int. Elements of Vector<Any> and Vector<Number> are
    // held boxed, so the result is marked dynamic and gets unboxed before a plain use.
    if (auto element = knownElementType(*this, vector)) {
      setRegisterType(*out, *element);
      if (*element == "Any" || *element == "Number") registerDynamic.set(*out, true);
    }
    // Needed apart from the type test above: a long literal of Ints is typed Vector<Int> yet
    // mixed, so its first element is an Int that is still boxed.
    if (registerMixed.has(vector)) registerDynamic.set(*out, true);
    // With only a template known, the element is described through it: Vector<T> gives
    // Element<Vector<T>>, to be resolved once T is known.
    if (!vectorTemplate.empty()) rememberRegisterTemplate(*out, "Element<" + vectorTemplate + ">");
  }
  emit(op, *out, vector, 0, 0, form.span);
  return *out;
}

// Lowers `append`. Both operands are compiled before either is checked, then the value is checked
// against the vector, boxed if the vector holds boxed elements, and the result's metadata is
// derived from both.
Expected<Reg> functionBuilder::compileVectorBinary(const Form& form, expressions args, Opcode op) {
  std::string head = headWord(form);
  if (args.size() != 2) return fail(form.span, head + " expects exactly two arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  auto v = vectorOperand(*this, (*operands)[0], args[0]);
  if (!v) return std::unexpected(v.error());
  if (!*v) return fail(form.span, head + " first bytecode operand must be a Vector");
  const Reg vector = **v;
  Reg value = (*operands)[1];
  const auto valueSpan = expressionSpan(args[1]);

  const std::optional<std::string> element = knownElementType(*this, vector);
  const std::string& vectorTemplate = templateOf(vector);
  // With a known element type checkElement decides. The other branch serves a vector known only by
  // its template, and a vector with neither takes the value unchecked.
  if (element) {
    if (auto checked = checkElement(*this, vector, value, *element, args[1], "append value"); !checked)
      return std::unexpected(checked.error());
  } else if (!registerTypeName(vector) && !vectorTemplate.empty()) {
    std::string expected = "Element<" + vectorTemplate + ">";
    std::string actual = templateOf(value);
    // The value's template is preferred and its type name is the fallback; when both are empty
    // there is nothing to compare.
    if (actual.empty()) actual = registerTypeName(value).value_or(std::string());
    if (!actual.empty()) {
      // If both texts resolve now, a mismatch is reported at once. If either still hangs on a type
      // parameter, the same comparison is deferred.
      auto e = resolveTypeTemplate(expected);
      auto a = resolveTypeTemplate(actual);
      if (e && a) {
        if (!compilerTypeAccepts(*e, *a))
          return fail(valueSpan, "append value must be " + sourceTypeName(*e) + ", got " + sourceTypeName(*a));
      } else {
        deferTypeConstraint(expected, actual, "append value must be %s, got %s", valueSpan);
      }
    }
  }
  // Boxing waits until the checks are done, as they judge the value by the metadata it had when
  // compiled.
  auto boxed = boxedElement(*this, vector, value, element, args[1],
                            "append to a dynamic Vector requires a value with a known runtime representation");
  if (!boxed) return boxed;
  value = *boxed;

  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Vector);
  // The vector's own type wins. Only when it has none does the value supply one: appending an Int
  // to an untyped vector gives Vector<Int>. Templates follow the same order below.
  if (auto type = registerTypeName(vector)) rememberRegisterType(*out, *type);
  else if (auto valueType = registerTypeName(value)) rememberRegisterType(*out, "Vector<" + *valueType + ">");
  registerMixed.set(*out, registerMixed.has(vector));
  if (!vectorTemplate.empty()) rememberRegisterTemplate(*out, vectorTemplate);
  else if (!templateOf(value).empty()) rememberRegisterTemplate(*out, "Vector<" + templateOf(value) + ">");
  emit(op, *out, vector, value, 0, form.span);
  return *out;
}

// Lowers `vector.concat`: both operands are unboxed to vectors, and the result keeps only the
// metadata that holds for the elements of both.
Expected<Reg> functionBuilder::compileVectorConcat(const Form& form, expressions args) {
  if (args.size() != 2) return fail(form.span, "vector.concat expects exactly two arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  auto a = requiredVectorOperand(*this, (*operands)[0], args[0], "vector.concat argument 1");
  if (!a) return a;
  auto b = requiredVectorOperand(*this, (*operands)[1], args[1], "vector.concat argument 2");
  if (!b) return b;
  std::optional<std::string> ta = registerTypeName(*a);
  std::optional<std::string> tb = registerTypeName(*b);
  // It is enough that one type accepts the other, in either direction; an operand of unknown type
  // raises no error here.
  if (ta && tb && !compilerTypeAccepts(*ta, *tb) && !compilerTypeAccepts(*tb, *ta))
    return fail(expressionSpan(args[1]), "vector.concat operands must have compatible element types, got " +
                                             sourceTypeName(*ta) + " and " + sourceTypeName(*tb));
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Vector);
  // Equal types, or the only known one, pass to the result. Two types that differ but are
  // compatible leave it a Vector with no element type.
  if (ta && (!tb || *ta == *tb)) rememberRegisterType(*out, *ta);
  else if (!ta && tb) rememberRegisterType(*out, *tb);
  if (!templateOf(*a).empty() && templateOf(*a) == templateOf(*b)) rememberRegisterTemplate(*out, templateOf(*a));
  // One mixed operand is enough: its boxed elements end up in the result, so readers must expect
  // them there.
  registerMixed.set(*out, registerMixed.has(*a) || registerMixed.has(*b));
  emit(Opcode::VECTOR_CONCAT, *out, *a, *b, 0, form.span);
  return *out;
}

// Lowers `vector.replace`. All three operands are compiled first, in source order, and only then
// checked: vector, index, value.
Expected<Reg> functionBuilder::compileVectorReplace(const Form& form, expressions args) {
  if (args.size() != 3) return fail(form.span, "vector.replace expects exactly three arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  const Reg index0 = (*operands)[1];
  Reg value = (*operands)[2];
  auto v = vectorOperand(*this, (*operands)[0], args[0]);
  if (!v) return std::unexpected(v.error());
  if (!*v) return failWith(valueTypeProblem(expressionSpan(args[0]), "vector.replace argument 1", "Vector", (*operands)[0]));
  const Reg vector = **v;
  // The kind is checked before unboxing so that the error can name argument 2. Only the kind is
  // judged; the index's value, and so its range, is not looked at here.
  if (!accepts(kindOf(index0), valueKind::Int))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "vector.replace argument 2", "Int", index0));
  auto index = unboxDynamic(index0, valueKind::Int, expressionSpan(args[1]));
  if (!index) return index;

  const std::optional<std::string> element = knownElementType(*this, vector);
  if (element) {
    if (auto checked = checkElement(*this, vector, value, *element, args[2], "vector.replace argument 3"); !checked)
      return std::unexpected(checked.error());
  }
  auto boxed = boxedElement(*this, vector, value, element, args[2],
                            "vector.replace on a dynamic Vector requires a value with a known runtime representation");
  if (!boxed) return boxed;
  value = *boxed;

  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Vector);
  // All metadata comes from the old vector: the new element has been checked against its type and
  // boxed to its representation, so it cannot change either.
  if (auto type = registerTypeName(vector)) rememberRegisterType(*out, *type);
  registerMixed.set(*out, registerMixed.has(vector));
  rememberRegisterTemplate(*out, templateOf(vector));
  emit(Opcode::VECTOR_REPLACE, *out, vector, *index, value, form.span);
  return *out;
}

}  // namespace tavrine::compiler
