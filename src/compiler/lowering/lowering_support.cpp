/*
 * Lowers call arguments into a window of registers and keeps what the builder knows of a register
 * in step with the code, with a few text helpers for type names beside that. Each argument goes
 * through the builder's own expression lowering first, and the window is copied from the results
 * once all of them are lowered. Boxing a finished MOVE and forgetting a register's metadata are
 * the steps `match` uses to give all its bodies one result register.
 */
#include "compiler/lowering/lowering_support.h"

#include <map>

#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

std::string joinedTypeName(const phase0::Term& term) {
  if (term.kind != phase0::TermKind::Annotation) return {};
  std::string out;
  for (size_t i = 0; i < term.typeName().size(); ++i) {
    if (i) out += '.';
    out += term.typeName()[i];
  }
  return out;
}

std::string substituteType(const std::string& type, const typeBindings& bindings) {
  // No bound name written in the type: nothing to substitute, and the type
  // comes back as written (see SubstituteTypeReference).
  bool mentioned = false;
  // A plain substring test, so it can say yes too often: a binding for T also hits Text. A no is
  // certain, which is what lets the parse be skipped.
  for (const auto& [name, value] : bindings) mentioned = mentioned || type.find(name) != std::string::npos;
  if (!mentioned) return type;
  std::map<std::string, std::string, std::less<>> map(bindings.begin(), bindings.end());
  phase0::TypeNameParts out = phase0::SubstituteTypeReference(phase0::TypeNameParts{type}, map);
  if (out.empty()) return type;
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '.';
    joined += out[i];
  }
  return joined;
}

Expected<Reg> compileArgumentWindow(functionBuilder& b, expressions args, const phase0::Span& span,
                                    std::vector<Reg>* registers) {
  std::vector<Reg> lowered;
  lowered.reserve(args.size());
  for (const expression& arg : args) {
    // Taken before each argument, so it marks where that argument's own registers begin. The
    // register settleTemporary returns, not the one first lowered, goes into the window.
    const int mark = b.nextRegister;
    auto r = b.compileExpressionTail(arg.term, arg.form, false);
    if (!r) return r;
    lowered.push_back(b.settleTemporary(mark, *r, span));
  }
  auto window = b.copyRegisterWindow(lowered, span);
  if (registers) *registers = std::move(lowered);
  return window;
}

std::string arityMessage(const std::string& name, size_t expected, size_t got) {
  return name + " expects " + std::to_string(expected) + " arguments, got " + std::to_string(got);
}

}  // namespace tavrine::compiler

namespace tavrine::compiler {

bool boxedRepresentation(const functionBuilder& b, Reg r) {
  return b.registerDynamic.has(r) || isDynamicKind(b.kindOf(r));
}

// Only the opcode and the immediate change: destination and source stay, and the code keeps its
// length, so jump targets already patched remain right.
void boxMoveInPlace(functionBuilder& b, size_t index, valueKind kind) {
  bytecode::Instruction& move = b.code[index];
  auto tag = dynamicTagForKind(kind);
  if (move.Op != bytecode::Opcode::MOVE || !tag) return;
  move.Op = bytecode::Opcode::BOX_DYNAMIC;
  move.Imm = static_cast<int32_t>(*tag);
}

}  // namespace tavrine::compiler

namespace tavrine::compiler {

// The boxed flag is cleared too, so callers set kind, flag and names after this call, not before.
void forgetRegisterMetadata(functionBuilder& b, Reg r) {
  b.setKind(r, valueKind::Untyped);
  b.registerTypes[r].clear();
  b.registerTemplates[r].clear();
  b.registerMixed.set(r, false);
  b.registerDynamic.set(r, false);
  b.registerRecords.erase(r);
  b.registerVariants.erase(r);
  b.registerCallables.erase(r);
  b.registerElementCallables.erase(r);
  b.registerTasks.erase(r);
}

}  // namespace tavrine::compiler
