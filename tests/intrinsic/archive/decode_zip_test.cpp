/*
 * Feeds base64 ZIP archives to decodeZip and checks the files it returns, the errors it reports
 * and the exact limits it keeps. callZip wraps the text as a single argument, and zipFiles and
 * zipError unpack the two shapes of result. Bad archive input is reported inside the returned
 * dictionary, whereas a wrong argument fails the call through its message. The limit tests try the
 * largest accepted value and then go just beyond it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "intrinsic/archive/archive_natives.h"
#include "intrinsic/archive/zip_fixture.h"
#include "support/base64.h"
#include "value/plain.h"

namespace tavrine::intrinsic::archive {
namespace {

using testing::FixtureEntry;
using testing::ZipBuilder;

NativeResult callZip(const std::string& text) {
  value::Value arg = value::makeString(text);
  return decodeZip(std::span(&arg, 1));
}

// The "error" of a failed read; fails the test when the read succeeded.
std::string zipError(const std::string& text) {
  NativeResult r = callZip(text);
  // Unreadable archives are still answered calls, so the message stays empty and the reason sits
  // in the dictionary.
  EXPECT_EQ(r.message, "");
  const value::Map* dict = value::asMap(r.value);
  if (!dict) return "<no dict>";
  EXPECT_FALSE(dict->find("ok")->asBool());
  // A failed read carries no partial file list, even when some entries were fine.
  EXPECT_EQ(dict->find("value"), nullptr);
  const value::Value* error = dict->find("error");
  return error ? std::string(value::asString(*error)->text()) : "<no error>";
}

// (path, text) pairs of a successful read.
std::vector<std::pair<std::string, std::string>> zipFiles(const std::string& text) {
  // Any failure is recorded in the running test and yields an empty or partial list, so callers
  // can compare the result directly.
  NativeResult r = callZip(text);
  EXPECT_EQ(r.message, "");
  std::vector<std::pair<std::string, std::string>> out;
  const value::Map* dict = value::asMap(r.value);
  if (!dict) return out;
  EXPECT_TRUE(dict->find("ok")->asBool());
  // Adds the decoder's own error text to the test output, which a bare check of ok would not show.
  if (const value::Value* error = dict->find("error")) ADD_FAILURE() << value::asString(*error)->text();
  const value::Value* files = dict->find("value");
  if (!files) return out;
  for (const value::Value& file : value::asList(*files)->items) {
    const value::Map* entry = value::asMap(file);
    out.emplace_back(value::asString(*entry->find("path"))->text(), value::asString(*entry->find("text"))->text());
  }
  return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

TEST(DecodeZip, ReturnsTextEntriesSortedByCleanPath) {
  // Names are cleaned before sorting, so ./a.txt lands on the same path as a.txt and the later
  // entry replaces the earlier one. The directory is left out, and so is binary.bin, whose bytes
  // are not valid UTF-8. Its explicit length of 3 keeps the trailing zero byte in the string.
  const std::string text = ZipBuilder()
                               .deflated("z/last.txt", "deflated text")
                               .stored("\\win\\path.txt", "backslashes")
                               .stored("/rooted.txt", "one leading slash")
                               .directory("z/")
                               .stored("binary.bin", std::string("\xff\xfe\x00", 3))
                               .stored("a.txt", "first")
                               .stored("./a.txt", "replaces the first")
                               .base64();
  EXPECT_EQ(zipFiles(text), (Files{{"a.txt", "replaces the first"},
                                   {"rooted.txt", "one leading slash"},
                                   {"win/path.txt", "backslashes"},
                                   {"z/last.txt", "deflated text"}}));
}

TEST(DecodeZip, Base64MayBeBrokenIntoLines) {
  std::string text = ZipBuilder().stored("a.txt", "lines").base64();
  std::string broken;
  // The index moves in steps of 10, so i % 20 alternates between 0 and 10 and the pieces end in
  // CRLF and LF by turns.
  for (size_t i = 0; i < text.size(); i += 10) broken += text.substr(i, 10) + (i % 20 ? "\n" : "\r\n");
  EXPECT_EQ(zipFiles(broken), (Files{{"a.txt", "lines"}}));
}

TEST(DecodeZip, ReportsBadInputInsideTheResult) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // A wrong checksum shows up when the data is read, while an unsupported method stops the read
  // from starting. The two errors are worded differently for that reason.
  FixtureEntry lyingCrc{.name = "bad.txt", .data = "hello", .declaredCrc = 7};
  FixtureEntry unsupported{.name = "odd.txt", .data = "hello", .method = 14};
  // Line breaks alone are not empty input: they pass the length check, decode to no bytes and then
  // fail as a ZIP. QUJD is already a full group of four, so the extra padding sign makes it
  // invalid. In the first climbing case one bad name fails the whole archive, although ok.txt is
  // harmless.
  const Case cases[] = {
      {"empty", "", "archive input is empty or too large"},
      {"alphabet", "not base64!", "archive input is not valid base64"},
      {"padding", "QUJD=", "archive input is not valid base64"},
      {"only line breaks", "\r\n\n", "archive input is not a valid ZIP file"},
      {"no zip", base64::encode("just some text, no archive"), "archive input is not a valid ZIP file"},
      {"climbs out", ZipBuilder().stored("ok.txt", "x").stored("../evil.txt", "x").base64(),
       "archive contains an unsafe path"},
      {"climbs out deeper", ZipBuilder().stored("a/../../evil.txt", "x").base64(), "archive contains an unsafe path"},
      {"double slash", ZipBuilder().stored("//etc/passwd", "x").base64(), "archive contains an unsafe path"},
      {"crc", ZipBuilder().entry(lyingCrc).base64(), "cannot safely read archive entry: bad.txt"},
      {"method", ZipBuilder().entry(unsupported).base64(), "cannot read archive entry: odd.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(zipError(c.text), c.error) << c.what;
}

TEST(DecodeZip, Base64LengthLimitIsInclusive) {
  // Only the length is judged first: the limit itself passes on to decoding.
  EXPECT_EQ(zipError(std::string(96u << 20, '*')), "archive input is not valid base64");
  // One character more is refused for its length, even though A belongs to the base64 alphabet.
  EXPECT_EQ(zipError(std::string((96u << 20) + 1, 'A')), "archive input is empty or too large");
}

// A wrong argument count and an unknown operation name share one message, while a single argument
// of the wrong type gets its own. The failed call returns nil and no dictionary.
TEST(DecodeZip, FailsTheCallOnlyForABadArgument) {
  value::Value flag = value::Value::boolean(true);
  NativeResult r = decodeZip(std::span(&flag, 1));
  EXPECT_EQ(r.message, "archive.decode-zip expects a base64 String");
  EXPECT_TRUE(r.value.isNil());

  value::Value two[] = {value::makeString("a"), value::makeString("b")};
  EXPECT_EQ(decodeZip(two).message, "unknown or incorrectly called intrinsic archive.decode-zip");
  EXPECT_EQ(decodeEpub({}).message, "unknown or incorrectly called intrinsic archive.decode-epub");
  EXPECT_EQ(executeArchive("decode-tar", std::span(&flag, 1)).message,
            "unknown or incorrectly called intrinsic archive.decode-tar");
  EXPECT_EQ(executeArchive("decode-epub", std::span(&flag, 1)).message,
            "archive.decode-epub expects a base64 String");
}

TEST(DecodeZip, EntryCountLimitIsInclusive) {
  ZipBuilder builder;
  // The files are empty, so the entry count is the limit reached here and not the size. Empty
  // files still come back as text entries.
  for (int i = 0; i < 2048; ++i) builder.stored("f" + std::to_string(i), "");
  EXPECT_EQ(zipFiles(builder.base64()).size(), 2048u);
  // The builder keeps its entries after encoding, so this adds entry 2049 to the same archive.
  builder.stored("one-too-many", "");
  EXPECT_EQ(zipError(builder.base64()), "archive contains too many entries");
}

TEST(DecodeZip, EntrySizeLimitHoldsWhateverTheHeaderSays) {
  const std::string limit(8u << 20, 'a');
  const std::string over = limit + "a";
  // Calling at(0) throws if the list is empty, so a failed read ends the test instead of reading
  // past the end.
  EXPECT_EQ(zipFiles(ZipBuilder().deflated("max.txt", limit).base64()).at(0).second.size(), limit.size());
  // Declared honestly: refused before anything is inflated.
  EXPECT_EQ(zipError(ZipBuilder().deflated("big.txt", over).base64()), "archive entry is too large: big.txt");
  // Declared as 100 bytes: the read itself stops one byte past the limit.
  FixtureEntry lying{.name = "bomb.txt", .data = over, .deflate = true, .declaredSize = 100};
  EXPECT_EQ(zipError(ZipBuilder().entry(lying).base64()), "cannot safely read archive entry: bomb.txt");
  // A small lie is caught too: the data must match the declared size.
  FixtureEntry shortLie{.name = "short.txt", .data = "0123456789", .declaredSize = 4};
  EXPECT_EQ(zipError(ZipBuilder().entry(shortLie).base64()), "cannot safely read archive entry: short.txt");
}

TEST(DecodeZip, TotalLimitCountsEntriesLeftOutForBadUtf8) {
  // Six 8 MiB entries make exactly 48 MiB; a seventh, even a non-text one,
  // goes past the total.
  const std::string chunk(8u << 20, 'a');
  ZipBuilder builder;
  for (int i = 0; i < 6; ++i) builder.deflated("t" + std::to_string(i), chunk);
  EXPECT_EQ(zipFiles(builder.base64()).size(), 6u);
  // The byte 0xFF is not valid UTF-8, so this entry would be dropped from the result. The error
  // shows that its one byte is added to the full 48 MiB before that happens.
  builder.deflated("u-binary", "\xff");
  EXPECT_EQ(zipError(builder.base64()), "archive expands beyond the safe text limit");
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
