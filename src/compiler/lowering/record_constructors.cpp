// A record built from indented keyword entries: checked against the schema,
// its type arguments inferred from the values, one MAKE_RECORD over the
// fields in declaration order.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;

bool kindsAgree(valueKind actual, valueKind expected) {
  return untypedOrAny(actual) || untypedOrAny(expected) || actual == expected ||
         (expected == valueKind::Number && (actual == valueKind::Int || actual == valueKind::Float));
}

}  // namespace

Expected<Reg> functionBuilder::compileKeywordValue(const Form& entry, const std::string& description) {
  if (entry.terms.size() == 2 && entry.children.empty()) return compileTermTail(entry.terms[1], false);
  if (entry.terms.size() == 1 && entry.children.size() == 1) return compileFormTail(entry.children[0], false);
  return fail(entry.span, description + " requires exactly one value");
}

namespace {

// A record wider than this, in a function short of registers, is made a
// window of this many fields at a time: MAKE_RECORD of the first window,
// then RECORD_EXTEND of each further one, so that it needs the registers of
// one window and of one value however many fields it has.
constexpr size_t kRecordPieceFields = 64;

// The checks of one field entry and its value, in source order: the entry's
// form, its field, no field given twice, the value's type against the
// field's (inferring the record's type arguments), the value unboxed when
// typed by its source but not yet looked at. Gives the value's register.
Expected<Reg> checkedFieldValue(functionBuilder& b, const Form& entry, const recordSchema& schema,
                                const std::string& name, const std::unordered_set<std::string>& given,
                                typeBindings& bindings) {
  if (entry.terms.empty() || entry.terms[0].kind != phase0::TermKind::Keyword)
    return b.fail(entry.span, name + " fields begin with :name");
  const phase0::Term& keyword = entry.terms[0];
  const recordFieldSchema* field = schema.field(keyword.text);
  if (!field) return b.fail(keyword.span, "unknown " + name + " field " + keyword.text);
  if (given.contains(keyword.text)) return b.fail(keyword.span, "duplicate " + name + " field " + keyword.text);
  auto value = b.compileKeywordValue(entry, name + " field");
  if (!value) return value;
  const bool bound = b.inferGenericBinding(field->typeName, schema.typeParams, *value, bindings);
  const std::string expected = substituteType(field->typeName, bindings);
  const typeKind wanted = b.program->typeName(expected);
  bool fits = kindsAgree(b.kindOf(*value), wanted.kind) &&
              (wanted.record.empty() || b.recordOf(*value) == wanted.record) &&
              (wanted.variant.empty() || b.variantOf(*value) == wanted.variant);
  if (fits && bound && b.program->concreteTypeReference(expected))
    if (auto actual = b.registerTypeName(*value); actual && !compilerTypeAccepts(expected, *actual)) fits = false;
  if (!bound || !fits) return failWith(b.fieldTypeProblem(entry, keyword.text, expected, *value));
  // A value typed by its source but not yet looked at (a lookup in a typed
  // dictionary, which gives nil for a missing key) is checked before the
  // field holds it.
  if (b.registerDynamic.has(*value) && b.kindOf(*value) == wanted.kind)
    return b.unboxDynamic(*value, wanted.kind, entry.span);
  return value;
}

// The record's type once every value is in hand: the result register
// described by it, and the constant of its run-time name.
Expected<int32_t> recordResult(functionBuilder& b, Reg result, const recordSchema& schema,
                               const typeBindings& bindings, const std::string& name, const Form& form) {
  auto instantiated = instantiatedCompilerNominal(schema.name, schema.typeParams, bindings);
  if (!instantiated)
    return std::unexpected(b.fail(form.span, name + " cannot infer all generic type arguments from its fields").error());
  forgetRegisterMetadata(b, result);
  b.setKind(result, valueKind::Record);
  b.rememberRegisterRecord(result, *instantiated);
  b.rememberRegisterType(result, *instantiated);
  return b.addConstant(bytecode::Constant::string(eraseRuntimeTypeParameters(*instantiated, b.typeParams)));
}

// The entries in source order, a window of them at a time: each window's
// names and values are put in place, and the record made so far is
// extended by them. The type name is known only once every value is in
// hand, so the first window's MAKE_RECORD is given it afterwards.
Expected<Reg> compileRecordInPieces(functionBuilder& b, const Form& form, const recordSchema& schema,
                                    const std::string& name) {
  auto result = b.allocateRegister(form.span);
  if (!result) return result;
  std::unordered_set<std::string> given;
  typeBindings bindings;
  std::optional<size_t> making;
  for (size_t start = 0; start < form.children.size(); start += kRecordPieceFields) {
    const size_t count = std::min(kRecordPieceFields, form.children.size() - start);
    const int windowMark = b.nextRegister;
    for (size_t i = 0; i < 2 * count; ++i)
      if (auto slot = b.allocateRegister(form.span); !slot) return slot;
    const Reg window = static_cast<Reg>(windowMark);
    for (size_t i = 0; i < count; ++i) {
      const Form& entry = form.children[start + i];
      const int mark = b.nextRegister;
      auto value = checkedFieldValue(b, entry, schema, name, given, bindings);
      if (!value) return value;
      const std::string& field = entry.terms[0].text;
      given.insert(field);
      auto boxed = b.boxDynamic(*value, valueKind::Any, entry.span);
      if (!boxed) return boxed;
      const Reg key = static_cast<Reg>(window + 2 * i);
      b.setKind(key, valueKind::String);
      b.emit(Opcode::LOAD_CONST, key, 0, 0, b.addConstant(bytecode::Constant::string(field)), entry.span);
      b.copyRegisterMetadata(key + 1, *boxed);
      b.emit(Opcode::MOVE, key + 1, *boxed, 0, 0, entry.span);
      b.dropTemporaries(mark);
    }
    if (!making) {
      making = b.code.size();
      b.emit(Opcode::MAKE_RECORD, *result, window, static_cast<int>(count), 0, form.span);
    } else {
      b.emit(Opcode::RECORD_EXTEND, *result, window, static_cast<int>(count), *result, form.span);
    }
    b.dropTemporaries(windowMark);
  }
  for (const recordFieldSchema& field : schema.fields)
    if (!given.contains(field.name)) return b.fail(form.span, "missing " + name + " field " + field.name);
  auto typeConstant = recordResult(b, *result, schema, bindings, name, form);
  if (!typeConstant) return std::unexpected(typeConstant.error());
  b.code[*making].Imm = *typeConstant;
  return *result;
}

}  // namespace

