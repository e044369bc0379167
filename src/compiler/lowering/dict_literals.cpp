// `dict` literals: every field is an indented line `:name value` (or
// `:name` over one indented form). Up to 32 fields are built in one
// dictionary window; a longer literal is built in chunks within a fixed
// register budget and merged.
#include <algorithm>
#include <set>

#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;
using phase0::TermKind;

namespace {

// The direct path holds every key and value register until the window is built, so its cost grows
// with the literal. At 32 fields that is up to 64 operand registers, 64 window registers and one
// result, 129 before any temporaries of the values.
constexpr size_t kDirectDictFields = 32;
constexpr int kDictChunk = 16;

// The common value type of the fields seen so far.
struct dictValueTypes {
  // Type of the first field whose type is known. Later fields are compared with it and never
  // replace it.
  std::string common;
  // Once set it stays set, so a single field that disagrees or has no known type decides the whole
  // literal.
  bool mixed = false;

  // Takes the register's recorded type name, or else one derived from its kind. A value known only
  // as Any or Nil counts as unknown and makes the literal mixed. Types agree only when each
  // accepts the other: Int then Int leaves Dict<Int>, while Int then String gives Dict<Any>.
  void observe(const functionBuilder& b, Reg r) {
    std::string type;
    if (auto known = b.registerTypeName(r)) {
      type = *known;
    } else {
      type = diagnosticType(b.kindOf(r), b.recordOf(r), b.variantOf(r));
      if (type == "Any" || type == "Nil") type.clear();
    }
    if (type.empty()) {
      mixed = true;
    } else if (common.empty()) {
      common = type;
    } else if (!compilerTypeAccepts(common, type) || !compilerTypeAccepts(type, common)) {
      mixed = true;
    }
  }
  std::string dictType() const { return !common.empty() && !mixed ? "Dict<" + common + ">" : "Dict<Any>"; }
};

// The checks of one field line that come before its value: it begins
// with a keyword, and the name is new to the literal.
Expected<const phase0::Term*> fieldKeyword(const functionBuilder& b, const Form& field, std::set<std::string>& seen) {
  if (field.terms.empty() || field.terms[0].kind != TermKind::Keyword)
    return b.fail(field.span, "dict fields begin with :name");
  const phase0::Term& keyword = field.terms[0];
  // The set covers the whole literal, across chunks too, so a repeated name is reported before its
  // value is compiled.
  if (!seen.insert(keyword.text).second) return b.fail(keyword.span, "duplicate dict field " + keyword.text);
  return &keyword;
}

// Both shapes compile in non-tail position, because the value still has to be stored after it is
// computed.
Expected<Reg> fieldValue(functionBuilder& b, const Form& field) {
  if (field.terms.size() == 2 && field.children.empty()) return b.compileTermTail(field.terms[1], false);
  if (field.terms.size() == 1 && field.children.size() == 1) return b.compileFormTail(field.children[0], false);
  return b.fail(field.span, "dict field requires exactly one value");
}

}  // namespace

Expected<Reg> functionBuilder::compileDict(const Form& form) {
  if (form.terms.size() > 1) return fail(form.span, "dict accepts fields as an indented block");
  if (form.children.size() > kDirectDictFields) return compileBoundedDict(form);
  std::set<std::string> seen;
  dictValueTypes types;
  std::vector<Reg> entries;
  entries.reserve(form.children.size() * 2);
  for (const Form& field : form.children) {
    auto keyword = fieldKeyword(*this, field, seen);
    if (!keyword) return std::unexpected(keyword.error());
    // Key and value alternate, so two fields leave k0, v0, k1, v1 in entries, the order
    // makeDictionary expects.
    auto key = emitStringConstant((*keyword)->text, (*keyword)->span);
    if (!key) return key;
    auto value = fieldValue(*this, field);
    if (!value) return value;
    types.observe(*this, *value);
    entries.push_back(*key);
    entries.push_back(*value);
  }
  auto out = makeDictionary(entries, static_cast<int>(form.children.size()), form.span);
  if (!out) return out;
  setKind(*out, valueKind::Dict);
  // An empty literal has the kind Dict but claims no value type.
  if (!form.children.empty()) setRegisterType(*out, types.dictType());
  return *out;
}

