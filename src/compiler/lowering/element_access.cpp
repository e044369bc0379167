// `get`, `assoc` and `dict.merge`. `get` picks its instruction by the static
// kinds of collection and key and types its result as precisely as they
// allow: a vector's element type, a dictionary's value type, or a record
// field's declared type with the record's type arguments put in.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;
using phase0::TermKind;

// Works in three stages: settle what the collection is, check and unbox the operands for that
// kind, then emit the matching instruction and record what is known of its result. Later code
// relies on that record to decide whether the result still needs unboxing.
Expected<Reg> functionBuilder::compileCollectionGet(const Form& form, expressions args) {
  if (args.size() != 2) return fail(form.span, "get expects exactly two arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  const Reg s0 = (*operands)[0];
  const Reg k = (*operands)[1];
  valueKind ck = kindOf(s0);
  const valueKind kk = kindOf(k);
  const auto collectionSpan = expressionSpan(args[0]);
  const auto keySpan = expressionSpan(args[1]);

  // Known only when the record's type is known and the key is a plain string literal without
  // interpolated parts. A computed key, or a name the schema lacks, leaves it empty, and the
  // result is then just a dynamic value.
  std::optional<recordFieldType> fieldType;
  if (ck == valueKind::Record && args[1].term && args[1].term->kind == TermKind::String &&
      args[1].term->stringParts().empty()) {
    const std::string record = recordOf(s0);
    // Schemas are looked up by the base name, while the full record name goes to fieldTypeOf so
    // that the type arguments can be put in.
    if (auto schema = program->records.find(compilerNominalBase(record)); schema != program->records.end()) {
      if (const recordFieldSchema* field = schema->second.field(args[1].term->text))
        fieldType = fieldTypeOf(*program, schema->second, record, *field);
    }
  }
  std::optional<std::string> valueType;
  if (ck == valueKind::Dict) {
    if (auto type = registerTypeName(s0)) valueType = dictElementTypeName(*type);
  }

  // A flagged register whose kind is already known, such as Dict, is not dynamic in this sense: it
  // takes the typed path and is unboxed there.
  const bool dynamic = registerDynamic.has(s0) && (ck == valueKind::Untyped || ck == valueKind::Any);
  // An Int key settles an open collection as a Vector, and the kind is set on the operand itself
  // so later uses see it too. A String key settles nothing, as both Dict and Record take one, and
  // the lookup stays a COLLECTION_GET.
  if (!dynamic && ck == valueKind::Untyped && kk == valueKind::Int) {
    setKind(s0, valueKind::Vector);
    ck = valueKind::Vector;
  }
  if (dynamic) {
    // The key's kind must be known at compile time because DYNAMIC_GET carries it in its
    // immediate.
    if (kk != valueKind::Int && kk != valueKind::String)
      return fail(keySpan, "dynamic get key must be Int or String, got " + registerSourceType(k));
  } else if (ck != valueKind::Untyped && ck != valueKind::Vector && ck != valueKind::Dict &&
             ck != valueKind::Record) {
    return fail(form.span, "get first bytecode operand must be a Vector, Dict, or Record");
  }

  Reg s = s0;
  Reg key = k;
  const bool typed = !dynamic && ck != valueKind::Untyped;
  if (typed) {
    // Vectors are indexed by Int; dictionaries and records by String.
    const valueKind keyKind = ck == valueKind::Vector ? valueKind::Int : valueKind::String;
    if (!constrainRegisterKind(k, keyKind))
      return fail(keySpan, std::string(ck == valueKind::Vector ? "Vector get index" : "get key") + " must be " +
                               (ck == valueKind::Vector ? "Int" : "String") + ", got " + registerSourceType(k));
    // The typed instructions read raw operands. The unboxed registers replace the originals only
    // for this lookup.
    auto us = unboxDynamic(s0, ck, collectionSpan);
    if (!us) return us;
    s = *us;
    auto uk = unboxDynamic(k, keyKind, keySpan);
    if (!uk) return uk;
    key = *uk;
  }

  auto fresh = allocateRegister(form.span);
  if (!fresh) return fresh;
  const Reg r = *fresh;
  setKind(r, valueKind::Untyped);
  Opcode op = Opcode::COLLECTION_GET;
  int32_t imm = 0;
  if (dynamic) {
    op = Opcode::DYNAMIC_GET;
    // 1 marks a String key, 0 an Int key.
    imm = kk == valueKind::String ? 1 : 0;
    registerDynamic.set(r, true);
  } else if (ck == valueKind::Vector) {
    op = Opcode::VECTOR_GET;
    // From a Vector<Int> the result is typed Int and left unflagged. From a Vector<Any> it is
    // flagged dynamic, so users of it know to unbox.
    if (auto type = registerTypeName(s)) {
      if (auto element = vectorElementTypeName(*type)) {
        setRegisterType(r, *element);
        if (*element == "Any" || *element == "Number") registerDynamic.set(r, true);
      }
    }
    // When the vector's type is still a template, the result is described in terms of it: a
    // template T gives Element<T>.
    if (!templateOf(s).empty()) rememberRegisterTemplate(r, "Element<" + templateOf(s) + ">");
    if (registerMixed.has(s)) registerDynamic.set(r, true);
    // Carries the elements' signature over to the result, so a function taken out of a vector is
    // still known by its signature.
    if (const callableSignature* element = registerElementCallables.find(s)) setRegisterCallable(r, *element);
  } else if (ck == valueKind::Dict) {
    op = Opcode::DICT_GET;
    registerDynamic.set(r, true);
    if (valueType) setRegisterType(r, *valueType);
  } else if (ck == valueKind::Record) {
    op = Opcode::RECORD_GET;
    registerDynamic.set(r, true);
    // Without a known field the result stays Untyped and dynamic.
    if (fieldType) {
      setKind(r, fieldType->kind.kind);
      rememberRegisterType(r, fieldType->type);
      rememberRegisterRecord(r, fieldType->kind.record);
      rememberRegisterVariant(r, fieldType->kind.variant);
    }
  }
  emit(op, r, s, key, imm, form.span);

  // A missing key gives nil, whatever the dictionary's value type: the
  // result keeps that type but stays flagged dynamic, so each use that
  // needs the value's kind unboxes it there, and `nil?` or `str` of the
  // lookup see the nil itself.
  if (op == Opcode::DICT_GET) return r;
  // Unlike a dictionary lookup, a field with a declared type is unboxed at once, so callers
  // receive it in its declared kind.
  if (op == Opcode::RECORD_GET && fieldType) return unboxDynamic(r, fieldType->kind.kind, form.span);
  return r;
}

// The operands are checked before any is converted, and the result goes to a fresh register that
// keeps the dictionary's type.
Expected<Reg> functionBuilder::compileDictAssoc(const Form& form, expressions args) {
  if (args.size() != 3) return fail(form.span, "assoc expects exactly three arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  const Reg d0 = (*operands)[0];
  const Reg k0 = (*operands)[1];
  const Reg v0 = (*operands)[2];
  const auto valueSpan = expressionSpan(args[2]);
  if (!constrainRegisterKind(d0, valueKind::Dict))
    return failWith(valueTypeProblem(expressionSpan(args[0]), "argument 1 to assoc", "Dict", d0));
  if (!constrainRegisterKind(k0, valueKind::String))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "argument 2 to assoc", "String", k0));

  Reg value = v0;
  std::optional<std::string> dictType = registerTypeName(d0);
  // Stays empty when the dictionary's value type is unknown; then the value goes unchecked and the
  // result records only the kind Dict.
  std::optional<std::string> valueType;
  if (dictType) valueType = dictElementTypeName(*dictType);
  if (valueType) {
    std::string actual = registerTypeName(v0).value_or(registerSourceType(v0));
    // One direction is enough here: the dictionary's type must accept the value's, so a String is
    // refused by a Dict<Int>.
    if (!compilerTypeAccepts(*valueType, actual))
      return fail(valueSpan, "assoc value must be " + sourceTypeName(*valueType) + ", got " + sourceTypeName(actual));
    // A value of another representation than the dictionary's goes into a
    // fresh register; the operand (maybe a binding) keeps its own kind.
    const valueKind wanted = program->typeName(*valueType).kind;
    auto unboxed = unboxDynamic(v0, wanted, valueSpan);
    if (!unboxed) return unboxed;
    // A different register means a conversion took place, and the new register needs its type
    // recorded. The same register means the value was left as it was.
    if (*unboxed != v0) {
      setRegisterType(*unboxed, *valueType);
      value = *unboxed;
    } else if ((wanted == valueKind::Any || wanted == valueKind::Number) && !isDynamicKind(kindOf(v0))) {
      auto boxed = boxDynamic(v0, wanted, valueSpan);
      if (!boxed) return boxed;
      value = *boxed;
    }
  }
  auto d = unboxDynamic(d0, valueKind::Dict, expressionSpan(args[0]));
  if (!d) return d;
  auto k = unboxDynamic(k0, valueKind::String, expressionSpan(args[1]));
  if (!k) return k;
  // Values enter the dictionary boxed as Any whatever its value type. An Int for a Dict<Int> is
  // therefore boxed here, although the steps above dealt with it as an Int.
  auto v = boxDynamic(value, valueKind::Any, valueSpan);
  if (!v) return v;
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Dict);
  // The type recorded is the dictionary's own, not one widened by the new value.
  if (valueType) rememberRegisterType(*out, *dictType);
  emit(Opcode::DICT_ASSOC, *out, *d, *k, *v, form.span);
  return *out;
}

