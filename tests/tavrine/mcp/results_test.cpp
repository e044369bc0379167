// Result shapes and the redaction of everything a failure sends.
#include <gtest/gtest.h>

#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/results.h"

namespace tavrine::mcp {
namespace {

// Checks how results are shaped for the client and how failures are redacted on the way. This
// configuration supplies what the redaction tests rely on: a project root to shorten and two
// values to hide. safeText is tried on single strings, then toolFailure on a whole failure with
// details; success results are tested for the length of their text.
Config redacting() {
  Config c;
  c.root = "/home/dev/project";
  c.sensitiveValues = {"s3cr3t-value-long", "abcdefgh"};
  return c;
}

TEST(MCPRedaction, SafeText) {
  const Config c = redacting();
  const std::string candidate = candidatePrefix();
  struct Case {
    std::string in, out;
  };
  // The root becomes "." and a temporary project's path is replaced up to its next slash. A
  // labelled secret ends at a comma, space or ampersand, and whatever separated it from its label
  // is rewritten as "=". From the thread line on, a stack trace is replaced whole.
  const std::vector<Case> cases = {
      {"read /home/dev/project/src/a.tvn: denied", "read ./src/a.tvn: denied"},
      {"compile " + candidate + "Ab12Cd/main.tvn failed", "compile <temporary-project>/main.tvn failed"},
      {"env leaked abcdefgh and s3cr3t-value-long", "env leaked <redacted> and <redacted>"},
      {"connect failed: password: hunter2, retry", "connect failed: password=<redacted>, retry"},
      {"Authorization: Bearer eyJhbGciOi.xyz sent", "Authorization: Bearer=<redacted> sent"},
      {"api-key=12345&x=1 TOKEN abc", "api-key=<redacted>&x=1 TOKEN=<redacted>"},
      {"panic: boom\nThread 1 (main):\n#0 0x1234 in f()", "panic: boom\n<stack trace redacted>"},
  };
  for (const Case& k : cases) EXPECT_EQ(safeText(c, k.in), k.out) << k.in;
}

TEST(MCPRedaction, FailuresAreRedactedWithTheirDetails) {
  const Config c = redacting();
  Json details = testing::parsed(R"([{"message":"in /home/dev/project/x","code":"P0001","line":3}])");
  Json failed = toolFailure(c, ToolFailure("cannot read /home/dev/project/a with abcdefgh", details));
  EXPECT_EQ(*encodeCompact(failed),
            R"({"content":[{"text":"cannot read ./a with \u003credacted\u003e","type":"text"}],"isError":true,)"
            R"("structuredContent":{"details":[{"code":"P0001","line":3,"message":"in ./x"}],)"
            R"("error":"cannot read ./a with \u003credacted\u003e","ok":false}})");
  Json plain = toolFailure(c, ToolFailure("no details"));
  // Without details the key is absent, not null or an empty list.
  EXPECT_EQ(member(*member(plain, "structuredContent"), "details"), nullptr);
}

TEST(MCPResults, SuccessTextIsCutAt4096Bytes) {
  std::string big(5000, 'a');
  big.replace(4095, 2, "\xc3\xa9");  // a two-byte character across the cut
  Json value = jsonObject({{"ok", jsonBool(true)}, {"text", jsonText(big)}});
  Json success = mcpToolSuccess("tavrine_format", value);
  auto text = textOf(testing::at(*value::asList(*member(success, "content"))->items.data(), "text"));
  ASSERT_TRUE(text);
  // The limit applies to the encoded JSON, key names included, not to the text field alone.
  EXPECT_EQ(*text, "tavrine_format succeeded: " + encodeCompact(value)->substr(0, 4096) + "\u2026");
  // Only the readable text is shortened; the structured content keeps the full value.
  EXPECT_EQ(*encodeCompact(*member(success, "structuredContent")), *encodeCompact(value));
  EXPECT_EQ(truncateMCPText("abc", 3), "abc");
  // The ellipsis is added after the kept bytes, so a shortened text is longer than the limit it
  // was given.
  EXPECT_EQ(truncateMCPText("abcd", 3), "abc\u2026");
}

}  // namespace
}  // namespace tavrine::mcp
