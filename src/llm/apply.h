// The files as they would be with a validated completion applied, computed
// in memory; nothing is written anywhere.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "llm/records.h"
#include "support/error.h"

namespace tavrine::llm {

// Path to content after the completion; the error is Validate's.
Result<std::map<std::string, std::string>> Apply(const Request& request, const Completion& completion);

// From the two JSON texts to the candidate files, each with a fresh digest,
// sorted by path.
Result<std::vector<SourceFile>> CandidateFiles(std::string_view requestText,
                                               std::string_view completionText);

}  // namespace tavrine::llm
