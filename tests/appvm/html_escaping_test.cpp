// Generated views full of markup characters, controls, "on..." names and
// "javascript:" URLs: what the writer accepts, a standard HTML parser
// (html5lib) reads back as exactly the view's elements, attributes and
// texts; everything else is refused.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "html_fixture.h"
#include "support/json_writer.h"
#include "support/utf8.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;

// Used both to look for html5lib and to run the tree check, so the answer of the one holds for the
// other.
const char* const kPython = "/usr/bin/python3";

bool haveHtml5lib() {
  return std::system((std::string(kPython) + " -c 'import html5lib' >/dev/null 2>&1").c_str()) == 0;
}

// Makes random views from a seed. The draws follow from the seed alone, so a failing tree can be
// made again; the two tests count through the same 600 seeds.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string text(bool allowNul) {
    static const std::vector<std::string> pieces = {
        "<", ">", "&", "\"", "'", "&amp;", "<script>alert(1)</script>", "</div>", "<!--", "-->", "]]>",
        "a", "b", " ", "\t", "x=1", "é", "\u2028", "\x1b[31m", "\x01", "\x7f", "\xc2\x85", "javascript:",
        "on", "onclick=alert(1)", "\n", "`", "{{x}}", "&#60;", "\\", "/", "=",
    };
    // Joins zero to five pieces, which lets neighbours form markup that no single piece contains,
    // such as "<" followed by "a".
    std::string out;
    int n = pick(6);
    for (int i = 0; i < n; ++i) out += pieces[pick(pieces.size())];
    // One NUL makes the writer refuse the whole tree, so it is added to just one text in 150 where
    // it is allowed.
    if (allowNul && pick(150) == 0) out += '\0';
    return out;
  }

  std::string attributeName() {
    static const std::vector<std::string> names = {"title", "class", "aria-label", "data-x", "id",
                                                   "alt",   "name",  "placeholder", "h2",    "data-tavrine-on-click"};
    static const std::vector<std::string> refused = {"onclick", "onload", "on-x", "Title", "9a",
                                                     "a_b",     "a b",    "x\"y", "<b",    ""};
    if (pick(12) == 0) return refused[pick(refused.size())];
    return names[pick(names.size())];
  }

  Value attributeValue() {
    switch (pick(8)) {
      case 0: return Value::integer(static_cast<int64_t>(rng_()) - 1'000'000);
      case 1: return Value::boolean(pick(2) == 0);
      // Scales a 32-bit draw by a power of two from 2^0 down to 2^-59, which gives whole numbers
      // as well as long fractions.
      case 2: return Value::floating(std::ldexp(static_cast<double>(rng_()), -pick(60)));
      case 3: return pick(6) == 0 ? value::makeList({}) : str(text(false));
      default: return str(text(true));
    }
  }

  std::string url() {
    static const std::vector<std::string> urls = {
        "/x?a=<b>&c=\"d\"", "https://example.org/'\"<>", "mailto:a@b", "javascript:alert(1)", " JAVASCRIPT:x",
        "java\tscript:x", "data:text/html,<script>", "#frag", "rel/path:x", "vbscript:x", "about:blank", "",
    };
    return urls[pick(urls.size())];
  }

  View tree(int depth) {
    static const std::vector<std::string> containers = {"div", "span", "strong", "section", "main", "nav",
                                                        "header", "footer"};
    // Depth starts at 0 and containers stop after depth 3, so the recursion ends; one draw in four
    // ends a branch sooner.
    if (depth > 3 || pick(4) == 0) {
      if (pick(3) == 0) return textNode(text(true));
      return leaf();
    }
    View v = el(containers[pick(containers.size())], attributes(), {}, events());
    if (pick(4) == 0) v.Key = text(false);
    int n = pick(4);
    if (n > 0) {
      v.Children = value::make<ViewList>(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) v.Children->items.append() = tree(depth + 1);
    }
    return v;
  }

 private:
  View leaf() {
    static const std::vector<std::string> leaves = {"a",  "button", "p",      "textarea", "input",
                                                    "br", "canvas", "pre",    "h1",       "h2"};
    std::string tag = leaves[pick(leaves.size())];
    if (tag == "br") return el("br");
    Attrs attrs = attributes();
    if (tag == "a" && pick(2) == 0) attrs.push_back({"href", str(url())});
    // Always a boolean, as the expected tree reads this property with asBool.
    if (tag == "button" && pick(3) == 0) attrs.push_back({"disabled", Value::boolean(pick(2) == 0)});
    if (tag == "textarea" && pick(2) == 0) attrs.push_back({"value", str(text(true))});
    View v = el(tag, attrs, {}, events());
    // A textarea can get both a value and a text child; writeElement then expects the value alone.
    if (tag != "input" && tag != "canvas" && pick(2) == 0) {
      v.Children = value::make<ViewList>(1);
      v.Children->items.append() = textNode(text(true));
    }
    return v;
  }

  Attrs attributes() {
    Attrs out;
    int n = pick(3);
    for (int i = 0; i < n; ++i) out.push_back({attributeName(), attributeValue()});
    return out;
  }

  Events events() {
    Events out;
    static const std::vector<std::string> names = {"click", "input", "x-y", "on", "click", "Click"};
    // At most one event for a view. The handler's ID carries random text and its kind a quote and
    // a "<", so both must be escaped to come back whole.
    if (pick(3) == 0) out.push_back({names[pick(names.size())], {"vm-" + text(false), "action\"<"}});
    return out;
  }

  // Gives 0 to n - 1; n must not be zero.
  int pick(size_t n) { return static_cast<int>(rng_() % n); }
  std::mt19937 rng_;
};

