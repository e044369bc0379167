/*
 * Drives the JSON writer through whole documents and compares the exact text, since layout,
 * escaping and number form are all part of what is checked. One sample document is written by a
 * shared helper, so the indented, compact and streamed forms can be compared on the same input.
 * Errors are not reported by the individual calls: the writer holds them until finish(), or
 * close() when it streams to a sink. The streaming tests use an in-memory sink that keeps each
 * chunk apart and can refuse one.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tavrine::json {
namespace {

// A fixed document exercising nesting, empty containers and every scalar.
void writeSample(Writer& w) {
  w.beginObject();
  w.key("ok");
  w.boolean(true);
  w.key("list");
  w.beginArray();
  w.integer(-3);
  // This is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly, so it
  // needs its own unsigned path.
  w.unsignedInteger(18446744073709551615u);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  // A non-empty array inside the list: unlike the two empty containers before it, it must spread
  // over several lines when indented.
  w.beginArray();
  w.null();
  w.endArray();
  w.endArray();
  w.key("nested");
  w.beginObject();
  w.key("x");
  w.number(2.5);
  w.key("name");
  w.string("a<b");
  w.endObject();
  w.endObject();
}

TEST(JsonWriter, IndentedLayout) {
  Writer w;
  writeSample(w);
  EXPECT_EQ(w.finish().value(),
            "{\n"
            "  \"ok\": true,\n"
            "  \"list\": [\n"
            "    -3,\n"
            "    18446744073709551615,\n"
            "    {},\n"
            "    [],\n"
            "    [\n"
            "      null\n"
            "    ]\n"
            "  ],\n"
            "  \"nested\": {\n"
            "    \"x\": 2.5,\n"
            "    \"name\": \"a\\u003cb\"\n"
            "  }\n"
            "}");
}

TEST(JsonWriter, CompactLayout) {
  // Without indentation there is no space after a colon or comma either, while "<" inside a string
  // is still escaped.
  Writer w(WriterOptions{.indent = false});
  writeSample(w);
  EXPECT_EQ(w.finish().value(),
            R"({"ok":true,"list":[-3,18446744073709551615,{},[],[null]],"nested":{"x":2.5,"name":"a\u003cb"}})");
}

TEST(JsonWriter, TopLevelScalarsAndEmptyContainers) {
  {
    Writer w;
    w.beginObject();
    w.endObject();
    EXPECT_EQ(w.finish().value(), "{}");
  }
  {
    Writer w;
    w.beginArray();
    w.endArray();
    EXPECT_EQ(w.finish().value(), "[]");
  }
  {
    Writer w;
    w.string("x");
    EXPECT_EQ(w.finish().value(), "\"x\"");
  }
}

TEST(JsonString, Escapes) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x0B\x1F", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7F", "\"\x7F\""},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"a\xFF" "b", R"("a\ufffdb")"},
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},   // each byte of a truncated sequence
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},   // surrogate
      {"\xC0\xAF", R"("\ufffd\ufffd")"},             // overlong
  };
  for (const auto& c : cases) {
    // A fresh string for each row, because appendString adds to what is already there.
    std::string out;
    appendString(out, c.text);
    EXPECT_EQ(out, c.json) << c.json;
  }
  std::string canonical;
  // Passing false leaves "<", "&" and ">" as they are, but U+2028 is still escaped.
  appendString(canonical, "<&>\xE2\x80\xA8", false);
  EXPECT_EQ(canonical, R"("<&>\u2028")");
}

TEST(JsonWriter, KeysAreEscapedToo) {
  Writer w(WriterOptions{.indent = false});
  w.beginObject();
  w.key("a\"<");
  w.integer(1);
  w.endObject();
  EXPECT_EQ(w.finish().value(), R"({"a\"\u003c":1})");
}

TEST(JsonWriter, NumbersUseTheJsonFloatLayout) {
  Writer w(WriterOptions{.indent = false});
  w.beginArray();
  // The values sit around the changes of layout: 1e-6 is written as 0.000001 but 1e-7 with an
  // exponent, 1e21 gets "e+21", negative zero keeps its sign, and 1.0 loses its fraction.
  for (double x : {1e21, 1e-6, 1e-7, -0.0, 9007199254740992.0, 1.0, 0.1}) w.number(x);
  // The minimum has no positive counterpart in int64_t, so printing it by negating first would
  // overflow.
  w.integer(std::numeric_limits<int64_t>::min());
  w.endArray();
  EXPECT_EQ(w.finish().value(), "[1e+21,0.000001,1e-7,-0,9007199254740992,1,0.1,-9223372036854775808]");
}

TEST(JsonWriter, NonFiniteNumbersFailTheWholeWrite) {
  const struct {
    double x;
    const char* message;
  } cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.beginObject();
    w.key("x");
    w.number(c.x);
    w.key("y");
    // In the NaN row both failures have the same message, so it is the two infinity rows that show
    // the first one is kept.
    w.number(std::nan(""));  // the first failure wins
    w.endObject();
    const auto r = w.finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.message);
  }
}

TEST(JsonWriter, MisuseIsReportedNotWritten) {
  {
    Writer w;
    w.beginObject();
    w.integer(1);  // no key
    w.endObject();
    EXPECT_FALSE(w.finish().has_value());
  }
  {
    Writer w;
    w.beginArray();
    EXPECT_FALSE(w.finish().has_value());  // unclosed
  }
  {
    Writer w;
    w.beginArray();
    // The closing call must match the container that is open, not merely close something.
    w.endObject();
    EXPECT_FALSE(w.finish().has_value());
  }
  {
    Writer w;
    w.integer(1);
    // A document holds a single top-level value.
    w.integer(2);
    EXPECT_FALSE(w.finish().has_value());
  }
  {
    Writer w;
    // A caller can put its own failure into the writer, and it follows the same rule that the
    // first message stays.
    w.fail("custom failure");
    w.fail("second");
    const auto r = w.finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "custom failure");
  }
}

// Collects what a streaming writer hands over, chunk by chunk; fails the
// write numbered `failAt` (0: never).
struct ChunkSink : Sink {
  std::vector<std::string> chunks;
  size_t failAt = 0;
  Result<void> write(std::string_view bytes) override {
    // A refused chunk is not stored, so with failAt = 2 the first write leaves one chunk and each
    // later write is refused.
    if (failAt != 0 && chunks.size() + 1 == failAt) return tavrine::fail("write stdout: broken pipe");
    chunks.emplace_back(bytes);
    return {};
  }
  std::string joined() const {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
};

TEST(JsonWriter, StreamingGivesTheSameTextInChunks) {
  Writer whole;
  writeSample(whole);
  const std::string expected = whole.finish().value();
  // The last size is larger than the document, so the whole text stays buffered until close().
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, expected.size() + 1}) {
    ChunkSink sink;
    Writer w(WriterOptions{}, sink, chunk);
    writeSample(w);
    // Read before close(), so size() must count both the bytes already handed over and those still
    // buffered.
    EXPECT_EQ(w.size(), expected.size());
    ASSERT_TRUE(w.close().has_value()) << chunk;
    EXPECT_EQ(sink.joined(), expected) << chunk;
    // Each chunk but the last is at least the chunk size, and none waits
    // much past it (one scalar's text or one line's indentation).
    for (size_t i = 0; i + 1 < sink.chunks.size(); ++i) {
      EXPECT_GE(sink.chunks[i].size(), chunk);
      EXPECT_LT(sink.chunks[i].size(), chunk + 32);
    }
  }
}

TEST(JsonWriter, StreamingFailures) {
  {  // A short document that fails never reaches the sink.
    ChunkSink sink;
    // The chunk size exceeds the text, so nothing has been handed over when the number fails, and
    // close() must not flush the rest.
    Writer w(WriterOptions{}, sink, 1024);
    w.beginArray();
    w.number(std::nan(""));
    w.endArray();
    const auto r = w.close();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "json: unsupported value: NaN");
    EXPECT_TRUE(sink.chunks.empty());
  }
  {  // A failed hand-over ends the document with the sink's message.
    ChunkSink sink;
    sink.failAt = 2;
    Writer w(WriterOptions{}, sink, 4);
    w.beginArray();
    // The loop stops at the refused second chunk; the bound of 100 keeps it finite if the failure
    // were never noticed.
    for (int i = 0; i < 100 && !w.failed(); ++i) w.integer(123456);
    EXPECT_TRUE(w.failed());
    // Calls after the failure must do no harm and must not replace the sink's message.
    w.integer(1);
    w.endArray();
    const auto r = w.close();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "write stdout: broken pipe");
    EXPECT_EQ(sink.chunks.size(), 1u);
  }
  {  // Structure is checked across chunks too.
    ChunkSink sink;
    Writer w(WriterOptions{}, sink, 1);
    w.integer(1);
    w.integer(2);
    EXPECT_FALSE(w.close().has_value());
  }
}

}  // namespace
}  // namespace tavrine::json
