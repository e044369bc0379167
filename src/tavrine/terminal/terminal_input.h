// Key presses and mouse clicks as a terminal in raw mode sends them: single
// bytes, UTF-8 characters, escape sequences and SGR mouse reports, turned
// into the key names and pointer presses that terminal applications take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/error.h"

namespace tavrine::terminal {

// A buffered reader over a descriptor. Whether more bytes are waiting (in
// the buffer, or readable at once) is what tells a lone Escape key from the
// start of a sequence: a terminal sends a sequence's bytes together.
class InputReader {
 public:
  static constexpr size_t kCapacity = 4096;

  explicit InputReader(int fd, size_t capacity = kCapacity);

  // Bytes already read and not yet taken.
  bool buffered() const { return start_ < end_; }
  // A byte is buffered, or a read would not block (the end of input too).
  bool waiting();
  // The next byte, waiting for it; -1 at the end of input.
  Result<int> readByte();
  Result<int> peekByte();
  int fd() const { return fd_; }

  // At least `n` bytes buffered (n at most the capacity), waiting for them,
  // unless the input ends first; how many are buffered.
  Result<size_t> ensure(size_t n);
  unsigned char at(size_t i) const { return buffer_[start_ + i]; }
  void consume(size_t n) { start_ += n; }

 private:
  Result<bool> fill();

  int fd_;
  std::vector<unsigned char> buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};

// One thing read: at most one of a key, a pointer press and the quit flag;
// none of them for an ignored byte or sequence.
struct InputEvent {
  std::string key;
  bool pointer = false;
  int64_t x = 0;  // the pointer's cell, columns and rows from 0
  int64_t y = 0;
  std::string button;  // "left", "middle" or "right"
  bool quit = false;   // Ctrl+C
  bool end = false;    // the input ended

  bool any() const { return !key.empty() || pointer || quit || end; }
};

// One character or sequence. A failed read is the error; the end of input
// is an event with `end` set.
Result<InputEvent> readNativeTUIInput(InputReader& reader);
// What follows an ESC that was just read.
Result<InputEvent> readNativeEscape(InputReader& reader);
// A mouse report after ESC "[<": "Cb;Cx;Cy" and "M" (a press) or "m".
Result<InputEvent> readNativeMouse(InputReader& reader);

}  // namespace tavrine::terminal
