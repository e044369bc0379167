// `tavrine exec` of a module file written by the bytecode writer.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "e2e/run_command.h"
#include "release/release.h"

namespace tavrine::testing {
namespace {

namespace fs = std::filesystem;
using namespace tavrine::bytecode;

// Runs modules through `exec` and checks the JSON on standard output, the error line and the exit
// status. The first tests assemble instructions by hand with entry() and store them with write(),
// while the later ones go through `compile` first and so depend on it too. Because write() reuses
// the name app.tvnc, a module has to be run before the next one is written. The fixture's
// directory lasts for one test and is removed with everything in it.
class Exec : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavrine-exec-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const Module& m) {
    auto bytes = Encode(m);
    // A fatal ASSERT cannot be used in a function that returns a value. On an encoding error the
    // test is marked as failed, an empty file is written and the test goes on.
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message);
    fs::path p = dir_ / "app.tvnc";
    std::ofstream(p, std::ios::binary) << (bytes ? *bytes : "");
    return p.string();
  }

  fs::path dir_;
};

// `registers` has to cover the highest register the code uses plus one: code that touches r0 to r6
// passes 7.
Function entry(std::vector<Instruction> code, uint16_t registers) {
  Function f;
  f.Name = "$entry";
  f.Registers = registers;
  f.SourcePath = "main.tvn";
  f.Code = std::move(code);
  // Instruction i gets line i + 1 and column 3, so the position in a run-time error tells which
  // instruction failed.
  for (size_t i = 0; i < f.Code.size(); ++i) f.Locations.push_back({uint32_t(i + 1), 3});
  return f;
}

TEST_F(Exec, PrintsTheEntryValueAsPublicJson) {
  // A record with an Int and a vector of a String and a Float.
  Module m;
  m.Constants = {Constant::string("main::Point"), Constant::string("x"), Constant::integer(7),
                 Constant::string("tags"), Constant::string("a<b"), Constant::floating(2.5)};
  // r1 to r4 hold the two name and value pairs, "x" with 7 and "tags" with the vector built from
  // r5 and r6. The vector must exist before MAKE_RECORD reads r4. The record's type name is
  // constant 0, which is not loaded into a register.
  m.Functions.push_back(entry({{Opcode::LOAD_CONST, 1, 0, 0, 1}, {Opcode::LOAD_CONST, 2, 0, 0, 2},
                               {Opcode::LOAD_CONST, 3, 0, 0, 3}, {Opcode::LOAD_CONST, 5, 0, 0, 4},
                               {Opcode::LOAD_CONST, 6, 0, 0, 5}, {Opcode::MAKE_VECTOR, 4, 5, 0, 2},
                               {Opcode::MAKE_RECORD, 0, 1, 2, 0}, {Opcode::RETURN, 0, 0, 0, 0}},
                              7));
  CommandResult r = runTavrine({"exec", write(m)});
  EXPECT_EQ(r.status, 0) << r.err;
  // "tags" comes before "x" although the record was built the other way round, the type name does
  // not appear, and "<" is written as an escape.
  EXPECT_EQ(r.out,
            "{\n  \"ok\": true,\n  \"value\": {\n    \"tags\": [\n      \"a\\u003cb\",\n      2.5\n    ],\n"
            "    \"x\": 7\n  }\n}\n");
}

// The entry's value in each public form; the constants are loaded into r1
// and up, `make` builds r0 from them.
struct PublicForm {
  const char* name;
  std::vector<Constant> constants;
  Instruction make;
  const char* value;  // the "value" member as printed
  // Copied to the entry function's Async flag. The last row builds the same function value as the
  // row before it and must print the same text.
  bool async = false;
};

