// A finished builder becomes one module function: the capture loads go in
// front of the body, the run-time parameter and result types are named, and
// the optimiser takes it from there.
#include <map>

#include "compiler/function_builder.h"
#include "compiler/optimise_hook.h"
#include "compiler/program_compiler.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

constexpr size_t kInlineInstructions = 16;

bool isJump(Opcode op) {
  return op == Opcode::JUMP || op == Opcode::JUMP_FALSE || op == Opcode::INT_COMPARE_JUMP_FALSE;
}

uint32_t positionOf(int64_t v) { return v < 1 ? 1u : static_cast<uint32_t>(std::min<int64_t>(v, UINT32_MAX)); }

}  // namespace

bytecode::Function functionBuilder::function(const std::string& name, uint16_t parameterCount,
                                             uint32_t functionIndex, Reg result) {
  const size_t captures = captureRegisters.size();
  bytecode::Function f;

  // A list still in the builder's reserved storage is copied, so that the
  // storage goes back to the pool with the builder; a larger list without
  // captures is handed over as it is. Captures go in front of a copy.
  auto finish = [&](auto& own, auto& out, auto prologue, auto body) {
    if (captures == 0 && own.capacity() > kInlineInstructions) {
      out = std::move(own);
      own = {};
      own.reserve(kInlineInstructions);
      return;
    }
    out.reserve(captures + own.size());
    for (size_t i = 0; i < captures; ++i) out.push_back(prologue(i));
    for (auto item : own) out.push_back(body(item));
  };
  finish(
      code, f.Code,
      [&](size_t i) {
        return bytecode::Instruction{Opcode::LOAD_CAPTURE, captureRegisters[i], 0, 0, static_cast<int32_t>(i)};
      },
      [&](bytecode::Instruction ins) {
        if (isJump(ins.Op)) ins.Imm += static_cast<int32_t>(captures);
        return ins;
      });
  finish(
      locations, f.Locations,
      [&](size_t i) {
        return bytecode::Location{positionOf(captureSpans[i].start.line), positionOf(captureSpans[i].start.column)};
      },
      [](bytecode::Location l) { return l; });

  f.ParameterTypes.reserve(parameterCount);
  for (uint16_t p = 0; p < parameterCount; ++p) f.ParameterTypes.push_back(runtimeTypeName(static_cast<Reg>(p)));
  f.ResultType = !resultType.empty() ? resultType : runtimeTypeName(result);
  f.Name = name;
  f.Async = async;
  f.Parameters = parameterCount;
  // Registers given back by a reusing lowering were still used.
  const int registers = std::max(nextRegister, registerPeak);
  f.Registers = static_cast<uint16_t>(registers);
  f.SourcePath = sourcePath;

  if (!program->options.optimise) return f;
  std::vector<valueKind> kinds(registerKinds.begin(),
                               registerKinds.begin() + std::min<size_t>(registerKinds.size(), registers));
  kinds.resize(registers, valueKind::Untyped);
  return optimiseFinishedFunction(*program, functionIndex, std::move(f), std::move(kinds));
}

bytecode::Function eraseFunctionTypeParameters(const std::vector<std::string>& typeParameters,
                                               bytecode::Function function) {
  if (typeParameters.empty()) return function;
  std::map<std::string, std::string, std::less<>> toAny;
  for (const auto& name : typeParameters) toAny[name] = "Any";
  auto erase = [&](std::string& type) {
    if (type.empty()) return;
    phase0::TypeNameParts out = phase0::SubstituteTypeReference(phase0::TypeNameParts{type}, toAny);
    if (out.size() == 1) type = std::move(out.front());
  };
  for (auto& type : function.ParameterTypes) erase(type);
  erase(function.ResultType);
  return function;
}

}  // namespace tavrine::compiler
