// Element properties: keys, bindings, event handlers with their ids, and
// styles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/appmodel/render_fixture.h"

namespace tavrine::check {
namespace {

using testing::handlerId;
using testing::offsetOf;
using testing::rendered;

// A stateful application (so messages have an update function) whose view
// `page` takes the model; line 19 is the first line of its body.
const std::string kPropertiesApp =
    "app a\n  gui\n    model\n      :name \"Ann\"\n    update step\n    view page\n"
    "variant Msg\n  Clicked\n  Typed text: String\n"
    "def step [model msg]\n  model\n";
const std::string kActions =
    "def one [model]\n  model\ndef two [model event]\n  model\nasync def slow [model]\n  model\n";

// The model the view is rendered with comes after the view.
const std::string kModel = "def initial []\n  dict\n    :name \"Ann\"\n";

std::string withPage(const std::string& body) { return kPropertiesApp + kActions + "def page [model] -> View\n" + body + kModel; }

std::string renderPage(const std::string& source) { return rendered(source, "page (initial)"); }

// The static checker walks every body before the session exists and binds
// the view's model parameter to the application's model, so a body that is
// wrong on its face is refused by it, with the module path ("session:
// main.tvn:..."). `loose` is the same body in a component whose model the
// checker cannot know (typed Any, called only by the unchecked expression),
// so the renderer's own rules meet it; the view stays valid.
std::string withLoose(const std::string& body) {
  return kPropertiesApp + kActions + "def loose [model: Any] -> View\n" + body + kModel + "def page [model] -> View\n  div\n";
}
std::string renderLoose(const std::string& source) { return rendered(source, "loose (initial)"); }

struct PropertyCase {
  const char* name;
  std::string body;
  std::string want;
};

TEST(ViewProperties, KeysBindingsAndStyles) {
  const std::vector<PropertyCase> cases = {
      {"String key", "  li :key \"k\"\n", R"({"tag":"li","key":"k"})"},
      {"Int key", "  li :key -3\n", R"({"tag":"li","key":"-3"})"},
      {"Float key", "  li :key 1.5\n", "19:6 S0003 :key must be a String or Int"},
      {"key line of two children", "  li\n    :key\n      + 1 2\n      + 3 4\n", "session: main.tvn:20:5 S0005 :key requires exactly one value"},
      {"bind of a model field", "  input :bind model.name\n",
       R"({"tag":"input","props":{"value":"Ann"},"events":{"input":{"id":"bind-OFF","kind":"bind"}}})"},
      {"bind of three parts", "  input :bind model.name.first\n", "session: main.tvn:19:15 S0001 unknown field first"},
      {"bind outside the model", "  input :bind state.name\n", "session: main.tvn:19:15 S0001 unknown name state.name"},
      {"bind of a missing field", "  input :bind model.age\n",
       "session: main.tvn:19:15 S0001 unknown field age; did you mean name?"},
      {"style of a Dict", "  div\n    :style\n      dict\n        :padding \"4px\"\n        :color \"red\"\n",
       R"({"tag":"div","props":{"style":"color:red;padding:4px;"}})"},
      {"style of a String", "  div :style \"color: red\"\n", R"({"tag":"div","props":{"style":"color: red"}})"},
      {"style of an Int", "  div :style 3\n", "19:7 S0003 :style expects a String or Dict"},
      {"style sugar", "  div\n    :style\n      padding 4 px\n", R"({"tag":"div","props":{"style":"padding:4px;"}})"},
      {"other properties as they are", "  a :href \"/x\" :count 2\n", R"({"tag":"a","props":{"count":2,"href":"/x"}})"},
  };
  for (const PropertyCase& c : cases) {
    std::string source = withPage(c.body);
    std::string want = c.want;
    if (size_t at = want.find("OFF"); at != std::string::npos)
      want.replace(at, 3, std::to_string(offsetOf(source, ":bind")));
    EXPECT_EQ(renderPage(source), want) << c.name;
  }
  const std::vector<PropertyCase> loose = {
      {"bind of three parts", "  input :bind model.name.first\n", "19:9 S0007 :bind requires model.field"},
      {"bind outside the model", "  let state model\n  input :bind state.name\n", "20:9 S0007 :bind requires model.field"},
      {"bind of a missing field", "  input :bind model.age\n", "19:15 S0001 unknown binding model.age"},
  };
  for (const PropertyCase& c : loose) EXPECT_EQ(renderLoose(withLoose(c.body)), c.want) << c.name;
}

// A record model binds as a Dict model does: the field's value shows and
// the input reports edits (the update of the record is the runtime's).
TEST(ViewProperties, BindReadsARecordModel) {
  const std::string source =
      "record Form\n  name: String\napp a\n  gui\n    init start\n    update step\n    view page\n"
      "def start []\n  Form\n    :name \"Ann\"\ndef step [model msg]\n  model\n"
      "def page [model] -> View\n  input :bind model.name\n";
  EXPECT_EQ(rendered(source, "page (start)"),
            R"({"tag":"input","props":{"value":"Ann"},"events":{"input":{"id":"bind-)" +
                std::to_string(offsetOf(source, ":bind")) + R"(","kind":"bind"}}})");
}

