/*
 * Builds small archives in memory with ZipBuilder and puts them through the reader in two stages.
 * ZipArchive::open takes the bytes and an entry limit and lists the entries; read then takes one
 * entry and a byte limit and returns its content. The tests keep the two kinds of failure apart: a
 * ZipOpenFault when there is no usable listing or too many entries, a ZipReadFault for trouble
 * with one entry's data. An archive with a bad entry therefore still opens, and the fault shows
 * only on the read.
 */
#include "intrinsic/archive/zip_reader.h"

#include <gtest/gtest.h>

#include "intrinsic/archive/zip_fixture.h"

namespace tavrine::intrinsic::archive {
namespace {

using testing::FixtureEntry;
using testing::ZipBuilder;

// Byte limit for a single read: the 600-byte text below fits under it, while the 5000-byte data of
// the fault cases does not.
constexpr size_t kLimit = 1024;

TEST(ZipArchive, ListsAndReadsStoredAndDeflatedEntries) {
  const std::string text(600, 'z');
  // The upper byte of madeBy decides how externalAttributes is read. 0x10 marks a directory under
  // 0x0A but not under 0x03, where the Unix mode in the upper 16 bits counts, so unixDir is a
  // directory and notDir is a file.
  const std::string bytes = ZipBuilder()
                                .stored("a.txt", "hello")
                                .deflated("b/c.txt", text)
                                .directory("b/")
                                .entry({.name = "winDir", .madeBy = 0x0A00 | 20, .externalAttributes = 0x10})
                                .entry({.name = "unixDir", .madeBy = 0x0300 | 20, .externalAttributes = 040755u << 16})
                                .entry({.name = "empty.txt"})
                                .entry({.name = "notDir", .madeBy = 0x0300 | 20, .externalAttributes = 0x10})
                                .comment("an archive comment")
                                .bytes();
  auto zip = ZipArchive::open(bytes, 16);
  ASSERT_TRUE(zip);
  const auto& entries = zip->entries();
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[1].uncompressedSize, text.size());
  EXPECT_LT(entries[1].compressedSize, text.size());
  std::vector<bool> directories;
  for (const ZipEntry& e : entries) directories.push_back(e.isDirectory);
  // The flags follow the order of the builder calls; "b/" at index 2 is the plain directory entry.
  EXPECT_EQ(directories, (std::vector<bool>{false, false, true, true, true, false, false}));
  EXPECT_EQ(zip->read(entries[0], kLimit), "hello");
  EXPECT_EQ(zip->read(entries[1], kLimit), text);
  // An entry without data reads as an empty string, not as a fault.
  EXPECT_EQ(zip->read(entries[5], kLimit), "");
}

// With 300 bytes in front, the archive does not begin at byte 0, so open cannot depend on a
// signature there.
TEST(ZipArchive, FindsAnArchiveBehindAPrefix) {
  const std::string bytes = ZipBuilder().prefix(std::string(300, '#')).deflated("x.txt", "prefixed").bytes();
  auto zip = ZipArchive::open(bytes, 16);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 1u);
  EXPECT_EQ(zip->read(zip->entries()[0], kLimit), "prefixed");
}

TEST(ZipArchive, ReadsZip64Records) {
  const std::string bytes =
      ZipBuilder().zip64().prefix("stub").stored("a.txt", "sixty-four").deflated("b.txt", "deflated").bytes();
  auto zip = ZipArchive::open(bytes, 16);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 2u);
  EXPECT_EQ(zip->entries()[0].uncompressedSize, 10u);
  EXPECT_EQ(zip->read(zip->entries()[0], kLimit), "sixty-four");
  EXPECT_EQ(zip->read(zip->entries()[1], kLimit), "deflated");
  // The ZIP64 count is the one the entry limit applies to.
  EXPECT_EQ(ZipArchive::open(bytes, 1).error(), ZipOpenFault::TooManyEntries);
}

TEST(ZipArchive, RefusesBytesThatAreNoArchive) {
  const std::string good = ZipBuilder().stored("a", "b").bytes();
  const std::string cases[] = {
      "",
      "PK",
      std::string(100, 'x'),
      good.substr(0, good.size() - 1),  // end record cut short
      good.substr(20),                  // directory offset now points past its start
  };
  for (const std::string& bytes : cases) {
    auto zip = ZipArchive::open(bytes, 16);
    // The size tells a failing case apart, and the assertion stops the test before error() is
    // asked of a success.
    ASSERT_FALSE(zip) << bytes.size();
    EXPECT_EQ(zip.error(), ZipOpenFault::NotZip);
  }
}

TEST(ZipArchive, CountsEntriesBeforeParsingThem) {
  ZipBuilder builder;
  for (int i = 0; i < 5; ++i) builder.stored("f" + std::to_string(i), "x");
  const std::string bytes = builder.bytes();
  // The limit is inclusive: five entries open under 5. Under 4 the whole open fails instead of
  // giving a shortened list.
  EXPECT_TRUE(ZipArchive::open(bytes, 5));
  auto zip = ZipArchive::open(bytes, 4);
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error(), ZipOpenFault::TooManyEntries);
}

TEST(ZipArchive, ReadFaultsWhateverTheHeadersClaim) {
  const std::string big(5000, 'q');
  struct Case {
    const char* what;
    FixtureEntry entry;
    ZipReadFault fault;
  };
  const Case cases[] = {
      {"crc mismatch", {.name = "a", .data = "hello", .declaredCrc = 1234}, ZipReadFault::BadData},
      {"stored size lie", {.name = "a", .data = "hello", .declaredSize = 3}, ZipReadFault::BadData},
      {"deflated size lie", {.name = "a", .data = "hello", .deflate = true, .declaredSize = 9}, ZipReadFault::BadData},
      // Declares 10 bytes, inflates to 5000: the read stops past the limit.
      {"deflate bomb", {.name = "a", .data = big, .deflate = true, .declaredSize = 10}, ZipReadFault::TooLarge},
      {"stored over limit", {.name = "a", .data = big}, ZipReadFault::TooLarge},
      {"truncated deflate", {.name = "a", .data = big, .deflate = true, .payload = testing::rawDeflate(big).substr(0, 10)},
       ZipReadFault::BadData},
      {"garbage deflate", {.name = "a", .data = "hello", .method = 8, .payload = "\xff\xff\xff\xff"}, ZipReadFault::BadData},
      {"unsupported method", {.name = "a", .data = "hello", .method = 12}, ZipReadFault::CannotOpen},
      {"encrypted", {.name = "a", .data = "hello", .flags = 1}, ZipReadFault::CannotOpen},
  };
  for (const Case& c : cases) {
    const std::string bytes = ZipBuilder().entry(c.entry).bytes();
    auto zip = ZipArchive::open(bytes, 16);
    // Opening has to succeed even for the broken entries, so that the fault below can only come
    // from read.
    ASSERT_TRUE(zip) << c.what;
    auto read = zip->read(zip->entries()[0], kLimit);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.fault) << c.what;
  }
}

TEST(ZipArchive, RefusesEntryDataOutsideTheArchive) {
  std::string bytes = ZipBuilder().stored("a", "hello").bytes();
  // The listing does not depend on this signature, so open still succeeds; read goes to the local
  // header and fails there.
  bytes[0] = 'X';  // the local header's signature
  auto zip = ZipArchive::open(bytes, 16);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->read(zip->entries()[0], kLimit).error(), ZipReadFault::CannotOpen);

  ZipEntry forged = zip->entries()[0];
  // Only four bytes remain from here, too few for a local header.
  forged.localHeaderOffset = bytes.size() - 4;
  EXPECT_EQ(zip->read(forged, kLimit).error(), ZipReadFault::CannotOpen);
  forged.localHeaderOffset = 0;
  // A size this large wraps around when added to a non-zero offset, so a bounds check by plain
  // addition would let it through.
  forged.compressedSize = UINT64_MAX;
  // With the signature restored, the oversized entry is what the last read must refuse.
  bytes[0] = 'P';
  auto reopened = ZipArchive::open(bytes, 16);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->read(forged, kLimit).error(), ZipReadFault::CannotOpen);
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
