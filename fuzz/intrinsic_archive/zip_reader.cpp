// Any bytes as a ZIP archive: open, build the entry table, read every entry
// within the limits. Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "intrinsic/archive/archive_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archive = tavrine::intrinsic::archive;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto zip = archive::openArchive(bytes);
  if (!zip) return 0;
  auto table = archive::entryTable(*zip);
  for (const archive::ZipEntry& entry : zip->entries()) (void)archive::readEntry(*zip, entry);
  (void)table;
  return 0;
}
