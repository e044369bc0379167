#include "compiler/lowering/name_tables.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "support/view_tags.h"
#include "runtimecontract/host_tasks.h"

namespace tavrine::compiler {

namespace {

struct builtinRow {
  std::string_view name;
  int count;
};

constexpr std::array<builtinRow, 39> kBuiltins = {{
    {"+", 2}, {"-", 2}, {"*", 2}, {"/", 2}, {"%", 2}, {"=", 2}, {"!=", 2}, {"<", 2}, {"<=", 2},
    {">", 2}, {">=", 2}, {"not", 1}, {"dict.merge", 2}, {"str", 1}, {"string", 1}, {"int", 1},
    {"float", 1}, {"length", 1}, {"empty?", 1}, {"first", 1}, {"rest", 1}, {"append", 2}, {"get", 2},
    {"assoc", 3}, {"vector.concat", 2}, {"vector.replace", 3}, {"contains?", 2}, {"trim", 1},
    {"upper", 1}, {"lower", 1}, {"replace", 3}, {"split", 2}, {"join", 2}, {"range", 2}, {"slice", 3},
    {"nil?", 1}, {"map", 2}, {"filter", 2}, {"reduce", 3},
}};

// The editor's view-tag list less its layout helpers ("ui-row" and the
// like), which the compiler lowers as ordinary names.
const std::unordered_set<std::string_view>& viewTags() {
  static const std::unordered_set<std::string_view> tags = [] {
    std::unordered_set<std::string_view> s;
    for (std::string_view tag : viewtags::kEditorViewTags)
      if (!tag.starts_with("ui-")) s.insert(tag);
    return s;
  }();
  return tags;
}

}  // namespace

std::optional<int> builtinArity(std::string_view name) {
  for (const auto& row : kBuiltins)
    if (row.name == name) return row.count;
  return std::nullopt;
}

std::optional<int> hostTaskArity(std::string_view name) {
  const runtimecontract::HostTask* task = runtimecontract::FindHostTask(name);
  if (!task) return std::nullopt;
  return task->argumentCount;
}

bool isCompilerViewTag(std::string_view name) { return viewTags().contains(name); }

}  // namespace tavrine::compiler
