// The window's script in the real interpreter under Xvfb: frames reconcile
// the window (reuse, recreate, prune, canvas items), the focus survives a
// frame, user actions come back as event lines, a failing frame is
// reported and the next one applies.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tavrine/desktop/gui_events.h"
#include "tavrine/desktop/gui_frame_delta.h"
#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/live_wish.h"
#include "tavrine/desktop/view_builder.h"

namespace tavrine::desktop {
namespace {

using testing::el;
using testing::LiveWish;
using testing::snapshotOf;
using testing::text;

std::string frameOf(appvm::View view) { return renderNativeGUI(snapshotOf(std::move(view))); }

// Records every command that makes, changes, packs or removes a widget or
// canvas item, from here on.
constexpr const char* kWatchChanges = R"(
  set ::changes {}
  proc note_change {call op} {
    set words [lrange $call 0 1]
    if {[lindex $words 1] ni {gettags type find index get cget bbox slaves info}} { lappend ::changes $words }
  }
  foreach c {label button frame entry text canvas checkbutton ttk::combobox ttk::separator pack destroy} {
    trace add execution $c enter note_change
  }
  foreach w [array names ::tvn_kinds] { trace add execution $w enter note_change }
  list
)";

class DesktopScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = testing::liveWishUnavailable()) GTEST_SKIP() << *missing;
    // Nothing here may wait for ever on a broken interpreter.
    ::alarm(120);
    std::string why;
    wish_ = LiveWish::start(why);
    ASSERT_TRUE(wish_) << why;
  }
  void TearDown() override {
    wish_.reset();
    ::alarm(0);
  }
  std::unique_ptr<LiveWish> wish_;
};

TEST_F(DesktopScript, AnUnchangedFrameTouchesOnlyWhatFramesAlwaysRewrite) {
  appvm::View view = el("div", {el("p", {}, {{"click", "vm-1"}}, {text("hello")}),
                                el("input", {{"value", "typed"}}, {{"input", "vm-2"}}),
                                el("textarea", {{"value", "long"}}), el("button", {}, {{"click", "vm-3"}}, {text("Go")}),
                                el("canvas", {{"width", 100}, {"height", 50}}, {{"pointer", "vm-4"}},
                                   {el("rect", {{"x", 1}, {"y", 1}, {"width", 5}, {"height", 5}})})});
  wish_->send(frameOf(view));
  EXPECT_EQ(wish_->probe("lsort [array names ::tvn_kinds]"), ".w1 .w1.w2 .w1.w3 .w1.w4 .w1.w5 .w1.w6");
  EXPECT_EQ(wish_->probe(kWatchChanges), "");
  wish_->send(frameOf(view));
  // Nothing at all: the entry and the text area already show their values,
  // so not even they are rewritten (a cursor or selection in them stays).
  EXPECT_EQ(wish_->probe("set ::changes"), "");
  EXPECT_EQ(wish_->errors(), "");
}

TEST_F(DesktopScript, AKindChangeRecreatesAndPruningRemoves) {
  wish_->send(frameOf(el("div", {el("p", {text("a")}), el("p", {text("b")}), el("p", {text("c")})})));
  const std::string before = wish_->probe("update; winfo id .w1.w3");
  // The middle label becomes a button: a new widget, packed again in its
  // place among its siblings.
  wish_->send(frameOf(el("div", {el("p", {text("a")}), el("button", {text("b")}), el("p", {text("c")})})));
  EXPECT_EQ(wish_->probe("update; list [winfo class .w1.w3] [winfo ismapped .w1.w3] [pack slaves .w1]"),
            "Button 1 {.w1.w2 .w1.w3 .w1.w4}");
  EXPECT_NE(wish_->probe("winfo id .w1.w3"), before);
  // A frame without the container destroys it with its children; a later
  // frame makes it again, packed.
  wish_->send(frameOf(el("span", {text("alone")})));
  EXPECT_EQ(wish_->probe("list [winfo exists .w1.w2] [winfo class .w1] [array names ::tvn_kinds .w1.*]"), "0 Label {}");
  wish_->send(frameOf(el("div", {el("p", {text("a")})})));
  EXPECT_EQ(wish_->probe("update; list [winfo class .w1] [winfo ismapped .w1.w2] [.w1.w2 cget -text]"), "Frame 1 a");
  // A root stylesheet leaves no widget at all.
  wish_->send(frameOf(el("stylesheet")));
  EXPECT_EQ(wish_->probe("winfo children ."), "");
  EXPECT_EQ(wish_->errors(), "");
}

