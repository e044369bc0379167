// The canonical encoding of requests and completions and the digests over
// it. The encoding is compact JSON with fields in declaration order, every
// member written, "<", ">" and "&" as \u003c \u003e \u0026, U+2028 and
// U+2029 escaped and invalid UTF-8 as \ufffd; adapters reproduce it byte
// for byte.
#pragma once

#include <string>
#include <string_view>

#include "llm/records.h"
#include "support/error.h"

namespace tavrine::llm {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string SourceDigest(std::string_view text);

// The digest of the normalised request (files sorted by path); the
// request's validation message when it is not acceptable.
Result<std::string> InputDigest(const Request& request);

// The digest of a copy with "output-digest" empty, the edits sorted by
// path, start and end, and the creates and deletes by path.
std::string OutputDigest(const Completion& completion);

// The canonical text of the completion as it stands.
std::string MarshalJSON(const Completion& completion);

// The canonical text of a request as it stands (its files in their order).
std::string canonicalRequest(const Request& request);

}  // namespace tavrine::llm
