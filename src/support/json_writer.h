// The one JSON writer of the system.
//
// Indented form: one member or element per line, two spaces per level,
// "key": value, empty containers as {} and []. Compact form: no line breaks
// and no spaces. Texts escape " and \, \b \f \n \r \t, other controls as
// \u00XX, and (unless escapeHtml is off, for canonical forms) < > & as
// \u003c \u003e \u0026; U+2028 and U+2029 always as \u2028 \u2029; invalid
// UTF-8 as \ufffd. Floats use the shortest round-trip digits in the JSON
// layout (floattext::json); NaN and infinities make the whole write fail.
//
// Key order is the caller's: records write fields in declaration order,
// maps in ascending byte order of their keys.
//
// A writer given a sink streams: it hands its text over a chunk at a time,
// so a document of tens of megabytes (a deeply nested value's indented
// form) never exists whole in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::json {

struct WriterOptions {
  bool indent = true;
  bool escapeHtml = true;
};

// Where a streaming writer's text goes. A failed write ends the document:
// the writer keeps the sink's message as its failure and writes no more.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};

class Writer {
 public:
  explicit Writer(WriterOptions options = {});
  // Streams into `sink` once `chunkBytes` are waiting; nothing reaches the
  // sink before that, so a short document that fails leaves it untouched.
  Writer(WriterOptions options, Sink& sink, size_t chunkBytes);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  void integer(int64_t n);
  void unsignedInteger(uint64_t n);
  void number(double x);  // NaN or an infinity: the writer fails
  void boolean(bool b);
  void null();
  // Records a failure (the first one wins); finish() then returns it.
  void fail(std::string message);

  // The text written (without a final line feed), or the first failure.
  // A streaming writer returns only what it had not handed to its sink.
  Result<std::string> finish();
  // A streaming writer's end: hands the rest to the sink, or gives the
  // first failure (an encoding fault or the sink's).
  Result<void> close();
  // Bytes written so far, handed over or not.
  size_t size() const { return handedOver_ + out_.size(); }
  bool failed() const { return !error_.empty(); }

 private:
  void beforeValue();
  void newline();
  // A streaming writer hands a full chunk over; any other does nothing.
  void spill() {
    if (sink_ && out_.size() >= chunkBytes_) handOver();
  }
  void handOver();

  WriterOptions options_;
  std::string out_;
  Sink* sink_ = nullptr;
  size_t chunkBytes_ = 0;
  size_t handedOver_ = 0;
  struct Level {
    bool isObject;
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool afterKey_ = false;
  std::string error_;
};

// Appends `text` as a quoted JSON string.
void appendString(std::string& out, std::string_view text, bool escapeHtml = true);

}  // namespace tavrine::json
