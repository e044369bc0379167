// The language server's reading and answering of arbitrary bytes: framing,
// lenient decoding, dispatch and every feature over the documents that the
// input opens. "initialize" is left out so that no input makes the server
// walk the machine's file system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrine/lsp/server.h"
#include "tavrine/lsp/transport.h"

namespace {

class Bytes final : public tavrine::lsp::ByteSource {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  tavrine::Result<size_t> read(char* buffer, size_t size) override {
    const size_t n = std::min(size, data_.size());
    data_.copy(buffer, n);
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
};

class Discard final : public tavrine::lsp::ByteSink {
 public:
  tavrine::Result<void> write(std::string_view) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  Discard out;
  tavrine::lsp::lspServer server(in, out);
  for (int i = 0; i < 64 && !server.exitFlag; ++i) {
    auto message = tavrine::lsp::readLSPMessage(server.input);
    if (!message) break;
    if (message->method == "initialize") continue;
    if (!server.handle(message->method, message->id, message->params)) break;
  }
  return 0;
}
