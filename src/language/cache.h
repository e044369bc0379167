// The two process-wide caches of the language service: parsed source texts
// (every operation reads through it) and inferred function signatures (for
// signature help), and the analysis key of a project snapshot. Both compute
// outside their locks and evict the oldest entry first.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/checking.h"
#include "language/service.h"

namespace tavrine::language {

// Shared read-only between all callers: never changed (the compiler and the
// pipeline take copies).
using ParsePtr = std::shared_ptr<const phase0::ParseResult>;

inline constexpr size_t kParseCacheLimit = 512;
inline constexpr size_t kSignatureCacheLimit = 64;

ParsePtr parseLanguage(std::string_view text);

// How many parses the cache has run (for tests of its hit behaviour).
uint64_t parseLanguageMisses();

struct CheckedSignatures {
  std::shared_ptr<const std::map<std::string, InferredFunctionSignature>> signatures;
  bool valid = false;
};
CheckedSignatures checkedInferredSignatures(const Files& files, const std::string& entry);

// 64 hexadecimal digits over the entry, the document, the flag, the
// arguments and every file; each field is preceded by its byte length.
std::string workspaceAnalysisKey(const Files& files, const std::string& entry, const std::string& document,
                                 bool application, const std::vector<std::string>& arguments);

}  // namespace tavrine::language
