// Children of views, `when` and `views`: each is the body of a function of
// no parameters, called where it stands, so its temporaries count against
// that function's registers and not the enclosing one's. The enclosing
// function spends one register per child (the function value, which then
// receives the child's value) and its place in the vector's window.
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/lowering/lowering_support.h"
#include "compiler/views/view_forms.h"

namespace tavrine::compiler {

namespace {

using bytecode::Opcode;
using phase0::Form;
using phase0::Span;

constexpr int kChunk = 64;
constexpr int kLastRegister = 255;

// The `fn []` form whose one body line is the item, lent, not copied.
Form& isolatedFunctionForm(viewForms& made, const phase0::Term* term, const Form* form, const Span& span) {
  Form& fn = made.functionForm(span);
  if (form) made.lend(*form, fn.children);
  else made.lendTerm(*term, fn.children);
  return fn;
}

Expected<Reg> callIsolated(functionBuilder& b, const Form& fn, const Span& span) {
  auto f = b.compileAnonymousFunction(fn, false);
  if (!f) return f;
  forgetRegisterMetadata(b, *f);
  b.emit(Opcode::CALL, *f, *f, 0, 0, span);
  return *f;
}

Expected<Reg> compileItems(functionBuilder& b, std::span<Form* const> items, const Span& span) {
  std::vector<Reg> registers;
  registers.reserve(items.size());
  for (Form* fn : items) {
    auto r = callIsolated(b, *fn, span);
    if (!r) return r;
    registers.push_back(*r);
  }
  return b.emitGenericViewVector(span, registers);
}

}  // namespace

Expected<Reg> functionBuilder::compileIsolatedViewExpression(const phase0::Term* term, const Form* form,
                                                             const Span& span) {
  viewForms made;
  return callIsolated(*this, isolatedFunctionForm(made, term, form, span), span);
}

Expected<Reg> functionBuilder::compileIsolatedViewVector(expressions items, std::string_view label, const Span& span) {
  viewForms made;
  std::vector<Form*> functions;
  functions.reserve(items.size());
  for (const expression& item : items) functions.push_back(&isolatedFunctionForm(made, item.term, item.form, span));
  // Names the children capture are resolved before any child is compiled,
  // so that none lands in the registers that the chunks below reuse.
  for (Form* fn : functions)
    if (auto pre = preloadBranchCaptures(fn->children); !pre) return std::unexpected(pre.error());

  const int count = static_cast<int>(functions.size());
  if (count <= kChunk && kLastRegister - nextRegister >= count) return compileItems(*this, functions, span);

  std::vector<Reg> none;
  auto vector = emitGenericViewVector(span, none);
  if (!vector) return vector;
  const int chunk = std::min(kChunk, kLastRegister - nextRegister);
  if (count > 0 && chunk <= 0) return fail(span, std::string(label) + " children exceed the available register window");
  const int base = *vector + 1;
  int highest = nextRegister;
  // An element's child vector is read only by the hosts, which flatten it,
  // so each chunk goes in as one element. A `views` value is a sequence the
  // program holds and measures: its chunks are concatenated, so that it
  // has one element per child however many chunks built it.
  const Opcode join = label == "views" ? Opcode::VECTOR_CONCAT : Opcode::VECTOR_APPEND;
  for (int start = 0; start < count; start += chunk) {
    nextRegister = base;
    clearRegisterMetadataFrom(base);
    const int size = std::min(chunk, count - start);
    auto part = compileItems(*this, std::span<Form* const>(functions).subspan(start, size), span);
    if (!part) return part;
    emit(join, *vector, *vector, *part, 0, span);
    highest = std::max(highest, nextRegister);
  }
  nextRegister = highest;
  clearRegisterMetadataFrom(base);
  forgetRegisterMetadata(*this, *vector);
  setKind(*vector, valueKind::Vector);
  registerMixed.set(*vector, true);
  return *vector;
}

Expected<Reg> functionBuilder::emitGenericViewVector(const Span& span, std::vector<Reg>& elements) {
  auto r = emitVector(span, elements);
  if (!r) return r;
  if (code.empty() || code.back().Op != Opcode::MAKE_VECTOR || code.back().A != *r)
    return fail(span, "internal view-vector lowering failed");
  code.back().C = 1;
  return *r;
}

}  // namespace tavrine::compiler
