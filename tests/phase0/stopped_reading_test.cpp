// A parse given a cancellation reads every form while it is not raised,
// and stops before the next top-level form once it is: an editor drops
// the parse of a text already edited again instead of finishing it.
#include <gtest/gtest.h>

#include <string>

#include "phase0/syntax/reader.h"
#include "support/cancel.h"

namespace tavrine::phase0 {
namespace {

std::string definitions(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "def f" + std::to_string(i) + " [a]\n  if a\n    1\n    2\n";
  return text;
}

TEST(StoppedReading, ALiveCancellationReadsAllAndARaisedOneStopsBeforeTheNextForm) {
  const std::string text = definitions(50);
  const Cancellation live;
  Cancellation raised;
  raised.cancel();
  const ParseResult whole = Parse(text);
  const ParseResult withLive = Parse(text, ParseOptions{.cancel = &live});
  const ParseResult stopped = Parse(text, ParseOptions{.cancel = &raised});
  ASSERT_TRUE(whole.module && withLive.module && stopped.module);
  EXPECT_EQ(whole.module->forms.size(), 50u);
  EXPECT_EQ(withLive.module->forms.size(), 50u);
  EXPECT_TRUE(withLive.diagnostics.empty());
  EXPECT_TRUE(stopped.module->forms.empty());
}

}  // namespace
}  // namespace tavrine::phase0
