// Package archives: deterministic packing, an independent reader and
// writer (Debian's python3 zipfile), and crafted archives.
#include <gtest/gtest.h>

#include <filesystem>

#include "packages/archive.h"
#include "packages/digest.h"
#include "packages/fixture.h"
#include "packages/zip_format.h"

namespace tavrine::packages {
namespace {

using testing::TempDir;
using testing::modeOf;
using testing::readFile;
using testing::run;
using testing::toolPath;
using testing::writeFile;
using testing::writeManifest;

// acme/lib 1.0.0 depending on acme/base, with two sources and a stray file.
void writeLibrary(const TempDir& dir) {
  // The directory ../base is never created: packing records the dependency's name and version and
  // does not need its files.
  writeManifest(dir / "lib", "acme/lib", "1.0.0", R"({"acme/base": {"version": "2.0.0", "path": "../base"}})");
  writeFile(dir / "lib/main.tvn", "def main []\n  1\n");
  writeFile(dir / "lib/util/text.tvn", "def text [] \"<&>\"\n");
  // The README and the file under vendor must both stay out of the archive; the tests below count
  // exactly two sources.
  writeFile(dir / "lib/README.md", "not a source");
  writeFile(dir / "lib/vendor/skip.tvn", "skipped");
}

// Packs the tree from writeLibrary, which must have run first, and returns the archive's path. It
// uses EXPECT because ASSERT needs a function returning void, so a failed Pack still returns the
// path.
std::string packed(const TempDir& dir) {
  const std::string out = dir / "out/lib.tvnp";
  auto a = Pack(dir / "lib", out);
  EXPECT_TRUE(a) << a.error().message;
  return out;
}

TEST(Pack, TwiceGivesIdenticalBytes) {
  TempDir dir;
  writeLibrary(dir);
  auto first = Pack(dir / "lib", dir / "one.tvnp");
  ASSERT_TRUE(first) << first.error().message;
  // The second target lies in directories that do not exist yet, so Pack has to create them, and
  // the output path must not leak into the bytes.
  auto second = Pack(dir / "lib", dir / "two/deeper/two.tvnp");
  ASSERT_TRUE(second);
  EXPECT_EQ(readFile(dir / "one.tvnp"), readFile(dir / "two/deeper/two.tvnp"));
  EXPECT_EQ(modeOf(dir / "one.tvnp"), 0600u);
  // The digest is worked out again from name, version, dependency versions and sources. The
  // dependency's path is not part of it, so moving a dependency's directory leaves the digest
  // alone.
  EXPECT_EQ(first->Digest, packageDigest("acme/lib", "1.0.0", {{"acme/base", "2.0.0"}},
                                         {{"main.tvn", "def main []\n  1\n"}, {"util/text.tvn", "def text [] \"<&>\"\n"}}));
  // Packing onto an existing archive is an error, not an overwrite, even when the bytes would be
  // the same.
  auto again = Pack(dir / "lib", dir / "one.tvnp");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "package archive already exists: " + (dir / "one.tvnp"));
  auto verified = VerifyArchive(dir / "one.tvnp");
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified->archive.Digest, first->Digest);
  EXPECT_EQ(verified->sources.size(), 2u);
  EXPECT_EQ(verified->sources.at("util/text.tvn"), "def text [] \"<&>\"\n");
}

TEST(Pack, ManifestEntryText) {
  TempDir dir;
  writeManifest(dir / "lib", "acme/lib");
  writeFile(dir / "lib/main.tvn", "x");
  auto a = Pack(dir / "lib", dir / "lib.tvnp");
  ASSERT_TRUE(a);
  auto entries = readZip(readFile(dir / "lib.tvnp"));
  ASSERT_TRUE(entries);
  const std::string bytes = readFile(dir / "lib.tvnp");
  // Entry 0 is the manifest. The whole text is compared, so key order, the two-space indent and
  // the final line feed are all fixed; a change in any of them changes the bytes of each new
  // archive.
  EXPECT_EQ(std::string(*entryData(bytes, (*entries)[0])),
            "{\n  \"protocol\": \"tavrine.package/1\",\n  \"name\": \"acme/lib\",\n  \"version\": \"1.0.0\",\n"
            "  \"entry\": \"main.tvn\",\n  \"dependencies\": {},\n  \"digest\": \"" + a->Digest + "\",\n"
            "  \"files\": [\n    {\n      \"path\": \"main.tvn\",\n      \"bytes\": 1,\n      \"sha256\": \"" +
                digestBytes("x") + "\"\n    }\n  ]\n}\n");
}

