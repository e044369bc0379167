// Frames proportional to what changed. A frame script describes the whole
// window, and applying one costs the window's size even when one label
// changed. The front end keeps the last frame it sent, cut into one piece
// per widget (its widget line and the lines after it: bindings, value,
// packing, canvas items), and when the next frame has the same widgets of
// the same kinds in the same order it sends only the pieces that differ,
// as a delta frame: the window keeps every other widget as it is, and
// prunes nothing. Entry and text values are always sent, so the window
// decides as for a whole frame whether what the user typed stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrine::desktop {

class nativeGUIFrameDelta {
 public:
  // The script to send for `frame` (a whole frame script): the frame as it
  // is, or a delta frame against the last one sent.
  std::string next(std::string_view frame);
  // The window could not apply a frame: the next one goes whole.
  void forget() { pieces_.clear(); }

 private:
  struct Piece {
    std::string_view head;  // "KIND PATH"
    std::string_view text;  // every line of the piece
  };
  std::string last_;          // the last whole frame, which the pieces view
  std::vector<Piece> pieces_;
};

}  // namespace tavrine::desktop
