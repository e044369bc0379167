// The special-form list: ids in the list's order, every head found as its
// own row and no other word found, and each engine's look-up answering only
// the forms that engine reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "phase0/special_forms.h"

namespace tavrine::phase0 {
namespace {

constexpr bool idsFollowTheList() {
  for (size_t i = 0; i < kSpecialFormCount; ++i)
    if (static_cast<size_t>(kSpecialFormTable[i].id) != i + 1) return false;
  return true;
}
static_assert(idsFollowTheList());
static_assert(findSpecialForm("let") == SpecialForm::Let);
static_assert(findSpecialForm(std::string_view("\0view-key", 9)) == SpecialForm::ViewKey);

TEST(SpecialForms, EveryHeadFindsItsRowAndHeadsAreDistinct) {
  std::set<std::string_view> heads;
  for (const SpecialFormInfo& row : specialFormTable()) {
    EXPECT_TRUE(heads.insert(row.head).second) << row.head;
    EXPECT_EQ(findSpecialForm(row.head), row.id) << row.head;
    EXPECT_EQ(&specialFormInfo(row.id), &row);
  }
  EXPECT_EQ(specialFormInfo(SpecialForm::ViewKey).head.size(), 9u);
}

TEST(SpecialForms, OtherWordsAreNoForms) {
  for (std::string_view word : {"", "Let", "lets", "le", "view-key", "defn", "matches", "x", "workspaces", "+"})
    EXPECT_EQ(findSpecialForm(word), SpecialForm::None) << word;
  EXPECT_EQ(bindingShape("print"), BindingShape::Plain);
  EXPECT_EQ(machineForm("print"), MachineForm::Called);
}

TEST(SpecialForms, EachEngineAnswersOnlyItsOwnForms) {
  struct Case {
    std::string_view head;
    SpecialForm walked, checked, lowered;
    MachineForm machine;
  };
  using enum SpecialForm;
  const Case cases[] = {
      {"let", Let, Let, Let, MachineForm::Compiled},
      // Short-circuiting in the walk and the machine, a builtin call elsewhere.
      {"and", And, None, None, MachineForm::Compiled},
      // The walk reads `with` after record types, as no form of its dispatch.
      {"with", None, With, With, MachineForm::Compiled},
      {"for", None, For, For, MachineForm::Refused},
      {"syntax", Syntax, Syntax, None, MachineForm::Refused},
      {"split", None, Split, None, MachineForm::Called},
      {"def", None, None, None, MachineForm::Called},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walkedForm(c.head), c.walked) << c.head;
    EXPECT_EQ(checkedForm(c.head), c.checked) << c.head;
    EXPECT_EQ(loweredForm(c.head), c.lowered) << c.head;
    EXPECT_EQ(machineForm(c.head), c.machine) << c.head;
  }
}

TEST(SpecialForms, BindingFormsHaveTheirShapes) {
  const std::pair<std::string_view, BindingShape> cases[] = {
      {"let", BindingShape::Let},     {"fn", BindingShape::Function},        {"async", BindingShape::Async},
      {"for", BindingShape::Loop},    {"match", BindingShape::Match},        {"def", BindingShape::Definition},
      {"intrinsic", BindingShape::Definition},
      {"implement", BindingShape::Implementation}, {"if", BindingShape::Plain}, {"pipe", BindingShape::Plain},
  };
  for (const auto& [head, shape] : cases) EXPECT_EQ(bindingShape(head), shape) << head;
}

}  // namespace
}  // namespace tavrine::phase0
