// Checking that a completion answers its request: the request's limits,
// paths and digests, then the completion's identity, digests, operations
// and sizes, in a fixed order whose first fault is the result.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "llm/records.h"
#include "support/error.h"

namespace tavrine::llm {

// The normalised request: files sorted by path. A decoding fault reads
// "invalid LLM request: " and the reader's message; a validation fault
// is the validation message alone.
Result<Request> DecodeRequest(std::string_view text);

// Strict decoding of a completion, without validation; a fault reads
// "invalid LLM completion: " and the reader's message. The native host
// reads adapters' answers with unknown fields accepted.
Result<Completion> DecodeCompletion(std::string_view text,
                                    jsonvalue::DecodeOptions options = {});

Result<void> Validate(const Request& request, const Completion& completion);

// DecodeRequest, DecodeCompletion, then Validate.
Result<void> ValidateJSON(std::string_view requestText, std::string_view completionText);

// A request that passed validation: its files by path, and the copy with
// the files sorted.
struct ValidatedRequest {
  std::map<std::string, const SourceFile*, std::less<>> files;  // into `normalized`
  Request normalized;
};
Result<ValidatedRequest> validateRequest(const Request& request);

// The range [start, end) of `content` and the text expected there.
Result<void> validateRange(std::string_view content, int64_t start, int64_t end,
                           std::string_view expected);

// The lexically cleaned form of a module path, and whether the path is one
// that a request or completion may name.
struct WorkspacePath {
  std::string cleaned;
  bool acceptable;
};
WorkspacePath workspacePath(std::string_view path);

}  // namespace tavrine::llm
