/*
 * Decodes a terminal's byte stream into input events, one per call. InputReader keeps the bytes
 * read but not yet taken in a fixed buffer and refills it from the descriptor. readNativeTUIInput
 * looks at the first byte and picks the path: a UTF-8 character, a control key, or ESC, which
 * leads to readNativeEscape and from there to readNativeMouse for a mouse report. Some input is
 * used up without a meaning, so callers must expect events with nothing set.
 */
#include "tavrine/terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "support/utf8.h"
#include "tavrine/terminal/terminal_io.h"

namespace tavrine::terminal {

// A capacity of 0 falls back to kCapacity: with an empty buffer, fill() would report success
// without a byte to take.
InputReader::InputReader(int fd, size_t capacity) : fd_(fd), buffer_(capacity > 0 ? capacity : kCapacity) {}

// Appends what one read gives after the buffered bytes, moved to the front.
Result<bool> InputReader::fill() {
  if (ended_) return false;
  // Moving the untaken bytes leaves all free room at the tail: with start_ 3 and end_ 5, two bytes
  // go to the front and end_ becomes 2.
  if (start_ > 0) {
    std::copy(buffer_.begin() + static_cast<ptrdiff_t>(start_), buffer_.begin() + static_cast<ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= start_;
    start_ = 0;
  }
  // A read into no room would return 0 and be mistaken for the end of input.
  if (end_ == buffer_.size()) return true;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    return std::unexpected(streamError("read stdin", errno));
  }
}

bool InputReader::waiting() {
  if (buffered() || ended_) return true;
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, 0);
    // A hang-up or error counts as waiting, because the next read then returns at once with the
    // end or the failure.
    if (n >= 0) return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (errno != EINTR) return false;
  }
}

Result<size_t> InputReader::ensure(size_t n) {
  // A larger request could never be met: fill() returns true on a full buffer without adding
  // bytes, so the loop would not end.
  n = std::min(n, buffer_.size());
  while (end_ - start_ < n) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  return end_ - start_;
}

Result<int> InputReader::peekByte() {
  if (!buffered()) {
    auto more = fill();
    if (!more) return std::unexpected(more.error());
    if (!*more) return -1;
  }
  return buffer_[start_];
}

Result<int> InputReader::readByte() {
  auto b = peekByte();
  if (b && *b >= 0) ++start_;
  return b;
}

namespace {

InputEvent keyEvent(std::string_view key) {
  InputEvent e;
  e.key = std::string(key);
  return e;
}

InputEvent endEvent() {
  InputEvent e;
  e.end = true;
  return e;
}

// The bytes a lead byte announces (1 for a byte that leads nothing).
size_t sequenceLength(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// One UTF-8 character: its continuation bytes are looked at only while they
// are continuation bytes, and anything that is not a valid character reads
// as U+FFFD, having used up only its first byte.
Result<std::string> readCharacter(InputReader& reader) {
  // Needs a byte already buffered, which the peek in readNativeTUIInput provides.
  const size_t want = sequenceLength(reader.at(0));
  size_t have = 1;
  while (have < want) {
    auto buffered = reader.ensure(have + 1);
    if (!buffered) return std::unexpected(buffered.error());
    if (*buffered <= have) break;
    const unsigned char next = reader.at(have);
    if (next < 0x80 || next > 0xBF) break;
    ++have;
  }
  std::string bytes;
  for (size_t i = 0; i < have; ++i) bytes += static_cast<char>(reader.at(i));
  const utf8::Decoded d = utf8::decode(bytes, 0);
  // The bytes E2 82 41 stop at have = 2, fail to decode and use up only E2. The next call turns 82
  // into a second U+FFFD, and the one after reads "A".
  if (!d.valid || d.length != have) {
    reader.consume(1);
    return utf8::encode(utf8::kReplacement);
  }
  reader.consume(have);
  return bytes;
}

std::string_view parameterKey(std::string_view sequence) {
  struct Row {
    std::string_view sequence, key;
  };
  static constexpr Row kRows[] = {
      {"1~", "Home"},     {"7~", "Home"},      {"4~", "End"},  {"8~", "End"},  {"2~", "Insert"},
      {"3~", "Delete"},   {"5~", "PageUp"},    {"6~", "PageDown"}, {"11~", "F1"}, {"12~", "F2"},
      {"13~", "F3"},      {"14~", "F4"},       {"15~", "F5"},  {"17~", "F6"},  {"18~", "F7"},
      {"19~", "F8"},      {"20~", "F9"},       {"21~", "F10"}, {"23~", "F11"}, {"24~", "F12"},
  };
  for (const Row& row : kRows)
    if (row.sequence == sequence) return row.key;
  return {};
}

// The SGR report's body as exactly three decimal numbers.
bool threeNumbers(std::string_view body, int64_t (&out)[3]) {
  size_t field = 0;
  size_t i = 0;
  while (field < 3) {
    const size_t start = i;
    int64_t n = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      // Tested before the multiplication, so n stays at or below 1,000,000,009 and can't overflow.
      if (n > 100'000'000) return false;  // no screen is that large
      n = n * 10 + (body[i] - '0');
      ++i;
    }
    if (i == start) return false;
    out[field++] = n;
    // "0;12;5" ends here with field at 3 and is accepted; "0;12" ends with field at 2 and is
    // refused. A fourth field leaves the loop and gives false.
    if (i == body.size()) return field == 3;
    if (body[i] != ';') return false;
    ++i;
  }
  return false;
}

}  // namespace

