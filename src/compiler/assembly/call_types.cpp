/*
 * Records, for each callee and argument position, what kinds and type names direct calls have
 * passed. The first call to reach a position fixes its kind and name, and later calls can only
 * turn its agreement flags off. Maps gathered separately are folded together position by position
 * under the same rule.
 */
#include "compiler/assembly/call_types.h"

#include "compiler/program_compiler.h"
#include "compiler/types/type_split.h"

namespace tavrine::compiler {

bool concreteSpecializationType(const std::string& type) {
  return !type.empty() && type != "Any" && type != "Number" && !holdsTemplateMarker(type);
}

void programCompiler::observeCallTypes(const std::string& callee, std::span<const valueKind> kinds,
                                       std::span<const std::string> types) {
  auto& list = callTypes[callee];
  // The list only grows, so a position that a shorter call leaves out keeps what earlier calls
  // recorded.
  if (list.size() < kinds.size()) list.resize(kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    valueKind k = kinds[i];
    // A missing type name counts as empty, which is not concrete and so clears typeConsistent.
    const std::string& t = i < types.size() ? types[i] : std::string();
    callTypeObservation& o = list[i];
    if (!o.seen) {
      o.kind = k;
      o.typeName = t;
      o.seen = true;
      o.consistent = k == valueKind::Int;
      o.typeConsistent = concreteSpecializationType(t);
      o.kindConsistent = true;
    } else {
      // Int, Int, Float gives true, true, false here, and a later Int cannot restore it.
      if (!(k == o.kind && k == valueKind::Int)) o.consistent = false;
      if (k != o.kind) o.kindConsistent = false;
    }
    if (t != o.typeName || !concreteSpecializationType(t)) o.typeConsistent = false;
  }
}

void mergeCallTypeObservations(std::vector<callTypeObservation>& list,
                               const std::vector<callTypeObservation>& observations) {
  if (list.size() < observations.size()) list.resize(observations.size());
  for (size_t i = 0; i < observations.size(); ++i) {
    const callTypeObservation& from = observations[i];
    if (!from.seen) continue;
    callTypeObservation& to = list[i];
    // An unseen slot holds no evidence, so the other side is taken whole.
    if (!to.seen) {
      to = from;
      continue;
    }
    to.consistent = to.consistent && from.consistent && to.kind == valueKind::Int && from.kind == valueKind::Int;
    to.typeConsistent = to.typeConsistent && from.typeConsistent && to.typeName == from.typeName;
    to.kindConsistent = to.kindConsistent && from.kindConsistent && to.kind == from.kind;
  }
}

void mergeCallTypeObservationMaps(callTypeMap& destination, const callTypeMap& source) {
  for (const auto& [name, observations] : source) mergeCallTypeObservations(destination[name], observations);
}

}  // namespace tavrine::compiler