TEST_F(DesktopScript, CanvasItemsAreKeptMovedOrRenewed) {
  auto canvas = [](std::vector<appvm::View> items) {
    return frameOf(el("canvas", {{"width", 100}, {"height", 100}}, {}, std::move(items)));
  };
  appvm::View rect = el("rect", {{"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}});
  wish_->send(canvas({rect, el("line", {{"x2", 5}, {"y2", 5}}), el("draw-text", {{"x", 3}}, {}, {text("t")})}));
  const std::string ids = wish_->probe("list [.w1 find withtag tvn-item-0] [.w1 find withtag tvn-item-1]");
  // An item of the canvas's own, outside the frame's family, stays.
  wish_->probe(".w1 create oval 0 0 1 1 -tags keep");
  wish_->send(canvas({rect, el("line", {{"x2", 9}, {"y2", 5}}), el("draw-text", {{"x", 3}}, {}, {text("t")})}));
  EXPECT_EQ(wish_->probe("list [.w1 find withtag tvn-item-0] [.w1 find withtag tvn-item-1]"), ids);
  EXPECT_EQ(wish_->probe(".w1 coords tvn-item-1"), "0.0 0.0 36.0 20.0");
  // The rectangle becomes a circle: a new item; the text is gone.
  wish_->send(canvas({el("circle", {{"cx", 5}, {"cy", 5}, {"radius", 1}}), el("line", {{"x2", 9}, {"y2", 5}})}));
  EXPECT_EQ(wish_->probe("list [.w1 type tvn-item-0] [llength [.w1 find withtag tvn-item-2]] [.w1 type keep]"),
            "oval 0 oval");
  EXPECT_NE(wish_->probe(".w1 find withtag tvn-item-0"), ids.substr(0, ids.find(' ')));
  EXPECT_EQ(wish_->errors(), "");
}

TEST_F(DesktopScript, TheFocusAndInsertCursorSurviveAFrame) {
  auto form = [](const char* entry, const char* area) {
    return frameOf(el("div", {el("input", {{"value", entry}}), el("input", {{"value", "other"}}),
                              el("textarea", {{"value", area}})}));
  };
  // The user moves the focus between frames (a frame's own end gives it
  // back to where it was when the frame began).
  auto focusLater = [&](const std::string& tcl) {
    wish_->send("after 0 {update; " + tcl + "; update; puts stdout focused; flush stdout}\n");
    wish_->waitFor("focused");
  };
  wish_->send(form("hello", "ab\ncd"));
  focusLater("focus -force .w1.w2; .w1.w2 icursor 2");
  wish_->send(form("hello!", "ab\ncd"));
  EXPECT_EQ(wish_->probe("update; list [focus] [.w1.w2 index insert] [.w1.w2 get]"), ".w1.w2 2 hello!");
  // In a text area too: typing in its middle does not send the cursor to
  // the end at every key.
  focusLater("focus -force .w1.w4; .w1.w4 mark set insert 2.1");
  wish_->send(form("hello!", "ab\ncxd"));
  EXPECT_EQ(wish_->probe("update; list [focus] [.w1.w4 index insert] [.w1.w4 get 1.0 {end - 1 chars}]"),
            ".w1.w4 2.1 {ab\\ncxd}");
}

// A frame answers the text reported at a key's release. A key pressed
// since and not yet released is not lost to that frame; once reported,
// the application's own value (an entry cleared) wins again.
TEST_F(DesktopScript, AKeyNotYetReportedSurvivesTheFrameBeforeIt) {
  auto entry = [](const char* value) {
    return frameOf(el("div", {el("input", {{"value", value}}, {{"input", "vm-1"}})}));
  };
  auto later = [&](const std::string& tcl) {
    wish_->send("after 0 {update; " + tcl + "; update; puts stdout done; flush stdout}\n");
    wish_->waitFor("done");
  };
  wish_->send(entry(""));
  later("focus -force .w1.w2; .w1.w2 insert end a; event generate .w1.w2 <KeyRelease> -keysym a");
  later(".w1.w2 insert end b");
  wish_->send(entry("a"));
  EXPECT_EQ(wish_->probe("list [.w1.w2 get] [.w1.w2 index insert]"), "ab 2");
  later("event generate .w1.w2 <KeyRelease> -keysym b");
  wish_->send(entry(""));
  EXPECT_EQ(wish_->probe(".w1.w2 get"), "");
  std::vector<std::string> values;
  for (const std::string& line : wish_->takeEvents()) {
    auto event = parseNativeGUIEvent(line);
    ASSERT_TRUE(event && event->hasValue) << line;
    values.push_back(std::string(value::asString(event->value)->text()));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"a", "ab"}));
}

TEST_F(DesktopScript, UserActionsComeBackAsEventLines) {
  wish_->send(frameOf(el(
      "div", {el("button", {}, {{"click", "vm-1"}}, {text("Go")}), el("input", {{"value", "abc"}}, {{"input", "vm-2"}}),
              el("textarea", {{"value", "two\nlines \xc3\xa9"}}, {{"input", "vm-3"}}),
              el("canvas", {{"width", 320}, {"height", 200}}, {{"pointer", "vm-4"}}),
              el("select", {}, {{"change", "vm-5"}}, {el("option", {text("x")}), el("option", {text("y")})})})));
  wish_->probe(
      "update; .w1.w2 invoke; focus -force .w1.w3; event generate .w1.w3 <KeyRelease> -keysym a; focus -force .w1.w4; "
      "event generate .w1.w4 <KeyRelease> -keysym a; event generate .w1.w5 <Button-3> -x 21 -y 9; .w1.w6 current 1; event generate .w1.w6 "
      "<<ComboboxSelected>>; update");
  std::vector<std::string> shown;
  for (const std::string& line : wish_->takeEvents()) {
    auto event = parseNativeGUIEvent(line);
    ASSERT_TRUE(event && event->isEvent) << line;
    std::string s = event->handler;
    if (const value::String* v = event->hasValue ? value::asString(event->value) : nullptr) s += " " + std::string(v->text());
    if (const value::Map* m = event->hasValue ? value::asMap(event->value) : nullptr)
      s += " " + std::to_string(m->entries.at("x").asInt()) + "," + std::to_string(m->entries.at("y").asInt()) + "," +
           std::string(value::asString(m->entries.at("button"))->text());
    shown.push_back(s);
  }
  // The canvas is drawn at scale 2: the click comes back unscaled.
  EXPECT_EQ(shown, (std::vector<std::string>{"vm-1", "vm-2 abc", "vm-3 two\nlines \xc3\xa9", "vm-4 10,4,right",
                                             "vm-5"}));
  // Closing the window reports it once; the interpreter then waits for its
  // input to end and exits cleanly.
  wish_->probe("eval [wm protocol . WM_DELETE_WINDOW]; list");
  EXPECT_EQ(wish_->takeEvents(), std::vector<std::string>{"TVN-CLOSE"});
  auto finished = wish_->finish();
  EXPECT_TRUE(finished) << finished.error().message;
}

TEST_F(DesktopScript, AFailingFrameIsReportedAndTheNextOneApplies) {
  wish_->send(frameOf(el("p", {text("first")})));
  wish_->send("set ::tvn_used {}\nerror {no such thing}\ntvn_prune .\n");
  EXPECT_EQ(wish_->probe(".w1 cget -text"), "first");
  const std::string errors = wish_->errors();
  EXPECT_TRUE(errors.starts_with("Tavrine native renderer: no such thing\nno such thing\n")) << errors;
  wish_->send(frameOf(el("p", {text("second")})));
  EXPECT_EQ(wish_->probe(".w1 cget -text"), "second");
  // A widget that a failing frame made is removed by the next frame that
  // does not have it, even one just like the last whole frame.
  wish_->send("set ::tvn_used {}\ntvn_widget label .w1 -text second\ntvn_widget label .w2 -text half\nerror x\n");
  wish_->send(frameOf(el("p", {text("second")})));
  EXPECT_EQ(wish_->probe("winfo exists .w2"), "0");
  // An empty line is no frame.
  wish_->send("");
  EXPECT_EQ(wish_->probe("winfo exists .w1"), "1");
}

// Styles that Tk refuses (no -padx on an entry, CSS colours it does not
// know) cost only their own line: the frame goes on, and its prune runs.
TEST_F(DesktopScript, StylesTkRefusesDoNotStopTheFrame) {
  wish_->send(frameOf(el("div", {el("p", {text("old")}), el("p", {text("gone")})})));
  appvm::View sheet = el("stylesheet");
  sheet.Text = ".odd { background: transparent; color: rgb(1,2,3); padding: 4; width: 80 }";
  wish_->send(frameOf(el("div", {sheet, el("input", {{"class", "odd"}, {"value", "v"}}),
                                 el("p", {{"style", "color: #00ff00"}}, {}, {text("styled")})})));
  EXPECT_EQ(wish_->probe("list [.w1.w2 get] [.w1.w3 cget -foreground] [winfo exists .w1.w4] [.w1.w2 cget -width]"),
            "v #00ff00 0 10");
  EXPECT_EQ(wish_->errors(), "");
}

// A delta frame changes the widgets it names and keeps every other one;
// the next whole frame prunes as usual.
TEST_F(DesktopScript, ADeltaFrameChangesOnlyWhatItNames) {
  auto view = [](const std::string& count, bool extra) {
    std::vector<appvm::View> children{el("p", {text(count)}), el("p", {text("same")})};
    if (extra) children.push_back(el("p", {text("more")}));
    return frameOf(el("div", std::move(children)));
  };
  nativeGUIFrameDelta delta;
  wish_->send(delta.next(view("0", true)));
  EXPECT_EQ(wish_->probe(kWatchChanges), "");
  wish_->send(delta.next(view("1", true)));
  EXPECT_EQ(wish_->probe("set ::changes"), "{.w1.w2 configure}");
  EXPECT_EQ(wish_->probe("list [.w1.w2 cget -text] [.w1.w3 cget -text] [llength $::tvn_used]"), "1 same 4");
  wish_->send(delta.next(view("1", false)));
  EXPECT_EQ(wish_->probe("list [winfo exists .w1.w4] [llength $::tvn_used]"), "0 3");
  EXPECT_EQ(wish_->errors(), "");
}

// One misspelt colour on a canvas item or a widget costs only that option:
// every other item and widget of the frame is drawn, and the refusal is
// reported once on standard error, naming the item or widget and option,
// however many frames repeat it.
TEST_F(DesktopScript, ARefusedColourCostsOnlyItself) {
  appvm::View view = el(
      "div", {el("p", {text("before")}),
              el("canvas", {{"width", 200}, {"height", 100}}, {},
                 {el("rect", {{"x", 10}, {"y", 10}, {"width", 50}, {"height", 30}, {"fill", "gren"}}),
                  el("circle", {{"cx", 120}, {"cy", 50}, {"radius", 30}, {"fill", "blue"}})}),
              el("p", {{"style", "color: blu"}}, {}, {text("after")}), el("button", {text("a button")})});
  wish_->send(frameOf(view));
  wish_->send(frameOf(view));
  EXPECT_EQ(wish_->probe("llength [.w1.w3 find all]"), "2");
  EXPECT_EQ(wish_->probe("list [.w1.w3 itemcget tvn-item-0 -fill] [.w1.w3 itemcget tvn-item-0 -outline] "
                         "[.w1.w3 itemcget tvn-item-1 -fill]"),
            "{} black blue");
  EXPECT_EQ(wish_->probe("list [.w1.w4 cget -text] [.w1.w4 cget -wraplength] [.w1.w5 cget -text]"),
            "after 820 {a button}");
  EXPECT_EQ(wish_->errors(),
            "tavrine: canvas .w1.w3 item tvn-item-0 (rectangle): -fill gren refused: unknown color name \"gren\"\n"
            "tavrine: label .w1.w4: -foreground blu refused: unknown color name \"blu\"\n");
  // Mended, the option applies to the item it was refused for.
  wish_->send(frameOf(el("div", {el("p", {text("before")}),
                                 el("canvas", {{"width", 200}, {"height", 100}}, {},
                                    {el("rect", {{"x", 10}, {"y", 10}, {"width", 50}, {"height", 30}, {"fill", "green"}})})})));
  EXPECT_EQ(wish_->probe(".w1.w3 itemcget tvn-item-0 -fill"), "green");
}

// An option or binding that a later frame no longer gives does not stay on
// the reused widget: a button enabled again works, and a handler taken
// away is no longer reported (its id may be another handler's by then).
TEST_F(DesktopScript, WhatAFrameLeavesOutIsUndone) {
  wish_->send(frameOf(el("div", {el("button", {{"disabled", true}}, {{"click", "vm-1"}}, {text("Go")}),
                                 el("p", {}, {{"click", "vm-2"}}, {text("link")})})));
  EXPECT_EQ(wish_->probe(".w1.w2 cget -state"), "disabled");
  wish_->send(frameOf(el("div", {el("button", {}, {}, {text("Go")}), el("p", {text("link")})})));
  EXPECT_EQ(wish_->probe("list [.w1.w2 cget -state] [.w1.w2 cget -command] [bind .w1.w3]"), "normal {} {}");
  wish_->probe("update; .w1.w2 invoke; event generate .w1.w3 <Button-1>; update");
  EXPECT_TRUE(wish_->takeEvents().empty());
}

}  // namespace
}  // namespace tavrine::desktop
