// Dotted names (order.customer.name): the first part is a lexical binding,
// each further part a field read on the value reached so far, through the
// record's schema, a dictionary, or a value whose kind is known only at
// run time.
#include "compiler/function_builder.h"
#include "compiler/lowering/expression_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Term;

// Lowers a dotted name to a chain of reads, one per part after the first. The root's register
// starts the chain, and every read writes a fresh register that becomes the source of the next.
// What is known of the current register picks the read: a known record goes by its schema, with
// fieldTypeOf giving the field's type, and otherwise its kind chooses a run-time lookup, a
// dictionary read or a compile error.
recordFieldType fieldTypeOf(programCompiler& program, const recordSchema& schema, const std::string& recordName,
                            const recordFieldSchema& field) {
  std::map<std::string, std::string, std::less<>> substitutions;
  // For a schema with parameter T and a record Pair<Int>, a field written T becomes Int. Without
  // bindings the map stays empty and the type stands as written.
  if (auto bindings = compilerTypeSubstitutions(schema.typeParams, recordName))
    substitutions.insert(bindings->begin(), bindings->end());
  phase0::TypeNameParts parts = phase0::SubstituteTypeReference({field.typeName}, substitutions);
  std::string type;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) type += '.';
    type += parts[i];
  }
  return recordFieldType{type, program.typeName(parts)};
}

// A one-part path returns the root's own register and emits nothing; a.b.c emits two reads.
Expected<Reg> functionBuilder::compileRecordPath(const Term& term) {
  auto root = resolveLexical(term.BindingRootName(), term.span);
  if (!root) return std::unexpected(root.error());
  if (!*root) return fail(term.span, term.parts()[0] + " is not defined");
  Reg current = **root;
  for (size_t i = 1; i < term.parts().size(); ++i) {
    const std::string& name = term.parts()[i];
    const std::string record = recordOf(current);
    // Record knowledge is tried before the kind, so a register with a known schema gets its field
    // checked at compile time.
    if (auto schema = program->records.find(compilerNominalBase(record)); !record.empty() && schema != program->records.end()) {
      const recordFieldSchema* field = schema->second.field(name);
      if (!field) return fail(term.span, "unknown " + schema->second.name + " field " + name);
      recordFieldType ft = fieldTypeOf(*program, schema->second, record, *field);
      auto fresh = allocateRegister(term.span);
      if (!fresh) return fresh;
      const Reg r = *fresh;
      setKind(r, ft.kind.kind);
      rememberRegisterType(r, ft.type);
      rememberRegisterRecord(r, ft.kind.record);
      rememberRegisterVariant(r, ft.kind.variant);
      // One instruction reads the field and checks its kind: the slot a
      // record of this type has it in, confirmed by the machine.
      const auto tag = dynamicTagForKind(ft.kind.kind);
      // A kind without a dynamic tag cannot be checked by the read, so its register stays marked
      // dynamic.
      registerDynamic.set(r, !tag);
      if (tag && ft.kind.kind == valueKind::Vector) registerMixed.set(r, true);
      // The subtraction gives the field's index, which needs field() to point into this same
      // fields vector.
      const size_t place = static_cast<size_t>(field - schema->second.fields.data());
      // An index above the mask would not fit the packed slot, so 0 is sent; the name travels
      // along as the key either way.
      const uint8_t slot = place <= bytecode::kRecordFieldSlotMask ? static_cast<uint8_t>(place) : 0;
      const std::optional<uint8_t> check = tag ? std::optional<uint8_t>(static_cast<uint8_t>(*tag)) : std::nullopt;
      const int32_t key = addConstant(bytecode::Constant::string(name));
      emit(Opcode::RECORD_FIELD_GET, r, current, bytecode::PackRecordFieldRead(slot, check), key, term.span);
      current = r;
      continue;
    }
    auto key = emitStringConstant(name, term.span);
    if (!key) return key;
    auto fresh = allocateRegister(term.span);
    if (!fresh) return fresh;
    const Reg r = *fresh;
    const valueKind kind = kindOf(current);
    if (kind == valueKind::Untyped || kind == valueKind::Any) {
      // The value read is Untyped too, so a further part is again looked up at run time unless its
      // record is known.
      setKind(r, valueKind::Untyped);
      emit(Opcode::COLLECTION_GET, r, current, *key, 0, term.span);
      current = r;
    } else if (kind == valueKind::Dict) {
      std::optional<std::string> element;
      if (auto type = registerTypeName(current)) element = dictElementTypeName(*type);
      setKind(r, valueKind::Untyped);
      if (element) setRegisterType(r, *element);
      registerDynamic.set(r, true);
      emit(Opcode::DICT_GET, r, current, *key, 0, term.span);
      current = r;
      // With a known element type the dynamic value is unboxed at once. Unboxing may answer with
      // another register, so the type is recorded again on that one.
      if (element) {
        auto unboxed = unboxDynamic(r, kindOf(r), term.span);
        if (!unboxed) return unboxed;
        current = *unboxed;
        setRegisterType(current, *element);
      }
    } else {
      return fail(term.span, "field access requires a Record or Dict");
    }
  }
  return current;
}

}  // namespace tavrine::compiler
