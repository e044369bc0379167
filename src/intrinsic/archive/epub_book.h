// An EPUB book from an opened archive: container, package, then the spine
// documents in reading order, joined into one text with chapter offsets.
#pragma once

#include "intrinsic/archive/archive_entries.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::intrinsic::archive {

// The Dict {"title", "author", "content", "chapters"}.
Result<value::Value> readEpubBook(const ZipArchive& archive, const EntryTable& entries);

}  // namespace tavrine::intrinsic::archive
