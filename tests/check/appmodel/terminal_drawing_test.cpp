/*
 * Calls `terminalDrawing` directly on ready-made argument values, with no session or source text,
 * and checks either the drawing or the diagnostic that comes back. One test runs a table of
 * accepted and refused calls; the other reads the fields of accepted drawings through
 * `asTerminalDraw`. No screen exists here, so a drawing's position is not compared with any
 * bounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/appmodel/app_model.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;

Value drawingInt(int64_t n) { return Value::integer(n); }
Value drawingString(std::string s) { return value::makeString(std::move(s)); }

TEST(TerminalDrawing, BuiltinsCheckTheirArguments) {
  // A span unlike the default one, so a diagnostic that failed to carry the caller's position
  // would not compare equal to it.
  const Span at{{4, 1, 5}, {9, 1, 10}};
  struct Case {
    const char* builtin;
    std::vector<Value> args;
    std::string code;  // empty: a drawing
    std::string message;
  };
  // The order of checks shows in the table: argument count (S0002), then kinds, then the colour
  // name or glyph length. A glyph is counted in code points, not bytes: "\xc3\xa9" is two bytes
  // but one character, while "e\xcc\x81" is a letter plus a combining accent, hence two, and
  // refused. A lone invalid byte "\xff" counts as one.
  const std::vector<Case> cases = {
      {"cursor", {drawingInt(1), drawingInt(2)}, "", ""},
      {"cursor", {drawingInt(1)}, "S0002", "cursor expects x and y"},
      {"cursor", {drawingInt(1), drawingInt(2), drawingInt(3)}, "S0002", "cursor expects x and y"},
      {"cursor", {drawingInt(1), drawingString("2")}, "S0003", "cursor expects Int, Int"},
      {"text", {drawingInt(0), drawingInt(0), drawingString(""), drawingString("red")}, "", ""},
      {"text", {drawingInt(-5), drawingInt(900), drawingString("far away"), drawingString("cyan")}, "", ""},
      {"text", {drawingInt(0), drawingInt(0), drawingString("x")}, "S0002", "text expects x, y, content, and color"},
      {"glyph", {drawingInt(0), drawingInt(0), drawingString("x"), drawingString("red"), drawingString("y")}, "S0002", "glyph expects x, y, content, and color"},
      {"text", {drawingInt(0), Value::floating(1), drawingString("x"), drawingString("red")}, "S0003", "text expects Int, Int, String, String"},
      {"text", {drawingInt(0), drawingInt(0), drawingInt(7), drawingString("red")}, "S0003", "text expects Int, Int, String, String"},
      // The kinds are checked before the colour's name.
      {"text", {drawingInt(0), drawingInt(0), drawingString("x"), drawingInt(3)}, "S0003", "text expects Int, Int, String, String"},
      {"text", {drawingInt(0), drawingInt(0), drawingString("x"), drawingString("Red")}, "S0003", "unknown terminal color Red"},
      {"glyph", {drawingInt(0), drawingInt(0), drawingString("ab"), drawingString("red")}, "S0003", "glyph content must contain exactly one character"},
      {"glyph", {drawingInt(0), drawingInt(0), drawingString(""), drawingString("red")}, "S0003", "glyph content must contain exactly one character"},
      {"glyph", {drawingInt(0), drawingInt(0), drawingString("e\xcc\x81"), drawingString("red")}, "S0003", "glyph content must contain exactly one character"},
      {"glyph", {drawingInt(0), drawingInt(0), drawingString("\xc3\xa9"), drawingString("white")}, "", ""},
      {"glyph", {drawingInt(0), drawingInt(0), drawingString("\xff"), drawingString("white")}, "", ""},
  };
  for (const Case& c : cases) {
    EvalResult r = terminalDrawing(c.builtin, c.args, at);
    std::string label = std::string(c.builtin) + " " + c.message;
    if (c.code.empty()) {
      ASSERT_TRUE(r.ok()) << label << ": " << r.diagnostic->message;
      EXPECT_TRUE(asTerminalDraw(r.value)) << label;
      // An accepted call has no diagnostic, and the checks below dereference it.
      continue;
    }
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_EQ(r.diagnostic->code, c.code) << label;
    EXPECT_EQ(r.diagnostic->message, c.message) << label;
    EXPECT_EQ(r.diagnostic->primary, at) << label;
  }
}

TEST(TerminalDrawing, DrawingsCarryTheirColour) {
  // Colour names map to fixed hex strings, and the drawing stores the hex, not the name: "red" is
  // kept as "#ff5555".
  const std::vector<std::pair<std::string, std::string>> colors = {
      {"black", "#000000"}, {"white", "#ffffff"}, {"gray", "#a0a0a0"},   {"red", "#ff5555"},  {"green", "#55ff55"},
      {"yellow", "#ffff55"}, {"blue", "#5555ff"}, {"magenta", "#ff55ff"}, {"cyan", "#55ffff"},
  };
  for (const auto& [name, hex] : colors) {
    std::vector<Value> args = {drawingInt(3), drawingInt(4), drawingString("hi"), drawingString(name)};
    EvalResult r = terminalDrawing("text", args, Span{});
    ASSERT_TRUE(r.ok()) << name;
    // The pointer reads into the value held by `r`, so `r` has to stay in scope until the last
    // field is compared.
    const terminalDraw* d = asTerminalDraw(r.value);
    EXPECT_EQ(d->foreground, hex);
    EXPECT_EQ(d->x, 3);
    EXPECT_EQ(d->y, 4);
    EXPECT_EQ(d->text, "hi");
    // Text and cursor drawings share one struct; this flag tells them apart.
    EXPECT_FALSE(d->cursor);
  }
  std::vector<Value> at = {drawingInt(7), drawingInt(8)};
  EvalResult made = terminalDrawing("cursor", at, Span{});  // holds the drawing the pointer reads
  const terminalDraw* cursor = asTerminalDraw(made.value);
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(cursor->cursor);
  EXPECT_EQ(cursor->x, 7);
  EXPECT_EQ(cursor->y, 8);
}

}  // namespace
}  // namespace tavrine::check
