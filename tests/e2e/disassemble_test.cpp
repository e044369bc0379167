// `tavrine disassemble` on a file written by the bytecode writer, and on
// files that are not bytecode.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "e2e/run_command.h"

namespace tavrine::testing {
namespace {

namespace fs = std::filesystem;
using namespace tavrine::bytecode;

// Encodes a small hand-built module, stores it in a temporary directory and compares the command's
// status and output streams with fixed text. The fixture makes the directory before a test and
// removes it afterwards, so whatever write() stores lasts for one test. Both tests start from
// example(): one prints it as it is, the other damages a copy and adds a text file and an absent
// path.
class Disassemble : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of one another's
    // directory.
    dir_ = fs::temp_directory_path() / ("tavrine-disassemble-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a command opens it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  fs::path dir_;
};

Module example() {
  Module m;
  m.Constants.push_back(Constant::integer(7));
  Function f;
  f.Name = "$entry";
  f.Registers = 1;
  f.SourcePath = "main.tvn";
  f.ResultType = "Int";
  f.Code = {Instruction{Opcode::LOAD_CONST, 0, 0, 0, 0}, Instruction{Opcode::RETURN, 0, 0, 0, 0}};
  // One line and column pair per instruction; the listing shows them after the semicolon as
  // main.tvn:1:1.
  f.Locations = {{1, 1}, {1, 1}};
  m.Functions.push_back(f);
  return m;
}

TEST_F(Disassemble, PrintsAnEncodedModule) {
  auto bytes = Encode(example());
  ASSERT_TRUE(bytes) << bytes.error().message;
  // A relative path is made absolute, and the file's name does not matter.
  write("program.bin", *bytes);
  auto r = runTavrine({"disassemble", "program.bin"}, "", dir_.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "TVNC 1.64 flags=0x00000000 entry=0\n"
            "constants 1\n"
            "  [0] int 7\n"
            "functions 1\n"
            "  fn[0] $entry params=0 registers=1 source=\"main.tvn\" result=Int\n"
            "    0000 LOAD_CONST    r0, const[0] ; main.tvn:1:1\n"
            "    0001 RETURN        r0 ; main.tvn:1:1\n");
}

TEST_F(Disassemble, FailsOnFilesThatAreNotBytecode) {
  std::string text = write("main.tvn", "app demo\n");
  auto bytes = *Encode(example());
  // Flipping one bit leaves the length alone, so this file is refused for its checksum and not as
  // truncated.
  bytes[60] ^= 1;
  std::string corrupt = write("corrupt.tvnc", bytes);
  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {text, "decode " + text + ": truncated bytecode header"},
      {corrupt, "decode " + corrupt + ": bytecode checksum mismatch"},
  };
  for (const auto& c : cases) {
    auto r = runTavrine({"disassemble", c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  auto missing = runTavrine({"disassemble", (dir_ / "absent.tvnc").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("absent.tvnc"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace tavrine::testing
