// Hostile Markdown shown by an application through std/markup and
// `tavrine render`: the page holds it as text, and no link it makes can run
// a script or load another scheme.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

// Markdown that would become markup, handlers or script links if any of it
// reached the page as written, list items that share their text and link
// targets that are no URL at all.
const char* const kHostile =
    "# <img src=x onerror=alert(1)>\\n"
    "<script>alert(1)</script> **<b>bold</b>** `<i>`\\n"
    "[a](javascript:alert(1)) [b](JAVASCRIPT:alert(1)) [c](data:text/html,<script>x</script>)\\n"
    "[d](javascript&#58;alert(1)) [e](x\\\" onmouseover=\\\"alert(1)) [f](https://example.org/ok)\\n"
    "| <b>head</b> | [g](vbscript:x) |\\n"
    "- same\\n- same\\n"
    "[h]() [i](  ) [j](a\\rb)\\n"
    "```html\\n</pre><script>alert(1)</script>";

// The values of every href attribute, with the page's entities decoded the
// way a browser reads the attribute.
std::vector<std::string> hrefs(const std::string& html) {
  std::vector<std::string> values;
  for (size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at + 1)) {
    size_t start = at + 6;
    std::string raw = html.substr(start, html.find('"', start) - start);
    static const std::pair<const char*, char> entities[] = {{"&amp;", '&'}, {"&#34;", '"'}, {"&#39;", '\''}};
    std::string decoded;
    for (size_t i = 0; i < raw.size(); ++i) {
      char c = raw[i];
      for (const auto& [entity, character] : entities)
        if (raw.compare(i, 5, entity) == 0) {
          c = character;
          i += 4;
          break;
        }
      decoded += c;
    }
    values.push_back(decoded);
  }
  return values;
}

TEST(MarkupPage, HostileMarkdownIsTextAndLinksStayHarmless) {
  ScratchDirectory dir;
  dir.write("main.tvn", std::string("use \"std/markup\"\n\ndef page []\n  div\n    markup.render \"") + kHostile +
                            "\"\n\napp Notes\n  gui\n    view page\n");
  CommandResult r = runTavrine({"render", dir.path("main.tvn")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& html = r.out;
  size_t body = html.find("<body>");
  ASSERT_NE(body, std::string::npos) << html;
  std::string page = html.substr(body);
  for (const char* tag : {"<script", "<img", "<b>", "<i>"})
    EXPECT_EQ(page.find(tag), std::string::npos) << tag << " in " << page;
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;

  std::vector<std::string> links = hrefs(page);
  ASSERT_EQ(links.size(), 10u) << page;
  for (const std::string& link : links) {
    bool web = link.starts_with("http://") || link.starts_with("https://");
    EXPECT_TRUE(web || link.find(':') == std::string::npos) << link;
  }
  EXPECT_EQ(links[0], "#");
  EXPECT_EQ(links[1], "#");
  EXPECT_EQ(links[2], "#");
  EXPECT_EQ(links[5], "https://example.org/ok");
  for (size_t i = 6; i < links.size(); ++i) EXPECT_EQ(links[i], "#") << i;
}

}  // namespace
}  // namespace tavrine::testing
