// The language's word list as editors and tools see it: declaration words,
// keywords, builtins, types, view tags and properties, the heads that open
// an indented block, and the leading-argument counts of macros and some
// builtins. Built once per process, handed out as copies, and extended per
// file with the macros that the file defines or imports.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// Every list sorted in ascending byte order without repeats.
struct SyntaxMetadata {
  std::vector<std::string> Declarations;
  std::vector<std::string> Keywords;
  std::vector<std::string> StructuralKeywords;
  std::vector<std::string> Builtins;
  std::vector<std::string> Types;
  std::vector<std::string> ViewTags;
  std::vector<std::string> ViewProperties;
  std::vector<std::string> BlockHeads;
  std::map<std::string, int> MultilineArities;
  std::vector<std::string> LeafViewTags;
};

// A fresh copy of the process-wide vocabulary, which is built on first use.
SyntaxMetadata EditorSyntaxMetadata();

// The vocabulary extended for one file of a project (module path to text)
// with the macros that the file declares and those that its `use` and
// `use syntax` forms bring in, as far as their modules export them.
SyntaxMetadata EditorSyntaxMetadataForFiles(std::string_view file, const std::map<std::string, std::string>& files);

// The same with the caller's reading of each source (a parse it keeps alive
// for the length of the call, such as a cached one); null for no module.
using ModuleReader = std::function<const Module*(const std::string& path, const std::string& text)>;
SyntaxMetadata EditorSyntaxMetadataForFiles(std::string_view file, const std::map<std::string, std::string>& files,
                                            const ModuleReader& read);

// The public surface of one standard module's source: its exported names,
// sorted, and the arity of each of its vector-parameter macros.
std::pair<std::vector<std::string>, std::map<std::string, int>> standardSyntaxSurface(std::string_view source);

// Sorts in byte order and drops repeats, in place.
void sortedUnique(std::vector<std::string>& list);

// Whether a sorted list holds the text (by bisection).
bool sortedContains(const std::vector<std::string>& list, std::string_view text);

// The leading-argument count of a `macro` form: its parameter vector's
// length, or that of the first rule's pattern (less a final "..."); none
// when neither is written.
std::optional<int> macroArity(const Form& macroForm);

// One syntax builtin that transformer code may call, with its documentation.
struct SyntaxBuiltin {
  std::string_view name;
  std::string_view signature;
  std::vector<std::string_view> parameters;
  std::string_view description;
};

// The sixteen rows in their fixed order.
std::span<const SyntaxBuiltin> SyntaxBuiltins();
// The first row whose name is the whole text, or null.
const SyntaxBuiltin* syntaxBuiltin(std::string_view name);

}  // namespace tavrine::phase0
