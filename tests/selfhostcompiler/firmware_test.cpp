// Loading the firmware once and finding its functions.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fake_firmware.h"
#include "selfhostcompiler/firmware.h"
#include "support/sha256.h"

namespace tavrine::selfhost {
namespace {

// Encodes the fake module again, because fakeFirmware hands back only the decoded form. A failed
// encode gives an empty string, which the digest test checks for before it loads anything.
std::string firmwareBytes() {
  Firmware fake = testing::fakeFirmware(std::string("def compile-files [entry files newline extra]\n  0\n") + testing::kNoTests);
  auto bytes = bytecode::Encode(*fake.module);
  return bytes ? *bytes : std::string();
}

TEST(Firmware, LoadingChecksTheDigestBeforeDecoding) {
  std::string bytes = firmwareBytes();
  ASSERT_FALSE(bytes.empty());
  std::string digest = sha256::hex(bytes);

  Firmware good = loadFirmwareImage({bytes, digest});
  EXPECT_FALSE(good.error);
  ASSERT_TRUE(good.module);
  EXPECT_TRUE(firmwareFunction("compile-files", *good.module));

  // Has the length of a SHA-256 in hex, so the digest is refused for its value and not for its
  // form. The message gives the digest found first and the wanted one second.
  std::string want(64, '0');
  Firmware tampered = loadFirmwareImage({bytes, want});
  ASSERT_TRUE(tampered.error);
  EXPECT_EQ(tampered.error->message, "self-hosted compiler firmware digest is " + digest + ", want " + want);
  EXPECT_FALSE(tampered.module);

  // The garbage comes with its own correct digest, so it passes the digest check and the failure
  // has to come from the decoder.
  std::string garbage = "TVNC but not a bytecode file";
  Firmware undecodable = loadFirmwareImage({garbage, sha256::hex(garbage)});
  ASSERT_TRUE(undecodable.error);
  EXPECT_TRUE(undecodable.error->message.starts_with("decode self-hosted compiler firmware: ")) << undecodable.error->message;

  // An image with neither bytes nor digest has its own message; it must be recognised before the
  // digest comparison, which would otherwise report a mismatch.
  Firmware absent = loadFirmwareImage({});
  ASSERT_TRUE(absent.error);
  EXPECT_EQ(absent.error->message, "self-hosted compiler firmware is not in this build");
}

TEST(Firmware, AFailedLoadAnswersEveryCallAlike) {
  std::string bytes = firmwareBytes();
  // Flips the lowest bit of one byte in the middle. The length stays the same, and the wanted
  // digest below is that of the unflipped bytes, so the load stops at the digest.
  bytes[bytes.size() / 2] ^= 1;
  std::string want = sha256::hex(firmwareBytes());
  FirmwareCache cache({bytes, want});
  const Firmware& first = cache.get();
  ASSERT_TRUE(first.error);
  EXPECT_TRUE(first.error->message.starts_with("self-hosted compiler firmware digest is "));
  for (int i = 0; i < 3; ++i) {
    const Firmware& again = cache.get();
    // Comparing addresses shows that the failed result itself is kept and handed out again, and
    // that a reference from get() still holds after later calls.
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.error->message, first.error->message);
  }
}

// Run under the thread sanitizer, this shows the first load is made once
// and published to every waiting caller.
TEST(Firmware, ConcurrentFirstCallsShareOneLoad) {
  std::string bytes = firmwareBytes();
  std::string digest = sha256::hex(bytes);
  FirmwareCache cache({bytes, digest});
  constexpr int kThreads = 8;
  std::vector<const bytecode::Module*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  // Each thread captures its own copy of i, since the loop goes on changing the variable, and
  // writes only its own slot of a vector sized beforehand. The slots therefore need no lock, and
  // they are read only after the joins.
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { seen[i] = cache.get().module.get(); });
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr) << (cache.get().error ? cache.get().error->message : "");
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]);
}

// The functions carry a name and nothing else, which is enough for a lookup by name. Their place
// in the list is the index the lookup should return.
bytecode::Module moduleNamed(std::initializer_list<const char*> names) {
  bytecode::Module m;
  for (const char* name : names) {
    bytecode::Function f;
    f.Name = name;
    m.Functions.push_back(std::move(f));
  }
  return m;
}

// A name matches when it is the wanted one, or the wanted one followed by $module$ and a path; the
// cut-off $modul does not count. The first match in the list wins, even over an exact name: with
// compile-files$module$a.tvn at 0 and compile-files at 1, the answer is 0.
TEST(Firmware, FunctionsAreFoundByNameOrModuleSuffix) {
  const struct {
    bytecode::Module module;
    std::string outcome;
  } cases[] = {
      {moduleNamed({"x", "compile-files"}), "1"},
      {moduleNamed({"compile-filesx", "compile-files$module$lib.tvn"}), "1"},
      {moduleNamed({"compile-files$module$a.tvn", "compile-files"}), "0"},
      {moduleNamed({"compile-filesx", "compile-files$modul"}), "self-hosted compiler firmware is missing compile-files"},
      {moduleNamed({"compile-file", "xcompile-files"}), "self-hosted compiler firmware is missing compile-files"},
      {moduleNamed({}), "self-hosted compiler firmware is missing compile-files"},
  };
  for (const auto& c : cases) {
    auto index = functionIndex("compile-files", c.module);
    EXPECT_EQ(index ? std::to_string(*index) : index.error().message, c.outcome);
  }
  // The firmware's own functions carry the entry module's path.
  auto named = firmwareFunction("compile-files", moduleNamed({"compile-files", "main.tvn::compile-files"}));
  // Only the name prefixed with main.tvn:: counts here, so the bare compile-files at index 0 is
  // passed over and the answer is 1. The same name under lib.tvn is refused, and the message still
  // gives the name without a prefix.
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, 1u);
  auto missing = firmwareFunction("compile-files", moduleNamed({"lib.tvn::compile-files"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "self-hosted compiler firmware is missing compile-files");
}

// These numbers are pinned, so a change to firmwareLimits has to be made here as well.
TEST(Firmware, Limits) {
  bytecode::Limits limits = firmwareLimits();
  EXPECT_EQ(limits.MaxInstructions, 750000000u);
  EXPECT_EQ(limits.MaxCallDepth, 100000);
  EXPECT_FALSE(limits.Cancelled);
}

}  // namespace
}  // namespace tavrine::selfhost
