// The declaration heads: one row per head, found by its head, and every
// other vocabulary of the system that names declarations agreeing with the
// rows (the editor's keywords, the binding walker's shapes).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "phase0/declaration_heads.h"
#include "phase0/special_forms.h"
#include "phase0/syntax/syntax_metadata.h"

namespace tavrine::phase0 {
namespace {

constexpr bool idsFollowTheList() {
  for (size_t i = 0; i < std::size(kDeclarationTable); ++i)
    if (static_cast<size_t>(kDeclarationTable[i].id) != i + 1) return false;
  return true;
}
static_assert(idsFollowTheList());
static_assert(findDeclaration("def")->id == DeclarationHead::Def);
static_assert(findDeclaration("let") == nullptr);

TEST(DeclarationHeads, EveryHeadFindsItsRowAndOtherWordsNone) {
  std::set<std::string_view> heads;
  for (const DeclarationInfo& row : declarationTable()) {
    EXPECT_TRUE(heads.insert(row.head).second) << row.head;
    EXPECT_EQ(findDeclaration(row.head), &row);
    EXPECT_EQ(&declarationInfo(row.id), &row);
    EXPECT_LE(row.pass, kLastDeclarationPass) << row.head;
  }
  for (std::string_view word : {"", "Def", "define", "records", "fn", "let", "match", "x"})
    EXPECT_EQ(findDeclaration(word), nullptr) << word;
}

TEST(DeclarationHeads, TheEditorVocabularyAgreesWithTheRows) {
  const SyntaxMetadata& metadata = EditorSyntaxMetadata();
  auto has = [](const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  for (const DeclarationInfo& row : declarationTable()) {
    EXPECT_TRUE(has(metadata.Keywords, row.head)) << row.head << " is no keyword of the editor";
    EXPECT_EQ(has(metadata.Declarations, row.head), row.word) << row.head;
  }
}

TEST(DeclarationHeads, DeclarationsThatBindParametersHaveTheWalkersShape) {
  // The binding walker reads the special forms' shapes: the declarations
  // whose children see parameters must be rows there too.
  EXPECT_EQ(bindingShape("def"), BindingShape::Definition);
  EXPECT_EQ(bindingShape("implement"), BindingShape::Implementation);
  EXPECT_EQ(bindingShape("async"), BindingShape::Async);
}

}  // namespace
}  // namespace tavrine::phase0