TEST(Pack, Refusals) {
  struct Case {
    const char* name;
    void (*setup)(const TempDir&);
    std::string error;
  };
  const Case cases[] = {
      {"entry missing",
       [](const TempDir& d) {
         writeManifest(d / "lib", "acme/lib");
         writeFile(d / "lib/other.tvn", "");
       },
       "package entry main.tvn does not exist"},
      {"too many",
       [](const TempDir& d) {
         writeManifest(d / "lib", "acme/lib");
         // 257 files plus main.tvn make 258, over the limit of 256. Starting at 1000 gives all the
         // names the same length, f1000 to f1256.
         for (int i = 0; i < 257; ++i) writeFile(d / ("lib/f" + std::to_string(1000 + i) + ".tvn"), "");
         writeFile(d / "lib/main.tvn", "");
       },
       "package archive must contain 1 through 256 source files"},
      {"not UTF-8",
       [](const TempDir& d) {
         writeManifest(d / "lib", "acme/lib");
         writeFile(d / "lib/main.tvn", "ok");
         // The byte 0xFF occurs nowhere in valid UTF-8. The entry file is fine, so the error has
         // to name bad.tvn.
         writeFile(d / "lib/bad.tvn", "\xff");
       },
       "package source bad.tvn is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.setup(dir);
    auto a = Pack(dir / "lib", dir / "out.tvnp");
    ASSERT_FALSE(a) << c.name;
    EXPECT_EQ(a.error().message, c.error) << c.name;
    // A refused pack must leave nothing at the target path.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tvnp")) << c.name;
  }
}

TEST(Pack, AnArchiveOverTheLimitIsRefused) {
  TempDir dir;
  writeManifest(dir / "lib", "acme/lib");
  // The source alone fits with 100 bytes to spare. The two local headers with their names already
  // take 30 + 20 + 30 + 12 = 92 bytes, and the manifest, the central directory and the end record
  // push the total over the limit.
  writeFile(dir / "lib/main.tvn", std::string(kMaxArchiveBytes - 100, 'x'));
  auto a = Pack(dir / "lib", dir / "out.tvnp");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message, "package archive exceeds 67108864 bytes");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.tvnp"));
  // The failure must also clean up after itself: no temporary file with this prefix may stay
  // beside the target.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tavrine-package-")) << e.path();
}