Result<InputEvent> readNativeTUIInput(InputReader& reader) {
  auto first = reader.peekByte();
  if (!first) return std::unexpected(first.error());
  const int c = *first;
  if (c < 0) return endEvent();
  // These leave before the consume below, since readCharacter needs the lead byte still buffered.
  if (c >= 0x80) {
    auto character = readCharacter(reader);
    if (!character) return std::unexpected(character.error());
    return keyEvent(*character);
  }
  reader.consume(1);
  switch (c) {
    case 3: {
      InputEvent e;
      e.quit = true;
      return e;
    }
    case 8:
    case 127:
      return keyEvent("Backspace");
    case 9:
      return keyEvent("Tab");
    case 10:
    case 13:
      return keyEvent("Enter");
    case 27:
      return readNativeEscape(reader);
    default:
      break;
  }
  if (c == 0 || (c >= 28 && c <= 31)) return InputEvent{};
  // Ctrl+C, Backspace, Tab and Enter were taken above; the other codes map by position, 1 to
  // "Ctrl+a" and 26 to "Ctrl+z".
  if (c >= 1 && c <= 26) return keyEvent(std::string("Ctrl+") + static_cast<char>('a' + c - 1));
  return keyEvent(std::string(1, static_cast<char>(c)));
}

Result<InputEvent> readNativeEscape(InputReader& reader) {
  // Without this test a lone Escape key would block here until another key was pressed.
  if (!reader.waiting()) return keyEvent("Escape");
  auto next = reader.readByte();
  if (!next || *next < 0) return keyEvent("Escape");
  if (*next == 'O') {
    auto f = reader.readByte();
    if (!f || *f < 0) return keyEvent("Escape");
    switch (*f) {
      case 'P':
        return keyEvent("F1");
      case 'Q':
        return keyEvent("F2");
      case 'R':
        return keyEvent("F3");
      case 'S':
        return keyEvent("F4");
      default:
        return InputEvent{};
    }
  }
  if (*next != '[') return keyEvent("Escape");
  if (!reader.waiting()) return keyEvent("Escape");
  auto b = reader.readByte();
  if (!b) return std::unexpected(b.error());
  if (*b < 0) return endEvent();
  switch (*b) {
    case '<':
      return readNativeMouse(reader);
    case 'A':
      return keyEvent("ArrowUp");
    case 'B':
      return keyEvent("ArrowDown");
    case 'C':
      return keyEvent("ArrowRight");
    case 'D':
      return keyEvent("ArrowLeft");
    case 'F':
      return keyEvent("End");
    case 'H':
      return keyEvent("Home");
    case 'Z':
      return keyEvent("Shift+Tab");
    default:
      break;
  }
  // A parameter sequence: its bytes up to the final byte (0x40 to 0x7E),
  // as far as they are waiting. The first byte is stored untested.
  std::string sequence(1, static_cast<char>(*b));
  while (reader.waiting()) {
    auto more = reader.readByte();
    if (!more) return std::unexpected(more.error());
    if (*more < 0) break;
    sequence += static_cast<char>(*more);
    if (*more >= 0x40 && *more <= 0x7E) break;
    // No known sequence is longer; a stream that never sends a final byte
    // must not grow this without end.
    if (sequence.size() > 32) break;
  }
  // The rows of parameterKey have two or three bytes, such as "3~" for Delete. A longer sequence
  // like "1;5C" is dropped only now, after it was read through its final byte, so its tail doesn't
  // arrive as typed keys.
  if (sequence.size() < 2 || sequence.size() > 3) return InputEvent{};
  std::string_view key = parameterKey(sequence);
  return key.empty() ? InputEvent{} : keyEvent(key);
}

Result<InputEvent> readNativeMouse(InputReader& reader) {
  constexpr size_t kMaxBody = 32;
  std::string body;
  int final = 0;
  for (;;) {
    auto b = reader.readByte();
    if (!b) return std::unexpected(b.error());
    if (*b < 0) return endEvent();
    if (*b == 'M' || *b == 'm') {
      final = *b;
      break;
    }
    body += static_cast<char>(*b);
    if (body.size() > kMaxBody) return InputEvent{};
  }
  // A release is read to its end and then dropped, so a press and its release give one event.
  if (final == 'm') return InputEvent{};
  int64_t n[3];
  if (!threeNumbers(body, n)) return InputEvent{};
  const int64_t cb = n[0];
  if (cb & 64) return InputEvent{};
  static constexpr std::string_view kButtons[] = {"left", "middle", "right"};
  // The low two bits choose the button: 0, 1 and 2 index kButtons, while 3 would run past it.
  if ((cb & 3) == 3) return InputEvent{};
  InputEvent e;
  e.pointer = true;
  e.button = std::string(kButtons[cb & 3]);
  // Reports count cells from 1, so the body "0;12;5" gives the left button at x 11, y 4.
  e.x = n[1] - 1;
  e.y = n[2] - 1;
  return e;
}

}  // namespace tavrine::terminal
