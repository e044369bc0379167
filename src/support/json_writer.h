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

class Writer {
 public:
  explicit Writer(WriterOptions options = {});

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
  Result<std::string> finish();
  // Bytes written so far.
  size_t size() const { return out_.size(); }

 private:
  void beforeValue();
  void newline();

  WriterOptions options_;
  std::string out_;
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