TEST(Archive, ManifestValidation) {
  // Two files in sorted order, so that the cases can swap them or spoil the second while the first
  // stays valid.
  const SourceSet sources = {{"main.tvn", "x"}, {"util.tvn", "y"}};
  struct Case {
    const char* name;
    void (*edit)(Archive&);
    std::string error;
  };
  // Each case makes one edit to a valid manifest, and "good" shows that the unedited one passes.
  // The expected texts also fix the order of checks: 257 copies of one file break the sorted list
  // as well, yet the count is reported. The NUL case passes its length of 9 because the literal
  // would otherwise end after "u".
  const Case cases[] = {
      {"good", [](Archive&) {}, ""},
      {"protocol", [](Archive& a) { a.Protocol = "tavrine.package/2"; }, "package archive manifest has invalid identity"},
      {"name", [](Archive& a) { a.Name = "acme"; }, "package archive manifest has invalid identity"},
      {"version", [](Archive& a) { a.Version = "1"; }, "package archive manifest has invalid identity"},
      {"digest", [](Archive& a) { a.Digest = "abc"; }, "package archive manifest has invalid identity"},
      {"no dependencies", [](Archive& a) { a.Dependencies.reset(); }, "package archive manifest has invalid identity"},
      {"entry", [](Archive& a) { a.Entry = "./main.tvn"; }, "package archive has invalid entry path"},
      {"dependency", [](Archive& a) { a.Dependencies = VersionMap{{"acme/x", "^1"}}; },
       "package archive has invalid dependency acme/x"},
      {"no files", [](Archive& a) { a.Files.clear(); }, "package archive has an invalid source count"},
      {"too many files", [](Archive& a) { a.Files.resize(257, a.Files[0]); }, "package archive has an invalid source count"},
      {"unsorted", [](Archive& a) { std::swap(a.Files[0], a.Files[1]); }, "package archive has an invalid canonical file list"},
      {"negative", [](Archive& a) { a.Files[1].Bytes = -1; }, "package archive has an invalid canonical file list"},
      {"short sha", [](Archive& a) { a.Files[1].SHA256 = "00"; }, "package archive has an invalid canonical file list"},
      {"unclean path", [](Archive& a) { a.Files[1].Path = "a/../util.tvn"; }, "package archive has an invalid canonical file list"},
      {"NUL in a path", [](Archive& a) { a.Files[1].Path = std::string("u\0til.tvn", 9); },
       "package archive has an invalid canonical file list"},
      {"line feed in a path", [](Archive& a) { a.Files[1].Path = "util\n.tvn"; },
       "package archive has an invalid canonical file list"},
      {"DEL in a path", [](Archive& a) { a.Files[1].Path = "util\x7f.tvn"; },
       "package archive has an invalid canonical file list"},
      {"escape in the entry", [](Archive& a) { a.Entry = "\x1b[2Jmain.tvn"; }, "package archive has invalid entry path"},
      {"entry not listed", [](Archive& a) { a.Entry = "other.tvn"; }, "package archive does not contain its entry file"},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so no edit carries over into the next one.
    Archive a = archiveManifest("acme/lib", "1.0.0", "main.tvn", {}, sources);
    c.edit(a);
    auto r = validateArchiveManifest(a);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.error) << c.name;
    }
  }
}

TEST(Archive, AnIndependentReaderSeesEveryField) {
  if (!testing::havePython()) GTEST_SKIP() << "no /usr/bin/python3";
  TempDir dir;
  writeLibrary(dir);
  const std::string archive = packed(dir);
  const auto r = run({testing::kPython, toolPath("zip_tool.py"), "dump", archive});
  ASSERT_EQ(r.status, 0);
  const std::string bytes = readFile(archive);
  auto entries = readZip(bytes);
  ASSERT_TRUE(entries);
  // The length is read by our own reader and then compared with what Python prints, so the two
  // readers have to agree on it.
  const std::string manifestLength = std::to_string((*entries)[0].uncompressedSize);
  // A local header is 30 bytes plus the name, here 20 bytes for tavrine-package.json, and the data
  // follows at once. With a manifest of 500 bytes, src/main.tvn would start at 550.
  const std::string mainOffset = std::to_string(30 + 20 + std::stoul(manifestLength));
  // Past the second header, its 12-byte name and its 16 bytes of source: 550 would give 608. Extra
  // fields or padding between the entries would break these sums.
  const std::string textOffset = std::to_string(std::stoul(mainOffset) + 30 + 12 + 16);
  EXPECT_EQ(r.out,
            "testzip=None comment=b''\n"
            "tavrine-package.json 0 1980-1-1-0-0-0 3 0 0 0 - - 0 0x81a40000 True " + manifestLength + " " +
                manifestLength + " 0 " + manifestLength + "\n"
            "src/main.tvn 0 1980-1-1-0-0-0 3 0 0 0 - - 0 0x81a40000 True 16 16 " + mainOffset + " 16\n"
            "src/util/text.tvn 0 1980-1-1-0-0-0 3 0 0 0 - - 0 0x81a40000 True 18 18 " + textOffset + " 18\n");
}

