/*
 * Answers lookups of a form's family and name from two constant tables, expanded from the same
 * list as the enums, so an enumerator's number gives its table position.
 */
#include "bytecode/vm/prepared_families.h"

#include <array>

#include "bytecode/vm/prepared_code.h"

namespace tavrine::bytecode::vm {

namespace {

constexpr std::array<PreparedFamilyInfo, kPreparedFamilyCount> kFamilies = {{
#define TAVRINE_PREPARED_FAMILY(id, name) {PreparedFamily::id, name},
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_FAMILY
}};

struct FormInfo {
  std::string_view name;
  PreparedFamily family;
};

constexpr std::array<FormInfo, kPreparedOpcodeCount> kForms = {{
#define TAVRINE_PREPARED_OPCODE(id, handler, family) {#id, PreparedFamily::family},
#include "bytecode/vm/prepared_opcodes.def"
#undef TAVRINE_PREPARED_OPCODE
}};

// PreparedBefore holds the number kOpcodeCount, so the first form is kOpcodeCount + 1 and lands at
// index 0. For a plain opcode or the sentinel the subtraction wraps, so callers pass prepared
// forms.
constexpr size_t formIndex(PreparedOpcode op) { return static_cast<size_t>(op) - kOpcodeCount - 1; }

}  // namespace

std::span<const PreparedFamilyInfo> PreparedFamilies() { return kFamilies; }

std::string_view preparedFamilyName(PreparedFamily family) { return kFamilies[static_cast<size_t>(family)].name; }

PreparedFamily familyOf(PreparedOpcode op) { return kForms[formIndex(op)].family; }

std::string_view preparedOpcodeName(PreparedOpcode op) { return kForms[formIndex(op)].name; }

}  // namespace tavrine::bytecode::vm
