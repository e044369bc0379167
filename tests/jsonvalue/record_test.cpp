// Strict record decoding over the parser.

#include <gtest/gtest.h>

#include "jsonvalue/describe_value.h"
#include "jsonvalue/record.h"
#include "jsonvalue/record_tree.h"

namespace tavrine::jsonvalue {
namespace {

struct Part {
  std::string path;
  int64_t size = 0;
};
void describeJson(Fields& f, Part& p) { f.add("path", p.path).add("size", p.size); }

struct Manifest {
  std::string requestId;
  int64_t count = 0;
  double ratio = 0;
  bool enabled = false;
  std::vector<Part> parts;
  std::optional<std::vector<std::string>> tags;
  std::map<std::string, std::string> env;
  value::Value extra;
};
void describeJson(Fields& f, Manifest& m) {
  f.add("request-id", m.requestId)
      .add("count", m.count)
      .add("ratio", m.ratio)
      .add("enabled", m.enabled)
      .add("parts", m.parts)
      .add("tags", m.tags)
      .add("env", m.env)
      .add("extra", m.extra);
}

Result<Manifest> decode(std::string_view text, DecodeOptions options = {}) {
  Manifest m;
  if (auto r = DecodeStrict(text, m, options); !r) return std::unexpected(r.error());
  return m;
}

TEST(RecordTest, DecodesEveryFieldKind) {
  auto m = decode(R"( {"request-id":"r1","count":-3,"ratio":2,"enabled":true,
      "parts":[{"path":"a.tvn","size":4},{"path":"b.tvn"}],"tags":["x","y"],
      "env":{"K":"v","K":"w"},"extra":{"n":[1,2.5,null]}} )");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->requestId, "r1");
  EXPECT_EQ(m->count, -3);
  EXPECT_EQ(m->ratio, 2.0);
  EXPECT_TRUE(m->enabled);
  ASSERT_EQ(m->parts.size(), 2u);
  EXPECT_EQ(m->parts[0].path, "a.tvn");
  EXPECT_EQ(m->parts[0].size, 4);
  EXPECT_EQ(m->parts[1].size, 0);
  EXPECT_EQ(m->tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m->env, (std::map<std::string, std::string>{{"K", "w"}}));
  EXPECT_EQ(testing::describe(m->extra), "{\"n\":[1 2.5f nil]}");
}

TEST(RecordTest, KeysMatchByCaseFoldingAndRepeatsDecodeInTextOrder) {
  auto m = decode(R"({"Request-ID":"a","REQUEST-id":"b"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->requestId, "b");
  // The exact and the folded spelling are one field: the last one written wins.
  m = decode(R"({"request-id":"a","Request-Id":"b","request-id":"c"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->requestId, "c");
  // Simple folding beyond ASCII: the long s folds with s.
  m = decode("{\"COUNT\":1, \"ENABLED\":true, \"TAG\xc5\xbf\":[\"z\"]}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 1);
  EXPECT_EQ(m->tags, (std::vector<std::string>{"z"}));
}

TEST(RecordTest, NullLeavesScalarsAndEmptiesCollections) {
  auto m = decode(R"({"request-id":"a","request-id":null,"count":5,"count":null,
      "tags":["x"],"tags":null,"parts":[{"path":"p"}],"parts":null,"extra":1,"extra":null})");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->requestId, "a");
  EXPECT_EQ(m->count, 5);
  EXPECT_FALSE(m->tags);
  EXPECT_TRUE(m->parts.empty());
  EXPECT_TRUE(m->extra.isNil());
  // An absent list and an empty one stay apart.
  EXPECT_FALSE(decode("{}")->tags);
  EXPECT_EQ(decode(R"({"tags":[]})")->tags, std::vector<std::string>{});
  // A null document decodes nothing.
  EXPECT_TRUE(decode("null"));
}

struct RecordRefused {
  std::string text;
  std::string message;
};

class RecordRefuseTest : public ::testing::TestWithParam<RecordRefused> {};

TEST_P(RecordRefuseTest, Message) {
  auto m = decode(GetParam().text);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecordRefuseTest,
    ::testing::Values(
        RecordRefused{R"({"count":1,"bogus":2})", "json: unknown field \"bogus\""},
        RecordRefused{"{\"b\\u00e9\\n\":2}", "json: unknown field \"b\xc3\xa9\\n\""},
        RecordRefused{R"({"parts":[{"path":"a","extra":1}]})", "json: unknown field \"extra\""},
        RecordRefused{R"({"count":"1"})", "json: field \"count\" must be an integer, not a string"},
        RecordRefused{R"({"count":1.0})", "json: field \"count\" must be an integer, not a number"},
        RecordRefused{R"({"ratio":"x"})", "json: field \"ratio\" must be a number, not a string"},
        RecordRefused{R"({"parts":[{"size":true}]})",
                "json: field \"parts[0].size\" must be an integer, not a boolean"},
        RecordRefused{R"({"parts":{}})", "json: field \"parts\" must be an array, not an object"},
        RecordRefused{R"({"tags":[1]})", "json: field \"tags[0]\" must be a string, not an integer"},
        RecordRefused{"[]", "json: the document must be an object, not an array"},
        RecordRefused{R"({"count":99999999999999999999})", "JSON Int is out of range: 99999999999999999999"},
        // Syntax faults come first, then field faults, then what follows.
        RecordRefused{R"({"bogus":1,})", "invalid JSON at byte 12: expected a String object key"},
        RecordRefused{R"({"bogus":1} {)", "json: unknown field \"bogus\""},
        RecordRefused{R"({"count":1} {"count":2})", "JSON contains trailing values"},
        RecordRefused{R"({"count":1} x)", "JSON contains trailing values"},
        RecordRefused{R"({"count":1}])", "invalid JSON at byte 12: unexpected ']' after the value"},
        RecordRefused{"", "invalid JSON at byte 1: expected a value"}));

TEST(RecordTest, UnknownFieldsCanBeAccepted) {
  auto m = decode(R"({"count":2,"bogus":{"deep":[1]}})", DecodeOptions{.allowUnknownFields = true});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count, 2);
  // Trailing values stay refused.
  EXPECT_EQ(decode(R"({"bogus":1} 2)", DecodeOptions{.allowUnknownFields = true}).error().text(),
            "JSON contains trailing values");
}

// The protocol servers' reading: numbers beyond the ranges keep the text
// readable; an Int field refuses a Float, a Float field takes the nearest
// Float, and a Float beyond the range fails only the field that takes it.
TEST(RecordTest, WideNumbersFailOnlyTheFieldsThatTakeThem) {
  struct Case {
    std::string text;
    std::string error;     // empty: decodes
    std::string expected;  // ratio and extra when it decodes
  };
  const std::vector<Case> cases = {
      {R"({"ratio":9223372036854775808})", "", "9223372036854775808f nil"},
      {R"({"ratio":-123456789012345678901234567890})", "", "-1.2345678901234568e+29f nil"},
      {R"({"extra":[9223372036854775807,-9223372036854775808,9223372036854775808]})", "",
       "0f [9223372036854775807 -9223372036854775808 9223372036854775808f]"},
      {R"({"ratio":1e-400})", "", "0f nil"},
      {R"({"count":9223372036854775808})", "json: field \"count\" must be an integer, not a number", ""},
      {R"({"ratio":1e999})", "json: field \"ratio\" holds a number out of range", ""},
      {R"({"ratio":-1e999})", "json: field \"ratio\" holds a number out of range", ""},
      {R"({"extra":{"a":[1,{"b":1e999}]}})", "json: field \"extra\" holds a number out of range", ""},
      {R"({"count":1e999})", "json: field \"count\" must be an integer, not a number", ""},
      {R"({"parts":[{"size":1e999}]})", "json: field \"parts[0].size\" must be an integer, not a number", ""},
      // Members no field takes are passed over whatever they hold.
      {R"({"bogus":[1e999,99999999999999999999999],"count":1})", "", "0f nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseTree(c.text, NumberRule::Wide);
    ASSERT_TRUE(parsed) << parsed.error().text();
    Manifest m;
    DecodeContext ctx({.allowUnknownFields = true});
    auto r = decodeNode(parsed->tree.root(), m, ctx);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(testing::describe(value::Value::floating(m.ratio)) + " " + testing::describe(m.extra), c.expected);
  }
  // The strict rule (files) still refuses the whole text.
  EXPECT_EQ(ParseTree(R"({"bogus":1e999})").error().text(), "JSON Float is out of range: 1e999");
  EXPECT_EQ(ParseTree(R"({"bogus":9223372036854775808})").error().text(),
            "JSON Int is out of range: 9223372036854775808");
}

TEST(RecordTest, TextsLongerThanTheirJsonSurviveTheBufferGrowing) {
  // Every invalid byte reads as U+FFFD (three bytes), so the decoded texts
  // outgrow the text they came from while later strings are still read.
  std::string text = R"({"tags":[)";
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    text += (i ? ",\"" : "\"") + std::to_string(i) + std::string(40, '\xff') + "\"";
    std::string decoded = std::to_string(i);
    for (int k = 0; k < 40; ++k) decoded += "\xef\xbf\xbd";
    expected.push_back(decoded);
  }
  text += R"(],"request-id":"last"})";
  auto m = decode(text);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->tags, expected);
  EXPECT_EQ(m->requestId, "last");
}

// Strings from just below to well over the length that the tree keeps as
// strings of their own, plain or with escapes, invalid bytes and escaped
// quotation marks: each reads the same whether the decoding copies it or
// takes it over, and one taken over reads as empty in the tree after.
TEST(RecordTest, LongStringsReadAlikeTakenOverOrCopied) {
  struct Unit {
    std::string json;
    std::string decoded;
  };
  const std::vector<std::vector<Unit>> kinds = {
      {{"a", "a"}},
      {{"line", "line"}, {"\\n", "\n"}, {"\\u00e9", "\xc3\xa9"}},
      {{"\\\"", "\""}, {"plain text", "plain text"}},
      {{"\xff", "\xef\xbf\xbd"}, {"\xc3\xa9", "\xc3\xa9"}},
      {{"\\\\", "\\"}, {"\\\"", "\""}, {"\\\\\\\"", "\\\""}, {"x", "x"}},
  };
  constexpr size_t kOwn = JsonTree::kOwnedText;
  for (const size_t size : {kOwn - 1, kOwn, 3 * kOwn + 5}) {
    for (size_t k = 0; k < kinds.size(); ++k) {
      std::string json;
      std::string decoded;
      for (size_t i = 0; decoded.size() < size; ++i) {
        const Unit& u = kinds[k][i % kinds[k].size()];
        json += u.json;
        decoded += u.decoded;
      }
      if (decoded.size() > size && kinds[k].size() == 1) decoded.resize(size), json.resize(size);
      SCOPED_TRACE(std::to_string(size) + " of kind " + std::to_string(k));
      const std::string text = "{\"request-id\":\"" + json + "\",\"tags\":[\"" + json + "\",\"short\"]}";
      for (const bool taking : {false, true}) {
        auto parsed = ParseTree(text);
        ASSERT_TRUE(parsed) << parsed.error().text();
        Manifest m;
        DecodeContext copying({});
        DecodeContext takingOver({}, parsed->tree);
        ASSERT_TRUE(decodeNode(parsed->tree.root(), m, taking ? takingOver : copying));
        EXPECT_EQ(m.requestId, decoded) << taking;
        ASSERT_TRUE(m.tags);
        EXPECT_EQ(*m.tags, (std::vector<std::string>{decoded, "short"})) << taking;
        const JsonNode root = parsed->tree.root();
        const bool gone = taking && decoded.size() >= kOwn;
        EXPECT_EQ(root.element(0).text(), gone ? "" : decoded) << taking;
        EXPECT_EQ(root.element(1).element(1).text(), "short") << taking;
      }
    }
  }
}

// The description that reads a record also writes it: every field in
// declaration order, an empty optional as null, and the text reads back.
struct Listing {
  std::string name;
  double ratio = 0;
  bool open = false;
  std::vector<Part> parts;
  std::optional<std::vector<std::string>> tags;
};
void describeJson(Fields& f, Listing& l) {
  f.add("name", l.name).add("ratio", l.ratio).add("open", l.open).add("parts", l.parts).add("tags", l.tags);
}

std::string encoded(const auto& record) {
  json::Writer w(json::WriterOptions{.indent = false});
  Encode(w, record);
  auto text = w.finish();
  return text ? *text : "error: " + text.error().text();
}

TEST(RecordTest, EncodesWithTheDescriptionThatDecodes) {
  Listing l{"a<b", 2.5, true, {{"x.tvn", 3}, {"y.tvn", 0}}, std::nullopt};
  const std::string text = encoded(l);
  EXPECT_EQ(text, R"({"name":"a\u003cb","ratio":2.5,"open":true,"parts":[{"path":"x.tvn","size":3},)"
                  R"({"path":"y.tvn","size":0}],"tags":null})");
  Listing back;
  ASSERT_TRUE(DecodeStrict(text, back));
  EXPECT_EQ(encoded(back), text);
  back.tags = std::vector<std::string>{};
  EXPECT_EQ(encoded(back), R"({"name":"a\u003cb","ratio":2.5,"open":true,"parts":[{"path":"x.tvn","size":3},)"
                           R"({"path":"y.tvn","size":0}],"tags":[]})");
}

// A field marked so is left out while empty and read as any other: absent,
// it stays empty.
struct Note {
  std::string text;
  std::string detail;
  std::vector<int64_t> lines;
};
void describeJson(Fields& f, Note& n) {
  f.add("text", n.text).addUnlessEmpty("detail", n.detail).addUnlessEmpty("lines", n.lines);
}

TEST(RecordTest, FieldsLeftOutWhileEmpty) {
  EXPECT_EQ(encoded(Note{"a", "", {}}), R"({"text":"a"})");
  EXPECT_EQ(encoded(Note{"", "b", {1, 2}}), R"({"text":"","detail":"b","lines":[1,2]})");
  Note back{"x", "y", {3}};
  ASSERT_TRUE(DecodeStrict(R"({"text":"a","lines":[4]})", back));
  EXPECT_EQ(encoded(back), R"({"text":"a","detail":"y","lines":[4]})");
}

// A field the writer has no form for (a map, a plain value) fails the
// writing, naming the field, rather than writing something else.
TEST(RecordTest, AFieldThatCannotBeWrittenFailsTheWriter) {
  Manifest m;
  EXPECT_EQ(encoded(m), "error: json: field env cannot be encoded");
}

}  // namespace
}  // namespace tavrine::jsonvalue