TEST_F(Exec, PrintsEveryPublicForm) {
  // -9007199254740993 is one past what a double holds exactly, so a detour through floating point
  // would change its last digit. The variant names contain a NUL between type and case, hence the
  // explicit lengths: 11 + 1 + 6 = 18 for Square and 11 + 1 + 4 = 16 for None. Without them the
  // string would stop at the NUL.
  const std::vector<PublicForm> forms = {
      {"Int", {Constant::integer(-9007199254740993)}, {Opcode::MOVE, 0, 1, 0, 0}, "-9007199254740993"},
      {"Float", {Constant::floating(0.1)}, {Opcode::MOVE, 0, 1, 0, 0}, "0.1"},
      {"integral Float", {Constant::floating(3.0)}, {Opcode::MOVE, 0, 1, 0, 0}, "3"},
      {"Bool", {Constant::boolean(false)}, {Opcode::MOVE, 0, 1, 0, 0}, "false"},
      {"String", {Constant::string("tab\t\"q\"")}, {Opcode::MOVE, 0, 1, 0, 0}, "\"tab\\t\\\"q\\\"\""},
      {"nil", {Constant::nil()}, {Opcode::MOVE, 0, 1, 0, 0}, "null"},
      {"empty vector", {}, {Opcode::MAKE_VECTOR, 0, 1, 0, 0}, "[]"},
      {"dictionary", {Constant::string("b"), Constant::integer(1), Constant::string("a"), Constant::boolean(true)},
       {Opcode::MAKE_DICT, 0, 1, 0, 2}, "{\n    \"a\": true,\n    \"b\": 1\n  }"},
      {"variant with payload", {Constant::integer(4), Constant::string(std::string("main::Shape\0Square", 18))},
       {Opcode::MAKE_VARIANT, 0, 1, 1, 1}, "{\n    \"case\": \"Square\",\n    \"value\": 4\n  }"},
      {"variant without payload", {Constant::string(std::string("main::Shape\0None", 16))},
       {Opcode::MAKE_VARIANT, 0, 1, 0, 0}, "{\n    \"case\": \"None\"\n  }"},
      {"function", {}, {Opcode::LOAD_FUNCTION, 0, 0, 0, 0}, "{}"},
      {"task of an async entry", {}, {Opcode::LOAD_FUNCTION, 0, 0, 0, 0}, "{}", true},
  };
  for (const PublicForm& form : forms) {
    Module m;
    m.Constants = form.constants;
    std::vector<Instruction> code;
    // Constant i goes to register i + 1, leaving r0 for the result. The dictionary row thus has
    // "b", 1, "a" and true in r1 to r4, and its MAKE_DICT takes two pairs from r1. The 6 registers
    // below are enough for the longest row.
    for (size_t i = 0; i < form.constants.size(); ++i)
      code.push_back({Opcode::LOAD_CONST, static_cast<uint8_t>(i + 1), 0, 0, static_cast<int32_t>(i)});
    code.push_back(form.make);
    code.push_back({Opcode::RETURN, 0, 0, 0, 0});
    m.Functions.push_back(entry(std::move(code), 6));
    m.Functions[0].Async = form.async;
    CommandResult r = runTavrine({"exec", write(m)});
    EXPECT_EQ(r.status, 0) << form.name << ": " << r.err;
    EXPECT_EQ(r.out, std::string("{\n  \"ok\": true,\n  \"value\": ") + form.value + "\n}\n") << form.name;
  }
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
  // rfind from position 0 tests for a prefix, so the decoder's reason after the path is left open.
  EXPECT_EQ(bad.err.rfind("decode " + junk.string() + ": ", 0), 0u) << bad.err;
}

// The indented text of a vector nested `depth` deep as the "value" member:
// one bracket per line, indentation growing two blanks a level up to the
// writer's 64 levels.
std::string deepVectorText(size_t depth) {
  auto line = [](size_t level) { return "\n" + std::string(std::min<size_t>(level, 64) * 2, ' '); };
  std::string text;
  // Depth 2 gives "[", a line with four blanks and "[", then "]" and a line with two blanks and
  // "]". The innermost pair stays together because an empty vector prints as "[]". `depth` must be
  // at least 1, since the second loop starts from the unsigned depth - 1.
  for (size_t i = 0; i < depth; ++i) text += i == 0 ? "[" : line(i + 1) + "[";
  text += "]";
  for (size_t i = depth - 1; i > 0; --i) text += line(i) + "]";
  return text;
}

