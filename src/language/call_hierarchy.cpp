// The call hierarchy: which callables call a callable, and which it calls,
// across the project and the standard modules it imports.
#include <algorithm>

#include "phase0/declaration_heads.h"
#include "phase0/special_forms.h"
#include "language/name_model.h"

namespace tavrine::language {

namespace {

// One entry of the result while it is gathered: the item is stored once and the span of each call
// head is added beside it.
struct grouped {
  CallHierarchyItem item;
  std::vector<Span> ranges;
};

// Null when the definition's file is not in the project, or when it has no signature or no
// callable form. The location spans the whole form, the selection only the name.
std::optional<CallHierarchyItem> callItem(Project& project, const definition& d) {
  if (!project.source(d.path) || !signatureForDefinition(project, d)) return std::nullopt;
  const Form* form = callableForm(project, d);
  if (!form) return std::nullopt;
  return CallHierarchyItem{d.name, symbolKind(project, d), Location{d.path, form->span}, d.span};
}

// The look-up key holds only path and name, so two forms declaring the same name share one entry.
// Comparing offsets turns away the form that the entry was not made from.
std::optional<CallHierarchyItem> callableDefinition(Project& project, const std::string& path, const Form& form) {
  auto decl = declaration(form);
  if (!decl) return std::nullopt;
  const Definitions& defs = project.definitions(path);
  auto it = defs.find(path + "::" + decl->name);
  if (it == defs.end() || it->second.span.start.offset != decl->span.start.offset) return std::nullopt;
  return callItem(project, it->second);
}

// Each ordinary call inside the form, with what its head resolves to in `path`.
template <class Visit>
void callsIn(Project& project, const std::string& path, const Form& form, Visit visit) {
  // The walk also visits the declaring form and special forms inside it; ordinaryCall drops these
  // before their heads are resolved.
  walkCallFormsIn(form, [&](const Form& f) {
    if (!ordinaryCall(f)) return;
    definition callee = resolve(project, path, f.terms[0].span.start.offset);
    if (callee.found()) visit(callee, f.terms[0].span);
  });
}

}  // namespace

bool ordinaryCall(const Form& form) {
  std::string_view head = form.Head();
  return !head.empty() && phase0::findSpecialForm(head) == phase0::SpecialForm::None &&
         !phase0::findDeclaration(head);
}

std::optional<CallHierarchyItem> PrepareCallHierarchy(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (!d.found()) return std::nullopt;
  return callItem(project, d);
}

std::vector<IncomingCall> IncomingCalls(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition target = resolve(project, path, offset);
  // A target that is no callable ends here, before every file of the project is walked.
  if (!target.found() || !callItem(project, target)) return {};
  std::map<std::string, grouped> groups;
  for (const auto& [file, text] : project.files()) {
    const Module* module = project.module(file);
    if (!module) continue;
    // Callers are top-level forms only: a call nested deep in a body counts for the declaration
    // around it, and one in a form that declares no callable is left out.
    for (const Form& form : module->forms) {
      auto caller = callableDefinition(project, file, form);
      if (!caller) continue;
      callsIn(project, file, form, [&](const definition& callee, const Span& head) {
        if (callee.key != target.key) return;
        // The groups are ordered by this key, so callers come out sorted by it, path first,
        // whatever order the calls were found in.
        std::string key = caller->location.path + "::" + caller->name + "@" +
                          std::to_string(caller->selection.start.offset);
        auto [it, fresh] = groups.try_emplace(key, grouped{*caller, {}});
        it->second.ranges.push_back(head);
      });
    }
  }
  std::vector<IncomingCall> out;
  for (auto& [key, g] : groups) out.push_back(IncomingCall{std::move(g.item), std::move(g.ranges)});
  return out;
}

std::vector<OutgoingCall> OutgoingCalls(const Files& files, const std::string& path, int64_t offset) {
  Project project(files);
  definition d = resolve(project, path, offset);
  if (!d.found()) return {};
  const Form* form = callableForm(project, d);
  if (!form) return {};
  std::map<std::string, grouped> groups;
  // Heads are resolved in the file that holds the definition, which need not be the file of the
  // offset. The ranges therefore lie in `d.path`.
  callsIn(project, d.path, *form, [&](const definition& callee, const Span& head) {
    auto item = callItem(project, callee);
    if (!item) return;
    auto [it, fresh] = groups.try_emplace(callee.key, grouped{*item, {}});
    it->second.ranges.push_back(head);
  });
  std::vector<OutgoingCall> out;
  for (auto& [key, g] : groups) out.push_back(OutgoingCall{std::move(g.item), std::move(g.ranges)});
  return out;
}

}  // namespace tavrine::language
