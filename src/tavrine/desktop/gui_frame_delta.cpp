/*
 * Cuts a frame script into a preamble and one piece per widget line, compares the pieces with
 * those of the previous frame and returns what has to be sent. A delta is made only when the
 * widget heads match one by one; otherwise the whole frame goes out. Each call then replaces the
 * stored frame and its pieces, which are the basis of the next comparison.
 */
#include "tavrine/desktop/gui_frame_delta.h"

namespace tavrine::desktop {

namespace {

constexpr std::string_view kWidget = "tvn_widget ";
constexpr std::string_view kValue = "tvn_value ";
constexpr std::string_view kTitle = "wm title ";

// heads[i] belongs to texts[i], and the views point into the string given to cut, which has to
// outlive them.
struct Cut {
  std::vector<std::string_view> preamble;  // lines before the first widget
  std::vector<std::string_view> heads;
  std::vector<std::string_view> texts;
};

// "KIND PATH" of a widget line.
std::string_view headOf(std::string_view line) {
  std::string_view rest = line.substr(kWidget.size());
  size_t kindEnd = rest.find(' ');
  if (kindEnd == std::string_view::npos) return rest;
  size_t pathEnd = rest.find(' ', kindEnd + 1);
  return pathEnd == std::string_view::npos ? rest : rest.substr(0, pathEnd);
}

Cut cut(std::string_view frame) {
  Cut c;
  size_t at = 0;
  size_t pieceStart = std::string_view::npos;
  while (at < frame.size()) {
    size_t end = frame.find('\n', at);
    end = end == std::string_view::npos ? frame.size() : end + 1;
    std::string_view line = frame.substr(at, end - at);
    if (line.starts_with(kWidget)) {
      if (pieceStart != std::string_view::npos) c.texts.push_back(frame.substr(pieceStart, at - pieceStart));
      pieceStart = at;
      c.heads.push_back(headOf(line));
    } else if (pieceStart == std::string_view::npos) {
      c.preamble.push_back(line);
    } else if (line == "tvn_prune .\n") {
      // The prune line ends the last piece without joining it, so it does not get into a delta.
      c.texts.push_back(frame.substr(pieceStart, at - pieceStart));
      pieceStart = std::string_view::npos;
    }
    at = end;
  }
  if (pieceStart != std::string_view::npos) c.texts.push_back(frame.substr(pieceStart));
  return c;
}

}  // namespace

std::string nativeGUIFrameDelta::next(std::string_view frame) {
  std::string whole(frame);
  Cut now = cut(whole);
  // With no pieces kept, as on the first call or after forget, the frame goes whole.
  bool same = !pieces_.empty() && now.heads.size() == pieces_.size() && now.texts.size() == now.heads.size();
  for (size_t i = 0; same && i < now.heads.size(); ++i) same = now.heads[i] == pieces_[i].head;
  std::string out;
  if (same) {
    out = "set ::tvn_delta 1\n";
    for (std::string_view line : now.preamble)
      if (line.starts_with(kTitle)) out += line;
    for (size_t i = 0; i < now.texts.size(); ++i) {
      if (now.texts[i] != pieces_[i].text) {
        out += now.texts[i];
        continue;
      }
      // An unchanged piece: only its value lines.
      std::string_view text = now.texts[i];
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (text.substr(at, end - at).starts_with(kValue)) out += text.substr(at, end - at);
        at = end;
      }
    }
  } else {
    out = whole;
  }
  // The pieces view the kept copy of this frame.
  last_ = std::move(whole);
  // The kept string is cut again because moving a short string copies its characters, which would
  // leave the views in now pointing at the old buffer.
  Cut kept = cut(last_);
  pieces_.clear();
  if (kept.texts.size() == kept.heads.size())
    for (size_t i = 0; i < kept.heads.size(); ++i) pieces_.push_back(Piece{kept.heads[i], kept.texts[i]});
  return out;
}

}  // namespace tavrine::desktop