Expected<Reg> functionBuilder::compileRecordConstructor(const Form& form) {
  const bool named = !form.terms.empty() && form.terms[0].kind == phase0::TermKind::Path;
  const std::string name = named ? form.terms[0].text : std::string();
  if (form.terms.size() > 1) return fail(form.span, name + " fields must be indented keyword entries");
  auto found = program->records.find(name);
  if (found == program->records.end()) return fail(form.span, "unknown record " + name);
  const recordSchema& schema = found->second;
  if (reuseRegisters && schema.fields.size() > kRecordPieceFields) return compileRecordInPieces(*this, form, schema, name);

  // Short of registers, the window of name and value pairs is taken first
  // and each value moved into its place once it is in hand, so that the
  // record needs its window and the registers of one value at a time.
  const bool inPlace = reuseRegisters && !schema.fields.empty();
  Reg window = 0;
  std::unordered_map<std::string, size_t> slots;
  if (inPlace) {
    for (size_t i = 0; i < schema.fields.size(); ++i) {
      auto key = emitStringConstant(schema.fields[i].name, form.span);
      if (!key) return key;
      auto slot = allocateRegister(form.span);
      if (!slot) return slot;
      if (i == 0) window = *key;
      slots.emplace(schema.fields[i].name, i);
    }
  }

  std::unordered_map<std::string, Reg> values;
  std::unordered_set<std::string> given;
  typeBindings bindings;
  for (const Form& entry : form.children) {
    const int mark = nextRegister;
    auto value = checkedFieldValue(*this, entry, schema, name, given, bindings);
    if (!value) return value;
    const std::string& field = entry.terms[0].text;
    given.insert(field);
    if (inPlace) {
      auto boxed = boxDynamic(*value, valueKind::Any, entry.span);
      if (!boxed) return boxed;
      const Reg slot = static_cast<Reg>(window + 2 * slots.at(field) + 1);
      copyRegisterMetadata(slot, *boxed);
      emit(Opcode::MOVE, slot, *boxed, 0, 0, entry.span);
      values.emplace(field, slot);
      dropTemporaries(mark);
      continue;
    }
    values.emplace(field, *value);
  }

  std::vector<Reg> pairs;
  pairs.reserve(2 * schema.fields.size());
  for (const recordFieldSchema& field : schema.fields) {
    auto it = values.find(field.name);
    if (it == values.end()) return fail(form.span, "missing " + name + " field " + field.name);
    if (inPlace) continue;
    auto key = emitStringConstant(field.name, form.span);
    if (!key) return key;
    auto boxed = boxDynamic(it->second, valueKind::Any, form.span);
    if (!boxed) return boxed;
    pairs.push_back(*key);
    pairs.push_back(*boxed);
  }
  if (!inPlace) {
    auto copied = copyRegisterWindow(pairs, form.span);
    if (!copied) return copied;
    window = *copied;
  }
  auto result = allocateRegister(form.span);
  if (!result) return result;
  auto typeConstant = recordResult(*this, *result, schema, bindings, name, form);
  if (!typeConstant) return std::unexpected(typeConstant.error());
  emit(Opcode::MAKE_RECORD, *result, window, static_cast<int>(schema.fields.size()), *typeConstant, form.span);
  return *result;
}

}  // namespace tavrine::compiler