TEST(ViewProperties, EventsAndTheirChecks) {
  const std::vector<PropertyCase> cases = {
      {"message value on click", "  button :on-click Clicked\n", "message"},
      // The static checker refuses a message that cannot answer its event
      // before the session renders, as the compiler does.
      {"message value on input", "  input :on-input Clicked\n",
       "session: main.tvn:19:9 S0002 :on-input requires a unary message constructor"},
      {"payload constructor on input", "  input :on-input Typed\n", "message"},
      {"payload constructor on click", "  button :on-click Typed\n",
       "session: main.tvn:19:10 S0002 :on-click requires a zero-argument message constructor"},
      // Registered, not run: the division would fail.
      {"model update block", "  form\n    :on-submit\n      assoc model \"name\" (str (/ 1 0))\n", "model"},
      {"closure block", "  button\n    :on-click\n      fn [m]\n        m\n", "action"},
      {"one-parameter action on click", "  button :on-click one\n", "action"},
      {"two-parameter action on key", "  div :on-key two\n", "action"},
      // An action is a function the checker knows (it refuses any other
      // value), so it always reaches these rules first, with the module path.
      {"one-parameter action on key", "  div :on-key one\n", "session: main.tvn:19:7 S0002 :on-key action expects [model event]"},
      {"two-parameter action on click", "  button :on-click two\n", "session: main.tvn:19:10 S0002 :on-click action expects [model]"},
      {"closure of two on click", "  button\n    :on-click\n      fn [m e]\n        m\n",
       "session: main.tvn:20:5 S0002 :on-click action expects [model]"},
      // A builtin's result is no model of this application (see below for
      // one whose model the checker cannot know).
      {"a builtin as action", "  button :on-click str\n", "session: main.tvn:19:10 S0003 :on-click action must return Dict, got String"},
      {"async action", "  button :on-click slow\n",
       "session: main.tvn:19:10 S0003 async event actions are not allowed; emit a message and return a command from update"},
      {"a String message", "  button :on-click \"inc\"\n", "message"},
      {"a number", "  button :on-click 5\n", "session: main.tvn:19:10 S0003 :on-click requires a function"},
  };
  for (const PropertyCase& c : cases) {
    std::string source = withPage(c.body);
    std::string out = renderPage(source);
    if (c.want.find(' ') != std::string::npos) {
      EXPECT_EQ(out, c.want) << c.name;
      continue;
    }
    std::string property = c.body.substr(c.body.find(":on-") + 1);
    property = property.substr(0, property.find_first_of(" \n"));
    std::string event = property.substr(3);
    std::string handler = R"("events":{")" + event + R"(":{"id":")" +
                          handlerId(property, offsetOf(source, ":" + property)) + R"(","kind":")" + c.want + R"("}})";
    EXPECT_NE(out.find(handler), std::string::npos) << c.name << ": " << out;
  }
}

// An application whose init the checker cannot type has a model it cannot
// know, which accepts any action's result: a builtin's included.
TEST(ViewProperties, ABuiltinIsNoAction) {
  std::string source =
      "app a\n  gui\n    init boot\n    view page\ndef boot [] -> Any\n  dict\n    :name \"Ann\"\n"
      "def page [model] -> View\n  button :on-click str\n";
  EXPECT_EQ(rendered(source, "page (boot)"), "9:10 S0003 event action must be a defined function");
}

// The checker knows every constructor, so it always reports these first.
TEST(ViewProperties, MessagesNeedAnUpdateFunction) {
  std::string source =
      "app a\n  gui\n    view page\nvariant Msg\n  Clicked\n  Typed text: String\ndef page [] -> View\n"
      "  div\n    button :on-click Clicked\n";
  EXPECT_EQ(rendered(source), "session: main.tvn:9:12 S0006 :on-click emits a message, but the app has no update function");
  std::string constructor =
      "variant Msg\n  Typed text: String\ndef page [] -> View\n  input :on-input Typed\n";
  EXPECT_EQ(rendered(constructor), "session: main.tvn:4:9 S0006 :on-input emits a message, but the app has no update function");
}

// Ids stay the same from render to render and differ between list items
// and component calls.
TEST(ViewProperties, HandlerIdsFollowTheRenderKey) {
  std::string source = kPropertiesApp + kActions +
                       "def row [x] -> View\n  li :on-click one\n"
                       "def page [model] -> View\n  ul :on-click one\n"
                       "    for x in [\"a\"] :key x\n      button :on-click one\n"
                       "    for x in [\"b\"] :key x\n      row x\n" + kModel;
  std::string out = renderPage(source);
  int ul = offsetOf(source, ":on-click one\n    for");
  int button = offsetOf(source, ":on-click one\n    for x in [\"b\"]");
  int li = offsetOf(source, ":on-click one\ndef page");
  int rowLine = offsetOf(source, "row x");
  EXPECT_NE(out.find(handlerId("on-click", ul)), std::string::npos) << out;
  EXPECT_NE(out.find(handlerId("on-click", button, "s:a")), std::string::npos) << out;
  EXPECT_NE(out.find(handlerId("on-click", li, "s:b/c:" + std::to_string(rowLine))), std::string::npos) << out;
  EXPECT_EQ(renderPage(source), out) << "the same render twice";
}

}  // namespace
}  // namespace tavrine::check
