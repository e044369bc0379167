// The top-level declaration heads as data, generated from
// declaration_heads.def: the module loader, the compiler's collection, the
// checking session's passes, hygiene, the loop and the editor read their
// lists from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrine::phase0 {

// None is no declaration head; every other id is a row, in the list's order.
enum class DeclarationHead : uint8_t {
  None,
#define TAVRINE_DECLARATION(id, head, pass, collected, declares, word, kept, library, members, generic) id,
#include "phase0/declaration_heads.def"
#undef TAVRINE_DECLARATION
};

struct DeclarationInfo {
  DeclarationHead id;
  std::string_view head;
  uint8_t pass;    // the checking session's registration pass, 0 for none
  bool collected;  // one of the program's declarations for the compiler
  bool declares;   // binds a module-level name of its own
  bool word;       // a declaration word of the editor's vocabulary
  bool kept;       // kept by the loop as source
  bool library;    // may stand in a module of declarations only
  bool members;    // its children declare its members
  uint8_t generic; // the term of its name and type parameters, 0 for none
};

inline constexpr DeclarationInfo kDeclarationTable[] = {
#define TAVRINE_DECLARATION(id, head, pass, collected, declares, word, kept, library, members, generic) \
  {DeclarationHead::id, head, pass, collected != 0, declares != 0, word != 0, kept != 0, library != 0, members != 0, generic},
#include "phase0/declaration_heads.def"
#undef TAVRINE_DECLARATION
};

inline constexpr std::span<const DeclarationInfo> declarationTable() { return kDeclarationTable; }

// The row a head names, or null for a head that declares nothing.
inline constexpr const DeclarationInfo* findDeclaration(std::string_view head) {
  for (const DeclarationInfo& row : kDeclarationTable)
    if (row.head == head) return &row;
  return nullptr;
}

inline constexpr const DeclarationInfo& declarationInfo(DeclarationHead id) {
  return kDeclarationTable[static_cast<size_t>(id) - 1];
}

// The last registration pass: its declarations (the application and the
// implementations) change what bodies anywhere in the program find.
inline constexpr uint8_t kLastDeclarationPass = 4;

}  // namespace tavrine::phase0
