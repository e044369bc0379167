// One runtime dictionary from computed key and value registers: a window of
// fresh registers, each value boxed into a dynamic value, and MAKE_DICT.
#include "compiler/function_builder.h"
#include "compiler/lowering/lowering_support.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

}  // namespace

// Sources alternate key and value. MAKE_DICT is given only the first register and the field count,
// so the window must be consecutive: two fields fill w to w+3 and the result follows in w+4.
Expected<Reg> functionBuilder::makeDictionary(std::span<const Reg> sources, int count, const phase0::Span& span) {
  // A count of zero with no sources is valid and makes an empty dictionary.
  if (count < 0 || sources.size() != 2 * static_cast<size_t>(count))
    return fail(span, "internal dictionary field window is invalid");
  Reg first = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    auto w = allocateRegister(span);
    if (!w) return w;
    if (i == 0) first = *w;
    forgetRegisterMetadata(*this, *w);
    Reg source = sources[i];
    // Odd positions hold values; keys are moved across unboxed.
    if (i % 2 == 1) {
      if (kindOf(source) == valueKind::Vector) {
        auto type = registerTypeName(source);
        auto element = type ? vectorElementTypeName(*type) : std::nullopt;
        // A vector with a concrete element type is first turned into a Vector<Any>. Elements of
        // Any or Number skip this step.
        auto descriptor = element && *element != "Any" && *element != "Number" ? dynamicVectorDescriptor(*element)
                                                                                : std::nullopt;
        if (descriptor) {
          emit(Opcode::BOX_VECTOR_DYNAMIC, *w, source, 0, *descriptor, span);
          setKind(*w, valueKind::Vector);
          rememberRegisterType(*w, "Vector<Any>");
          // The boxing below now reads the converted vector from the window, and the caller's
          // register keeps its typed one.
          source = *w;
        }
      }
      // A kind without a dynamic tag falls through to the plain move and keeps its kind.
      if (auto tag = dynamicTagForKind(kindOf(source))) {
        emit(Opcode::BOX_DYNAMIC, *w, source, 0, static_cast<int32_t>(*tag), span);
        setKind(*w, valueKind::Any);
        registerTypes[*w] = "Any";
        registerDynamic.set(*w, true);
        continue;
      }
    }
    emit(Opcode::MOVE, *w, source, 0, 0, span);
    setKind(*w, kindOf(source));
  }
  auto result = allocateRegister(span);
  if (!result) return result;
  forgetRegisterMetadata(*this, *result);
  setKind(*result, valueKind::Dict);
  emit(Opcode::MAKE_DICT, *result, first, 0, count, span);
  return *result;
}

}  // namespace tavrine::compiler
