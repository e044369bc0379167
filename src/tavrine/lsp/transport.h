// The wire: messages framed by a "Content-Length" header, read through a
// 4,096-byte buffer and decoded leniently (unknown members ignored, names
// matched without regard to case, a repeated member keeping its last
// value), and written whole, one write per message.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jsonvalue/record.h"
#include "jsonvalue/record_tree.h"
#include "support/error.h"

namespace tavrine::lsp {

// A header line longer than this ends the server: nothing legitimate comes
// near it, and an unbounded line would be read forever.
inline constexpr size_t kMaxHeaderLine = 8 * 1024;
// The largest body accepted; larger declared lengths end the server before
// anything is read or reserved.
inline constexpr int64_t kMaxContentLength = 64 * 1024 * 1024;
inline constexpr size_t kReadBuffer = 4096;

// Where bytes come from: read returns 0 at the end of input.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
  // Whether a read would return at once (bytes or the end have arrived):
  // what lets the server look at messages already sent before it answers
  // the one in hand. A source that cannot tell says no.
  virtual bool ready() { return false; }
  // Waits up to `timeout` for bytes or the end to arrive; true when they
  // have. A source that cannot wait says yes at once (its reads never
  // block for long).
  virtual bool waitReadable(std::chrono::milliseconds timeout) {
    (void)timeout;
    return true;
  }
};

// Where messages go: each call writes one whole message.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};

// A file descriptor, read or written until done (interrupted calls retried).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<size_t> read(char* buffer, size_t size) override;
  bool ready() override;
  bool waitReadable(std::chrono::milliseconds timeout) override;

 private:
  int fd_;
};

class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Result<void> write(std::string_view bytes) override;

 private:
  int fd_;
};

class BufferedReader {
 public:
  explicit BufferedReader(ByteSource& source) : source_(source) {}
  // One line up to its end (not kept): a line feed, a carriage return and
  // line feed, or a carriage return alone. False at the end of input, a
  // partial line being dropped; "LSP header line too long" once more than
  // kMaxHeaderLine bytes come before the end.
  Result<bool> readLine(std::string& line);
  // Up to `size` bytes into `out`, which grows as they arrive; fewer only
  // at the end of input.
  Result<size_t> readFull(std::string& out, size_t size);
  // Bytes are buffered or can be read without waiting.
  bool ready() { return start_ < end_ || source_.ready(); }
  bool waitReadable(std::chrono::milliseconds timeout) { return start_ < end_ || source_.waitReadable(timeout); }

 private:
  Result<bool> fill();
  // Steps over the line feed of a CR LF whose CR ended the last line;
  // false at the end of input.
  Result<bool> skipPendingFeed();

  ByteSource& source_;
  char buffer_[kReadBuffer];
  size_t start_ = 0;
  size_t end_ = 0;
  bool pendingFeed_ = false;
};

// A member kept as it came: absent, null, or a node of the message's tree.
struct RawValue {
  bool present = false;
  std::optional<jsonvalue::JsonNode> node;  // nothing for null
  // The message's tree, for the one reader that takes its long strings
  // over (see decodeTaking).
  jsonvalue::JsonTree* tree = nullptr;
};

struct lspMessage {
  // Owns the nodes of `id` and `params`.
  std::shared_ptr<jsonvalue::ParsedTree> tree;
  std::string jsonrpc;
  RawValue id;
  std::string method;
  RawValue params;
};

void describeJson(jsonvalue::Fields& f, lspMessage& m);

// Why reading stopped: the end of input between messages (a normal end) or
// an error that ends the server.
struct ReadFailure {
  bool endOfInput = false;
  Error error;
};

std::expected<lspMessage, ReadFailure> readLSPMessage(BufferedReader& in);

// "Content-Length: N\r\n\r\n" and the body, in one write.
Result<void> writeLSPMessage(ByteSink& out, std::string_view body);

// A node as compact JSON text (iteratively: an id may nest as deep as the
// reader allows).
std::string rawText(const jsonvalue::JsonNode& node);
// The raw text of a member: "null" when absent or null.
std::string rawText(const RawValue& value);

// Decodes a kept member into a record under the lenient rules; an absent
// member decodes as empty input, which fails.
template <class T>
Result<void> decodeLenient(const RawValue& value, T& out) {
  if (!value.present) return jsonvalue::DecodeStrict("", out, {.allowUnknownFields = true});
  jsonvalue::DecodeContext ctx({.allowUnknownFields = true});
  if (!value.node) return {};  // null leaves the record as it was
  return jsonvalue::decodeNode(*value.node, out, ctx);
}

// The same, taking the member's long strings over from the message's tree
// rather than copying them (a change's text of megabytes): they read as
// empty afterwards, so only the one reader of them may use it.
template <class T>
Result<void> decodeTaking(const RawValue& value, T& out) {
  if (!value.present || !value.node || !value.tree) return decodeLenient(value, out);
  jsonvalue::DecodeContext ctx({.allowUnknownFields = true}, *value.tree);
  return jsonvalue::decodeNode(*value.node, out, ctx);
}

}  // namespace tavrine::lsp

namespace tavrine::jsonvalue {

template <>
struct JsonCodec<lsp::RawValue> {
  static Result<void> decode(JsonNode n, lsp::RawValue& out, DecodeContext&) {
    out.present = true;
    out.node = n;
    return {};
  }
  static void null(lsp::RawValue& out) {
    out.present = true;
    out.node.reset();
  }
};

}  // namespace tavrine::jsonvalue
