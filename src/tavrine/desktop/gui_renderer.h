// A desktop application's view as a frame script: the Tcl commands that
// make the window's script show it. Each element becomes one Tk widget
// (or nothing, or a canvas with items), packed in document order; the
// window's script reconciles the frame with the widgets it already has.
// Rendering is pure: the same snapshot always gives the same text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appvm/session.h"
#include "appvm/view.h"
#include "tavrine/desktop/gui_style_options.h"
#include "tavrine/desktop/gui_styles.h"

namespace tavrine::desktop {

// The frame script of a snapshot, every line ending in a line feed.
std::string renderNativeGUI(const appvm::Snapshot& snapshot);

// The largest whole scale from 1 to 4 at which a canvas of this size
// stays within 768 by 672 pixels.
int64_t nativeGUICanvasScale(int64_t width, int64_t height);

struct nativeGUIOption {
  std::string_view name;
  std::string value;
};

// The state of one frame: the text so far, the widget counter and the
// class styles of the view's stylesheets.
class nativeGUIRenderer {
 public:
  explicit nativeGUIRenderer(nativeGUIClassStyles styles) : styles_(std::move(styles)) {}

  // The lines of a node and everything below it, in document order.
  void render(std::string_view parent, std::string_view submit, std::string_view side, const appvm::View& node);
  // "tvn_widget KIND PATH -name value ...", each value quoted except that
  // of -command.
  void command(std::string_view kind, std::string_view path, std::initializer_list<nativeGUIOption> options);
  void command(std::string_view kind, std::string_view path, const std::vector<nativeGUIOptionText>& options);
  void line(std::string_view text);
  // "tvn_pack PATH -anchor nw ...": the side, the fill and expansion the
  // style asks for, and its margin.
  void pack(std::string_view path, std::string_view side, const nativeGUIStyle* style);
  // The node's classes in order, then its inline style over them.
  nativeGUIStyle styleFor(const appvm::View& node) const;
  void renderCanvas(std::string_view path, std::string_view side, const nativeGUIStyle& style,
                    const appvm::View& node, const nativeGUIInherited& own = {});
  void renderCanvasChild(std::string_view path, int64_t scale, std::string_view tag, const appvm::View& element);

  const std::string& script() const { return script_; }
  std::string takeScript() { return std::move(script_); }

 private:
  struct Item {
    const appvm::View* node;
    std::string parent;
    std::string submit;
    std::string side;
    nativeGUIInherited inherited;
  };
  // Writes the lines of one node and queues its children.
  void renderNode(Item item, std::vector<Item>& pending);
  void clickBinding(std::string_view path, const appvm::View& node);
  void inputBinding(std::string_view path, std::string_view event, std::string_view procedure,
                    std::string_view handler);
  void canvasItem(std::string_view path, std::string_view kind, std::string_view tag,
                  std::initializer_list<int64_t> coordinates, std::initializer_list<nativeGUIOption> options);

  std::string script_;
  uint64_t counter_ = 0;
  nativeGUIClassStyles styles_;
};

}  // namespace tavrine::desktop
