// What direct calls pass to each function, gathered while the program is
// lowered speculatively so that parameters every call agrees on can be
// closed to that type.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/schemas.h"

namespace tavrine::compiler {

using callTypeMap = std::unordered_map<std::string, std::vector<callTypeObservation>>;

// Not empty, neither "Any" nor "Number", and no template reference.
bool concreteSpecializationType(const std::string& type);

void mergeCallTypeObservationMaps(callTypeMap& destination, const callTypeMap& source);
// One callee's observations into those gathered so far.
void mergeCallTypeObservations(std::vector<callTypeObservation>& list,
                               const std::vector<callTypeObservation>& observations);

}  // namespace tavrine::compiler
