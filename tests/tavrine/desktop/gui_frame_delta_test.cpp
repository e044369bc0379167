// Delta frames: only the widgets whose lines changed, while the window's
// widgets stay the same; the whole frame otherwise.
#include "tavrine/desktop/gui_frame_delta.h"

#include <gtest/gtest.h>

#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/view_builder.h"

namespace tavrine::desktop {
namespace {

using testing::el;
using testing::snapshotOf;
using testing::text;

std::string frameOf(const std::string& count, const std::string& value = "v", bool extra = false) {
  std::vector<appvm::View> children{el("p", {text("count " + count)}), el("input", {{"value", value}}),
                                    el("p", {text("same")})};
  if (extra) children.push_back(el("p", {text("more")}));
  return renderNativeGUI(snapshotOf(el("div", std::move(children))));
}

TEST(NativeGUIFrameDelta, OnlyWhatChangedWhileTheWidgetsStay) {
  nativeGUIFrameDelta delta;
  const std::string first = frameOf("0");
  EXPECT_EQ(delta.next(first), first);
  // One label changed: its lines, the entry's value line, the title.
  EXPECT_EQ(delta.next(frameOf("1")),
            "set ::tvn_delta 1\n"
            "wm title . \"App\"\n"
            "tvn_widget label .w1.w2 -text \"count 1\" -anchor \"w\" -justify \"left\" -wraplength \"820\"\n"
            "tvn_pack .w1.w2 -anchor nw -fill x\n"
            "tvn_value .w1.w3 \"v\"\n");
  // Nothing changed: the value lines only.
  EXPECT_EQ(delta.next(frameOf("1")), "set ::tvn_delta 1\nwm title . \"App\"\ntvn_value .w1.w3 \"v\"\n");
  // A widget more: the whole frame, and the next delta is against it.
  const std::string grown = frameOf("1", "v", true);
  EXPECT_EQ(delta.next(grown), grown);
  EXPECT_EQ(delta.next(frameOf("1", "w", true)),
            "set ::tvn_delta 1\nwm title . \"App\"\n"
            "tvn_widget entry .w1.w3\ntvn_value .w1.w3 \"w\"\ntvn_pack .w1.w3 -anchor nw -fill x\n");
  // After the window failed a frame, the next goes whole.
  delta.forget();
  EXPECT_EQ(delta.next(grown), grown);
}

TEST(NativeGUIFrameDelta, AKindChangeAtAPathSendsTheWholeFrame) {
  nativeGUIFrameDelta delta;
  const std::string label = renderNativeGUI(snapshotOf(el("div", {el("p", {text("x")})})));
  const std::string button = renderNativeGUI(snapshotOf(el("div", {el("button", {text("x")})})));
  (void)delta.next(label);
  EXPECT_EQ(delta.next(button), button);
}

}  // namespace
}  // namespace tavrine::desktop
