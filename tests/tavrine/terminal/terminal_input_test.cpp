// Keys and mouse reports through a pipe, as a terminal in raw mode sends
// them: everything a key sends is written at once, as a terminal does.
#include "tavrine/terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace tavrine::terminal {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    closeWriter();
    ::close(fds_[0]);
  }
  void write(const std::string& bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int reader() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
};

std::string describe(const Result<InputEvent>& e) {
  if (!e) return "error " + e.error().message;
  if (e->end) return "end";
  if (e->quit) return "quit";
  if (e->pointer) return "pointer " + std::to_string(e->x) + "," + std::to_string(e->y) + " " + e->button;
  if (!e->key.empty()) return e->key;
  return "nothing";
}

// Every event of `bytes` written at once and the input then closed.
std::vector<std::string> eventsOf(const std::string& bytes) {
  Pipe pipe;
  pipe.write(bytes);
  pipe.closeWriter();
  InputReader reader(pipe.reader());
  std::vector<std::string> out;
  for (int i = 0; i < 100; ++i) {
    out.push_back(describe(readNativeTUIInput(reader)));
    if (out.back() == "end" || out.back().starts_with("error")) break;
  }
  return out;
}

using Events = std::vector<std::string>;

TEST(TerminalInput, Keys) {
  struct Case {
    std::string bytes;
    Events events;
  } cases[] = {
      {"a", {"a", "end"}},
      {"\x03", {"quit", "end"}},
      {"\x08\x7f", {"Backspace", "Backspace", "end"}},
      {"\x09", {"Tab", "end"}},
      {"\x0a\x0d", {"Enter", "Enter", "end"}},
      {"\x01\x02\x04\x0b\x1a", {"Ctrl+a", "Ctrl+b", "Ctrl+d", "Ctrl+k", "Ctrl+z", "end"}},
      {std::string(1, '\0') + "\x1c\x1d\x1e\x1f", {"nothing", "nothing", "nothing", "nothing", "nothing", "end"}},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82", {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x99\x82", "end"}},
      // Each byte that starts no valid character reads as U+FFFD alone.
      {"\xff" "a", {"\xef\xbf\xbd", "a", "end"}},
      {"\xc3" "a", {"\xef\xbf\xbd", "a", "end"}},
      {"\xe2\x82", {"\xef\xbf\xbd", "\xef\xbf\xbd", "end"}},
      {"\xed\xa0\x80", {"\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd", "end"}},
      {"\xc2\x9b", {"\xc2\x9b", "end"}},
      {"", {"end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(eventsOf(c.bytes), c.events) << ::testing::PrintToString(c.bytes);
}

TEST(TerminalInput, EscapeSequences) {
  struct Case {
    std::string bytes;
    Events events;
  } cases[] = {
      {"\x1b", {"Escape", "end"}},
      {"\x1b" "a", {"Escape", "end"}},  // the letter is used up
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {"F1", "F2", "F3", "F4", "end"}},
      {"\x1bOx", {"nothing", "end"}},
      // "[" and then the end: the failed read after it is the end.
      {"\x1b[", {"end"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"ArrowUp", "ArrowDown", "ArrowRight", "ArrowLeft", "end"}},
      {"\x1b[H\x1b[F\x1b[Z", {"Home", "End", "Shift+Tab", "end"}},
      {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~", {"Home", "Home", "End", "End", "end"}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {"Insert", "Delete", "PageUp", "PageDown", "end"}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {"F1", "F2", "F3", "F4", "end"}},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {"F5", "F6", "F7", "F8", "end"}},
      {"\x1b[20~\x1b[21~\x1b[23~\x1b[24~", {"F9", "F10", "F11", "F12", "end"}},
      {"\x1b[16~", {"nothing", "end"}},
      {"\x1b[1;5A" "b", {"nothing", "b", "end"}},  // a modified arrow, whole
      {"\x1b[200~", {"nothing", "end"}},
      // A sequence that never ends is cut off, and its rest read as keys.
      {"\x1b[" + std::string(40, '1'), Events{"nothing", "1", "1", "1", "1", "1", "1", "1", "end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(eventsOf(c.bytes), c.events) << ::testing::PrintToString(c.bytes);
}

TEST(TerminalInput, MouseReports) {
  struct Case {
    std::string bytes;
    Events events;
  } cases[] = {
      {"\x1b[<0;1;1M", {"pointer 0,0 left", "end"}},
      {"\x1b[<1;3;4M", {"pointer 2,3 middle", "end"}},
      {"\x1b[<2;10;5M", {"pointer 9,4 right", "end"}},
      {"\x1b[<4;2;2M", {"pointer 1,1 left", "end"}},   // shift held
      {"\x1b[<16;2;2M", {"pointer 1,1 left", "end"}},  // control held
      {"\x1b[<3;1;1M", {"nothing", "end"}},
      {"\x1b[<64;5;5M\x1b[<65;5;5M", {"nothing", "nothing", "end"}},  // the wheel
      {"\x1b[<0;1;1m", {"nothing", "end"}},                            // a release
      {"\x1b[<0;1M", {"nothing", "end"}},
      {"\x1b[<0;1;1;1M", {"nothing", "end"}},
      {"\x1b[<0;x;1M", {"nothing", "end"}},
      {"\x1b[<;1;1M", {"nothing", "end"}},
      {"\x1b[<0;1;1", {"end"}},
      // A body over 32 bytes gives nothing; reading stops there.
      {"\x1b[<" + std::string(33, '1') + "M", {"nothing", "M", "end"}},
      {"\x1b[<0;" + std::string(28, '9') + ";1M", {"nothing", "end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(eventsOf(c.bytes), c.events) << ::testing::PrintToString(c.bytes);
}

// A lone Escape key is told from a sequence by what is waiting: a key
// pressed later is a key of its own.
TEST(TerminalInput, EscapeThenALaterKey) {
  Pipe pipe;
  InputReader reader(pipe.reader());
  pipe.write("\x1b");
  EXPECT_EQ(describe(readNativeTUIInput(reader)), "Escape");
  pipe.write("[A");
  EXPECT_EQ(describe(readNativeTUIInput(reader)), "[");
  EXPECT_EQ(describe(readNativeTUIInput(reader)), "A");
  pipe.write("\x1b[");
  EXPECT_EQ(describe(readNativeTUIInput(reader)), "Escape");
}

// A mouse report whose bytes arrive apart is still one report: the reader
// waits for the final letter.
TEST(TerminalInput, AMouseReportWaitsForItsEnd) {
  Pipe pipe;
  InputReader reader(pipe.reader(), 4);  // a small buffer: the report spans fills
  pipe.write("\x1b[<0;12;");
  std::thread late([&] {
    ::usleep(20'000);
    pipe.write("7M");
  });
  EXPECT_EQ(describe(readNativeTUIInput(reader)), "pointer 11,6 left");
  late.join();
}

TEST(TerminalInput, AReadFailureIsAnError) {
  InputReader reader(-1);
  auto e = readNativeTUIInput(reader);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "read stdin: bad file descriptor");
}

}  // namespace
}  // namespace tavrine::terminal
