// Frame scripts of whole views, line by line, for each kind of element.
#include <gtest/gtest.h>

#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/view_builder.h"

namespace tavrine::desktop {
namespace {

using testing::el;
using testing::On;
using testing::Prop;
using testing::snapshotOf;
using testing::text;

// Renders small views with renderNativeGUI and compares the Tk script it returns. Most tests hand
// a table of cases to expectFrames, which renders each view and compares the whole script with the
// expected body wrapped by frame, so a missing, extra or reordered line fails the case. The last
// two tests call the renderer directly, for the title, for repeatability and for the depth limit.
// Widget paths such as .w1.w3 come from one counter that runs through the whole view, parents
// before children, so adding an element to a case renumbers what follows it.
std::string frame(const std::string& body, const std::string& title = "\"App\"") {
  return "set ::tvn_used {}\nwm title . " + title + "\n" + body + "tvn_prune .\n";
}

// One row of a table. The body holds just the lines between the title line and the closing
// tvn_prune, since frame supplies the rest; the name shows up in the failure message.
struct FrameCase {
  const char* name;
  appvm::View view;
  std::string body;
};

// The table is taken by value so that each view can be moved into its snapshot; name and body are
// still intact for the comparison and its message. No title is passed, so the scripts carry "App",
// the same default that frame uses.
void expectFrames(std::vector<FrameCase> cases) {
  for (FrameCase& c : cases) EXPECT_EQ(renderNativeGUI(snapshotOf(std::move(c.view))), frame(c.body)) << c.name;
}

// In these rows a widget's lines keep one order: the widget, its value, its bindings, then
// tvn_pack; a container's children follow after its own pack line. A value line is written when
// the view has a value, even an empty one, and left out otherwise.
TEST(NativeGUIFrames, EachWidgetRow) {
  // Two rows pin a choice between handlers. A select with both change and input binds change
  // alone, through tvn_emit with an empty value; with input alone it goes through tvn_entry, which
  // is given the widget's path. For text widgets, text taken from the children adds a trailing 1
  // to tvn_value, while a value property does not and wins over the children.
  expectFrames({
      {"a paragraph with a click handler",
       el("p", {}, {{"click", "vm-1"}}, {text("Hi")}),
       "tvn_widget label .w1 -text \"Hi\" -anchor \"w\" -justify \"left\" -wraplength \"820\" -cursor \"hand2\"\n"
       "bind .w1 <Button-1> [list tvn_emit \"vm-1\" event {}]\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a heading", el("h1", {text("Title")}),
       "tvn_widget label .w1 -text \"Title\" -anchor \"w\" -justify \"left\" -wraplength \"820\" -font "
       "\"TkHeadingFont\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"strong text", el("strong", {text("Bold")}),
       "tvn_widget label .w1 -text \"Bold\" -anchor \"w\" -justify \"left\" -wraplength \"820\" -font "
       "\"TkDefaultFont 10 bold\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a line break", el("br"), "tvn_widget frame .w1 -height \"10\"\ntvn_pack .w1 -fill x\n"},
      {"a spacer ignores its style", el("ui-spacer", {{"style", "margin: 8"}}),
       "tvn_widget frame .w1 -height \"10\"\ntvn_pack .w1 -fill x\n"},
      {"a rule", el("hr"), "tvn_widget ttk::separator .w1 -orient \"horizontal\"\ntvn_pack .w1 -fill x -pady 6\n"},
      {"an image is a placeholder without style lines", el("img", {{"style", "color: red"}}),
       "tvn_widget label .w1 -text \"\\[img\\]\" -anchor \"center\" -relief \"sunken\" -height \"8\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a check box", el("input", {{"type", "checkbox"}}),
       "tvn_widget checkbutton .w1\ntvn_pack .w1 -anchor nw -fill x\n"},
      {"an entry with its value and input handler", el("input", {{"value", "a\"b"}}, {{"input", "vm-2"}}),
       "tvn_widget entry .w1\n"
       "tvn_value .w1 \"a\\\"b\"\n"
       "bind .w1 <KeyRelease> [list tvn_entry \"vm-2\" \".w1\"]\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"an entry without a value is left to what the user types", el("input"),
       "tvn_widget entry .w1\ntvn_pack .w1 -anchor nw -fill x\n"},
      {"an empty value", el("input", {{"value", ""}}),
       "tvn_widget entry .w1\ntvn_value .w1 \"\"\ntvn_pack .w1 -anchor nw -fill x\n"},
      {"an Int value", el("input", {{"value", 42}}),
       "tvn_widget entry .w1\ntvn_value .w1 \"42\"\ntvn_pack .w1 -anchor nw -fill x\n"},
      {"a disabled button", el("button", {{"disabled", true}}, {{"click", "vm-3"}}, {el("span", {text("Go")})}),
       "tvn_widget button .w1 -text \"Go\" -state \"disabled\" -command [list tvn_emit \"vm-3\" event {}]\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a button whose disabled is no Bool", el("button", {{"disabled", "true"}}, {}, {text("Go")}),
       "tvn_widget button .w1 -text \"Go\"\ntvn_pack .w1 -anchor nw -fill x\n"},
      {"a select lists its options only",
       el("select", {{"value", "b"}}, {{"change", "vm-4"}, {"input", "vm-9"}},
          {el("option", {text("a")}), el("option", {text("b")}), el("p", {text("not an option")}),
           el("option", {el("span", {text("c")})})}),
       "tvn_widget ttk::combobox .w1 -values \"\\\"a\\\" \\\"b\\\" \\\"c\\\"\" -state \"readonly\"\n"
       ".w1 set \"b\"\n"
       "bind .w1 <<ComboboxSelected>> [list tvn_emit \"vm-4\" event {}]\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a select reports input when it has no change handler", el("select", {}, {{"input", "vm-9"}}),
       "tvn_widget ttk::combobox .w1 -values \"\" -state \"readonly\"\n"
       "bind .w1 <<ComboboxSelected>> [list tvn_entry \"vm-9\" \".w1\"]\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a text area starts with its text when it has no value", el("textarea", {}, {{"input", "vm-5"}}, {text("line 1\nline 2")}),
       "tvn_widget text .w1 -height \"8\" -wrap \"word\"\n"
       "tvn_value .w1 \"line 1\\nline 2\" 1\n"
       "bind .w1 <KeyRelease> [list tvn_text \"vm-5\" \".w1\"]\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a code editor prefers its value", el("code-editor", {{"value", "x"}}, {}, {text("y")}),
       "tvn_widget text .w1 -height \"8\" -wrap \"word\"\n"
       "tvn_value .w1 \"x\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a container and its children", el("section", {el("p", {text("a")}), el("p", {text("b")})}),
       "tvn_widget frame .w1\n"
       "tvn_pack .w1 -anchor nw -fill x\n"
       "tvn_widget label .w1.w2 -text \"a\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1.w2 -anchor nw -fill x\n"
       "tvn_widget label .w1.w3 -text \"b\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1.w3 -anchor nw -fill x\n"},
  });
}

// Nodes that make no widget must not use up a number. In the second case the div is w1, the blank
// text is skipped, " x " is w2, the paragraph inside the fragment is w3 and, past the stylesheet,
// the line break is w4. The fragment adds no level either: its paragraph is .w1.w3, directly under
// the div. Loose text also differs from a paragraph in having no -wraplength.
TEST(NativeGUIFrames, NumbersTextNodesFragmentsAndStylesheets) {
  expectFrames({
      {"a root stylesheet leaves only the fixed lines", el("stylesheet"), ""},
      {"blank text takes no number, other text does",
       el("div", {text("  \n "), text(" x "), el("fragment", {el("p", {text("in")}), el("stylesheet")}), el("br")}),
       "tvn_widget frame .w1\n"
       "tvn_pack .w1 -anchor nw -fill x\n"
       "tvn_widget label .w1.w2 -text \" x \" -anchor \"w\" -justify \"left\"\n"
       "tvn_pack .w1.w2 -anchor nw -fill x\n"
       "tvn_widget label .w1.w3 -text \"in\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1.w3 -anchor nw -fill x\n"
       "tvn_widget frame .w1.w4 -height \"10\"\n"
       "tvn_pack .w1.w4 -fill x\n"},
      {"a paragraph's strong child joins its label",
       el("p", {text("a "), el("strong", {text("b")}), text(" c")}),
       "tvn_widget label .w1 -text \"a b c\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
  });
}

// The submit handler passes down through nested elements, and through a form that has none of its
// own: "Inner" still gets vm-1 from the outer form. A button's own click handler comes first, so
// "Own" keeps vm-2. With no form around it, a submit button has no -command at all.
TEST(NativeGUIFrames, SubmitButtonsTakeTheHandlerOfTheirForm) {
  // The paths also show that numbers do not restart under each parent: the div w3 holds w4, so the
  // inner form beside it is w5 and its button w6.
  expectFrames({
      {"inside forms",
       el("form", {}, {{"submit", "vm-1"}},
          {el("button", {{"type", "submit"}}, {}, {text("Save")}),
           el("div", {el("button", {{"type", "submit"}}, {{"click", "vm-2"}}, {text("Own")})}),
           el("form", {el("button", {{"type", "submit"}}, {}, {text("Inner")})})}),
       "tvn_widget frame .w1\n"
       "tvn_pack .w1 -anchor nw -fill x\n"
       "tvn_widget button .w1.w2 -text \"Save\" -command [list tvn_emit \"vm-1\" event {}]\n"
       "tvn_pack .w1.w2 -anchor nw -fill x\n"
       "tvn_widget frame .w1.w3\n"
       "tvn_pack .w1.w3 -anchor nw -fill x\n"
       "tvn_widget button .w1.w3.w4 -text \"Own\" -command [list tvn_emit \"vm-2\" event {}]\n"
       "tvn_pack .w1.w3.w4 -anchor nw -fill x\n"
       "tvn_widget frame .w1.w5\n"
       "tvn_pack .w1.w5 -anchor nw -fill x\n"
       "tvn_widget button .w1.w5.w6 -text \"Inner\" -command [list tvn_emit \"vm-1\" event {}]\n"
       "tvn_pack .w1.w5.w6 -anchor nw -fill x\n"},
      {"outside any form", el("button", {{"type", "submit"}}, {}, {text("Lost")}),
       "tvn_widget button .w1 -text \"Lost\"\ntvn_pack .w1 -anchor nw -fill x\n"},
  });
}

// The order of the names in the class property decides, not the order of the rules in the sheet:
// "a b" ends up blue and "b a" red. Classes merge property by property, so both keep the
// background of .a. The short colour #111 is written out as #111111 and is also given to
// -highlightbackground.
TEST(NativeGUIFrames, StylesFromClassesAndInlineStyle) {
  appvm::View sheet = el("stylesheet");
  // A stylesheet carries its rules in its own Text, not in a text child. The node is copied into
  // each view below and takes no number there, so the first paragraph after it is w2.
  sheet.Text = ".a { color: red; background: #111 } .b { color: blue } .wide { width: 160 } .row { display: flex }";
  // In the flex row, the width of 160 becomes -width 20, that is 160 / 8, and the label loses its
  // -fill x. Its sibling without a width keeps the fill, and both get -side left.
  expectFrames({
      {"later classes win, the inline style wins over all",
       el("div", {sheet, el("p", {{"class", "a b"}}, {}, {text("1")}),
                  el("p", {{"class", "a  b"}, {"style", "color: green"}}, {}, {text("2")}), el("p", {{"class", "b a"}}, {}, {text("3")})}),
       "tvn_widget frame .w1\n"
       "tvn_pack .w1 -anchor nw -fill x\n"
       "tvn_widget label .w1.w2 -text \"1\" -anchor \"w\" -justify \"left\" -wraplength \"820\" "
       "-background \"#111111\" -highlightbackground \"#111111\" -foreground \"blue\"\n"
       "tvn_pack .w1.w2 -anchor nw -fill x\n"
       "tvn_widget label .w1.w3 -text \"2\" -anchor \"w\" -justify \"left\" -wraplength \"820\" "
       "-background \"#111111\" -highlightbackground \"#111111\" -foreground \"green\"\n"
       "tvn_pack .w1.w3 -anchor nw -fill x\n"
       "tvn_widget label .w1.w4 -text \"3\" -anchor \"w\" -justify \"left\" -wraplength \"820\" "
       "-background \"#111111\" -highlightbackground \"#111111\" -foreground \"red\"\n"
       "tvn_pack .w1.w4 -anchor nw -fill x\n"},
      {"a flex row packs its children to the left; a width there takes no fill",
       el("div", {sheet, el("div", {{"class", "row"}}, {},
                            {el("span", {{"class", "wide"}}, {}, {text("w")}), el("span", {text("n")})})}),
       "tvn_widget frame .w1\n"
       "tvn_pack .w1 -anchor nw -fill x\n"
       "tvn_widget frame .w1.w2\n"
       "tvn_pack .w1.w2 -anchor nw -fill x\n"
       "tvn_widget label .w1.w2.w3 -text \"w\" -anchor \"w\" -justify \"left\" -wraplength \"820\" -width \"20\"\n"
       "tvn_pack .w1.w2.w3 -anchor nw -side left\n"
       "tvn_widget label .w1.w2.w4 -text \"n\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1.w2.w4 -anchor nw -side left -fill x\n"},
      {"a ui-row packs to the left too", el("ui-row", {el("br")}),
       "tvn_widget frame .w1\ntvn_pack .w1 -anchor nw -fill x\ntvn_widget frame .w1.w2 -height \"10\"\ntvn_pack .w1.w2 -fill x\n"},
  });
}

// Margins end up on the tvn_pack line, padding on the widget itself. The four margin values go
// top, right, bottom, left: 8px 1rem 0.5em 2px becomes 8, 16, 8 and 2, with 16 pixels to a rem or
// an em. Equal sides shrink to one number, so the result is -pady 8 but -padx {2 16}.
TEST(NativeGUIFrames, SizesMarginsAndPadding) {
  // Padding is dropped for an entry, whose text colour is also given to -insertbackground;
  // rgb(1,2,3) turns into #010203. In the last case height, min-height and overflow each add the
  // same -expand 1 -fill both after the usual -fill x, and the height of 10 itself appears nowhere
  // in the script.
  expectFrames({
      {"a margin of 8", el("p", {{"style", "margin: 8"}}, {}, {text("m")}),
       "tvn_widget label .w1 -text \"m\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1 -anchor nw -fill x -padx 8 -pady 8\n"},
      {"margins in CSS lengths, by side", el("p", {{"style", "margin: 8px 1rem 0.5em 2px"}}, {}, {text("m")}),
       "tvn_widget label .w1 -text \"m\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
       "tvn_pack .w1 -anchor nw -fill x -padx {2 16} -pady 8\n"},
      {"padding in rem on a text-like widget", el("p", {{"style", "padding: 0.5 rem"}}, {}, {text("p")}),
       "tvn_widget label .w1 -text \"p\" -anchor \"w\" -justify \"left\" -wraplength \"820\" -padx \"8\" -pady \"8\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a container's padding; a transparent background paints nothing",
       el("div", {{"style", "padding: 0.5 rem; background: transparent"}}),
       "tvn_widget frame .w1 -padx \"8\" -pady \"8\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"an entry has no padding to give; a CSS colour function becomes Tk's",
       el("input", {{"style", "padding: 4; color: rgb(1,2,3)"}}),
       "tvn_widget entry .w1 -foreground \"#010203\" -insertbackground \"#010203\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"a brace in an inline colour stays one word", el("p", {{"style", "color: red}{"}}, {}, {text("b")}),
       "tvn_widget label .w1 -text \"b\" -anchor \"w\" -justify \"left\" -wraplength \"820\" -foreground \"red}{\"\n"
       "tvn_pack .w1 -anchor nw -fill x\n"},
      {"height, min-height and overflow expand", el("div", {el("div", {{"style", "height: 10"}}), el("div", {{"style", "min-height: 1"}}), el("div", {{"style", "overflow: auto"}})}),
       "tvn_widget frame .w1\n"
       "tvn_pack .w1 -anchor nw -fill x\n"
       "tvn_widget frame .w1.w2\n"
       "tvn_pack .w1.w2 -anchor nw -fill x -expand 1 -fill both\n"
       "tvn_widget frame .w1.w3\n"
       "tvn_pack .w1.w3 -anchor nw -fill x -expand 1 -fill both\n"
       "tvn_widget frame .w1.w4\n"
       "tvn_pack .w1.w4 -anchor nw -fill x -expand 1 -fill both\n"},
  });
}

// Dollar signs, square brackets and double quotes have a meaning inside a quoted Tcl word, so a
// title or label holding them must come out with backslashes, or Tcl would substitute or end the
// word.
TEST(NativeGUIFrames, TitleIsQuotedAndFramesRepeat) {
  // The view is passed on twice without a move, because both renders need it whole.
  appvm::View view = el("div", {el("p", {}, {{"click", "vm-1"}}, {text("$[x]")}), el("input", {{"value", "v"}})});
  std::string a = renderNativeGUI(snapshotOf(view, "Say \"hi\" $now"));
  std::string b = renderNativeGUI(snapshotOf(view, "Say \"hi\" $now"));
  // Equal scripts show that nothing carries over from one render to the next; a widget counter
  // that went on counting would give the second script other paths.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.starts_with("set ::tvn_used {}\nwm title . \"Say \\\"hi\\\" \\$now\"\n")) << a;
  EXPECT_NE(a.find("-text \"\\$\\[x\\]\""), std::string::npos) << a;
}

// Builds a single chain of nested divs down to the depth limit, to show that the renderer copes
// with the deepest view.
TEST(NativeGUIFrames, TheDeepestViewASessionMakesRenders) {
  appvm::View root;
  appvm::View* at = &root;
  // The root counts as depth 1 and each pass adds one level, so the loop stops with `at` on the
  // node at depth kMaxViewDepth. Each node gets one child only, so no later addChild on the same
  // parent can move the node that `at` points to.
  for (int depth = 1; depth < appvm::kMaxViewDepth; ++depth) {
    at->Tag = "div";
    at = &at->addChild();
  }
  // The last node has text but no tag, which makes it a text node and so a label.
  at->Text = "leaf";
  std::string script = renderNativeGUI(snapshotOf(std::move(root)));
  // With one widget per level, the number equals the depth, and the leaf's path ends in
  // .w1023.w1024. The expected text therefore holds for a kMaxViewDepth of 1024 and has to change
  // along with that constant.
  EXPECT_NE(script.find(".w1023.w1024 -text \"leaf\""), std::string::npos);
}

}  // namespace
}  // namespace tavrine::desktop
