/*
 * Emits the instructions that carry values between plain and boxed form, and keeps the builder's
 * register tables in step with them. Each conversion writes to a fresh register and leaves the
 * source register's entries alone. Single values carry the tag of their kind, while vectors carry
 * a descriptor that joins nesting depth and element tag in one integer. Boxing a vector of
 * concrete elements uses both: its elements are converted first, then the vector itself is boxed.
 */
#include <algorithm>
// The boundary between plain and boxed values: BOX_DYNAMIC and
// UNBOX_DYNAMIC for single values, the two vector conversions for the
// elements of vectors, and the descriptors those carry.
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;

constexpr int kMaxVectorDepth = bytecode::kMaxDynamicVectorDepth;

// Whether the elements' type is more Vectors deep than a descriptor holds.
bool nestsTooDeep(const std::string& elementType) { return vectorsNestDeeperThan(elementType, kMaxVectorDepth); }

// A fresh register with nothing known of it: a register reused after an
// earlier branch must not keep that branch's metadata.
Expected<Reg> freshRegister(functionBuilder& b, const phase0::Span& span) {
  // Register numbers are reused, so each table entry is cleared by hand; a table added to the
  // builder for registers needs its reset here too.
  auto r = b.allocateRegister(span);
  if (!r) return r;
  b.setKind(*r, valueKind::Untyped);
  b.registerTypes[*r].clear();
  b.registerTemplates[*r].clear();
  b.registerRecords.erase(*r);
  b.registerVariants.erase(*r);
  b.registerCallables.erase(*r);
  b.registerElementCallables.erase(*r);
  b.registerTasks.erase(*r);
  b.registerMixed.set(*r, false);
  b.registerDynamic.set(*r, false);
  return r;
}

// Carries over what a conversion does not change: the record or variant name and the known
// signatures of callables. Kind, type text and the dynamic flag differ between the two sides, so
// the callers set those.
void copyNominalAndCallables(functionBuilder& b, Reg to, Reg from) {
  b.rememberRegisterRecord(to, b.recordOf(from));
  b.rememberRegisterVariant(to, b.variantOf(from));
  if (const auto* c = b.registerCallables.find(from)) b.setRegisterCallable(to, *c);
  if (const auto* c = b.registerElementCallables.find(from)) b.setRegisterElementCallable(to, *c);
}

}  // namespace

// Returns the register unchanged when its kind has no dynamic tag, so callers must use the
// returned register and not assume a new one.
Expected<Reg> functionBuilder::boxDynamic(Reg r, valueKind target, const phase0::Span& span) {
  Reg source = r;
  if (kindOf(source) == valueKind::Vector) {
    if (auto type = registerTypeName(source)) {
      auto element = vectorElementTypeName(*type);
      // Elements typed Any or Number need no conversion. For a `Vector<Int>` the elements are
      // boxed first under the element type `Int`, and the resulting vector is what gets boxed
      // below.
      if (element && *element != "Any" && *element != "Number") {
        auto boxed = boxVectorDynamic(source, *element, valueKind::Any, span);
        if (!boxed) return boxed;
        source = *boxed;
      }
    }
  }
  // The tag comes from the kind of the value inside, while `target` only sets the static kind of
  // the new register. An Int boxed as Number therefore still carries the Int tag.
  auto tag = dynamicTagForKind(kindOf(source));
  if (!tag) return source;
  auto fresh = freshRegister(*this, span);
  if (!fresh) return fresh;
  Reg n = *fresh;
  setKind(n, target);
  registerTypes[n] = diagnosticType(target, {}, {});
  registerDynamic.set(n, true);
  copyNominalAndCallables(*this, n, source);
  rememberRegisterTemplate(n, templateOf(source));
  emit(Opcode::BOX_DYNAMIC, n, source, 0, static_cast<int32_t>(*tag), span);
  return n;
}