// A value nested deeper than the native stack could walk, printed in many
// chunks of standard output: the same text as one piece would be, and a
// failed write reported as one.
TEST_F(Exec, PrintsADeepValueInChunks) {
  fs::path source = dir_ / "deep.tvn";
  // A call adds four levels and 10000 calls do so before n reaches 0; with the starting [] that
  // makes 4 * 10000 + 1 = 40001 levels.
  std::ofstream(source) << "def wrap [v n: Int]\n  if (<= n 0)\n    v\n    wrap [[[[v]]]] (- n 1)\n\n(wrap [] 10000)\n";
  const std::string file = (dir_ / "deep.tvnc").string();
  CommandResult compiled = runTavrine({"compile", source.string(), "-o", file});
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  CommandResult r = runTavrine({"exec", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string expected = "{\n  \"ok\": true,\n  \"value\": " + deepVectorText(40001) + "\n}\n";
  ASSERT_GT(expected.size(), size_t{4} << 20);  // several chunks
  EXPECT_EQ(r.out.size(), expected.size());
  // Compared as a plain condition so that a mismatch does not print megabytes of text; the size
  // check above gives the first hint.
  EXPECT_TRUE(r.out == expected);

  // Writes to /dev/full fail for lack of space. Systems without that device skip this part.
  if (fs::exists("/dev/full")) {
    CommandResult full = runTavrineRedirected({"exec", file}, "/dev/null", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "write stdout: no space left on device\n");
  }
  // The failed write must come back as status 1 and an error line, not as death by SIGPIPE.
  CommandResult closed = runTavrineRedirected({"exec", file}, "/dev/null", "");
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "write stdout: broken pipe\n");
}

// A file that cannot be opened reads as an empty string.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A release run by `exec` writes into its own directory as served
// releases do, but never over its artifact or manifest; a bytecode file
// run by itself keeps its own file likewise.
TEST_F(Exec, AnArtifactKeepsItsOwnFilesFromTheApplication) {
  // The program saves "[]" under the name in its first argument. It turns a refused save into exit
  // status 3, which keeps it apart from the status 1 that `exec` gives for its own errors.
  std::ofstream(dir_ / "tool.tvn") << R"(use "std/cli.tvn"
use "std/source"

app tool
  capabilities [files]
  cli
    main main

async def main [args: Vector[String]]
  let saved (await source.save (get args 0) "[]")
  match saved
    Ok name
      cli.success (concat "saved " name "\n")
    Error message
      cli.failure (concat message "\n") 3
)";
  const std::string file = (dir_ / "tool.tvnc").string();
  CommandResult compiled = runTavrine({"compile", (dir_ / "tool.tvn").string(), "-o", file});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  const std::string artifact = fileText(file);
  const fs::path release = dir_ / "tool.release";
  ASSERT_TRUE(release::Create(release.string(), artifact));
  // Read before the runs, so that the comparison after the loop shows whether one of them changed
  // it.
  const std::string manifest = fileText(release / "tavrine-release.json");
  const std::string sealed = "file path names a read-only file of the served application\n";
  struct Case {
    std::string artifact, name, err;
  };
  // The "data/.." row reaches the manifest by a roundabout path, so comparing names as written
  // would miss it. The rows with an empty error are ordinary names beside the kept files, which
  // must still be writable.
  const Case cases[] = {
      {release.string(), "tavrine-release.json", sealed},
      {release.string(), "application.tvnc", sealed},
      {release.string(), "data/../tavrine-release.json", sealed},
      {release.string(), "notes.json", ""},
      {file, "tool.tvnc", sealed},
      {file, "tool.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.artifact + " " + c.name);
    CommandResult r = runTavrine({"exec", c.artifact, "--", c.name});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 3);
  }
  EXPECT_EQ(fileText(release / "tavrine-release.json"), manifest);
  EXPECT_EQ(fileText(file), artifact);
  // notes.json is in the release by now, so this also shows that an added file does not make
  // verification fail.
  EXPECT_TRUE(release::Verify(release.string()));
  EXPECT_TRUE(fs::exists(release / "notes.json"));
}

}  // namespace
}  // namespace tavrine::testing
