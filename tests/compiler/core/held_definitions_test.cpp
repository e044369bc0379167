// A large module's definitions are held between the compiler's passes and
// shown, their names qualified, only while a pass reads one: the module
// compiled so is the one compiled from trees held whole, byte for byte, and
// a program that fails fails with the same message at the same place.
#include <gtest/gtest.h>

#include <string>

#include "bytecode/codec.h"
#include "compiler/modules/standard_images.h"
#include "core_harness.h"
#include "phase0/syntax/reader.h"

namespace tavrine::compiler::testing {
namespace {

// One block of definitions of most kinds the passes treat apart: inferred
// and recursive, generic, closed by their calls, records, variants and
// matches, protocols, closures, chains and interpolated strings.
std::string block(const std::string& n) {
  return "def even" + n + " [k]\n  if (= k 0)\n    true\n    odd" + n + " (- k 1)\n" +
         "def odd" + n + " [k]\n  if (= k 0)\n    false\n    even" + n + " (- k 1)\n" +
         "def count" + n + " [k]\n  if (<= k 0)\n    0\n    + 1 (count" + n + " (- k 1))\n" +
         "def describe" + n + " [x]\n  if (= x 0)\n    describe" + n + " \"zero\"\n    x\n" +
         "def id" + n + "<T> [x: T] -> T\n  x\n" +
         "def twice" + n + " [k]\n  * 2 (id" + n + " k)\n" +
         "record Point" + n + "\n  x: Int\n  y: Int\n" +
         "variant Shape" + n + "\n  Circle" + n + " r: Float\n  Dot" + n + "\n" +
         "def area" + n + " [s]\n  match s\n    Circle" + n + " r\n      * r r\n    Dot" + n + "\n      0.0\n" +
         "def point" + n + " [x: Int] -> Point" + n + "\n  Point" + n + "\n    :x x\n    :y 2\n" +
         "def px" + n + " [p: Point" + n + "]\n  p.x\n" +
         "def sign" + n + " [k: Int] -> Int\n  if (< k 0)\n    -1\n  elif (= k 0)\n    0\n  else\n    1\n" +
         "def greet" + n + " [name: String] -> String\n  \"hi {name} {count" + n + " 2}\"\n" +
         "def adder" + n + " [y]\n  fn [g]\n    + g y\n" +
         "def pair" + n + " [v]\n  let [a b] v\n  + a b\n" +
         "protocol Show" + n + "\n  show" + n + " [x] -> String\nimplement Show" + n + " Int\n  show" + n +
         " [x]\n    \"int\"\n";
}

// Large enough that the parse holds its definitions.
std::string module(const std::string& prefix, const std::string& tail) {
  std::string text;
  for (int i = 0; text.size() < 66 * 1024; ++i) text += block(prefix + std::to_string(i));
  return text + tail;
}

SourceFiles program(const std::string& mainTail) {
  return filesOf({{"main.tvn", "use \"lib\"\n" + module("m", mainTail)},
                  {"lib.tvn", module("l", "def shared [k: Int] -> Int\n  + (countl3 k) 1\n")}});
}

const std::string kEntry =
    "let a (+ (countm0 3) (twicem1 2))\nlet b (+ (lib.shared 4) (pxm3 (pointm3 1)))\n"
    "let c (aream2 (Circlem2 2.0))\nlet d (greetm5 \"x\")\n+ (+ a b) (signm4 -5)\n";

// Every module parsed as one large enough is, and the parse holds its
// definitions; or, for the trees held whole, plainly.
phase0::ParseResult holdingParse(const std::string& path, std::string_view text) {
  phase0::ParseResult parsed = parseModuleSource(path, text);
  bool held = false;
  for (const phase0::Form& form : parsed.module->forms) held = held || form.held();
  EXPECT_TRUE(held || path.starts_with("std/")) << path;
  return parsed;
}

phase0::ParseResult plainParse(const std::string& path, std::string_view text) {
  if (auto image = standardModuleImage(path, text)) return std::move(*image);
  return phase0::Parse(text);
}

// The module's bytes, or "error: " and the failure.
std::string compiled(const SourceFiles& files, const ParseStep& parse) {
  auto module = compileFilesWithModuleCache("main.tvn", files, {}, parse, {}, false);
  if (!module) return "error: " + module.error().text();
  auto bytes = bytecode::Encode(*module);
  return bytes ? *bytes : "error: " + bytes.error().text();
}

TEST(HeldDefinitions, CompileToTheModuleOfTreesHeldWhole) {
  const SourceFiles files = program(kEntry);
  const std::string held = compiled(files, holdingParse);
  ASSERT_EQ(held.rfind("error: ", 0), std::string::npos) << held;
  EXPECT_TRUE(held == compiled(files, plainParse));
}

// The standard modules' functions the program names are read as lowering
// needs them, and replayed where the build probed them: a held definition
// names them through their modules' tables all the same.
TEST(HeldDefinitions, NameStandardFunctionsAsTreesHeldWholeDo) {
  const SourceFiles files = filesOf(
      {{"main.tvn", "use \"std/results.tvn\"\n" +
                        module("m", "def halve [n: Int] -> Result[Int, String]\n  if (= (% n 2) 0) (Ok (/ n 2)) "
                                    "(Error \"odd\")\ndef quarter [n: Int] -> Result[Int, String]\n  results.and-then "
                                    "halve (halve n)\nresults.get-or (quarter 12) (countm0 2)\n")}});
  auto module = CompileFiles("main.tvn", files);
  ASSERT_TRUE(module) << module.error().text();
  auto bytes = bytecode::Encode(*module);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(*bytes == compiled(files, plainParse));
}

TEST(HeldDefinitions, FailAsTreesHeldWholeFail) {
  const char* tails[] = {
      "def bad [x: Int] -> Int\n  let y (countm1 x)\n  \"text\"\nbad 1\n",  // a body's result
      "def bad [x x]\n  x\nbad 1\n",                                        // its parameters
      "def bad [x]\n  + x (undefined x)\nbad 1\n",                           // a name in a body
  };
  for (const char* tail : tails) {
    const SourceFiles files = program(kEntry + tail);
    const std::string held = compiled(files, holdingParse);
    EXPECT_EQ(held.rfind("error: main.tvn:", 0), 0u) << tail << held.substr(0, 200);
    EXPECT_EQ(held, compiled(files, plainParse)) << tail;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
