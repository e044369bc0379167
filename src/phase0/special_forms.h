// The special forms as data, generated from special_forms.def: their ids,
// what each binds, and which engine reads which head as its form. The
// evaluator, the static checker, the session machine and the compiler's
// dispatcher switch on these ids; the binding walker reads the shapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrine::phase0 {

// None is no special form; every other id is a row, in the list's order.
enum class SpecialForm : uint8_t {
  None,
#define TAVRINE_SPECIAL_FORM(id, head, shape, walk, check, lower, machine, block) id,
#include "phase0/special_forms.def"
#undef TAVRINE_SPECIAL_FORM
};

enum class BindingShape : uint8_t { Plain, Let, Function, Async, Loop, Match, Definition, Implementation };

// What the session machine does with a function that holds the form.
enum class MachineForm : uint8_t { Called, Compiled, Refused };

struct SpecialFormInfo {
  SpecialForm id;
  std::string_view head;
  BindingShape shape;
  bool walked;   // the evaluator's dispatch reads the head as this form
  bool checked;  // the static checker's
  bool lowered;  // the compiler's dispatcher's
  MachineForm machine;
  bool block;  // its body always stands on the lines below its head (the loop waits)
};

inline constexpr SpecialFormInfo kSpecialFormTable[] = {
// The head's length is the literal's, so that the hidden NUL-led head keeps
// all its bytes.
#define TAVRINE_SPECIAL_FORM(id, head, shape, walk, check, lower, machine, block)                                  \
  {SpecialForm::id, std::string_view(head, sizeof(head) - 1), BindingShape::shape, walk != 0, check != 0, \
   lower != 0, MachineForm::machine, block != 0},
#include "phase0/special_forms.def"
#undef TAVRINE_SPECIAL_FORM
};

inline constexpr size_t kSpecialFormCount = std::size(kSpecialFormTable);

inline constexpr std::span<const SpecialFormInfo> specialFormTable() { return kSpecialFormTable; }
// The row of an id other than None.
inline constexpr const SpecialFormInfo& specialFormInfo(SpecialForm id) {
  return kSpecialFormTable[static_cast<size_t>(id) - 1];
}

namespace special_forms_detail {

inline constexpr size_t longestHead() {
  size_t most = 0;
  for (const SpecialFormInfo& row : kSpecialFormTable) most = row.head.size() > most ? row.head.size() : most;
  return most;
}
inline constexpr size_t kLongestHead = longestHead();

// The rows ordered by the length of their heads, and where each length
// starts: a look-up compares only the few heads of its word's length.
struct HeadIndex {
  std::array<uint8_t, kSpecialFormCount> rows{};
  std::array<uint8_t, kLongestHead + 2> start{};
};

inline constexpr HeadIndex makeHeadIndex() {
  HeadIndex index;
  size_t at = 0;
  for (size_t length = 0; length <= kLongestHead; ++length) {
    index.start[length] = static_cast<uint8_t>(at);
    for (size_t i = 0; i < kSpecialFormCount; ++i)
      if (kSpecialFormTable[i].head.size() == length) index.rows[at++] = static_cast<uint8_t>(i);
  }
  index.start[kLongestHead + 1] = static_cast<uint8_t>(at);
  return index;
}
inline constexpr HeadIndex kHeadIndex = makeHeadIndex();

}  // namespace special_forms_detail

// The form an exact (case-sensitive) head names, or None.
inline constexpr SpecialForm findSpecialForm(std::string_view head) {
  using namespace special_forms_detail;
  if (head.empty() || head.size() > kLongestHead) return SpecialForm::None;
  for (size_t i = kHeadIndex.start[head.size()]; i < kHeadIndex.start[head.size() + 1]; ++i) {
    const SpecialFormInfo& row = kSpecialFormTable[kHeadIndex.rows[i]];
    // The first byte tells most heads of one length apart.
    if (row.head[0] == head[0] && row.head == head) return row.id;
  }
  return SpecialForm::None;
}

// The form each engine reads a head as (None where that engine reads the
// head some other way).
inline constexpr SpecialForm walkedForm(std::string_view head) {
  SpecialForm id = findSpecialForm(head);
  return id != SpecialForm::None && specialFormInfo(id).walked ? id : SpecialForm::None;
}
inline constexpr SpecialForm checkedForm(std::string_view head) {
  SpecialForm id = findSpecialForm(head);
  return id != SpecialForm::None && specialFormInfo(id).checked ? id : SpecialForm::None;
}
inline constexpr SpecialForm loweredForm(std::string_view head) {
  SpecialForm id = findSpecialForm(head);
  return id != SpecialForm::None && specialFormInfo(id).lowered ? id : SpecialForm::None;
}
inline constexpr MachineForm machineForm(std::string_view head) {
  SpecialForm id = findSpecialForm(head);
  return id == SpecialForm::None ? MachineForm::Called : specialFormInfo(id).machine;
}

// What a form with this head binds (Plain for a head that is no row).
inline constexpr BindingShape bindingShape(std::string_view head) {
  SpecialForm id = findSpecialForm(head);
  return id == SpecialForm::None ? BindingShape::Plain : specialFormInfo(id).shape;
}

}  // namespace tavrine::phase0
