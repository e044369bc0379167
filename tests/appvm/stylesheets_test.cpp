/*
 * Checks how stylesheet nodes in a view become CSS text and how the view's root gets the scope
 * that the CSS is tied to. The helpers build small view trees by hand; the tests pass them to the
 * normalizing and converting functions directly, or have the fake renderer return them so that a
 * session's Snapshot does the work. Normalizing changes the given view in place and reports
 * whether it found a stylesheet, while misplaced rules, keys, events and unsuitable roots come
 * back as errors.
 */
#include <gtest/gtest.h>

#include "session_fixture.h"
#include "viewstyle/style.h"

namespace tavrine::appvm::testing {
namespace {

// A node with an empty tag serves as text: node("", {}, "Hi") is written as {"text":"Hi"}.
View node(std::string tag, std::vector<View> children = {}, std::string text = "") {
  View v;
  v.Tag = std::move(tag);
  v.Text = std::move(text);
  for (View& c : children) v.addChild() = std::move(c);
  return v;
}

value::Ref<PropertyMap> props(std::string name, std::string text) {
  auto p = value::make<PropertyMap>();
  p->set(name, value::makeString(std::move(text)));
  return p;
}

// stylesheet > style-rule > (selector text, props)
View sheet() {
  View rule = node("style-rule", {node("", {}, ".title")});
  rule.Props = props("color", "red");
  std::vector<View> rules;
  rules.push_back(std::move(rule));
  return node("stylesheet", std::move(rules));
}

// Takes the finished text without a check, so it is only for views the writer accepts; the deep
// view below uses a writer of its own to read the error.
std::string json(const View& v) {
  json::Writer w({false});
  writeViewJson(w, v);
  return *w.finish();
}

// The compiled stylesheet keeps its place among its siblings, but its rule children are gone and
// the CSS stands as its text.
TEST(Stylesheets, CompilesEachStylesheetInPlace) {
  std::vector<View> kids;
  kids.push_back(node("h1", {node("", {}, "Hi")}));
  kids.push_back(sheet());
  View root = node("div", std::move(kids));
  auto found = normalizePortableStylesheets("tvn-1", root);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(*found);
  // The expected CSS comes from the compiler itself, so the test pins the replacement and not the
  // wording of the CSS.
  auto css = viewstyle::CompileStylesheet(*portableSheetNode(sheet()), "tvn-1");
  ASSERT_TRUE(css);
  EXPECT_EQ(json(root), "{\"tag\":\"div\",\"children\":[{\"tag\":\"h1\",\"children\":[{\"text\":\"Hi\"}]},"
                        "{\"tag\":\"stylesheet\",\"text\":" +
                            [&] {
                              std::string s;
                              json::appendString(s, *css);
                              return s;
                            }() +
                            "}]}");

  View plain = node("div", {});
  // Without a stylesheet the call succeeds and yields false, so the outer result and the inner
  // flag must be read apart.
  EXPECT_FALSE(*normalizePortableStylesheets("tvn-1", plain));
}

TEST(Stylesheets, RefusesRulesOutsideAndKeysOrEventsInside) {
  std::vector<View> outside;
  outside.push_back(node("style-rule"));
  View root = node("div", std::move(outside));
  EXPECT_EQ(normalizePortableStylesheets("s", root).error().message, "style-rule must be a stylesheet child");
  // A rule at the very root is refused as well, as it has no stylesheet above it.
  View media = node("media-rule");
  EXPECT_EQ(normalizePortableStylesheets("s", media).error().message, "media-rule must be a stylesheet child");

  View keyed = sheet();
  // The key sits on the rule and, below, the event on the stylesheet itself; the message names the
  // tag of the offending node.
  keyed.child(0).Key = "k";
  EXPECT_EQ(portableSheetNode(keyed).error().message, "style-rule does not accept keys or events");
  View evented = sheet();
  evented.Events = value::make<EventMap>();
  evented.Events->slot("click").handler = Handler{"vm-1", "action"};
  EXPECT_EQ(portableSheetNode(evented).error().message, "stylesheet does not accept keys or events");
}

TEST(Stylesheets, ScopeTheSnapshotsRoot) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  Session& session = *s.session;
  EXPECT_EQ(session.styleScope, viewstyle::ScopeName("counter"));
  // The session calls this function at every render, so putting in another one changes the next
  // snapshot without a new session.
  s.renderer->view = [] {
    std::vector<View> kids;
    kids.push_back(sheet());
    return node("main", std::move(kids));
  };
  auto snap = session.Snapshot();
  ASSERT_TRUE(snap) << snap.error().message;
  ASSERT_TRUE(snap->View.Props);
  // Display puts quotes around a string, hence the quotes around the expected scope.
  EXPECT_EQ(value::Display(*snap->View.Props->get("data-tavrine-scope")), "\"" + session.styleScope + "\"");
  EXPECT_EQ(snap->View.child(0).Tag, "stylesheet");