Expected<Reg> functionBuilder::compileBoundedDict(const Form& form) {
  // Copies of the field values alone, for the capture pass. A malformed field is skipped here and
  // reported by fieldKeyword or fieldValue in the loop below.
  std::vector<Form> values;
  for (const Form& field : form.children) {
    if (field.terms.size() == 2 && field.children.empty()) {
      Form f;
      f.terms.push_back(phase0::cloneTerm(field.terms[1]));
      f.span = field.terms[1].span;
      values.push_back(std::move(f));
    } else if (field.terms.size() == 1 && field.children.size() == 1) {
      values.push_back(phase0::cloneForm(field.children[0]));
    }
  }
  // This has to come before the mark is taken: registers from the mark up are given back at each
  // field, and whatever is loaded here must outlast them.
  if (auto pre = preloadBranchCaptures(values); !pre) return std::unexpected(pre.error());

  auto accumulator = makeDictionary({}, 0, form.span);
  if (!accumulator) return accumulator;
  const Reg acc = *accumulator;
  // Each field of a chunk needs two slots and two window registers, hence the division by four.
  // With 100 registers in use the chunk is the full 16; with 215 in use it is 40 / 4 = 10.
  const int chunk = std::min(kDictChunk, (255 - nextRegister) / 4);
  if (chunk < 1) return fail(form.span, "Dict fields exceed the available register window");
  std::vector<Reg> slots;
  for (int i = 0; i < 2 * chunk; ++i) {
    auto r = allocateRegister(form.span);
    if (!r) return r;
    slots.push_back(*r);
  }
  // Registers from here up are scratch, wound back for each field and each window. The accumulator
  // and the slots lie below and survive.
  const int mark = nextRegister;
  int highWater = mark;

  std::set<std::string> seen;
  dictValueTypes types;
  const size_t fields = form.children.size();
  // With chunks of 16, a literal of 40 fields is built as 16, 16 and 8.
  for (size_t start = 0; start < fields; start += chunk) {
    const size_t count = std::min<size_t>(chunk, fields - start);
    for (size_t k = 0; k < count; ++k) {
      const Form& field = form.children[start + k];
      auto keyword = fieldKeyword(*this, field, seen);
      if (!keyword) return std::unexpected(keyword.error());
      const Reg keySlot = slots[2 * k];
      const Reg valueSlot = slots[2 * k + 1];
      int32_t index = addConstant(bytecode::Constant::string((*keyword)->text));
      // The slots serve every chunk in turn, so what was recorded for the previous key is
      // overwritten by hand.
      setKind(keySlot, valueKind::String);
      registerTypes[keySlot] = "String";
      registerTemplates[keySlot].clear();
      emit(Opcode::LOAD_CONST, keySlot, 0, 0, index, (*keyword)->span);
      // Drops the temporaries of the field before, whose value is already in its slot.
      nextRegister = mark;
      clearRegisterMetadataFrom(mark);
      auto value = fieldValue(*this, field);
      if (!value) return value;
      highWater = std::max(highWater, nextRegister);
      types.observe(*this, *value);
      // makeDictionary chooses the boxing from the slot's metadata, so the slot must describe the
      // value moved into it.
      copyRegisterMetadata(valueSlot, *value);
      emit(Opcode::MOVE, valueSlot, *value, 0, 0, field.span);
    }
    nextRegister = mark;
    clearRegisterMetadataFrom(mark);
    // Only the first 2 * count slots are passed, since a short last chunk leaves the previous
    // chunk's values in the rest.
    auto made = makeDictionary(std::span<const Reg>(slots.data(), 2 * count), static_cast<int>(count), form.span);
    if (!made) return made;
    highWater = std::max(highWater, nextRegister);
    // The first chunk replaces the empty dictionary, and each later one is merged into it.
    if (start == 0) emit(Opcode::MOVE, acc, *made, 0, 0, form.span);
    else emit(Opcode::DICT_MERGE, acc, acc, *made, 0, form.span);
  }
  // The counter goes to the highest point any chunk reached, not back to the mark, while the
  // metadata above the accumulator is dropped.
  nextRegister = highWater;
  clearRegisterMetadataFrom(acc + 1);
  setKind(acc, valueKind::Dict);
  registerTemplates[acc].clear();
  setRegisterType(acc, types.dictType());
  return acc;
}

}  // namespace tavrine::compiler
