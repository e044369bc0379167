#include "compiler/program_compiler.h"

#include "compiler/assembly/standard_replay.h"
#include "support/huge_page_heap.h"

namespace tavrine::compiler {

namespace {
constexpr size_t kLargeProgramFunctions = 1024;

// A finished function keeps its lists for the rest of the compilation: the
// room their growth left spare would be a fifth of a large program's code.
bytecode::Function fitted(bytecode::Function function) {
  function.Code.shrink_to_fit();
  function.Locations.shrink_to_fit();
  function.ParameterTypes.shrink_to_fit();
  return function;
}
}  // namespace

programCompiler::programCompiler() = default;
programCompiler::~programCompiler() = default;

bool programCompiler::replays(size_t position) const { return replay && replay->replays(position); }

const bytecode::Function& programCompiler::functionAt(uint32_t index) const {
  if (declaredSlots_ && index > *declaredSlots_) return laterFunctions_[index - *declaredSlots_ - 1];
  return functions[index];
}

phase0::Form& programCompiler::newForm() { return generatedForms_.emplace_back(); }

// Not under AddressSanitizer, which sees misuse of heap blocks only: there
// the nodes come from the heap, as a parse's do.
void programCompiler::showHeld(phase0::Form& form, bool terms, bool children) const {
  terms = terms && !form.heldTermsShown();
  children = children && !form.heldChildrenShown();
  if (!terms && !children) return;
#ifndef __SANITIZE_ADDRESS__
  phase0::NodeArenaScope scope(shownForms_);
#endif
  if (terms) form.showHeldTerms();
  if (children) form.showHeldChildren();
  if (rewriteShown) rewriteShown(form, terms, children);
}

void programCompiler::hideHeld(phase0::Form& form, bool terms, bool children) const {
  if (terms) form.hideHeldTerms();
  if (children) form.hideHeldChildren();
  shownForms_.rewind();
}

void programCompiler::beginDeclaredSlots(size_t n) {
  functions.clear();
  functions.shrink_to_fit();
  // What reading and declaring a large program freed goes back before its
  // bodies are lowered: the lowered functions grow beside the trees still
  // held, and would not fit in that room in place.
  largeProgram_ = n >= kLargeProgramFunctions;
  if (largeProgram_) support::returnFreeHeap();
  // Room for every declared slot, filled as the bodies are lowered: pages
  // of it are touched only as the trees those bodies came from are freed.
  functions.reserve(n + 1);
  functions.emplace_back();  // the entry's, lowered last
  laterFunctions_.clear();
  declaredSlots_ = n;
}

void programCompiler::endDeclaredSlots() {
  if (!declaredSlots_) return;
  functions.resize(*declaredSlots_ + 1);
  functions.reserve(functions.size() + laterFunctions_.size());
  for (bytecode::Function& f : laterFunctions_) functions.push_back(std::move(f));
  laterFunctions_.clear();
  declaredSlots_.reset();
}

void programCompiler::makeConstantRoom(size_t lowered, size_t bodies, size_t before) {
  // A sixteenth of the bodies tells the rate well enough.
  if (lowered == 0 || lowered < bodies / 16 || lowered >= bodies) return;
  const size_t rate = (constants.size() - before) / lowered + 1;  // per body, rounded up
  const size_t room = constants.capacity() - constants.size();
  if (room >= 4 * rate) return;
  const size_t rest = bodies - lowered;
  constants.reserve(constants.size() + rate * rest + rest / 8 + 64);
}

void programCompiler::truncateFunctions(size_t count) {
  if (!declaredSlots_) return functions.resize(count);
  const size_t first = *declaredSlots_ + 1;
  if (count >= first) return laterFunctions_.resize(count - first);
  laterFunctions_.clear();
  if (functions.size() > count) functions.resize(count);
}

uint32_t programCompiler::addFunction(bytecode::Function function) {
  const auto index = static_cast<uint32_t>(functionCount());
  (declaredSlots_ ? laterFunctions_ : functions).push_back(fitted(std::move(function)));
  return index;
}

void programCompiler::setFunction(uint32_t index, bytecode::Function function) {
  if (declaredSlots_ && index > *declaredSlots_) {
    laterFunctions_[index - *declaredSlots_ - 1] = fitted(std::move(function));
    return;
  }
  if (declaredSlots_ && index >= functions.size()) functions.resize(index + 1);
  functions[index] = fitted(std::move(function));
}

void programCompiler::releaseLoweringTables() {
  // Swapped with empty ones: clearing would keep a hash table's buckets.
  auto release = [](auto& table) { std::remove_reference_t<decltype(table)>().swap(table); };
  release(symbols);
  release(formPaths);
  release(intrinsicNames);
  release(asyncForms);
  release(records);
  release(variants);
  release(constructors);
  release(protocolMethods);
  release(constantNames);
  release(callTypes);
  release(closedConcreteParameters);
  release(typeReferences);
  optimiser.reset();
  release(transientBuilders_);
  release(ownedBuilders_);
  inferenceBuilder_.reset();
  release(generatedForms_);
  // Their room, and the trees', went back in small blocks among live ones:
  // the pages wholly free go back before the table is joined.
  if (largeProgram_) support::returnFreeHeap();
}

std::optional<Failure> programCompiler::contextError() const {
  if (!context) return std::nullopt;
  CancelState state = context->state();
  if (state == CancelState::Running) return std::nullopt;
  return Failure::cancelled(state);
}

functionBuilder* programCompiler::transientBuilder() {
  functionBuilder* b;
  if (!transientBuilders_.empty()) {
    b = transientBuilders_.back();
    transientBuilders_.pop_back();
  } else {
    ownedBuilders_.push_back(std::make_unique<functionBuilder>(this));
    b = ownedBuilders_.back().get();
  }
  b->program = this;
  b->sourcePath = path;
  return b;
}

void programCompiler::releaseTransientBuilder(functionBuilder* builder) {
  if (!builder || builder == inferenceBuilder_.get()) return;
  builder->reset();
  transientBuilders_.push_back(builder);
}

functionBuilder* programCompiler::builderForInference() {
  if (!inferenceBuilder_) {
    inferenceBuilder_ = std::make_unique<functionBuilder>(this);
  } else {
    inferenceBuilder_->resetKeepingRegisterLists();
  }
  inferenceBuilder_->program = this;
  inferenceBuilder_->sourcePath = path;
  return inferenceBuilder_.get();
}

}  // namespace tavrine::compiler
