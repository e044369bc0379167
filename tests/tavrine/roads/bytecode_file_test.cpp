// Reading a bytecode file: one over the module limit is refused before it
// is read, in bounded memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "bytecode/module.h"
#include "support/memory_ceiling.h"
#include "tavrine/roads/bytecode_file.h"

namespace tavrine::cmd {
namespace {

TEST(BytecodeFile, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tavrine-oversized-" + std::to_string(::getpid()) + ".tvnc"))
                               .string();
  // Sparse: no disk is used, but reading it would fill 64 MiB of memory.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(bytecode::kMaxFileBytes) + 1), 0);
  ::close(fd);
  auto got = tavrine::testing::underMemoryCeiling(size_t{32} << 20, [&] {
    auto m = loadBytecodeFile(path);
    return m ? std::string("loaded") : m.error().text();
  });
  std::filesystem::remove(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "decode " + path + ": bytecode module exceeds 67108864 bytes");
}

}  // namespace
}  // namespace tavrine::cmd