TEST(Archive, VariantsWrittenByAnIndependentWriter) {
  if (!testing::havePython()) GTEST_SKIP() << "no /usr/bin/python3";
  TempDir dir;
  writeLibrary(dir);
  const std::string archive = packed(dir);
  struct Case {
    const char* variant;
    std::string error;  // empty: verifies
  };
  // The tool rewrites a good archive, one change per variant. The two variants with an empty error
  // show that an archive from another writer verifies when its layout matches; the others must
  // fail with exactly the text given.
  const Case cases[] = {
      {"restored", ""},
      {"timestamp-1980", ""},
      {"deflated", "package archive entry tavrine-package.json is not canonical"},
      {"dated", "package archive entry src/main.tvn is not canonical"},
      {"msdos", "package archive entry src/main.tvn is not canonical"},
      {"mode755", "package archive entry src/main.tvn is not canonical"},
      {"timestamp-later", "package archive entry src/main.tvn is not canonical"},
      {"directory", "package archive source count does not match its manifest"},
      {"reordered", "package archive entries are not in canonical manifest order"},
      {"extra-entry", "package archive source count does not match its manifest"},
      {"manifest-second", "package archive has an invalid canonical entry list"},
      {"manifest-extra-key", "decode package archive manifest: json: unknown field \"extra\""},
      {"manifest-trailing", "package archive manifest must contain exactly one JSON object"},
      {"dependencies-null", "package archive manifest has invalid identity"},
      {"repeated-path", "package archive has an invalid canonical file list"},
      {"upper-sha", "package source main.tvn does not match its manifest"},
      {"wrong-digest", "package archive content digest does not match its manifest"},
      {"changed-source", "package source main.tvn does not match its manifest"},
      {"flipped-byte", "zip: checksum error"},
  };
  for (const Case& c : cases) {
    const std::string out = dir / (std::string(c.variant) + ".tvnp");
    // The tool's status is checked first, so a variant that was never written is not taken for one
    // that was refused.
    ASSERT_EQ(run({testing::kPython, toolPath("zip_tool.py"), "variant", c.variant, archive, out}).status, 0)
        << c.variant;
    auto v = VerifyArchive(out);
    if (c.error.empty()) {
      EXPECT_TRUE(v) << c.variant << ": " << v.error().message;
    } else {
      ASSERT_FALSE(v) << c.variant;
      EXPECT_EQ(v.error().message, c.error) << c.variant;
    }
  }
}

// A manifest entry and one source record, with `copies` central records
// all pointing at that one record.
std::string overlapping(int copies) {
  const std::string source = "def main [] 1\n";
  const SourceSet sources = {{"main.tvn", source}};
  Archive a = archiveManifest("acme/lib", "1.0.0", "main.tvn", {}, sources);
  json::Writer w;
  writeArchiveJSON(w, a);
  const std::string manifest = *w.finish() + "\n";
  // An ordinary archive with one source comes first; its local records and central records are
  // then reused byte for byte.
  auto honest = writeZip({{"tavrine-package.json", manifest}, {"src/main.tvn", source}});
  auto parsed = readZip(*honest);
  // The central directory starts where the data of the last entry ends, since writeZip puts
  // nothing between them.
  const size_t directory = (*parsed)[1].dataOffset + source.size();
  // The end record has no comment and so takes exactly the last 22 bytes; what lies between is the
  // central directory.
  std::string central = honest->substr(directory, honest->size() - 22 - directory);
  // A central record is 46 fixed bytes plus the name, so the manifest's takes 46 + 20 = 66 and the
  // rest is the record for the source.
  const size_t firstLength = 46 + std::string("tavrine-package.json").size();
  const std::string record = central.substr(firstLength);
  std::string out = honest->substr(0, directory) + central.substr(0, firstLength);
  for (int i = 0; i < copies; ++i) out += record;
  const uint32_t size = static_cast<uint32_t>(out.size() - directory);
  const uint16_t count = static_cast<uint16_t>(copies + 1);
  // A new end record: the signature and two zero disk numbers. The length 8 is given because the
  // literal contains NUL bytes.
  out += std::string("PK\x05\x06\0\0\0\0", 8);
  // The entry count goes in twice, for this disk and in total, low byte first. With 256 copies it
  // is 257, written as 01 01.
  for (uint16_t v : {count, count}) out += std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  for (uint32_t v : {size, static_cast<uint32_t>(directory)})
    for (int s = 0; s < 32; s += 8) out += static_cast<char>((v >> s) & 0xFF);
  // An empty comment ends the record: 8 + 4 + 8 + 2 = 22 bytes.
  out += std::string(2, '\0');
  return out;
}