// Both operands must be dictionaries, and their types are compared only after unboxing, on the
// registers the instruction will read.
Expected<Reg> functionBuilder::compileDictMerge(const Form& form, expressions args) {
  if (args.size() != 2) return fail(form.span, "dict.merge expects exactly two arguments");
  auto operands = compileArguments(*this, args);
  if (!operands) return std::unexpected(operands.error());
  const Reg d1 = (*operands)[0];
  const Reg d2 = (*operands)[1];
  if (!constrainRegisterKind(d1, valueKind::Dict))
    return failWith(valueTypeProblem(expressionSpan(args[0]), "dict.merge argument 1", "Dict", d1));
  if (!constrainRegisterKind(d2, valueKind::Dict))
    return failWith(valueTypeProblem(expressionSpan(args[1]), "dict.merge argument 2", "Dict", d2));
  auto e1 = unboxDynamic(d1, valueKind::Dict, expressionSpan(args[0]));
  if (!e1) return e1;
  auto e2 = unboxDynamic(d2, valueKind::Dict, expressionSpan(args[1]));
  if (!e2) return e2;
  std::optional<std::string> t1 = registerTypeName(*e1);
  std::optional<std::string> t2 = registerTypeName(*e2);
  // Fails only when both types are known and neither accepts the other, as with Dict<Int> and
  // Dict<String>. An unknown type on either side passes.
  if (t1 && t2 && !compilerTypeAccepts(*t1, *t2) && !compilerTypeAccepts(*t2, *t1))
    return fail(expressionSpan(args[1]), "dict.merge operands must have compatible value types, got " +
                                             sourceTypeName(*t1) + " and " + sourceTypeName(*t2));
  auto out = allocateRegister(form.span);
  if (!out) return out;
  setKind(*out, valueKind::Dict);
  // Types that are compatible but not equal leave the result with the kind Dict and no value type.
  if (t1 && (!t2 || *t1 == *t2)) setRegisterType(*out, *t1);
  else if (!t1 && t2) setRegisterType(*out, *t2);
  emit(Opcode::DICT_MERGE, *out, *e1, *e2, 0, form.span);
  return *out;
}

}  // namespace tavrine::compiler
