// Vector literals. Up to 64 elements are built by one MAKE_VECTOR over
// their registers; a longer literal is built in chunks through a fixed
// window and concatenated, so its register use does not grow with its
// length. Elements of different types are boxed, to Number when all are
// numbers and to Any otherwise.
#include <algorithm>

#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/syntax_clone.h"
#include "value/dynamic_tag.h"

namespace tavrine::compiler {

using bytecode::Opcode;
using phase0::Form;
using phase0::Span;

namespace {

// A literal of 64 elements still goes the direct way; one of 65 is built in chunks.
constexpr size_t kDirectVectorElements = 64;
// An upper bound on the chunk size; fewer are used when few registers are left.
constexpr int kVectorChunk = 32;

bool numericElementKind(valueKind k) {
  return k == valueKind::Int || k == valueKind::Float || k == valueKind::Number;
}

// What the elements of a literal share, compared with its first element.
struct elementSurvey {
  // Empty when the first element has no type name, in which case sameType is false as well.
  std::string firstType;
  std::string firstTemplate;
  std::optional<callableSignature> firstCallable;
  // Once the first element is seen, the flags can only turn from true to false, so one odd element
  // settles the answer for the whole literal.
  bool sameType = false;
  bool sameTemplate = true;
  bool sameCallable = false;
  bool numeric = true;
  bool started = false;