TEST(Archive, OverlappingEntriesAreRefusedBeforeAnyRead) {
  // One copy is a proper archive. That it verifies shows the hand-made end record is right, so the
  // refusals below come from the repeated records alone.
  const std::string one = overlapping(1);
  EXPECT_TRUE(VerifyArchiveBytes(one)) << VerifyArchiveBytes(one).error().message;
  for (int copies : {2, 256}) {
    auto v = VerifyArchiveBytes(overlapping(copies));
    ASSERT_FALSE(v);
    // The manifest lists a single source, so the count would be wrong too. The overlap must be
    // reported instead, which shows that it is found while the zip structure is decoded.
    EXPECT_EQ(v.error().message, "decode package archive: zip: local header of \"src/main.tvn\" overlaps the entry before it");
  }
}

TEST(Archive, StructuralFaults) {
  TempDir dir;
  writeLibrary(dir);
  const std::string good = readFile(packed(dir));
  // Overwrites bytes in place. The length stays the same, so the offsets stored in the archive
  // still hold and only the patched field is wrong.
  auto patched = [&](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const size_t end = good.size() - 22;
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // In the end record, offset 16 holds the start of the central directory, and all ones there is
  // the ZIP64 marker. Offset 30 is the first byte of the first local name. Four bytes in front
  // move the data while the stored offsets stay as they were.
  const Case cases[] = {
      {"not a zip", "hello", "decode package archive: zip: not a valid zip file"},
      {"zip64 marker", patched(end + 16, "\xff\xff\xff\xff"), "decode package archive: zip: ZIP64 archives are not supported"},
      {"bytes in front", "junk" + good, "decode package archive: zip: central directory does not end at the end record"},
      {"local name", patched(30, "X"), "decode package archive: zip: local header of \"tavrine-package.json\" does not match the central directory"},
      {"one entry", *writeZip({{"tavrine-package.json", "{}"}}), "package archive has an invalid canonical entry list"},
  };
  for (const Case& c : cases) {
    auto v = VerifyArchiveBytes(c.bytes);
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().message, c.error) << c.name;
  }
}

TEST(Archive, SizeLimitsComeBeforeParsing) {
  TempDir dir;
  const std::string message = "package archive size is outside 1 through 67108864 bytes";
  writeFile(dir / "empty.tvnp", "");
  // Sparse files: the sizes matter, not the bytes.
  writeFile(dir / "big.tvnp", "");
  // One byte over the limit; the file after it sits exactly on the limit and must get past the
  // size check.
  std::filesystem::resize_file(dir / "big.tvnp", kMaxArchiveBytes + 1);
  writeFile(dir / "limit.tvnp", "");
  std::filesystem::resize_file(dir / "limit.tvnp", kMaxArchiveBytes);
  for (const char* name : {"empty.tvnp", "big.tvnp"}) {
    auto v = VerifyArchive(dir / name);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, message) << name;
  }
  auto limit = VerifyArchive(dir / "limit.tvnp");
  ASSERT_FALSE(limit);
  // A different message from the one above: the size was accepted and the zip reader refused the
  // zeros.
  EXPECT_EQ(limit.error().message, "decode package archive: zip: not a valid zip file");
  // A device has no useful size and never ends, so it has to be refused without reading it
  // through.
  auto device = VerifyArchive("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, message);
  EXPECT_FALSE(VerifyArchive(dir / "missing.tvnp"));
}

}  // namespace
}  // namespace tavrine::packages
