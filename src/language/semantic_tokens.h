// Semantic tokens found the slow, general way, for checking the fast one.
#pragma once

#include <string>
#include <vector>

#include "language/service.h"

namespace tavrine::language {

// The tokens of SemanticTokenCodes with every word resolved afresh through
// the project, as hover and definition resolve the word under one offset:
// none of the lookups a walk through one file shares or skips. The walk
// must answer the same, token for token.
std::vector<SemanticTokenCode> SemanticTokenCodesByResolution(const Files& files, const std::string& path);

}  // namespace tavrine::language
