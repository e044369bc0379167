// The "archive." natives run in the archive part; this binds them to the
// dispatch table.
#include <array>

#include "intrinsic/archive/archive_natives.h"
#include "intrinsic/native.h"

namespace tavrine::intrinsic {

namespace {

NativeResult fromArchive(archive::NativeResult r) {
  if (!r.message.empty()) return fail(std::move(r.message));
  return std::move(r.value);
}

const std::array<NativeFunction, 2> kArchive{{
    {"decode-zip", [](Args a) { return fromArchive(archive::decodeZip(a)); }},
    {"decode-epub", [](Args a) { return fromArchive(archive::decodeEpub(a)); }},
}};

}  // namespace

std::span<const NativeFunction> archiveFunctions() { return kArchive; }

}  // namespace tavrine::intrinsic