// Leaves registers not marked dynamic as they are, and also those whose wanted kind has no tag, so
// it can be called without checking first.
Expected<Reg> functionBuilder::unboxDynamic(Reg r, valueKind wanted, const phase0::Span& span) {
  if (!registerDynamic.has(r)) return r;
  auto tag = dynamicTagForKind(wanted);
  if (!tag) return r;
  auto fresh = freshRegister(*this, span);
  if (!fresh) return fresh;
  Reg n = *fresh;
  setKind(n, wanted);
  // boxDynamic may have turned the elements into dynamic ones on the way in, so a vector taken out
  // of a box is marked as mixed.
  if (wanted == valueKind::Vector) registerMixed.set(n, true);
  copyNominalAndCallables(*this, n, r);
  const std::string& type = typeOf(r);
  // Any and Number describe the box and not its content, so they are dropped; a more exact type
  // text stays true after unboxing.
  if (!type.empty() && type != "Any" && type != "Number") registerTypes[n] = type;
  emit(Opcode::UNBOX_DYNAMIC, n, r, 0, static_cast<int32_t>(*tag), span);
  return n;
}

// Takes the element type, not the vector's own type, and returns depth * 256 plus the tag of the
// innermost element. For `Vector<Vector<Any>>` the loop peels two levels and gives 512 +
// kAnyDynamicElement; for plain `Any` the depth is 0.
std::optional<int32_t> functionBuilder::dynamicVectorDescriptor(const std::string& elementType) const {
  std::string type = elementType;
  int depth = 0;
  while (auto inner = vectorElementTypeName(type)) {
    // Tested before the increment, so a depth of exactly kMaxVectorDepth is still encoded and only
    // one level more is refused.
    if (depth == kMaxVectorDepth) return std::nullopt;
    ++depth;
    type = std::move(*inner);
  }
  if (type == "Any" || type == "Number") return depth * 256 + bytecode::kAnyDynamicElement;
  // A type parameter fixes no representation: its elements are whatever the
  // caller passed, so they count as dynamic, as they do once the run-time
  // signature names Any for the parameter.
  if (std::find(typeParams.begin(), typeParams.end(), type) != typeParams.end())
    return depth * 256 + bytecode::kAnyDynamicElement;
  auto tag = dynamicTagForKind(program->typeName(type).kind);
  if (!tag) return std::nullopt;
  return depth * 256 + static_cast<int32_t>(*tag);
}

Expected<Reg> functionBuilder::boxVectorDynamic(Reg r, const std::string& elementType, valueKind boxing,
                                                const phase0::Span& span) {
  auto descriptor = dynamicVectorDescriptor(elementType);
  // An empty descriptor has two causes, nesting too deep or an element kind without a tag; the
  // depth is tested again to choose the message.
  if (!descriptor && nestsTooDeep(elementType)) return fail(span, std::string(value::kVectorNestingMessage));
  if (!descriptor) return fail(span, "cannot determine dynamic representation for " + sourceTypeName(elementType));
  auto fresh = freshRegister(*this, span);
  if (!fresh) return fresh;
  // The dynamic flag stays false from freshRegister: the vector itself is a plain value and only
  // its elements are boxed.
  setKind(*fresh, valueKind::Vector);
  registerTypes[*fresh] = "Vector<" + diagnosticType(boxing, {}, {}) + ">";
  emit(Opcode::BOX_VECTOR_DYNAMIC, *fresh, r, 0, *descriptor, span);
  return fresh;
}

// The reverse of boxVectorDynamic. `elementType` names the concrete elements wanted, so it fixes
// both the descriptor and the result type: `Int` gives a register typed `Vector<Int>`.
Expected<Reg> functionBuilder::unboxVectorDynamic(Reg r, const std::string& elementType, const phase0::Span& span) {
  auto descriptor = dynamicVectorDescriptor(elementType);
  if (!descriptor && nestsTooDeep(elementType)) return fail(span, std::string(value::kVectorNestingMessage));
  if (!descriptor)
    return fail(span, "cannot determine concrete Vector element representation for " + sourceTypeName(elementType));
  auto fresh = freshRegister(*this, span);
  if (!fresh) return fresh;
  setKind(*fresh, valueKind::Vector);
  registerTypes[*fresh] = "Vector<" + elementType + ">";
  emit(Opcode::UNBOX_VECTOR_DYNAMIC, *fresh, r, 0, *descriptor, span);
  return fresh;
}

}  // namespace tavrine::compiler
