// The "archive." natives: a ZIP file or an EPUB book held as Base64 text,
// read defensively. A bad archive is not a failed call: it comes back as
// {"ok": false, "error": message}; a good one as {"ok": true, "value": ...}.
// Only a wrong argument count or a non-String argument fail the call.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::intrinsic::archive {

// A native's answer: an empty message is success, otherwise the value is nil.
struct NativeResult {
  value::Value value;
  std::string message;
};

// "archive.decode-zip": a Vector of {"path", "text"}, one per UTF-8 entry,
// ascending by path.
NativeResult decodeZip(std::span<const value::Value> args);
// "archive.decode-epub": {"title", "author", "content", "chapters"}.
NativeResult decodeEpub(std::span<const value::Value> args);

// The namespace handler: `name` without "archive.", checked with the
// argument count again.
NativeResult executeArchive(std::string_view name, std::span<const value::Value> args);

}  // namespace tavrine::intrinsic::archive