  struct Case {
    std::function<View()> view;
    std::string error;
  };
  // The scope is stored as a property of the root, so neither a bare stylesheet nor a fragment
  // will do. A root that already has the property is refused and not overwritten.
  const std::vector<Case> refused = {
      {[] { return sheet(); }, "a stylesheet requires an application root element"},
      {[] {
         std::vector<View> kids;
         kids.push_back(sheet());
         return node("fragment", std::move(kids));
       },
       "a stylesheet requires an application root element"},
      {[] {
         std::vector<View> kids;
         kids.push_back(sheet());
         View root = node("div", std::move(kids));
         root.Props = props("data-tavrine-scope", "x");
         return root;
       },
       "data-tavrine-scope is reserved by stylesheet"},
  };
  for (const Case& c : refused) {
    s.renderer->view = c.view;
    EXPECT_EQ(snapshotJson(session.Snapshot()), "! " + c.error);
  }
}

// Adding the scope must extend the root's property map, not replace it.
TEST(Stylesheets, TheRootKeepsItsOwnProperties) {
  RecordingHost host;
  Started s = startCounter({}, &host);
  s.renderer->view = [&] {
    std::vector<View> kids;
    kids.push_back(sheet());
    View root = node("main", std::move(kids));
    root.Props = props("id", "app");
    return root;
  };
  auto snap = s.session->Snapshot();
  ASSERT_TRUE(snap);
  EXPECT_TRUE(snap->View.Props->contains("data-tavrine-scope"));
  EXPECT_TRUE(snap->View.Props->contains("id"));
}

// At 200,000 levels one stack frame per level could exhaust the stack, so walking, converting and
// destroying a view must all work without recursion.
TEST(Stylesheets, DeepViewsWalkWithoutRecursion) {
  constexpr int kDepth = 200'000;
  View root = node("div");
  View* tip = &root;
  for (int i = 0; i < kDepth; ++i) {
    View& next = tip->addChild();
    next.Tag = "div";
    // The pointer stays good because each node gets a single child, so no later addChild moves the
    // node it points to.
    tip = &next;
  }
  tip->addChild() = sheet();
  auto found = normalizePortableStylesheets("tvn-1", root);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(*found);
  EXPECT_EQ(tip->child(0).Tag, "stylesheet");
  EXPECT_TRUE(tip->child(0).Text.find("tvn-1") != std::string::npos);
  // Rendering never makes a tree this deep; the JSON writer refuses one.
  json::Writer w({false});
  writeViewJson(w, root);
  // The writer holds the nesting error until finish, which is where a caller must look for it.
  EXPECT_EQ(w.finish().error().message, "portable view nesting exceeds 1024 levels");

  // A deep stylesheet converts as deep, and the view dies flat.
  View deepSheet = sheet();
  View* inner = &deepSheet.child(0);
  for (int i = 0; i < kDepth; ++i) {
    View& next = inner->addChild();
    next.Tag = "style-rule";
    inner = &next;
  }
  // The unnamed result is destroyed at once and both deep views at the end of the test, so their
  // destruction is tested here too.
  EXPECT_TRUE(portableSheetNode(deepSheet));
}

}  // namespace
}  // namespace tavrine::appvm::testing
