// The texts a module's inferred signatures can depend on: the checking
// session loads the entry and what its top-level `use` forms reach, and
// nothing else, so a hover after an edit elsewhere reuses the signatures.
#include <deque>

#include "language/name_model.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"

namespace tavrine::language {

namespace {

// Compile-time code can read every file of the project through this
// prefix, which makes the whole snapshot an input.
constexpr std::string_view kSourceReader = "source.";

// The module a top-level `use` names, as the session's loader finds it.
std::optional<std::string> useTarget(const std::string& importer, const Form& form,
                                     const std::map<std::string, std::string>& known) {
  const Term* written = nullptr;
  if (form.terms.size() == 2 && form.terms[1].kind == TermKind::String) written = &form.terms[1];
  else if (form.terms.size() == 3 && form.terms[2].kind == TermKind::String) written = &form.terms[2];
  if (!written) return std::nullopt;
  auto target = phase0::normalizeModulePath(phase0::importCandidate(importer, written->text));
  if (!target) return std::nullopt;
  if (phase0::isPackageImport(written->text) && !known.contains(*target)) {
    std::string entry = phase0::packageEntryPath(*target);
    if (known.contains(entry)) return entry;
  }
  return target;
}

}  // namespace

std::optional<std::map<std::string, sha256::Digest>> signatureInputs(Project& project, const std::string& entry) {
  // Module paths as the loader spells them, to the project's own keys.
  std::map<std::string, std::string> known;
  for (const auto& [key, text] : project.files()) {
    if (key.starts_with("std/")) continue;  // the session never reads these
    auto path = phase0::normalizeModulePath(key);
    if (!path || !known.emplace(*path, key).second) return std::nullopt;
  }
  auto start = phase0::normalizeModulePath(entry);
  if (!start) return std::nullopt;
  const auto& digests = project.digests();
  std::map<std::string, sha256::Digest> inputs;
  std::set<std::string> seen{*start};
  std::deque<std::string> queue{*start};
  // Each module is queued once: the walk is bounded by the project's size.
  while (!queue.empty()) {
    std::string path = std::move(queue.front());
    queue.pop_front();
    const Module* module = nullptr;
    if (auto own = known.find(path); own != known.end()) {
      const std::string* text = project.source(own->second);
      if (!text || text->find(kSourceReader) != std::string::npos) return std::nullopt;
      inputs.emplace(own->second, digests.at(own->second));
      module = project.module(own->second);
    } else if (auto standard = phase0::StandardModuleSource(path)) {
      if (standard->find(kSourceReader) != std::string_view::npos) return std::nullopt;
      ParsePtr parsed = parseLanguage(*standard);
      if (parsed->module) {
        for (const Form& form : parsed->module->forms) {
          if (form.Head() != "use") continue;
          if (auto target = useTarget(path, form, known); target && seen.insert(*target).second)
            queue.push_back(*target);
        }
      }
      continue;
    } else {
      // Absent: creating it changes what the session finds.
      inputs.emplace(std::string("\0absent ", 8) + path, sha256::Digest{});
      continue;
    }
    if (!module) continue;  // unreadable: the session stops there
    for (const Form& form : module->forms) {
      if (form.Head() != "use") continue;
      if (auto target = useTarget(path, form, known); target && seen.insert(*target).second) queue.push_back(*target);
    }
  }
  return inputs;
}

}  // namespace tavrine::language
