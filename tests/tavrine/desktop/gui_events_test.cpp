// The lines the window's script writes, as the front end reads them.
#include "tavrine/desktop/gui_events.h"

#include <gtest/gtest.h>

#include "support/base64.h"
#include "support/quote.h"
#include "value/plain.h"

namespace tavrine::desktop {
namespace {

// Runs parseNativeGUIEvent over two tables. In the first, every line must parse, and shown
// flattens the result into one text to compare; in the second, every line must fail with an exact
// message. A line that is no event at all still parses, with isEvent false, so plain script output
// is no error. eventLine joins four fields with tabs and puts the handler and the value in Base64,
// while the kind stays plain; cases that need a fifth field append it themselves.
std::string eventLine(const std::string& handler, const std::string& kind, const std::string& value) {
  return "TVN\t" + base64::encode(handler) + "\t" + kind + "\t" + base64::encode(value);
}

// What the parsed event hands the session, as one comparable text.
std::string shown(const nativeGUIEvent& e) {
  std::string s;
  if (!e.isEvent) return "not an event";
  if (e.close) return "close";
  s = "handler " + e.handler;
  if (!e.hasValue) return s + ", no value";
  // A sequence of 0 stands for no number on the line, so the suffix appears just for other
  // numbers: a fifth field of 17 gives ", answered by 17".
  if (const value::String* text = value::asString(e.value))
    return s + ", value " + quote(text->text()) + (e.sequence ? ", answered by " + std::to_string(e.sequence) : "");
  const value::Map* map = value::asMap(e.value);
  if (!map) return s + ", value of another kind";
  s += ", value {";
  // Entries print in the map's own order, which the expected texts spell out as button, key, kind,
  // x, y. Each one ends in a space, hence the gap before the closing brace.
  for (const auto& [key, v] : map->entries) {
    s += key + "=";
    // Integers print bare and strings quoted, so x=10 in an expected text also proves that the
    // coordinate arrived as an Int, not as "10".
    if (v.isInt()) s += std::to_string(v.asInt());
    else if (const value::String* t = value::asString(v)) s += quote(t->text());
    s += " ";
  }
  return s + "}";
}

TEST(NativeGUIEvents, ParsesEachKindOfLine) {
  struct Case {
    std::string line, expected;
  } cases[] = {
      {"TVN-CLOSE", "close"},
      {"TVN-CLOSE\r", "close"},
      {"TVN-CLOSE extra", "not an event"},
      {"", "not an event"},
      {"hello from a script", "not an event"},
      {"TVN\tdm0tMQ==\tevent", "not an event"},              // three fields
      {eventLine("vm-1", "event", "") + "\tmore", "not an event"},  // five fields, no number
      {eventLine("vm-1", "event", "") + "\t0", "not an event"},
      {eventLine("vm-1", "event", "") + "\t-2", "not an event"},
      {eventLine("vm-6", "value", "x") + "\t17", "handler vm-6, value \"x\", answered by 17"},
      {"tvn\tdm0tMQ==\tevent\t", "not an event"},
      {eventLine("vm-1", "event", ""), "handler vm-1, no value"},
      // The kind decides: an "event" drops its value.
      {eventLine("vm-2", "event", "ignored"), "handler vm-2, no value"},
      {eventLine("vm-3", "value", ""), "handler vm-3, value \"\""},
      {eventLine("vm-3", "value", "h\xc3\xa9llo\n"), "handler vm-3, value \"h\xc3\xa9llo\\n\""},
      {eventLine("vm-4", "pointer", "10,20,left"),
       "handler vm-4, value {button=\"left\" key=\"\" kind=\"pointer\" x=10 y=20 }"},
      {eventLine("vm-4", "pointer", "-1,+2,"), "handler vm-4, value {button=\"\" key=\"\" kind=\"pointer\" x=-1 y=2 }"},
      {eventLine("vm-5", "something", "x"), "handler vm-5, no value"},
  };
  for (const Case& c : cases) {
    auto parsed = parseNativeGUIEvent(c.line);
    // The assertion leaves the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.line << ": " << parsed.error().message;
    EXPECT_EQ(shown(*parsed), c.expected) << c.line;
  }
}

// The message tells which step refused the line. A pointer value must first split into exactly
// three parts, so "10,20" fails as a value; then both coordinates must be whole numbers in range,
// so "10,2.5,left" fails on its coordinates.
TEST(NativeGUIEvents, RefusesWhatCannotBeDecoded) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"TVN\tnot base64!\tevent\t", "invalid native gui handler: illegal base64 data"},
      {"TVN\tdm0tMQ\tevent\t", "invalid native gui handler: illegal base64 data"},  // no padding
      // Both fields are decoded before the kind is looked at.
      {"TVN\tdm0tMQ==\tevent\t@@@@", "invalid native gui value: illegal base64 data"},
      {eventLine("vm-1", "pointer", "10,20"), "invalid native gui pointer value"},
      {eventLine("vm-1", "pointer", "10,20,left,x"), "invalid native gui pointer value"},
      {eventLine("vm-1", "pointer", "a,20,left"), "invalid native gui pointer coordinates"},
      {eventLine("vm-1", "pointer", "10,2.5,left"), "invalid native gui pointer coordinates"},
      {eventLine("vm-1", "pointer", "10,99999999999999999999,left"), "invalid native gui pointer coordinates"},
      {eventLine("vm-1", "pointer", ""), "invalid native gui pointer value"},
  };
  for (const Case& c : cases) {
    auto parsed = parseNativeGUIEvent(c.line);
    ASSERT_FALSE(parsed) << c.line;
    EXPECT_EQ(parsed.error().message, c.message) << c.line;
  }
}

}  // namespace
}  // namespace tavrine::desktop
