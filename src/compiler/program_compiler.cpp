#include "compiler/program_compiler.h"

namespace tavrine::compiler {

programCompiler::programCompiler() = default;
programCompiler::~programCompiler() = default;

phase0::Form& programCompiler::newForm() { return generatedForms_.emplace_back(); }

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
