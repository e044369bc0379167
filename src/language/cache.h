// The two process-wide caches of the language service: parsed source texts
// (every operation reads through it) and inferred function signatures (for
// signature help), and the analysis key of a project snapshot. Both compute
// outside their locks and evict the oldest entry first, the parses once
// their count or their estimated bytes pass the bounds.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/checking.h"
#include "support/sha256.h"
#include "language/service.h"

namespace tavrine::language {

// Shared read-only between all callers: never changed (the compiler and the
// pipeline take copies).
using ParsePtr = std::shared_ptr<const phase0::ParseResult>;

inline constexpr size_t kParseCacheLimit = 512;
// The parses are kept within this many bytes too, by their estimated size:
// a large file's parse is tens of megabytes, and one is made per edit.
inline constexpr size_t kParseCacheBytes = size_t{128} << 20;
inline constexpr size_t kSignatureCacheLimit = 64;
// What checks remember of the bodies of each module, within the same kind
// of budget: an outcome is a handful of diagnostics, so this is room for
// tens of thousands of modules.
inline constexpr size_t kCheckMemoryBytes = kParseCacheBytes / 8;

// With `cancel`: a parse that the raised cancellation stopped is neither
// kept nor returned (a null parse, and no digest), so only a caller that
// passes one need look for it.
ParsePtr parseLanguage(std::string_view text, const Cancellation* cancel = nullptr);

// Drops the kept parse of exactly `text`, if any (a holder keeps its own):
// for an editor whose document has just changed from it, whose parse
// would otherwise stay among the newest, by the megabyte, for edits to come.
// The parse dropped is handed back (null when none was kept), for the
// caller to let go where freeing it holds nobody up: a large text's parse
// is tens of milliseconds of small blocks to free.
[[nodiscard]] ParsePtr forgetParse(std::string_view text);

// The estimated bytes a parse holds: its forms, terms and texts.
size_t parseBytes(const phase0::ParseResult& parse);

// The parse with the digest of its text, for callers that key more on it.
struct ParsedText {
  sha256::Digest digest;
  ParsePtr parse;
};
ParsedText parseLanguageText(std::string_view text, const Cancellation* cancel = nullptr);

// The SHA-256 digest of a text: the parse cache's when it holds the text
// (a look-up, much cheaper than digesting it again), else made here.
sha256::Digest textDigest(std::string_view text);

// How many parses the cache has run (for tests of its hit behaviour).
uint64_t parseLanguageMisses();
// How many parses made here have been let go by their last holder; it
// grows whenever a weak pointer to one of them may have expired.
uint64_t parsesReleased();

// The module issues of one file (see module_diagnostics.h), kept by `key`,
// which must cover the file's text and everything the issues read of the
// other modules; `compute` runs on a miss, outside the lock. Kept within
// kModuleIssueBytes, the oldest first out.
inline constexpr size_t kModuleIssueBytes = kParseCacheBytes / 16;
std::vector<ModuleIssue> cachedModuleIssues(const std::string& key,
                                            const std::function<std::vector<ModuleIssue>()>& compute);
// How many times module issues were computed rather than found cached.
uint64_t moduleIssueMisses();

// The body outcomes the checks of this process remember (see
// check/session/check_memory.h).
check::CheckMemory& checkMemory();

struct CheckedSignatures {
  std::shared_ptr<const std::map<std::string, InferredFunctionSignature>> signatures;
  bool valid = false;
};
CheckedSignatures checkedInferredSignatures(const Files& files, const std::string& entry);
// How many times signatures were inferred rather than found cached.
uint64_t inferredSignatureMisses();
// The same keyed by the digests given: those of every file whose text can
// change the result (the inference itself still reads all of `files`).
CheckedSignatures checkedInferredSignatures(const Files& files, const std::map<std::string, sha256::Digest>& digests,
                                            const std::string& entry);

// While one lives, signatures are not inferred on its thread: the look-ups
// above come back invalid, and `asked` tells that one was made. For an
// answer that must not read any function's body.
class InferenceRefused {
 public:
  InferenceRefused();
  ~InferenceRefused();
  InferenceRefused(const InferenceRefused&) = delete;
  InferenceRefused& operator=(const InferenceRefused&) = delete;
  bool asked() const;

 private:
  bool outer_;
};

// 64 hexadecimal digits over the entry, the document, the flag, the
// arguments and every file's path and text; each field is preceded by its
// byte length, so that no two snapshots share a key. A text takes part
// through its SHA-256 digest.
std::string workspaceAnalysisKey(const Files& files, const std::string& entry, const std::string& document,
                                 bool application, const std::vector<std::string>& arguments);
std::string workspaceAnalysisKey(const std::map<std::string, sha256::Digest>& digests, const std::string& entry,
                                 const std::string& document, bool application,
                                 const std::vector<std::string>& arguments);

}  // namespace tavrine::language
