// The language server run in process over byte strings: the input is fed
// in chunks of a chosen size, every write of the server is kept, and
// replies are found by id and read as compact JSON.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jsonvalue/lazy.h"
#include "tavrine/lsp/server.h"
#include "tavrine/lsp/transport.h"

namespace tavrine::lsp::testing {

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string data, size_t chunk = 4096) : data_(std::move(data)), chunk_(chunk) {}
  Result<size_t> read(char* buffer, size_t size) override {
    const size_t n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }
  size_t consumed() const { return pos_; }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

class RecordingSink final : public ByteSink {
 public:
  Result<void> write(std::string_view bytes) override {
    if (failing) return fail("write standard output: broken pipe");
    writes.emplace_back(bytes);
    return {};
  }
  std::vector<std::string> writes;
  bool failing = false;
};

inline std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline std::string request(const std::string& id, std::string_view method, std::string_view params) {
  return frame("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + std::string(method) +
               "\",\"params\":" + std::string(params) + "}");
}
inline std::string request(int id, std::string_view method, std::string_view params) {
  return request(std::to_string(id), method, params);
}
inline std::string notification(std::string_view method, std::string_view params) {
  return frame("{\"jsonrpc\":\"2.0\",\"method\":\"" + std::string(method) + "\",\"params\":" + std::string(params) + "}");
}

// One whole run: its result, and the body of every message written (each
// write checked to be one framed message).
struct Exchange {
  Result<void> result;
  std::vector<std::string> bodies;

  // The body of the reply with this id text, or empty.
  std::string reply(const std::string& id) const {
    const std::string needle = "\"id\":" + id + ",";
    for (const std::string& b : bodies)
      if (b.find(needle) != std::string::npos) return b;
    return "";
  }
  std::string reply(int id) const { return reply(std::to_string(id)); }
  // The notifications of one method, in order.
  std::vector<std::string> notifications(std::string_view method) const {
    std::vector<std::string> out;
    const std::string needle = "\"method\":\"" + std::string(method) + "\"";
    for (const std::string& b : bodies)
      if (b.find(needle) != std::string::npos) out.push_back(b);
    return out;
  }
};

// A source whose bytes have all arrived before the server starts, as when
// an editor sends faster than the server answers.
class ArrivedSource final : public ByteSource {
 public:
  explicit ArrivedSource(std::string data) : inner_(std::move(data)) {}
  Result<size_t> read(char* buffer, size_t size) override { return inner_.read(buffer, size); }
  bool ready() override { return true; }

 private:
  StringSource inner_;
};

template <class Source = StringSource>
inline Exchange exchange(const std::string& input, size_t chunk = 4096) {
  Source in = [&] {
    if constexpr (std::is_same_v<Source, StringSource>) return StringSource(input, chunk);
    else return Source(input);
  }();
  RecordingSink out;
  Exchange e{runLSP(in, out), {}};
  for (const std::string& w : out.writes) {
    const size_t split = w.find("\r\n\r\n");
    EXPECT_NE(split, std::string::npos) << w;
    if (split == std::string::npos) continue;
    std::string body = w.substr(split + 4);
    EXPECT_EQ(w.substr(0, split), "Content-Length: " + std::to_string(body.size()));
    e.bodies.push_back(std::move(body));
  }
  return e;
}

// A member of a JSON text, by a path of names, as compact JSON ("" when
// absent).
inline std::string member(const std::string& json, std::initializer_list<std::string_view> path) {
  auto v = jsonvalue::ParseLazy(json);
  if (!v) return "<" + v.error().message + ">";
  value::Value at = *v;
  for (std::string_view name : path) {
    auto next = jsonvalue::Field(at, name);
    if (!next) return "";
    at = *next;
  }
  auto text = jsonvalue::MarshalJSON(at);
  return text ? *text : "";
}
inline std::string result(const std::string& body) { return member(body, {"result"}); }

// A scratch directory, canonical so that URIs made from it match the
// server's own.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-lsp-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = std::filesystem::canonical(pattern).string();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string path(const std::string& relative) const { return path_ + "/" + relative; }
  std::string uri(const std::string& relative = "") const {
    return "file://" + (relative.empty() ? path_ : path(relative));
  }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }

 private:
  std::string path_;
};

// JSON text of a string.
inline std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

inline std::string initializeAt(const ScratchDirectory& dir, int id = 1) {
  return request(id, "initialize", "{\"rootUri\":" + jsonText(dir.uri()) + "}");
}
inline std::string didOpen(const std::string& uri, const std::string& text) {
  return notification("textDocument/didOpen",
                      "{\"textDocument\":{\"uri\":" + jsonText(uri) + ",\"text\":" + jsonText(text) + "}}");
}
inline std::string at(const std::string& uri, int64_t line, int64_t character) {
  return "{\"textDocument\":{\"uri\":" + jsonText(uri) + "},\"position\":{\"line\":" + std::to_string(line) +
         ",\"character\":" + std::to_string(character) + "}}";
}
inline std::string document(const std::string& uri) { return "{\"textDocument\":{\"uri\":" + jsonText(uri) + "}}"; }

}  // namespace tavrine::lsp::testing
