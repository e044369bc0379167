/*
 * Builds JSON text in the string out_, with the open containers in levels_ and a key that waits
 * for its value in afterKey_. A value or an opening bracket first passes beforeValue(), which
 * checks that it may stand there and places comma and line break; then its text is appended, and
 * spill() may hand the string to the sink. The first failure stays in error_ while later calls go
 * on running, so the caller must end with finish() or close() to learn of it.
 */
#include "support/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "support/float_text.h"
#include "support/utf8.h"

namespace tavrine::json {

namespace {

// Levels of nesting that indentation follows; deeper ones share the last.
constexpr size_t kMaxIndentLevels = 64;

constexpr char kHex[] = "0123456789abcdef";

// What a byte below 0x80 needs: 0 nothing, 1 an HTML escape (only when
// escapeHtml), or the letter of its short escape, or 'u' for \u00XX.
constexpr auto kAsciiEscape = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  // These overwrite the 'u' that the loop has just given them, so they must come after it.
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  t['<'] = 1;
  t['>'] = 1;
  t['&'] = 1;
  return t;
}();

// Writes exactly four digits, so code must not exceed 0xFFFF; the callers pass ASCII, U+2028,
// U+2029 or U+FFFD. For 0x2028 the shifts 12, 8, 4 and 0 pick 2, 0, 2 and 8.
void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(code >> shift) & 0xF]);
}

}  // namespace

void appendString(std::string& out, std::string_view text, bool escapeHtml) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t runStart = 0;
  size_t pos = 0;
  auto flush = [&] { out.append(text.data() + runStart, pos - runStart); };
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      const char e = kAsciiEscape[c];
      if (e == 0 || (e == 1 && !escapeHtml)) {
        ++pos;
        continue;
      }
      // Must run while pos is still on the escaped byte, since flush() copies up to pos.
      flush();
      if (e == 1 || e == 'u') {
        appendUnicodeEscape(out, c);
      } else {
        out.push_back('\\');
        out.push_back(e);
      }
      runStart = ++pos;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, pos);
    if (d.valid && d.rune != 0x2028 && d.rune != 0x2029) {
      pos += d.length;
      continue;
    }
    flush();
    appendUnicodeEscape(out, d.valid ? d.rune : 0xFFFD);
    pos += d.length;  // one byte for an invalid one
    runStart = pos;
  }
  flush();
  out.push_back('"');
}

Writer::Writer(WriterOptions options) : options_(options) {}

Writer::Writer(WriterOptions options, Sink& sink, size_t chunkBytes)
    : options_(options), sink_(&sink), chunkBytes_(std::max<size_t>(chunkBytes, 1)) {
  out_.reserve(chunkBytes_);
}

// Uses sink_ unchecked, so callers test it first.
void Writer::handOver() {
  const size_t n = out_.size();
  // After a failure the document is lost: nothing more reaches the sink.
  if (error_.empty() && n > 0) {
    if (auto written = sink_->write(out_); !written) fail(written.error().message);
  }
  // Counted and cleared even after a failure: size() stays right and a failed stream does not pile
  // up its text in memory.
  handedOver_ += n;
  out_.clear();
}

void Writer::newline() {
  if (!options_.indent) return;
  out_.push_back('\n');
  // Deep nesting stops indenting further, so the text stays linear in the
  // value's size (a 200,000-deep vector is not 40 GB of blanks).
  out_.append(std::min(levels_.size(), kMaxIndentLevels) * 2, ' ');
}

void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) {
    // size() includes what the sink already took, so a second top-level value is noticed even when
    // out_ is empty.
    if (size() > 0) fail("json: more than one top-level value");
    return;
  }
  Level& level = levels_.back();
  if (level.isObject) {
    fail("json: object member without a key");
    return;
  }
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  newline();
}

void Writer::beginObject() {
  beforeValue();
  out_.push_back('{');
  // Pushed only after beforeValue(), which has to see the parent's level to place the comma.
  levels_.push_back(Level{true});
  spill();
}

void Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  levels_.push_back(Level{false});
  spill();
}

void Writer::endObject() {
  // A pending afterKey_ means the last key never got its value.
  if (levels_.empty() || !levels_.back().isObject || afterKey_) {
    fail("json: unbalanced end of object");
    return;
  }
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  // The level is already popped, so the closing bracket lines up with the line that opened the
  // container.
  if (!empty) newline();
  out_.push_back('}');
  spill();
}

void Writer::endArray() {
  // No test of afterKey_ is needed: it is set only inside an object, and opening an array clears
  // it.
  if (levels_.empty() || levels_.back().isObject) {
    fail("json: unbalanced end of array");
    return;
  }
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty) newline();
  out_.push_back(']');
  spill();
}

void Writer::key(std::string_view name) {
  if (levels_.empty() || !levels_.back().isObject || afterKey_) {
    fail("json: key outside an object");
    return;
  }
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  newline();
  appendString(out_, name, options_.escapeHtml);
  out_.push_back(':');
  if (options_.indent) out_.push_back(' ');
  // Makes the next beforeValue() return early, so the value follows its key without comma or line
  // break.
  afterKey_ = true;
  spill();
}

void Writer::string(std::string_view text) {
  beforeValue();
  appendString(out_, text, options_.escapeHtml);
  spill();
}

void Writer::integer(int64_t n) {
  beforeValue();
  // The longest int64_t text has 20 characters, sign included, so to_chars cannot run out of room
  // and its error code is not read.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
  spill();
}

void Writer::unsignedInteger(uint64_t n) {
  beforeValue();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
  spill();
}

void Writer::number(double x) {
  beforeValue();
  if (!floattext::appendJson(out_, x)) {
    // Keep the text well-formed; finish() reports the failure anyway.
    out_ += "null";
    fail(std::isnan(x) ? "json: unsupported value: NaN"
                       : (x > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf"));
  }
  spill();
}

void Writer::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  spill();
}

void Writer::null() {
  beforeValue();
  out_ += "null";
  spill();
}

void Writer::fail(std::string message) {
  if (!error_.empty()) return;
  // An empty error_ means no failure, so an empty message gets a text of its own.
  error_ = message.empty() ? std::string("json: write failed") : std::move(message);
}

Result<std::string> Writer::finish() {
  if (error_.empty() && (!levels_.empty() || afterKey_)) fail("json: unclosed object or array");
  if (error_.empty() && size() == 0) fail("json: no value written");
  if (!error_.empty()) return tavrine::fail(error_);
  return std::move(out_);
}

Result<void> Writer::close() {
  auto rest = finish();
  if (!rest) return tavrine::fail(rest.error().message);
  // finish() moved the text out; it goes back so that handOver() can send it as the last chunk.
  // That write can fail too, hence the second look at error_.
  out_ = std::move(*rest);
  if (sink_) handOver();
  if (!error_.empty()) return tavrine::fail(error_);
  return {};
}

}  // namespace tavrine::json