  void observe(const functionBuilder& b, Reg r) {
    std::optional<std::string> type = b.registerTypeName(r);
    const callableSignature* callable = b.registerCallables.find(r);
    if (!started) {
      started = true;
      firstType = type.value_or(std::string());
      sameType = type.has_value();
      firstTemplate = b.templateOf(r);
      if (callable) firstCallable = *callable;
      sameCallable = callable != nullptr;
    } else {
      sameType = sameType && type && *type == firstType;
      // Templates that are all empty count as the same, so users of this flag also test that
      // firstTemplate is not empty.
      sameTemplate = sameTemplate && b.templateOf(r) == firstTemplate;
      // sameCallable is tested first: while it holds, firstCallable is set and may be
      // dereferenced.
      sameCallable = sameCallable && callable && sameCallableSignature(*firstCallable, *callable);
    }
    numeric = numeric && numericElementKind(b.kindOf(r));
  }
};

}  // namespace

Expected<Reg> functionBuilder::compileVector(const phase0::Term& term) {
  std::vector<expression> elements;
  elements.reserve(term.items.size());
  for (const phase0::Term& item : term.items) elements.push_back(expression{&item, nullptr});
  return compileVectorExpressions(term.span, elements);
}

Expected<Reg> functionBuilder::compileVectorExpressions(const Span& span, expressions elements) {
  if (elements.size() > kDirectVectorElements) return compileBoundedVectorExpressions(span, elements);
  std::vector<Reg> registers;
  registers.reserve(elements.size());
  for (const expression& e : elements) {
    // The first free register before the element, which lets settling tell the element's
    // temporaries from registers taken earlier.
    const int mark = nextRegister;
    auto r = compileExpression(e);
    if (!r) return r;
    registers.push_back(settleTemporary(mark, *r, expressionSpan(e)));
  }
  return emitVector(span, registers);
}

// Boxes the elements if needed, brings them into consecutive registers and makes the vector. The
// caller's list is changed: boxed registers replace the originals.
Expected<Reg> functionBuilder::emitVector(const Span& span, std::vector<Reg>& elements) {
  const size_t n = elements.size();
  elementSurvey survey;
  bool allConcrete = n > 0;
  for (Reg r : elements) {
    survey.observe(*this, r);
    allConcrete = allConcrete && dynamicTagForKind(kindOf(r)).has_value();
  }
  // Boxing needs differing types and a dynamic tag for every kind. 1 and 2.5 are boxed to Number,
  // 1 and "a" to Any; if one element's kind has no tag, nothing is boxed here.
  const bool boxed = n > 0 && !survey.sameType && allConcrete;
  const valueKind boxing = survey.numeric ? valueKind::Number : valueKind::Any;
  if (boxed) {
    for (Reg& r : elements) {
      auto b = boxDynamic(r, boxing, span);
      if (!b) return b;
      r = *b;
    }
  }

  bool consecutive = n > 0;
  // MAKE_VECTOR reads n registers starting at one, so 5, 6, 7 can be used in place while 5, 7 must
  // be copied. Tested after boxing, which may have moved elements.
  for (size_t i = 0; i < n && consecutive; ++i) consecutive = static_cast<size_t>(elements[i]) == elements[0] + i;
  Reg window = n > 0 ? elements[0] : 0;
  if (!consecutive) {
    auto copied = copyRegisterWindow(elements, span);
    if (!copied) return copied;
    window = *copied;
  }

  // The checker refuses such a literal alike: no descriptor could carry it
  // to a dynamic value.
  if (n > 0 && !boxed && survey.sameType && vectorsNestDeeperThan(survey.firstType, value::kMaxVectorNesting - 1))
    return fail(span, std::string(value::kVectorNestingMessage));
  auto out = allocateRegister(span);
  if (!out) return out;
  setKind(*out, valueKind::Vector);
  if (n > 0 && survey.sameCallable) setRegisterElementCallable(*out, *survey.firstCallable);
  // An empty literal has no element to type it, so only a template is recorded and no element type
  // is claimed.
  if (n == 0) {
    rememberRegisterTemplate(*out, "Vector<Any>");
  } else if (boxed) {
    rememberRegisterType(*out, boxing == valueKind::Number ? "Vector<Number>" : "Vector<Any>");
    if (boxing == valueKind::Any) registerMixed.set(*out, true);
  } else {
    // Without a shared type, the elements were left as they are because some kind has no tag; the
    // mixed mark warns later code not to rely on one representation.
    if (survey.sameType) rememberRegisterType(*out, "Vector<" + survey.firstType + ">");
    else registerMixed.set(*out, true);
    if (survey.sameTemplate && !survey.firstTemplate.empty())
      rememberRegisterTemplate(*out, "Vector<" + survey.firstTemplate + ">");
  }
  emit(Opcode::MAKE_VECTOR, *out, window, 0, static_cast<int32_t>(n), span);
  return *out;
}

// Each element is compiled in scratch registers above `base`, boxed and moved to a slot; each full
// window becomes a vector that is joined to the accumulator.
Expected<Reg> functionBuilder::compileBoundedVectorExpressions(const Span& span, expressions elements) {
  std::vector<Form> preload;
  preload.reserve(elements.size());
  for (const expression& e : elements) {
    if (e.form) {
      preload.push_back(phase0::cloneForm(*e.form));
    } else {
      // The preload takes whole forms, so a bare term is wrapped in a form of its own.
      Form f;
      f.terms.push_back(phase0::cloneTerm(*e.term));
      f.span = e.term->span;
      preload.push_back(std::move(f));
    }
  }
  // Must come before `base` is fixed: every element starts again at `base`, so a register filled
  // while compiling one element would be overwritten by the next.
  if (auto pre = preloadBranchCaptures(preload); !pre) return std::unexpected(pre.error());

  std::vector<Reg> none;
  auto accumulator = emitVector(span, none);
  if (!accumulator) return accumulator;
  const Reg acc = *accumulator;
  // Half of the remaining registers go to slots and half stay free for compiling elements. With
  // 201 in use the window is 54 / 2 = 27; with 100 it is capped at 32; from 254 on it is 0 and the
  // literal is refused.
  const int window = std::min(kVectorChunk, (255 - nextRegister) / 2);
  if (window < 1) return fail(span, "Vector elements exceed the available register window");
  std::vector<Reg> slots;
  for (int i = 0; i < window; ++i) {
    auto r = allocateRegister(span);
    if (!r) return r;
    slots.push_back(*r);
  }
  const int base = nextRegister;
  int highWater = base;

  elementSurvey survey;
  for (size_t start = 0; start < elements.size(); start += window) {
    // With a window of 32, 70 elements give chunks of 32, 32 and 6.
    const size_t count = std::min<size_t>(window, elements.size() - start);
    for (size_t j = 0; j < count; ++j) {
      const expression& e = elements[start + j];
      const Span elementSpan = expressionSpan(e);
      // Scratch registers are used afresh for each element, and their old metadata must go too or
      // it would describe the new values.
      nextRegister = base;
      clearRegisterMetadataFrom(base);
      auto v = compileExpression(e);
      if (!v) return v;
      // Surveyed before boxing, which would hide the element's own type.
      survey.observe(*this, *v);
      auto boxed = boxDynamic(*v, valueKind::Any, elementSpan);
      if (!boxed) return boxed;
      highWater = std::max(highWater, nextRegister);
      copyRegisterMetadata(slots[j], *boxed);
      emit(Opcode::MOVE, slots[j], *boxed, 0, 0, elementSpan);
    }
    nextRegister = base;
    clearRegisterMetadataFrom(base);
    // Only the slots filled this round; in a short last chunk the rest still hold values of the
    // one before.
    std::vector<Reg> chunk(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(count));
    auto made = emitVector(span, chunk);
    if (!made) return made;
    highWater = std::max(highWater, nextRegister);
    // The first chunk simply replaces the empty accumulator, which saves a concatenation.
    if (start == 0) emit(Opcode::MOVE, acc, *made, 0, 0, span);
    else emit(Opcode::VECTOR_CONCAT, acc, acc, *made, 0, span);
  }
  // Left at the peak rather than just above acc, so later values get registers beyond those the
  // chunks used.
  nextRegister = highWater;
  clearRegisterMetadataFrom(acc + 1);

  setKind(acc, valueKind::Vector);
  // Drops what the empty literal recorded, such as its Vector<Any> template, before the surveyed
  // facts are set.
  registerTypes[acc].clear();
  registerTemplates[acc].clear();
  registerElementCallables.erase(acc);
  if (survey.sameType && !survey.firstType.empty()) rememberRegisterType(acc, "Vector<" + survey.firstType + ">");
  else rememberRegisterType(acc, survey.numeric ? "Vector<Number>" : "Vector<Any>");
  if (survey.sameTemplate && !survey.firstTemplate.empty())
    rememberRegisterTemplate(acc, "Vector<" + survey.firstTemplate + ">");
  if (survey.sameCallable) setRegisterElementCallable(acc, *survey.firstCallable);
  // Set even for a Vector<Int>, since every element was boxed to Any on its way into a slot.
  registerMixed.set(acc, true);
  return acc;
}

}  // namespace tavrine::compiler
