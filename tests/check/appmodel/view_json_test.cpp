/*
 * Builds View trees by hand and compares the exact JSON that writeViewJson gives for them. Nodes
 * come from element and text, and compact passes the finished tree through a Writer and hands back
 * one string. The first test pins key order and left-out fields on small trees, the second checks
 * the output length of a very deep chain.
 */
#include <gtest/gtest.h>

#include "check/appmodel/view.h"
#include "value/plain.h"

namespace tavrine::check {
namespace {

std::string compact(const View& view) {
  json::Writer w(json::WriterOptions{.indent = false});
  writeViewJson(w, view);
  auto text = w.finish();
  // A failed finish becomes text starting with "error: ", which equals no expected JSON, so the
  // case fails and shows the message.
  return text ? *text : "error: " + text.error().message;
}

value::Ref<View> element(std::string tag) {
  auto v = value::make<View>();
  v->Tag = std::move(tag);
  return v;
}

value::Ref<View> text(std::string t) {
  auto v = value::make<View>();
  v->Text = std::move(t);
  return v;
}

TEST(ViewJson, RuntimeKeysInOrderEmptyFieldsLeftOut) {
  struct Case {
    const char* name;
    value::Ref<View> view;
    std::string json;
  };
  auto full = element("button");
  full->Key = "k1";
  // zeta goes in before alpha and input before click, yet the expected JSON has them sorted, so
  // insertion order must not show.
  full->Props["zeta"] = value::Value::integer(2);
  full->Props["alpha"] = value::makeString("a");
  full->Events["input"] = Handler{"bind-3", "bind"};
  full->Events["click"] = Handler{"on-click-9", "message"};
  full->Children.push_back(text("go"));
  full->Children.push_back(element("br"));
  auto keyedText = text("x");
  keyedText->Key = "7";
  Case cases[] = {
      {"text node", text("hi"), R"({"text":"hi"})"},
      {"empty text node", value::make<View>(), "{}"},
      {"bare element", element("br"), R"({"tag":"br"})"},
      {"keyed text node", keyedText, R"({"text":"x","key":"7"})"},
      {"every field", full,
       R"({"tag":"button","key":"k1","props":{"alpha":"a","zeta":2},)"
       R"("events":{"click":{"id":"on-click-9","kind":"message"},"input":{"id":"bind-3","kind":"bind"}},)"
       R"("children":[{"text":"go"},{"tag":"br"}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(*c.view), c.json) << c.name;
}

// Trees the renderer makes are bounded by the evaluator's depth, but the
// writer must not be the one that overflows: it walks with its own stack.
TEST(ViewJson, DeepTreeWritesWithoutRecursion) {
  constexpr int kDepth = 100000;
  auto root = element("div");
  View* at = root.get();
  for (int i = 0; i < kDepth; ++i) {
    auto child = element("div");
    // Taken before the move below, which leaves child empty.
    View* next = child.get();
    at->Children.push_back(std::move(child));
    at = next;
  }
  std::string out = compact(*root);
  // 100000 openings of 25 characters, a 13-character leaf and 100000 closings of 2 make 2700013.
  EXPECT_EQ(out.size(), std::string(R"({"tag":"div","children":[)").size() * kDepth + std::string(R"({"tag":"div"})").size() +
                            std::string("]}").size() * kDepth);
}

}  // namespace
}  // namespace tavrine::check
