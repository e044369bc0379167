/*
 * Keeps the state of a function being built: it hands out registers, appends instructions and
 * stores what is known of a register. Kinds, types and templates are lists indexed by register
 * that grow together, while records and variants are looked up and may be absent. Code and
 * locations grow in step, one location for each emitted instruction. Constants go to the program's
 * pool instead, so resetting a builder for another function leaves them in place.
 */
#include <algorithm>

#include "compiler/function_builder.h"
#include "compiler/optimiser/constant_interning.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

namespace {
constexpr size_t kInlineInstructions = 16;
constexpr size_t kInitialRegisterEntries = 24;
const std::string kNoText;

// Zero and negative positions become 1 and large ones stop at INT32_MAX, so the casts in `emit`
// lose nothing.
int32_t clampPosition(int64_t v) { return v < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }
}  // namespace

functionBuilder::functionBuilder(programCompiler* p) : program(p) {
  code.reserve(kInlineInstructions);
  locations.reserve(kInlineInstructions);
  registerKinds.assign(kInitialRegisterEntries, valueKind::Untyped);
  registerTypes.assign(kInitialRegisterEntries, std::string());
  registerTemplates.assign(kInitialRegisterEntries, std::string());
}

// The three register lists keep their length and have their entries blanked, so a reused builder
// need not grow them again.
void functionBuilder::resetKeepingRegisterLists() {
  outer = nullptr;
  code.clear();
  locations.clear();
  nextRegister = 0;
  bindings.clear();
  unboundOutside.clear();
  std::fill(registerKinds.begin(), registerKinds.end(), valueKind::Untyped);
  for (auto& t : registerTypes) t.clear();
  for (auto& t : registerTemplates) t.clear();
  registerRecords.clear();
  registerVariants.clear();
  registerCallables.clear();
  registerElementCallables.clear();
  registerTasks.clear();
  registerMixed.clear();
  registerDynamic.clear();
  typeConstraints.clear();
  captureSources.clear();
  captureRegisters.clear();
  captureSpans.clear();
  async = false;
  reuseRegisters = false;
  registerPeak = 0;
  selfName.clear();
  resultType.clear();
  typeParams.clear();
}

void functionBuilder::reset() {
  // The blanking must come along with the resize, which would leave the first 24 entries as they
  // were.
  resetKeepingRegisterLists();
  registerKinds.resize(kInitialRegisterEntries);
  registerTypes.resize(kInitialRegisterEntries);
  registerTemplates.resize(kInitialRegisterEntries);
}

Expected<Reg> functionBuilder::allocateRegister(const phase0::Span& span) {
  // Tested before the narrowing cast; the highest register given out is kMaxRegisters - 1.
  if (nextRegister >= kMaxRegisters) return fail(span, std::string(kRegistersExhausted));
  Reg r = static_cast<Reg>(nextRegister);
  ++nextRegister;
  // The first 24 registers already have entries; register 24 is the first to add one.
  if (registerKinds.size() < static_cast<size_t>(nextRegister)) {
    registerKinds.push_back(valueKind::Untyped);
    registerTypes.emplace_back();
    registerTemplates.emplace_back();
  }
  return r;
}

void functionBuilder::emit(bytecode::Instruction instruction, const phase0::Span& span) {
  code.push_back(instruction);
  locations.push_back(bytecode::Location{static_cast<uint32_t>(clampPosition(span.start.line)),
                                         static_cast<uint32_t>(clampPosition(span.start.column))});
}

Failure functionBuilder::problem(const phase0::Span& span, std::string message) const {
  return sourceError(sourcePath, span, std::move(message));
}

int32_t functionBuilder::addConstant(bytecode::Constant constant) {
  // The journal takes its copy before the constant is moved into the pool.
  if (program->poolJournal) program->poolJournal->push_back(poolStep{false, constant});
  program->constants.push_back(std::move(constant));
  return static_cast<int32_t>(program->constants.size() - 1);
}

void functionBuilder::setKind(Reg r, valueKind k) {
  // All three lists grow together, since the other methods index them by the same register.
  if (r >= registerKinds.size()) {
    registerKinds.resize(r + 1, valueKind::Untyped);
    registerTypes.resize(r + 1);
    registerTemplates.resize(r + 1);
  }
  registerKinds[r] = k;
}

// The reference points into the list and may dangle once the list grows.
const std::string& functionBuilder::typeOf(Reg r) const { return r < registerTypes.size() ? registerTypes[r] : kNoText; }
std::string functionBuilder::templateOf(Reg r) const {
  return r < registerTemplates.size() ? registerTemplates[r] : kNoText;
}
std::string functionBuilder::recordOf(Reg r) const {
  const std::string* s = registerRecords.find(r);
  return s ? *s : std::string();
}
std::string functionBuilder::variantOf(Reg r) const {
  const std::string* s = registerVariants.find(r);
  return s ? *s : std::string();
}

}  // namespace tavrine::compiler
