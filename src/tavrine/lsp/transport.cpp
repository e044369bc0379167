#include "tavrine/lsp/transport.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "support/json_writer.h"
#include "support/quote.h"

namespace tavrine::lsp {

Result<size_t> FdSource::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    return fail(std::string("read standard input: ") + std::strerror(errno));
  }
}

bool FdSource::ready() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool FdSource::waitReadable(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // An interrupted wait counts as nothing arrived: the caller looks again.
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

Result<void> FdSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("write standard output: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<bool> BufferedReader::fill() {
  start_ = 0;
  end_ = 0;
  auto n = source_.read(buffer_, sizeof buffer_);
  if (!n) return std::unexpected(std::move(n.error()));
  end_ = *n;
  return *n > 0;
}

Result<bool> BufferedReader::skipPendingFeed() {
  if (!pendingFeed_) return true;
  if (start_ == end_) {
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return false;
  }
  pendingFeed_ = false;
  if (buffer_[start_] == '\n') ++start_;
  return true;
}

Result<bool> BufferedReader::readLine(std::string& line) {
  line.clear();
  if (auto r = skipPendingFeed(); !r || !*r) return r;
  for (;;) {
    if (start_ == end_) {
      auto more = fill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return false;
    }
    // A line ends at a line feed, a carriage return and line feed, or a
    // carriage return alone.
    const char* begin = buffer_ + start_;
    const char* stop = begin;
    const char* limit = buffer_ + end_;
    while (stop != limit && *stop != '\n' && *stop != '\r') ++stop;
    const size_t take = static_cast<size_t>(stop - begin);
    if (line.size() + take > kMaxHeaderLine) return fail("LSP header line too long");
    line.append(begin, take);
    start_ += take;
    if (stop != limit) {
      ++start_;
      // The line feed of a CR LF may be in the next read: it is skipped
      // when the next bytes are asked for, not waited for now.
      pendingFeed_ = *stop == '\r';
      return true;
    }
  }
}

Result<size_t> BufferedReader::readFull(std::string& out, size_t size) {
  size_t got = 0;
  if (size > 0) {
    auto r = skipPendingFeed();
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) return got;
  }
  while (got < size) {
    if (start_ < end_) {
      const size_t take = std::min(size - got, end_ - start_);
      out.append(buffer_ + start_, take);
      start_ += take;
      got += take;
      continue;
    }
    // Large remainders are read straight into the body, a bounded step at
    // a time, so the body only ever holds bytes that arrived.
    const size_t step = std::min<size_t>(size - got, 64 * 1024);
    if (step < kReadBuffer) {
      auto more = fill();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return got;
      continue;
    }
    const size_t before = out.size();
    out.resize(before + step);
    auto n = source_.read(out.data() + before, step);
    if (!n) {
      out.resize(before);
      return std::unexpected(std::move(n.error()));
    }
    out.resize(before + *n);
    if (*n == 0) return got;
    got += *n;
  }
  return got;
}

void describeJson(jsonvalue::Fields& f, lspMessage& m) {
  f.add("jsonrpc", m.jsonrpc).add("id", m.id).add("method", m.method).add("params", m.params);
}

namespace {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A decimal integer with an optional sign that fits 64 bits, from 0 to the
// accepted maximum.
std::optional<int64_t> contentLength(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative && n != 0) return std::nullopt;
  if (n > kMaxContentLength) return std::nullopt;
  return n;
}

std::unexpected<ReadFailure> failed(std::string message) {
  return std::unexpected(ReadFailure{false, Error(std::move(message))});
}
std::unexpected<ReadFailure> failed(Error error) { return std::unexpected(ReadFailure{false, std::move(error)}); }
std::unexpected<ReadFailure> endOfInput() { return std::unexpected(ReadFailure{true, Error("EOF")}); }

}  // namespace

std::expected<lspMessage, ReadFailure> readLSPMessage(BufferedReader& in) {
  std::optional<int64_t> length;
  std::string line;
  for (;;) {
    auto got = in.readLine(line);
    if (!got) return failed(std::move(got.error()));
    if (!*got) return endOfInput();
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return failed("invalid LSP header " + quote(line));
    if (!equalFold(trimSpace(std::string_view(line).substr(0, colon)), "Content-Length")) continue;
    length = contentLength(trimSpace(std::string_view(line).substr(colon + 1)));
    if (!length) return failed("invalid LSP content length");
  }
  if (!length) return failed("LSP message has no Content-Length");
  std::string body;
  // The whole length at once, not grown as it arrives (a change of a large
  // document would be copied a dozen times): it is bounded, and pages no
  // byte reaches are never touched.
  body.reserve(static_cast<size_t>(*length));
  auto got = in.readFull(body, static_cast<size_t>(*length));
  if (!got) return failed(std::move(got.error()));
  if (*got < static_cast<size_t>(*length)) {
    if (*got == 0 && *length > 0) return endOfInput();
    return failed("unexpected EOF");
  }
  // A message may carry numbers beyond the Int and Float ranges anywhere;
  // it is still read, and only a field that takes one refuses it.
  auto parsed = jsonvalue::ParseTree(body, jsonvalue::NumberRule::Wide);
  if (!parsed) return failed(wrap("decode LSP message", parsed.error()));
  auto tree = std::make_shared<jsonvalue::ParsedTree>(std::move(*parsed));
  lspMessage message;
  jsonvalue::DecodeContext ctx({.allowUnknownFields = true});
  if (auto r = jsonvalue::decodeNode(tree->tree.root(), message, ctx); !r) {
    return failed(wrap("decode LSP message", r.error()));
  }
  if (tree->trailing) return failed(wrap("decode LSP message", *tree->trailing));
  message.params.tree = &tree->tree;
  message.tree = std::move(tree);
  return message;
}

Result<void> writeLSPMessage(ByteSink& out, std::string_view body) {
  std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  message += body;
  return out.write(message);
}

std::string rawText(const jsonvalue::JsonNode& node) {
  using jsonvalue::JsonKind;
  using jsonvalue::JsonNode;
  // A number as it was sent: an id beyond 64 bits, with a fraction or an
  // exponent is answered under its own text, which no Int or Float keeps.
  if (node.kind() == JsonKind::Int || node.kind() == JsonKind::Float) return std::string(node.text());
  json::Writer w(json::WriterOptions{.indent = false});
  // An explicit stack of open containers and the next element of each.
  struct Frame {
    JsonNode node;
    size_t next;
  };
  std::vector<Frame> stack;
  auto emit = [&](const JsonNode& n) {
    switch (n.kind()) {
      case JsonKind::Null: w.null(); break;
      case JsonKind::Bool: w.boolean(n.boolean()); break;
      case JsonKind::Int: w.integer(n.integer()); break;
      case JsonKind::Float: w.number(n.number()); break;
      case JsonKind::String: w.string(n.text()); break;
      case JsonKind::Array:
        w.beginArray();
        stack.push_back({n, 0});
        break;
      case JsonKind::Object:
        w.beginObject();
        stack.push_back({n, 0});
        break;
    }
  };
  emit(node);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.node.size()) {
      if (top.node.kind() == JsonKind::Array) w.endArray();
      else w.endObject();
      stack.pop_back();
      continue;
    }
    const size_t i = top.next++;
    if (top.node.kind() == JsonKind::Object) w.key(top.node.key(i));
    const JsonNode child = top.node.element(i);
    emit(child);
  }
  auto text = w.finish();
  return text ? *text : "null";
}

std::string rawText(const RawValue& value) {
  if (!value.present || !value.node) return "null";
  return rawText(*value.node);
}

}  // namespace tavrine::lsp
