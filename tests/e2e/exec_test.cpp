// `tavrine exec` of a module file written by the bytecode writer.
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

class Exec : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrine-exec-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const Module& m) {
    auto bytes = Encode(m);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
    fs::path p = dir_ / "app.tvnc";
    std::ofstream(p, std::ios::binary) << (bytes ? *bytes : "");
    return p.string();
  }

  fs::path dir_;
};

Function entry(std::vector<Instruction> code, uint16_t registers) {
  Function f;
  f.Name = "$entry";
  f.Registers = registers;
  f.SourcePath = "main.tvn";
  f.Code = std::move(code);
  for (size_t i = 0; i < f.Code.size(); ++i) f.Locations.push_back({uint32_t(i + 1), 3});
  return f;
}

TEST_F(Exec, PrintsTheEntryValueAsPublicJson) {
  // A record with an Int and a vector of a String and a Float.
  Module m;
  m.Constants = {Constant::string("main::Point"), Constant::string("x"), Constant::integer(7),
                 Constant::string("tags"), Constant::string("a<b"), Constant::floating(2.5)};
  m.Functions.push_back(entry({{Opcode::LOAD_CONST, 1, 0, 0, 1}, {Opcode::LOAD_CONST, 2, 0, 0, 2},
                               {Opcode::LOAD_CONST, 3, 0, 0, 3}, {Opcode::LOAD_CONST, 5, 0, 0, 4},
                               {Opcode::LOAD_CONST, 6, 0, 0, 5}, {Opcode::MAKE_VECTOR, 4, 5, 0, 2},
                               {Opcode::MAKE_RECORD, 0, 1, 2, 0}, {Opcode::RETURN, 0, 0, 0, 0}},
                              7));
  CommandResult r = runTavrine({"exec", write(m)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"ok\": true,\n  \"value\": {\n    \"tags\": [\n      \"a\\u003cb\",\n      2.5\n    ],\n"
            "    \"x\": 7\n  }\n}\n");
}

TEST_F(Exec, RunTimeErrorsAndBadFilesFail) {
  Module m;
  m.Constants = {Constant::integer(1), Constant::integer(0)};
  m.Functions.push_back(entry({{Opcode::LOAD_CONST, 0, 0, 0, 0}, {Opcode::LOAD_CONST, 1, 0, 0, 1},
                               {Opcode::DIVIDE_INT, 0, 0, 1, 0}, {Opcode::RETURN, 0, 0, 0, 0}},
                              2));
  CommandResult r = runTavrine({"exec", write(m)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "main.tvn:3:3: cannot divide by zero\n");

  fs::path junk = dir_ / "junk.tvnc";
  std::ofstream(junk, std::ios::binary) << "not bytecode";
  CommandResult bad = runTavrine({"exec", junk.string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err.rfind("decode " + junk.string() + ": ", 0), 0u) << bad.err;
}

TEST_F(Exec, ApplicationsAreRefusedClearly) {
  Module m;
  m.Functions.push_back(entry({{Opcode::RETURN, 0, 0, 0, 0}}, 1));
  m.Functions[0].Parameters = 1;  // the cli main takes the arguments
  m.Application = Application{"demo", "cli", 0, 0, 0, std::nullopt, 0u, {}};
  CommandResult r = runTavrine({"exec", write(m)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "exec of a cli application is not available in this build\n");
}

}  // namespace
}  // namespace tavrine::testing
