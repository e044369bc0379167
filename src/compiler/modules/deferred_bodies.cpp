/*
 * Keeps the bodies of standard functions as images until lowering asks for them. The loader calls
 * admits before it reads a standard module and add once it has; after that, fill decodes one body
 * and fillAll works a module at a time. The map pending_ is keyed by the address of a form in its
 * unit's parse, so those forms must not move while they have an entry.
 */
#include "compiler/modules/deferred_bodies.h"

#include "compiler/assembly/standard_replay.h"

#include "compiler/modules/qualification.h"
#include "compiler/modules/standard_images.h"
#include "phase0/syntax/node_arena.h"

namespace tavrine::compiler {

// Once coverage fails it stays failed: later paths are refused without being recorded.
bool deferredBodies::admits(const std::string& path) {
  if (!covered_) return false;
  loaded_.insert(path);
  covered_ = standardProbeMayCover(loaded_);
  return covered_;
}

void deferredBodies::add(const unitTable& units, linkedUnit& unit, std::string_view text,
                         const std::vector<std::string_view>& bodies) {
  units_ = &units;
  modules_.push_back(module{&unit, text});
  auto& forms = unit.parsed->forms;
  for (size_t i = 0; i < forms.size() && i < bodies.size(); ++i)
    if (!bodies[i].empty()) pending_.emplace(&forms[i], body{&unit, bodies[i], text.size()});
}

bool deferredBodies::needs(const linkedUnit& unit) const {
  return !settled_ && !pending_.empty() && unit.path.compare(0, 4, "std/") == 0;
}

bool deferredBodies::pending(const phase0::Form& declaration) const { return pending_.count(&declaration) > 0; }

void deferredBodies::place(phase0::Form& declaration, const body& where, std::optional<phase0::Form> whole) {
  // The image was written with the module; one that does not read leaves
  // the declaration without a body, which lowering reports.
  if (whole) declaration.children = std::move(whole->children);
  // A body filled before qualifyWhenFilled stays as read, and collectProgramForms qualifies it
  // with its declaration.
  if (qualify_) rewriteDeclarationRest(declaration, *where.unit, *units_);
}

void deferredBodies::fill(phase0::Form& declaration) {
  auto found = pending_.find(&declaration);
  if (found == pending_.end()) return;
  // Copied because the erase below destroys the entry.
  const body where = found->second;
  pending_.erase(found);
  place(declaration, where, readStandardBody(where.image, where.sourceBytes));
}

void deferredBodies::fillAll() {
  // Module by module, the whole tree in one read, rather than body by body.
  for (const module& m : modules_) {
    auto& forms = m.unit->parsed->forms;
    bool any = false;
    for (const phase0::Form& form : forms) any = any || pending_.count(&form);
    if (!any) continue;
    phase0::ReleaseBatch batch;
    auto whole = standardModuleImage(m.unit->path, m.text);
    for (size_t i = 0; i < forms.size(); ++i) {
      auto found = pending_.find(&forms[i]);
      if (found == pending_.end()) continue;
      const body where = found->second;
      // Forms are matched by position, so a tree with another count is not used and each body
      // comes from its own image.
      if (!whole || !whole->module || whole->module->forms.size() != forms.size()) {
        fill(forms[i]);
        continue;
      }
      pending_.erase(found);
      place(forms[i], where, std::move(whole->module->forms[i]));
    }
  }
}

// After this needs answers false; units_ is still null when no module was added.
void deferredBodies::settle() {
  if (settled_) return;
  settled_ = true;
  if (!units_) return;
  for (const auto& [path, unit] : *units_)
    if (path.compare(0, 4, "std/") == 0) unit->releaseNameTables();
}

}  // namespace tavrine::compiler
