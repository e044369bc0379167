// A record built from indented keyword entries: checked against the schema,
// its type arguments inferred from the values, one MAKE_RECORD over the
// fields in declaration order.
#include <unordered_map>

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

Expected<Reg> functionBuilder::compileRecordConstructor(const Form& form) {
  const bool named = !form.terms.empty() && form.terms[0].kind == phase0::TermKind::Path;
  const std::string name = named ? form.terms[0].text : std::string();
  if (form.terms.size() > 1) return fail(form.span, name + " fields must be indented keyword entries");
  auto found = program->records.find(name);
  if (found == program->records.end()) return fail(form.span, "unknown record " + name);
  const recordSchema& schema = found->second;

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
  typeBindings bindings;
  for (const Form& entry : form.children) {
    const int mark = nextRegister;
    if (entry.terms.empty() || entry.terms[0].kind != phase0::TermKind::Keyword)
      return fail(entry.span, name + " fields begin with :name");
    const phase0::Term& keyword = entry.terms[0];
    const recordFieldSchema* field = schema.field(keyword.text);
    if (!field) return fail(keyword.span, "unknown " + name + " field " + keyword.text);
    if (values.contains(keyword.text)) return fail(keyword.span, "duplicate " + name + " field " + keyword.text);
    auto value = compileKeywordValue(entry, name + " field");
    if (!value) return value;
    const bool bound = inferGenericBinding(field->typeName, schema.typeParams, *value, bindings);
    const std::string expected = substituteType(field->typeName, bindings);
    const typeKind wanted = program->typeName(expected);
    bool fits = kindsAgree(kindOf(*value), wanted.kind) &&
                (wanted.record.empty() || recordOf(*value) == wanted.record) &&
                (wanted.variant.empty() || variantOf(*value) == wanted.variant);
    if (fits && bound && program->concreteTypeReference(expected))
      if (auto actual = registerTypeName(*value); actual && !compilerTypeAccepts(expected, *actual)) fits = false;
    if (!bound || !fits) return failWith(fieldTypeProblem(entry, keyword.text, expected, *value));
    // A value typed by its source but not yet looked at (a lookup in a typed
    // dictionary, which gives nil for a missing key) is checked before the
    // field holds it.
    if (registerDynamic.has(*value) && kindOf(*value) == wanted.kind) {
      value = unboxDynamic(*value, wanted.kind, entry.span);
      if (!value) return value;
    }
    if (inPlace) {
      auto boxed = boxDynamic(*value, valueKind::Any, entry.span);
      if (!boxed) return boxed;
      const Reg slot = static_cast<Reg>(window + 2 * slots.at(keyword.text) + 1);
      copyRegisterMetadata(slot, *boxed);
      emit(Opcode::MOVE, slot, *boxed, 0, 0, entry.span);
      values.emplace(keyword.text, slot);
      dropTemporaries(mark);
      continue;
    }
    values.emplace(keyword.text, *value);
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
  auto instantiated = instantiatedCompilerNominal(schema.name, schema.typeParams, bindings);
  if (!instantiated) return fail(form.span, name + " cannot infer all generic type arguments from its fields");
  const int32_t typeConstant =
      addConstant(bytecode::Constant::string(eraseRuntimeTypeParameters(*instantiated, typeParams)));
  forgetRegisterMetadata(*this, *result);
  setKind(*result, valueKind::Record);
  rememberRegisterRecord(*result, *instantiated);
  rememberRegisterType(*result, *instantiated);
  emit(Opcode::MAKE_RECORD, *result, window, static_cast<int>(schema.fields.size()), typeConstant, form.span);
  return *result;
}

}  // namespace tavrine::compiler
