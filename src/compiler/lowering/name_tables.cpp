/*
 * Answers three lookups by source name, without compiling anything itself. The two arity functions
 * query their outside tables on each call and give nullopt for a name those don't list, while the
 * view-tag test reads a set filtered on first use.
 */
#include "compiler/lowering/name_tables.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "phase0/builtin_names.h"
#include "support/view_tags.h"
#include "runtimecontract/host_tasks.h"

namespace tavrine::compiler {

namespace {

// The editor's view-tag list less its layout helpers ("ui-row" and the
// like), which the compiler lowers as ordinary names.
const std::unordered_set<std::string_view>& viewTags() {
  // The set holds views, not copies, so the characters behind kEditorViewTags must outlive it.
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
  std::optional<phase0::BuiltinId> id = phase0::findBuiltin(name);
  // A builtin without compilerValue gives the same nullopt as an unknown name.
  if (!id || !phase0::builtinInfo(*id).compilerValue) return std::nullopt;
  return phase0::builtinInfo(*id).arity;
}

std::optional<int> hostTaskArity(std::string_view name) {
  const runtimecontract::HostTask* task = runtimecontract::FindHostTask(name);
  if (!task) return std::nullopt;
  return task->argumentCount;
}

bool isCompilerViewTag(std::string_view name) { return viewTags().contains(name); }

}  // namespace tavrine::compiler