// The DOM that a parser must build for the accepted view: attributes as
// texts, adjacent texts joined, line ends normalised the parser's way.
void normalise(std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      // A carriage return and the line feed after it count as one line end, so the pair adds a
      // single line feed.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  s = out;
}

void writeAttribute(json::Writer& w, std::string name, std::string value) {
  normalise(value);
  w.beginArray();
  w.string(name);
  w.string(value);
  w.endArray();
}

void writeNodes(json::Writer& w, const View& v, bool raw, bool dropFirstLine);

// One element as [tag, attrs, nodes]; a fragment's children inline.
void writeElement(json::Writer& w, const View& v) {
  w.beginArray();
  w.string(v.Tag);
  std::vector<std::pair<std::string, std::string>> attrs;
  // Holds the `value` property of a textarea, which HTML carries as the element's content instead
  // of an attribute.
  std::optional<std::string> textarea;
  if (v.Props)
    for (const PropertyEntry& e : *v.Props) {
      if (e.name == "label" || e.name == "language") continue;
      if (v.Tag == "textarea" && e.name == "value") {
        textarea = *htmlAttributeValue(e.value);
        continue;
      }
      // These are present or absent: true gives an attribute with empty text, false gives none.
      if (e.name == "disabled" || e.name == "selected" || e.name == "read-only") {
        if (e.value.asBool()) attrs.push_back({e.name == "read-only" ? "readonly" : e.name, ""});
        continue;
      }
      attrs.push_back({e.name, *htmlAttributeValue(e.value)});
    }
  if (!v.Key.empty()) {
    // The view's own key replaces a property of the same name, so the attribute appears once.
    std::erase_if(attrs, [](const auto& a) { return a.first == "data-tavrine-key"; });
    attrs.push_back({"data-tavrine-key", v.Key});
  }
  if (v.Events)
    for (const EventEntry& e : *v.Events) {
      // The same rule for events. The generator does offer "data-tavrine-on-click" as a plain
      // property, and a click handler has to win over it.
      std::erase_if(attrs, [&](const auto& a) {
        return a.first == "data-tavrine-on-" + e.name || a.first == "data-tavrine-kind-" + e.name;
      });
      attrs.push_back({"data-tavrine-on-" + e.name, e.handler.ID});
      attrs.push_back({"data-tavrine-kind-" + e.name, e.handler.Kind});
    }
  // Sorted, so the expected form does not depend on the order of properties and events.
  std::sort(attrs.begin(), attrs.end());
  w.beginArray();
  for (auto& [n, x] : attrs) writeAttribute(w, n, x);
  w.endArray();
  w.beginArray();
  // An HTML parser drops a line feed that comes right after the start tag of these two, so the
  // expected text loses one as well.
  bool dropLine = v.Tag == "pre" || v.Tag == "textarea";
  if (textarea) {
    std::string t = *textarea;
    normalise(t);
    if (t.starts_with("\n")) t.erase(0, 1);
    if (!t.empty()) w.string(t);
  } else if (v.Tag != "input" && v.Tag != "br" && v.Tag != "canvas") {
    writeNodes(w, v, v.Tag == "textarea", dropLine);
  }
  w.endArray();
  w.endArray();
}

