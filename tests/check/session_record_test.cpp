// The session record as every part of the checking road sees it.
#include <gtest/gtest.h>

#include "check/session/session.h"

namespace tavrine::check {
namespace {

TEST(SessionRecord, HiddenKeysBeginWithNulAndNeverEqualAWrittenName) {
  for (std::string_view key : {kHiddenModule, kHiddenAsync, kHiddenUpdate, kHiddenRenderKey}) {
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(key[0], '\0');
  }
  EXPECT_EQ(kHiddenModule.substr(1), "module");
  EXPECT_EQ(kHiddenRenderKey.substr(1), "render-key");
}

TEST(SessionRecord, ANewSessionHasNoApplicationAndNoModel) {
  Session s;
  EXPECT_TRUE(s.app.name.empty());
  EXPECT_FALSE(s.model.has_value());
  EXPECT_TRUE(s.pendingCommand.isNil());
  EXPECT_EQ(s.vmDepth, 0);
  EXPECT_FALSE(s.moduleValuesReady);
}

}  // namespace
}  // namespace tavrine::check
