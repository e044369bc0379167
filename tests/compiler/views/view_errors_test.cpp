// Every refusal of the view, sequence, terminal, workspace and command
// lowering, with its message and position. The snippet's body starts at
// line 2, column 3.
#include <gtest/gtest.h>

#include "view_fixture.h"

namespace tavrine::compiler::testing {
namespace {

struct errorCase {
  std::string body;
  std::vector<std::string> parameters;
  std::string error;
};

// The body is printed on failure, because the cases have no names.
void expectErrors(const std::vector<errorCase>& cases) {
  for (const errorCase& c : cases) EXPECT_EQ(lowerSnippet(c.body, c.parameters).error, c.error) << c.body;
}

// Gives a0 up to a(n-1), untyped, to fill registers before the body is lowered.
std::vector<std::string> parameters(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("a" + std::to_string(i));
  return out;
}

TEST(ViewErrors, Elements) {
  // A repeated property is reported where it appears the second time. In `div :id "a" :id "b"` the
  // element starts at column 3, the first :id at 7 and the second at 15. This holds across forms
  // too: an indented :style followed by an inline one is refused at the later line.
  expectErrors({
      {"br :class \"x\"", {}, "main.tvn:2:3: br does not accept properties or children"},
      {"br\n  p \"x\"", {}, "main.tvn:2:3: br does not accept properties or children"},
      {"div :id", {}, "main.tvn:2:7: view property :id requires a value"},
      {"div\n  :title\n    p \"a\"\n    p \"b\"", {}, "main.tvn:3:5: view property :title requires exactly one value"},
      {"div\n  :title \"a\" \"b\"", {}, "main.tvn:3:5: view property :title requires exactly one value"},
      {"div :id \"a\" :id \"b\"", {}, "main.tvn:2:15: duplicate view property id"},
      {"div\n  :style\n    dict\n  :style (dict)", {}, "main.tvn:5:5: duplicate view property style"},
      {"div\n  :style\n    padding 4\n    wrap maybe", {}, "main.tvn:5:7: style wrap expects true or false"},
  });
}

TEST(ViewErrors, Bindings) {
  // :bind takes a parameter and exactly one field, so a bare `model` and `model.a.b` are both
  // refused. It also claims the value and on-input properties, whichever is written first: the
  // error lands on the later of the two, even when that is :bind itself. With the value on an
  // indented line, the position is that of :bind, not of the value.
  expectErrors({
      {"input :bind other.name", {"model"}, "main.tvn:2:15: :bind requires model.field"},
      {"input :bind model", {"model"}, "main.tvn:2:15: :bind requires model.field"},
      {"input :bind model.a.b", {"model"}, "main.tvn:2:15: :bind requires model.field"},
      {"input :bind \"name\"", {"model"}, "main.tvn:2:15: :bind requires model.field"},
      {"input\n  :bind\n    model.name", {"model"}, "main.tvn:3:5: :bind requires model.field"},
      {"input :bind model.name :value \"x\"", {"model"}, "main.tvn:2:26: duplicate view property value"},
      {"input :value \"x\" :bind model.name", {"model"}, "main.tvn:2:20: duplicate view property value"},
      {"input :bind model.name :on-input f", {"model", "f"}, "main.tvn:2:26: duplicate view property on-input"},
  });
}

TEST(ViewErrors, Sequences) {
  const std::string forShape = "for uses `for item in values` followed by a view body";
  // A malformed header is reported at `for`, a wrong collection or key at that operand. An untyped
  // `xs` gets past the collection check, as the :key cases show, while `d:Dict` and `s:String` do
  // not. A condition on the line below `when` does not count as its condition.
  expectErrors({
      {"for x in xs", {"xs"}, "main.tvn:2:3: " + forShape},
      {"for x in xs y\n  p x", {"xs", "y"}, "main.tvn:2:3: " + forShape},
      {"for x of xs\n  p x", {"xs"}, "main.tvn:2:3: " + forShape},
      {"for \"x\" in xs\n  p x", {"xs"}, "main.tvn:2:3: " + forShape},
      {"for x in xs :id x\n  p x", {"xs"}, "main.tvn:2:15: for supports only the :key property"},
      {"for x in d\n  p x", {"d:Dict"}, "main.tvn:2:12: for collection must be Vector, got Dict"},
      {"for x in s\n  p x", {"s:String"}, "main.tvn:2:12: for collection must be Vector, got String"},
      {"for x in 3\n  p x", {}, "main.tvn:2:12: for collection must be Vector, got Int"},
      {"for x in xs :key 1.5\n  p x", {"xs"}, "main.tvn:2:20: for :key must be String or Int"},
      {"for x in xs :key true\n  p x", {"xs"}, "main.tvn:2:20: for :key must be String or Int"},
      {"for x in xs :key [1]\n  p x", {"xs"}, "main.tvn:2:20: for :key must be String or Int"},
      {"for x in xs :key x\n  1", {"xs"}, "main.tvn:2:3: for :key body must produce View or Views"},
      {"when c", {"c"}, "main.tvn:2:3: when requires a condition and body"},
      {"when\n  c", {"c"}, "main.tvn:2:3: when requires a condition and body"},
      {"when 1\n  p \"a\"", {}, "main.tvn:2:3: when condition must be Bool"},
      {"views x", {"x"}, "main.tvn:2:3: views accepts only an indented body"},
  });
}

TEST(ViewErrors, RegisterWindows) {
  // 255 parameters leave one register of 256, too few for either body. The two forms run into
  // different limits, so the same child gives two messages.
  std::vector<std::string> full = parameters(255);
  expectErrors({
      {"views\n  p \"a\"", full, "main.tvn:2:3: views children exceed the available register window"},
      {"div\n  p \"a\"", full, "main.tvn:2:3: function requires more than 256 registers"},
  });
}

TEST(ViewErrors, Terminals) {
  const std::string children = "terminal children must be text or glyph drawing forms";
  // The number of operands is checked before their types. text and glyph point at the operand with
  // the wrong type, whereas cursor reports the whole form at column 3. A child of type Any is
  // refused too, as it is not a drawing form.
  expectErrors({
      {"terminal 80", {}, "main.tvn:2:3: terminal requires width and height"},
      {"terminal \"w\" 24", {}, "main.tvn:2:12: terminal dimensions must be Int"},
      {"terminal 80 \"h\"", {}, "main.tvn:2:15: terminal dimensions must be Int"},
      {"terminal 1 1\n  \"x\"", {}, "main.tvn:3:5: " + children},
      {"terminal 1 1\n  when c\n    p \"a\"", {"c"}, "main.tvn:3:5: " + children},
      {"terminal 1 1\n  x", {"x:Any"}, "main.tvn:3:5: " + children},
      {"text 1 2 \"a\"", {}, "main.tvn:2:3: text expects x, y, content, and color"},
      {"glyph 1 2 \"a\" \"b\"\n  p \"c\"", {}, "main.tvn:2:3: glyph expects x, y, content, and color"},
      {"glyph 1.5 2 \"a\" \"b\"", {}, "main.tvn:2:9: argument 1 to glyph must be Int, got Float"},
      {"text 1 \"2\" \"a\" \"b\"", {}, "main.tvn:2:10: argument 2 to text must be Int, got String"},
      {"glyph 1 2 3 \"b\"", {}, "main.tvn:2:13: argument 3 to glyph must be String, got Int"},
      {"text 1 2 \"a\" true", {}, "main.tvn:2:16: argument 4 to text must be String, got Bool"},
      {"cursor 1", {}, "main.tvn:2:3: cursor expects x and y"},
      {"cursor 1 2\n  p \"a\"", {}, "main.tvn:2:3: cursor expects x and y"},
      {"cursor 1 \"a\"", {}, "main.tvn:2:3: cursor expects Int, Int"},
      {"cursor 1.0 2", {}, "main.tvn:2:3: cursor expects Int, Int"},
  });
}

TEST(ViewErrors, Workspaces) {
  const std::string shape = "workspace requires width, height, and one pane or split";
  // Indented for use inside a split. Directly under a workspace, substr(2) takes two spaces off
  // the first line only; the terminal line keeps its six and is still deeper than the pane, so it
  // remains its child.
  const std::string pane = "    pane \"a\" \"A\"\n      terminal 1 1\n";
  // Bad workspace dimensions are reported at the workspace itself, unlike those of a terminal,
  // which point at the operand. A surface is checked at both levels: the stray text is refused at
  // column 5 under the workspace and at column 7 inside the split.
  expectErrors({
      {"workspace 80 24", {}, "main.tvn:2:3: " + shape},
      {"workspace 80\n  pane \"a\" \"A\"\n    terminal 1 1", {}, "main.tvn:2:3: " + shape},
      {"workspace 80 24\n" + pane.substr(2) + pane.substr(2), {}, "main.tvn:2:3: " + shape},
      {"workspace \"w\" 24\n" + pane.substr(2), {}, "main.tvn:2:3: workspace dimensions must be Int"},
      {"workspace 80 24\n  text 1 1 \"a\" \"b\"", {}, "main.tvn:3:5: workspace surfaces must be pane or split"},
      {"workspace 80 24\n  split \"rows\" 5\n" + pane + "    text 1 1 \"a\" \"b\"", {},
       "main.tvn:6:7: workspace surfaces must be pane or split"},
      {"workspace 80 24\n  split \"rows\" 5\n" + pane, {},
       "main.tvn:3:5: split requires direction, first size, and two surfaces"},
      {"workspace 80 24\n  split 1 5\n" + pane + pane, {},
       "main.tvn:3:5: split direction must be String and size must be Int"},
      {"workspace 80 24\n  split \"rows\" \"5\"\n" + pane + pane, {},
       "main.tvn:3:5: split direction must be String and size must be Int"},
      {"workspace 80 24\n  pane \"a\" \"A\"", {}, "main.tvn:3:5: pane requires id, title, and one terminal child"},
      {"workspace 80 24\n  pane \"a\"\n    terminal 1 1", {}, "main.tvn:3:5: pane requires id, title, and one terminal child"},
      {"workspace 80 24\n  pane \"a\" \"A\"\n    \"text\"", {}, "main.tvn:4:7: pane content must return Terminal"},
      {"workspace 80 24\n  pane 1 \"A\"\n    terminal 1 1", {}, "main.tvn:3:5: pane id and title must be Strings"},
      // The child line is compiled before the id and title are checked.
      {"workspace 80 24\n  pane 1 \"A\"\n    terminal \"w\" 1", {}, "main.tvn:4:16: terminal dimensions must be Int"},
  });
}

TEST(ViewErrors, Commands) {
  const std::string shape = "command requires :model, :run, :ok, and :error";
  // The number of fields is checked before their names. Five fields with :error twice give the
  // general message, while four fields with :ok twice pass the count and are refused at the second
  // :ok, even though :model is absent. A :run of the wrong type is reported at the command, not at
  // the field.
  expectErrors({
      {"command\n  :model m\n  :run t\n  :ok o", {"m", "t", "o"}, "main.tvn:2:3: " + shape},
      {"command\n  :model m\n  :run t\n  :ok o\n  :error o\n  :error o", {"m", "t", "o"}, "main.tvn:2:3: " + shape},
      {"command x\n  :model m\n  :run t\n  :ok o\n  :error o", {"x", "m", "t", "o"}, "main.tvn:2:3: " + shape},
      {"command\n  :model m\n  run t\n  :ok o\n  :error o", {"m", "t", "o"},
       "main.tvn:4:5: command fields begin with :model, :run, :ok, or :error"},
      {"command\n  :model m\n  :retry t\n  :ok o\n  :error o", {"m", "t", "o"},
       "main.tvn:4:5: unknown command field :retry"},
      {"command\n  :ok o\n  :run t\n  :ok o\n  :error o", {"t", "o"}, "main.tvn:5:5: duplicate command field :ok"},
      {"command\n  :model m\n  :run 1\n  :ok o\n  :error o", {"m", "o"}, "main.tvn:2:3: command :run must be a Task"},
      {"command\n  :model m\n  :run t\n  :ok o o\n  :error o", {"m", "t", "o"},
       "main.tvn:5:5: command field requires exactly one value"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing
