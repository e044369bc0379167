// Compiled stylesheets and declaration texts read back by an independent
// CSS parser (python3-tinycss2), over fixed and generated inputs. The
// generated ones mix well-formed selectors and values with the pieces that
// can carry a text past its own rule; whatever the compiler lets through
// must parse into exactly the rules it was compiled from.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "style_values.h"
#include "support/json_writer.h"

namespace tavrine::viewstyle {
namespace {

using namespace testing;
using value::Value;

constexpr const char* kPython = "/usr/bin/python3";

bool haveTinycss2() {
  if (access(kPython, X_OK) != 0) return false;
  return std::system("/usr/bin/python3 -c 'import tinycss2' >/dev/null 2>&1") == 0;
}

// What one compiled item should read back as.
struct Expected {
  std::string selector;  // or the media condition
  std::vector<std::string> names;
  std::vector<Expected> rules;  // set for a media rule
  bool isMedia = false;
};

struct Generated {
  SheetNode node;
  Expected expected;
};

class Cases {
 public:
  Cases() : w_(json::WriterOptions{false, false}) { w_.beginArray(); }

  void sheet(const std::string& css, const std::string& scope, const std::vector<Expected>& items) {
    w_.beginObject();
    w_.key("sheet");
    w_.string(css);
    w_.key("scope");
    w_.string(scope);
    w_.key("items");
    writeItems(items);
    w_.endObject();
    ++count_;
  }
  void declarations(const std::string& css, const std::vector<std::string>& names) {
    w_.beginObject();
    w_.key("declarations");
    w_.string(css);
    w_.key("names");
    writeNames(names);
    w_.endObject();
    ++count_;
  }
  void unchecked(const std::string& css, int rules) {
    w_.beginObject();
    w_.key("unchecked");
    w_.string(css);
    w_.key("rules");
    w_.integer(rules);
    w_.endObject();
    ++count_;
  }
  size_t count() const { return count_; }
  std::string finish() {
    w_.endArray();
    return *w_.finish();
  }

 private:
  void writeNames(const std::vector<std::string>& names) {
    w_.beginArray();
    for (const std::string& n : names) w_.string(n);
    w_.endArray();
  }
  void writeItems(const std::vector<Expected>& items) {
    w_.beginArray();
    for (const Expected& e : items) {
      w_.beginObject();
      if (e.isMedia) {
        w_.key("media");
        w_.string(e.selector);
        w_.key("rules");
        writeItems(e.rules);
      } else {
        w_.key("selector");
        w_.string(e.selector);
        w_.key("names");
        writeNames(e.names);
      }
      w_.endObject();
    }
    w_.endArray();
  }

  json::Writer w_;
  size_t count_ = 0;
};

// Runs the checker over the cases; its report on failure.
void expectParsesBack(Cases& cases) {
  char path[] = "/tmp/tavrine-css-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << cases.finish();
  }
  const std::string command =
      std::string(kPython) + " " + TAVRINE_SOURCE_DIR + "/tests/viewstyle/tinycss2_check.py " + path + " 2>&1";
  std::string report;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) report.append(buf, n);
  const int status = pclose(p);
  std::remove(path);
  EXPECT_EQ(status, 0) << report;
}

Expected ruleItem(std::string selector, std::vector<std::string> names) {
  return Expected{std::move(selector), std::move(names), {}, false};
}

// Every name of a rule's map, in the order they are written out.
std::vector<std::string> namesOf(const value::Map& m) {
  std::vector<std::string> names;
  for (const auto& [k, v] : m.entries) names.push_back(k);
  return names;
}

TEST(Tinycss2, FixedSheets) {
  if (!haveTinycss2()) GTEST_SKIP() << "python3-tinycss2 is not installed (scripts/install-deps installs it)";
  Cases cases;
  const std::string scope = ScopeName("demo");
  struct Row {
    const char* selector;
    const char* value;
  };
  const Row rows[] = {
      {".card", "1px solid red"},
      {"div.card", "url(a.png)"},
      {"*", "url( \"b.png\" )"},
      {":scope", "\"Inter\", sans-serif"},
      {"a[href=\"x]y\"]", "'\\201C'"},
      {"div > p", "calc(1px + (2px * 3))"},
      {"li:not(.x):hover", "rgb(0 0 0 / 0.15) !important"},
      {".md\\:flex", "u\\72l(x)"},
      {"#main ~ p", "a\\:b"},
      {"p::before", "\"a\\\"b\""},
  };
  SheetNode s = sheet();
  std::vector<Expected> items;
  for (const Row& r : rows) {
    s.children.push_back(rule(r.selector, {{"content", str(r.value)}, {"--x", Value::floating(1e-7)}}));
    items.push_back(ruleItem(r.selector, {"--x", "content"}));
  }
  s.children.push_back(media("(max-width: 40rem) and (orientation: landscape)", rule(".a", {{"color", str("red")}}),
                             rule(":scope", {{"gap", Value::integer(4)}})));
  items.push_back(Expected{"(max-width: 40rem)", {}, {ruleItem(".a", {"color"}), ruleItem(":scope", {"gap"})}, true});
  Result<std::string> css = CompileStylesheet(s, scope);
  ASSERT_TRUE(css) << css.error().message;
  cases.sheet(*css, scope, items);

  Result<std::string> decl = Format(dict({{"padding", str("1rem")}, {"font-family", str("\"A;B\"")}}));
  ASSERT_FALSE(decl);  // ";" is refused even inside quotes
  decl = Format(dict({{"padding", str("1rem")}, {"background", str("url(x.png) no-repeat")}}));
  ASSERT_TRUE(decl);
  cases.declarations(*decl, {"background", "padding"});

  // What the refused values would have done: carried declarations into
  // another rule, or swallowed the rules after them.
  const std::string a = where(scope) + ".a{";
  cases.unchecked(a + "content:x /* ;}" + where(scope) + ".b{color:red;}" + where(scope) + ".c{content:*/;}", 3);
  cases.unchecked(a + "content:\"x;}" + where(scope) + ".b{color:red;}", 2);
  cases.unchecked(a + "content:url(x;}" + where(scope) + ".b{color:red;}", 2);
  cases.unchecked(a + "content:calc(1px;}" + where(scope) + ".b{color:red;}", 2);
  cases.unchecked(where(scope) + ".a\\{color:red;}" + where(scope) + ".b{color:red;}", 2);
  cases.unchecked(a + "content:\"x\fy\";color:red;}" + where(scope) + ".b{color:red;}", 2);
  expectParsesBack(cases);
}

// Pieces that are harmless, and pieces that can leave a text open.
const char* const kSnippets[] = {
    "\"",  "'",  "\\", "(",  ")",   "[",      "]",       "/*",     "*/",  "url(", "URL(", "u\\72l(", "\\75 rl(",
    "\f",  " ",  "x",  "1",  "#",   "@",      "/",       "*",      "\\\"", "<",   "-->",  "<!--",   "{",
    "}",   ";",  "\\)", "\\(", "url(x)", "'a'", "\"b\"", "\\\f", "\xc3\xa9", ":", ".", "\t", "url( 'q' )", "\\[",
    "!",   "=",  ",",
};
const char* const kSelectors[] = {".card", "div.card", "*", ":scope", "a[href]", "#main > p", "li:not(.x)",
                                  "ul li", "[data-x=\"1\"]", "p::before", "h2 + p", "._x-y"};
const char* const kValues[] = {"red", "1px solid red", "url(a.png)", "url( \"b.png\" )", "calc(1px + 2px)",
                               "rgb(0 0 0 / 0.5)", "'\\201C'", "attr(x)", "\"Inter\", serif", "0"};
const char* const kConditions[] = {"print", "screen", "(max-width: 40rem)",
                                   "(min-width: 10px) and (orientation: landscape)"};
const char* const kNames[] = {"color", "padding", "font-family", "--x", "background-image", "content"};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  template <size_t N>
  const char* pick(const char* const (&from)[N]) {
    return from[std::uniform_int_distribution<size_t>(0, N - 1)(rng_)];
  }
  size_t upTo(size_t n) { return std::uniform_int_distribution<size_t>(0, n)(rng_); }

  // A well-formed text, a third of the time with a snippet or two put in at
  // random places; now and then nothing but snippets.
  std::string text(std::string base) {
    if (upTo(7) == 0) base.clear();
    const size_t n = base.empty() ? 1 + upTo(3) : upTo(2) == 0 ? 1 + upTo(1) : 0;
    for (size_t i = 0; i < n; ++i) base.insert(upTo(base.size()), pick(kSnippets));
    return base;
  }
  // Selectors mostly keep their first character, so more get through.
  std::string selector() {
    std::string s = pick(kSelectors);
    return upTo(1) ? s + text(" ") : text(s);
  }

  Generated styleRule() {
    Generated g;
    value::Map::Entries m;
    for (size_t i = 0, n = 1 + upTo(2); i < n; ++i) m.insert_or_assign(pick(kNames), str(text(pick(kValues))));
    std::string sel = selector();
    g.expected = ruleItem(sel, {});
    for (const auto& [k, v] : m) g.expected.names.push_back(k);
    g.node = rule(sel, {});
    g.node.props = value::make<value::Map>(std::move(m));
    return g;
  }

  Generated child() {
    if (upTo(3) != 0) return styleRule();
    Generated g;
    std::string condition = upTo(1) ? text(pick(kConditions)) : pick(kConditions);
    g.node = media(condition);
    g.expected.isMedia = true;
    g.expected.selector = condition;
    for (size_t i = 0, n = 1 + upTo(2); i < n; ++i) {
      Generated r = styleRule();
      g.node.children.push_back(std::move(r.node));
      g.expected.rules.push_back(std::move(r.expected));
    }
    return g;
  }

 private:
  std::mt19937 rng_;
};

TEST(Tinycss2, GeneratedSheets) {
  if (!haveTinycss2()) GTEST_SKIP() << "python3-tinycss2 is not installed (scripts/install-deps installs it)";
  Cases cases;
  Generator gen(20240611);
  const std::string scope = ScopeName("generated");
  size_t accepted = 0, refused = 0;
  for (int i = 0; i < 4000; ++i) {
    SheetNode s = sheet();
    std::vector<Expected> items;
    for (size_t c = 0, n = 1 + gen.upTo(3); c < n; ++c) {
      Generated g = gen.child();
      s.children.push_back(std::move(g.node));
      items.push_back(std::move(g.expected));
    }
    Result<std::string> css = CompileStylesheet(s, scope);
    if (!css) {
      ++refused;
      continue;
    }
    ++accepted;
    cases.sheet(*css, scope, items);
    // Each rule's declarations on their own, as a `:style` Dict gives them.
    for (const SheetNode& child : s.children) {
      if (child.tag != "style-rule") continue;
      Result<std::string> decl = Format(value::Value::object(child.props));
      ASSERT_TRUE(decl);
      cases.declarations(*decl, namesOf(*child.props));
    }
  }
  // Both outcomes must be common, or the inputs test nothing.
  EXPECT_GT(accepted, 400u);
  EXPECT_GT(refused, 400u);
  expectParsesBack(cases);
}

}  // namespace
}  // namespace tavrine::viewstyle
