// Stylesheet rules by class, declarations, sizes and fonts.
#include "tavrine/desktop/gui_styles.h"

#include <gtest/gtest.h>

#include "value/object.h"

namespace tavrine::desktop {
namespace {

appvm::View sheet(const std::string& css) {
  appvm::View v;
  v.Tag = "stylesheet";
  v.Text = css;
  return v;
}

TEST(NativeGUIStyles, DeclarationsKeepTheLastValueOfEachName) {
  struct Case {
    std::string text;
    nativeGUIStyle style;
  } cases[] = {
      {"", {}},
      {"color: red", {{"color", "red"}}},
      {" COLOR : red ; Margin:8 ;", {{"color", "red"}, {"margin", "8"}}},
      {"color: red; color: blue", {{"color", "blue"}}},
      {"background: url(a:b)", {{"background", "url(a:b)"}}},
      {"no colon; : empty name; empty-value: ; width: 10", {{"width", "10"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNativeGUIDeclarations(c.text), c.style) << c.text;
}

TEST(NativeGUIStyles, ClassRulesGoToTheClassBeforeTheBlock) {
  appvm::View root;
  root.Tag = "div";
  root.addChild() = sheet(
      ".a, .b { color: red }\n"                  // a selector list styles only its last class
      ".card .title { margin: 4 }\n"             // a descendant selector styles its first class
      ".x{padding:1}.x{padding:2;width:3}\n"     // later rules merge over earlier ones
      "p.note:hover { background: #eee }\n"      // the class after an element name
      ".ignored");                               // no block, no style
  appvm::View& inner = root.addChild();
  inner.Tag = "section";
  inner.addChild() = sheet(".x { width: 9 }");  // stylesheets anywhere in the tree, in document order
  nativeGUIClassStyles styles = collectNativeGUIStyles(root);
  nativeGUIClassStyles expected = {
      {"b", {{"color", "red"}}},
      {"card", {{"margin", "4"}}},
      {"x", {{"padding", "2"}, {"width", "9"}}},
      {"note", {{"background", "#eee"}}},
  };
  EXPECT_EQ(styles, expected);
}

TEST(NativeGUIStyles, SizesInPixels) {
  struct Case {
    std::string text;
    int64_t fallback, size;
  } cases[] = {
      // CSS lengths as a browser reads them, an em as 16 pixels.
      {"12", 0, 12},       {"12px", 0, 12},    {"1rem", -1, 16},  {"0.5em", 0, 8},    {"9pt", 0, 12},
      {"px", 4, 4},        {"12 px", 0, 12},   {"0.5 rem", 0, 8},  {"1.5 rem", 0, 24}, {"12vh", 3, 3},
      {"2.4", 0, 2},       {"2.5", 0, 3},      {"  7  ", 0, 7},   {"", 5, 5},         {"   ", 5, 5},
      {"1 em", 0, 1},      {"+4", 0, 4},       {"-2.4", 0, -1},   {"inf", 3, 3},      {"1e400", 3, 3},
      {"1e12", 3, 3},      {"abc 12", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(nativeGUISize(c.text, c.fallback), c.size) << c.text;
}

TEST(NativeGUIStyles, FontsOfAPixelSizeAndAFamily) {
  struct Case {
    std::string text;
    int64_t scale;
    std::string font;
  } cases[] = {
      {"12px Mono", 2, "Mono -24"},
      {"  12PX   Mono  ", 1, "Mono -12"},
      {"9 Mono", 3, "Mono -27"},
      {"12px 'Mono'", 1, "Mono -12"},
      {"12px \"Mono\"'", 1, "Mono -12"},
      // A family of several words stays one list element for Tk.
      {"16px Courier New", 1, "{Courier New} -16"},
      {"16px \"DejaVu Sans\"", 2, "{DejaVu Sans} -32"},
      {"Helvetica 12", 1, "Helvetica 12"},
      {"12pt Serif", 1, "12pt Serif"},
      {"", 1, ""},
      {"12px", 1, "12px"},
  };
  for (const Case& c : cases) EXPECT_EQ(nativeGUIFont(c.text, c.scale), c.font) << c.text;
}

}  // namespace
}  // namespace tavrine::desktop
