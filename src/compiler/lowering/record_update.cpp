// `with`: a changed copy of a record or a dictionary, one copying
// instruction per entry, or every new value gathered in one dictionary and
// merged in at once when there are several and registers to spare.
#include <unordered_set>

#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::TermKind;

constexpr size_t kMaxMergedEntries = 32;
constexpr const char* kDescription = "with field";

bool mergeFits(int nextRegister, size_t entries, size_t perEntry) {
  return entries >= 2 && entries <= kMaxMergedEntries &&
         nextRegister + static_cast<int>(perEntry * entries) + 16 < kMaxRegisters;
}

bool keywordEntry(const Form& entry) { return !entry.terms.empty() && entry.terms[0].kind == TermKind::Keyword; }

}  // namespace

Expected<Reg> functionBuilder::compileRecordWith(const Form& form) {
  if (form.terms.size() != 2 || form.children.empty())
    return fail(form.span, "with expects one record and at least one field");
  const phase0::Term& targetTerm = form.terms[1];
  auto target = compileTermTail(targetTerm, false);
  if (!target) return target;
  const size_t n = form.children.size();
  const valueKind targetKind = kindOf(*target);

  // One copying instruction per entry, each result the next one's source.
  auto chain = [&](Opcode op, valueKind resultKind) -> Expected<Reg> {
    std::unordered_set<std::string> seen;
    Reg previous = *target;
    for (const Form& entry : form.children) {
      if (!keywordEntry(entry)) return fail(entry.span, "with fields begin with :name");
      const phase0::Term& keyword = entry.terms[0];
      if (!seen.insert(keyword.text).second) return fail(keyword.span, "duplicate Dict field " + keyword.text);
      auto value = compileKeywordValue(entry, kDescription);
      if (!value) return value;
      auto boxed = boxDynamic(*value, valueKind::Any, entry.span);
      if (!boxed) return boxed;
      auto key = emitStringConstant(keyword.text, keyword.span);
      if (!key) return key;
      auto next = allocateRegister(entry.span);
      if (!next) return next;
      forgetRegisterMetadata(*this, *next);
      setKind(*next, resultKind);
      emit(op, *next, previous, *key, *boxed, entry.span);
      previous = *next;
    }
    return previous;
  };

  // A target of no static kind may be a record or a dictionary at run time
  // (a `:bind` handler's model is either): only RECORD_WITH updates both, so
  // such a target always takes its chain, and the result keeps its kind.
  if (untypedOrAny(targetKind)) return chain(Opcode::RECORD_WITH, targetKind);

  if (targetKind == valueKind::Dict) {
    if (mergeFits(nextRegister, n, 3)) {
      Form literal;
      literal.span = form.span;
      phase0::Term head;
      head.kind = TermKind::Path;
      head.text = "dict";
      head.clearPartList();
      head.span = form.terms[0].span;
      literal.terms.push_back(std::move(head));
      // The entries are the literal's own: it is lowered at once and its
      // forms are dropped before this routine returns.
      for (const Form& entry : form.children) literal.children.push_back(phase0::cloneForm(entry));
      auto fields = compileDict(literal);
      if (!fields) return fields;
      setKind(*fields, valueKind::Dict);
      rememberRegisterType(*fields, registerTypeName(*target).value_or(std::string()));
      emit(Opcode::DICT_MERGE, *fields, *target, *fields, 0, form.span);
      return *fields;
    }
    return chain(Opcode::DICT_ASSOC, valueKind::Dict);
  }

  const std::string recordName = recordOf(*target);
  auto schemaIt = program->records.find(compilerNominalBase(recordName));
  if (recordName.empty() || schemaIt == program->records.end())
    return fail(targetTerm.span, "with expects a known Record");
  const recordSchema& schema = schemaIt->second;
  const typeBindings substitutions =
      compilerTypeSubstitutions(schema.typeParams, recordName).value_or(typeBindings{});
  // Every new value first, each in a register of its own, and then one
  // RECORD_FIELD_WITH per field: the first makes the new version (in place
  // when the target's record dies here with no other holder), the others
  // write their slot of that version where it is. Reading every value
  // before the first write keeps `with r :a r.b :b r.a` a swap.
  std::unordered_set<std::string> seen;
  std::vector<std::pair<int32_t, Reg>> updates;
  updates.reserve(n);
  for (const Form& entry : form.children) {
    if (!keywordEntry(entry)) return fail(entry.span, "with fields begin with :name");
    const phase0::Term& keyword = entry.terms[0];
    const recordFieldSchema* field = schema.field(keyword.text);
    if (!field) return fail(keyword.span, "unknown " + schema.name + " field " + keyword.text);
    if (!seen.insert(keyword.text).second)
      return fail(keyword.span, "duplicate " + schema.name + " field " + keyword.text);
    auto value = compileKeywordValue(entry, kDescription);
    if (!value) return value;
    const std::string expected = substituteType(field->typeName, substitutions);
    const typeKind wanted = program->typeName(expected);
    const valueKind k = kindOf(*value);
    bool fits = (untypedOrAny(k) || untypedOrAny(wanted.kind) || k == wanted.kind ||
                 (wanted.kind == valueKind::Number && (k == valueKind::Int || k == valueKind::Float))) &&
                (wanted.record.empty() || recordOf(*value) == wanted.record) &&
                (wanted.variant.empty() || variantOf(*value) == wanted.variant);
    if (fits && program->concreteTypeReference(expected))
      if (auto actual = registerTypeName(*value); actual && !compilerTypeAccepts(expected, *actual)) fits = false;
    if (!fits) return failWith(fieldTypeProblem(entry, keyword.text, expected, *value));
    // A field holds any value as it is; only a typed vector is given the
    // dynamic form a field keeps.
    Reg stored = *value;
    if (k == valueKind::Vector) {
      auto boxed = boxDynamic(*value, valueKind::Any, entry.span);
      if (!boxed) return boxed;
      stored = *boxed;
    }
    updates.emplace_back(addConstant(bytecode::Constant::string(keyword.text)), stored);
  }
  auto result = allocateRegister(form.span);
  if (!result) return result;
  forgetRegisterMetadata(*this, *result);
  setKind(*result, valueKind::Record);
  rememberRegisterRecord(*result, recordName);
  rememberRegisterType(*result, recordName);
  Reg previous = *target;
  for (const auto& [key, value] : updates) {
    emit(Opcode::RECORD_FIELD_WITH, *result, previous, value, key, form.span);
    previous = *result;
  }
  return *result;
}

}  // namespace tavrine::compiler
