// An agent server run in process over pipes: the test writes request
// lines and waits for answers by id; a scratch project directory as root.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jsonvalue/parse.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/loop.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp::testing {

class ScratchProject {
 public:
  ScratchProject() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-mcp-test-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = std::filesystem::canonical(pattern).string();
  }
  ~ScratchProject() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(path(relative)); }
  Config config() const {
    Config c;
    c.root = root_;
    return c;
  }

 private:
  std::string root_;
};

// The server's loop on a thread of its own; its output and log collected.
class RunningServer {
 public:
  explicit RunningServer(Config config) {
    int in[2], out[2], log[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(log) != 0) std::abort();
    input_ = ::fdopen(in[0], "r");
    writeEnd_ = in[1];
    output_ = ::fdopen(out[1], "w");
    logStream_ = ::fdopen(log[1], "w");
    server_ = std::make_unique<Server>(std::move(config), output_, logStream_);
    readers_.emplace_back([this, fd = out[0]] { collect(fd, lines_); });
    readers_.emplace_back([this, fd = log[0]] { collect(fd, logLines_); });
    loop_ = std::thread([this] { result_ = serve(*server_, input_); });
  }
  ~RunningServer() { finish(); }

  Server& server() { return *server_; }

  void send(const std::string& line) {
    std::string text = line + "\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(writeEnd_, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  void initialize() {
    send(R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    (void)awaitID(R"("init")");
  }

  // Closes the input and waits for the loop to end and every line written
  // to be collected; the result of serve.
  Result<void> finish() {
    if (writeEnd_ >= 0) {
      ::close(writeEnd_);
      writeEnd_ = -1;
    }
    if (loop_.joinable()) {
      loop_.join();
      std::fclose(output_);
      std::fclose(logStream_);
      std::fclose(input_);
      // Everything written has been collected once the readers end.
      for (auto& t : readers_) t.join();
    }
    return result_;
  }

  // The first output line whose "id" is written as `idText`; empty after
  // ten seconds.
  std::string awaitID(const std::string& idText, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const std::string needle = "\"id\":" + idText + ",";
    return awaitLine([&](const std::string& l) { return l.find(needle) != std::string::npos; }, wait);
  }
  template <class Match>
  std::string awaitLine(Match match, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    std::string found;
    cv_.wait_for(lock, wait, [&] {
      for (const auto& l : lines_)
        if (match(l)) {
          found = l;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::string> logLines() {
    std::lock_guard lock(mu_);
    return logLines_;
  }

 private:
  void collect(int fd, std::vector<std::string>& into) {
    std::string pending;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;  // a signal for another test's child, not the end
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t lf;
      while ((lf = pending.find('\n')) != std::string::npos) {
        {
          std::lock_guard lock(mu_);
          into.push_back(pending.substr(0, lf));
        }
        cv_.notify_all();
        pending.erase(0, lf + 1);
      }
    }
    ::close(fd);
  }

  std::FILE* input_ = nullptr;
  std::FILE* output_ = nullptr;
  std::FILE* logStream_ = nullptr;
  int writeEnd_ = -1;
  std::unique_ptr<Server> server_;
  std::thread loop_;
  std::vector<std::thread> readers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_, logLines_;
  Result<void> result_;
};

// A JSON text as a plain value (nil when it does not parse).
inline Json parsed(const std::string& text) {
  auto v = jsonvalue::Parse(text);
  return v ? *v : Json();
}

// The value at a path of member names ("result.structuredContent.ok").
inline Json at(const Json& v, const std::string& dotted) {
  Json current = v;
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    std::string key = dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const Json* next = member(current, key);
    if (!next) return Json();
    Json copy = *next;
    current = copy;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return current;
}
inline std::string textAt(const Json& v, const std::string& dotted) {
  auto t = textOf(at(v, dotted));
  return t ? std::string(*t) : std::string("<none>");
}

}  // namespace tavrine::mcp::testing
