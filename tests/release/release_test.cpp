// Release directories: creation from a compiled module and verification.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bytecode/codec.h"
#include "packages/fixture.h"
#include "release/release.h"

namespace tavrine::release {
namespace {

using packages::testing::TempDir;
using packages::testing::modeOf;
using packages::testing::readFile;
using packages::testing::writeFile;

// Builds a very small application module. The same arguments give an equal module each time, which
// lets CreateThenVerify compare a decoded module with a newly built one.
bytecode::Module cliApplication(std::vector<std::string> capabilities = {}, bool sources = true) {
  bytecode::Module m;
  bytecode::Function main;
  main.Name = "main::main";
  main.Parameters = 1;
  main.Registers = 1;
  main.Code = {bytecode::Instruction{bytecode::Opcode::RETURN, 0, 0, 0, 0}};
  m.Functions.push_back(main);
  // The values are given by position, so they depend on the field order of bytecode::Application.
  // The name and the surface reappear in the manifest, and the edits in VerifyFailures search for
  // them there.
  m.Application = bytecode::Application{"hello", "cli", 0, 0, 0, {}, 0, std::move(capabilities)};
  // The presence of source text is what decides between the source modes "embedded" and "stripped"
  // in the manifest.
  if (sources) m.Sources["main.tvn"] = "app hello\n";
  return m;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns a string.
std::string encoded(const bytecode::Module& m) {
  auto bytes = bytecode::Encode(m);
  EXPECT_TRUE(bytes) << bytes.error().message;
  return *bytes;
}

TEST(Release, CreateThenVerify) {
  TempDir dir;
  const std::string artifact = encoded(cliApplication({"files", "http"}));
  // The parent directory "out" does not exist yet, so Create has to make it as well.
  auto made = Create(dir / "out/app.release", artifact);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(readFile(dir / "out/app.release/application.tvnc"), artifact);
  // The whole text is compared, which fixes key order and layout. The size and digest are computed
  // here from the same bytes that were passed in, so the artifact must be stored unaltered.
  EXPECT_EQ(readFile(dir / "out/app.release/tavrine-release.json"),
            "{\n  \"protocol\": \"tavrine.release/1\",\n  \"application\": \"hello\",\n  \"surface\": \"cli\",\n"
            "  \"capabilities\": [\n    \"files\",\n    \"http\"\n  ],\n  \"bytecode\": \"1.64\",\n"
            "  \"artifact\": \"application.tvnc\",\n  \"artifactSha256\": \"" + digest(artifact) + "\",\n"
            "  \"artifactBytes\": " + std::to_string(artifact.size()) + ",\n  \"sourceMode\": \"embedded\"\n}\n");
  // The directory is closed to other users while the files inside carry ordinary read permissions,
  // so access is governed by the directory.
  EXPECT_EQ(modeOf(dir / "out/app.release"), 0700u);
  EXPECT_EQ(modeOf(dir / "out/app.release/application.tvnc"), 0644u);
  EXPECT_EQ(modeOf(dir / "out/app.release/tavrine-release.json"), 0644u);
  auto v = Verify(dir / "out/app.release");
  ASSERT_TRUE(v) << v.error().message;
  // What Create returned must equal what Verify reads back from disk, field by field.
  EXPECT_EQ(v->manifest, *made);
  EXPECT_TRUE(bytecode::SameModuleProper(v->module, cliApplication({"files", "http"})));
  EXPECT_EQ(v->artifact, artifact);
  // Lists everything beside the release: whatever Create uses on the way, only the finished
  // directory may remain.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir / "out")) left.push_back(e.path().filename());
  EXPECT_EQ(left, (std::vector<std::string>{"app.release"}));
}

TEST(Release, StrippedAndWithoutCapabilities) {
  TempDir dir;
  auto made = Create(dir / "r", encoded(cliApplication({}, false)));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->SourceMode, "stripped");
  const std::string text = readFile(dir / "r/tavrine-release.json");
  // No capabilities are written as an empty array. Leaving the key out would not do, since Verify
  // refuses a manifest where it is missing or null.
  EXPECT_NE(text.find("\"capabilities\": [],"), std::string::npos) << text;
}

TEST(Release, CreateRefusals) {
  TempDir dir;
  bytecode::Module plain = cliApplication();
  // Still encodes as valid bytecode, so the refusal comes from the missing application and not
  // from decoding.
  plain.Application.reset();
  std::filesystem::create_directories(dir / "taken");
  struct Case {
    std::string destination;
    std::string artifact;
    std::string error;
  };
  // The two cases with destination "x" fail because of their artifact, the last because its
  // directory exists, even though that directory is empty.
  for (const Case& c : {
           Case{"  \t", encoded(cliApplication()), "release destination must be nonempty"},
           Case{dir / "x", "not bytecode", "release artifact is invalid: "},
           Case{dir / "x", encoded(plain), "release artifact must contain an application"},
           Case{dir / "taken", encoded(cliApplication()), "release destination already exists: " + (dir / "taken")},
       }) {
    auto made = Create(c.destination, c.artifact);
    ASSERT_FALSE(made) << c.error;
    EXPECT_TRUE(made.error().message.starts_with(c.error)) << made.error().message;
  }
  // A refusal must leave the disk as it was: no directory begun at "x", and nothing put into the
  // one already there.
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
}

// The manifest of a fresh release with one edit of its text.
std::string editedManifest(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  // Only the first match is replaced, which is why the bare "{" edit lands on the opening brace.
  // If nothing matches, the text comes back unchanged; a case with the good artifact would then
  // verify and fail its ASSERT_FALSE, so a stale pattern does not go unnoticed.
  const size_t at = out.find(from);
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return out;
}

// Every case writes its own pair of manifest and artifact, and the expected messages show the
// order of the checks: size of the manifest, its JSON, its required metadata, size and digest of
// the artifact, decoding, and last the comparison with the decoded application.
TEST(Release, VerifyFailures) {
  TempDir dir;
  const std::string artifact = encoded(cliApplication());
  ASSERT_TRUE(Create(dir / "good", artifact));
  const std::string manifest = readFile(dir / "good/tavrine-release.json");
  const std::string sha = digest(artifact);
  struct Case {
    const char* name;
    std::string manifest;
    std::string artifact;
    std::string error;
  };
  bytecode::Module plain = cliApplication();
  plain.Application.reset();
  const std::string withoutApplication = encoded(plain);
  std::string flipped = artifact;
  // Changes one bit and keeps the length, so only the digest can tell the difference; the next
  // case changes the length too.
  flipped[flipped.size() - 1] ^= 1;
  // To reach the later checks, a case must first satisfy the earlier ones. The "junk" case
  // therefore edits the manifest to hold that text's digest and its length of 4, and only then
  // does decoding fail. The "no application" case does the same with a module that decodes well.
  // The largest manifest is one space over the limit of 1048576 bytes.
  const Case cases[] = {
      {"flipped byte", manifest, flipped, "release artifact size or SHA-256 does not match the manifest"},
      {"longer artifact", manifest, artifact + "x", "release artifact size or SHA-256 does not match the manifest"},
      {"upper-case digest", editedManifest(manifest, sha, [&] {
         // The same digest in capital letters. It stands for the same hash, but the manifest must
         // hold the lower-case spelling, so this counts as a mismatch.
         std::string s = sha;
         // The cast is needed because std::toupper is defined only for EOF and values that fit an
         // unsigned char, while a plain char may be negative.
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return s;
       }()), artifact, "release artifact size or SHA-256 does not match the manifest"},
      {"renamed", editedManifest(manifest, "\"hello\"", "\"other\""), artifact,
       "release manifest does not match the decoded application"},
      {"no capabilities", editedManifest(manifest, "\"capabilities\": [],", ""), artifact,
       "release manifest does not match the decoded application"},
      {"null capabilities", editedManifest(manifest, "\"capabilities\": []", "\"capabilities\": null"), artifact,
       "release manifest does not match the decoded application"},
      {"extra key", editedManifest(manifest, "{", "{\"extra\": 1,"), artifact,
       "decode release manifest: json: unknown field \"extra\""},
      {"two objects", manifest + "{}", artifact, "release manifest must contain exactly one JSON object"},
      {"partial", editedManifest(manifest, "\"embedded\"", "\"partial\""), artifact,
       "release manifest has invalid source mode \"partial\""},
      {"protocol", editedManifest(manifest, "tavrine.release/1", "tavrine.release/2"), artifact,
       "release manifest has invalid required metadata"},
      {"zero bytes", editedManifest(manifest, "\"artifactBytes\": " + std::to_string(artifact.size()), "\"artifactBytes\": 0"),
       artifact, "release manifest has invalid required metadata"},
      {"not bytecode", editedManifest(editedManifest(manifest, sha, digest("junk")),
                                      "\"artifactBytes\": " + std::to_string(artifact.size()), "\"artifactBytes\": 4"),
       "junk", "decode release artifact: "},
      {"no application", editedManifest(editedManifest(manifest, sha, digest(withoutApplication)),
                                        "\"artifactBytes\": " + std::to_string(artifact.size()),
                                        "\"artifactBytes\": " + std::to_string(withoutApplication.size())),
       withoutApplication, "release artifact does not contain an application"},
      {"huge manifest", std::string(kMaxManifestBytes + 1, ' '), artifact,
       "read release manifest: file exceeds 1048576 bytes"},
  };
  for (const Case& c : cases) {
    // The case name serves as the directory name, so names must differ. Nothing here creates the
    // directory; that is left to writeFile.
    const std::string d = dir / c.name;
    writeFile(d + "/tavrine-release.json", c.manifest);
    writeFile(d + "/application.tvnc", c.artifact);
    auto v = Verify(d);
    ASSERT_FALSE(v) << c.name;
    EXPECT_TRUE(v.error().message.starts_with(c.error)) << c.name << ": " << v.error().message;
  }
}

TEST(Release, VerifyReadsOnlyBoundedRegularFiles) {
  TempDir dir;
  ASSERT_TRUE(Create(dir / "r", encoded(cliApplication())));
  writeFile(dir / "file", "");
  auto notDir = Verify(dir / "file");
  ASSERT_FALSE(notDir);
  EXPECT_EQ(notDir.error().message, "release path is not a directory: " + (dir / "file"));

  // The old file has to go first, because symlink fails when the name is taken.
  std::filesystem::remove(dir / "r/application.tvnc");
  // Reading /dev/zero never reaches an end, so Verify must refuse it instead of reading until the
  // data stops. The manifest is still intact here, which lets Verify get as far as the artifact.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "r/application.tvnc").c_str()), 0);
  auto device = Verify(dir / "r");
  ASSERT_FALSE(device);
  EXPECT_TRUE(device.error().message.starts_with("read release artifact: ")) << device.error().message;

  // Now both files lead to the device, yet the error names the manifest, so the manifest is read
  // before the artifact.
  std::filesystem::remove(dir / "r/tavrine-release.json");
  ASSERT_EQ(::symlink("/dev/zero", (dir / "r/tavrine-release.json").c_str()), 0);
  auto manifest = Verify(dir / "r");
  ASSERT_FALSE(manifest);
  EXPECT_TRUE(manifest.error().message.starts_with("read release manifest: ")) << manifest.error().message;
}

}  // namespace
}  // namespace tavrine::release