// Collects neighbouring texts until an element or the end comes, as a parser gives them as one
// node: the children "a", "b", br, "c" become "ab", br, "c".
void writeNodes(json::Writer& w, const View& v, bool, bool dropFirstLine) {
  std::string pending;
  bool first = true;
  for (size_t i = 0; i < v.childCount(); ++i) {
    const View& c = v.child(i);
    if (c.Tag.empty()) {
      pending += c.Text;
      continue;
    }
    if (!pending.empty()) {
      // Normalised first, so a leading carriage return also counts as the line feed to drop. After
      // that an empty text yields no node.
      normalise(pending);
      if (first && dropFirstLine && pending.starts_with("\n")) pending.erase(0, 1);
      if (!pending.empty()) w.string(pending);
      pending.clear();
    }
    // From here on text no longer follows the start tag, so its first line feed stays.
    first = false;
    writeElement(w, c);
  }
  if (!pending.empty()) {
    normalise(pending);
    if (first && dropFirstLine && pending.starts_with("\n")) pending.erase(0, 1);
    if (!pending.empty()) w.string(pending);
  }
}

TEST(HTMLEscaping, ParsersSeeExactlyTheView) {
  if (!haveHtml5lib()) GTEST_SKIP() << "python3-html5lib is not installed for " << kPython;
  json::Writer w({.indent = false, .escapeHtml = false});
  w.beginArray();
  int accepted = 0, refused = 0;
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    Generator g(seed);
    View root = el("div", {}, {});
    root.Children = value::make<ViewList>(3);
    for (int i = 0; i < 2; ++i) root.Children->items.append() = g.tree(0);
    auto out = RenderHTML(root);
    if (!out) {
      ++refused;
      continue;
    }
    ++accepted;
    // The parser below checks the whole tree; these two are the plainest
    // ways a fault would show.
    EXPECT_EQ(out->find("<script"), std::string::npos) << *out;
    EXPECT_EQ(out->find("href=\"javascript"), std::string::npos) << *out;
    w.beginObject();
    w.key("html");
    w.string(*out);
    w.key("tree");
    w.beginArray();
    writeElement(w, root);
    w.endArray();
    w.endObject();
  }
  w.endArray();
  // Of 600 trees more than 60 must fall on each side, so the test cannot pass with hardly anything
  // compared or refused.
  EXPECT_GT(accepted, 60);
  EXPECT_GT(refused, 60);
  auto text = w.finish();
  ASSERT_TRUE(text) << text.error().message;
  auto path = std::filesystem::temp_directory_path() / ("tavrine-html-cases-" + std::to_string(getpid()) + ".json");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before Python opens it.
  std::ofstream(path) << *text;
  std::string command = std::string(kPython) + " " + TAVRINE_SOURCE_DIR + "/tests/appvm/html_tree.py " + path.string();
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  std::string report;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) report.append(buf, n);
  // Comes after the output has been read to its end, since pclose waits for the process and a full
  // pipe would hold that up.
  int status = pclose(p);
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0) << report;
}

TEST(HTMLEscaping, RefusalsNameTheirCause) {
  // Every refusal of a generated view is one of the writer's own messages.
  for (uint32_t seed = 1; seed <= 600; ++seed) {
    Generator g(seed);
    View root = el("div");
    root.Children = value::make<ViewList>(3);
    for (int i = 0; i < 3; ++i) root.Children->items.append() = g.tree(0);
    auto out = RenderHTML(root);
    if (out) continue;
    const std::string& m = out.error().message;
    // The first two kinds are known by their start, as more can follow; the message about text
    // must match in full.
    bool known = m.starts_with("view property ") || m.starts_with("view event ") ||
                 m == "view text must be valid UTF-8 without NUL";
    EXPECT_TRUE(known) << m;
  }
}

}  // namespace
}  // namespace tavrine::appvm::testing
