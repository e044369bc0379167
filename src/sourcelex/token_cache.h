// The "source.tokens" native and the per-executor cache of its results.
//
// Highlighting asks for the same lines again and again, so an executor
// keeps the last 256 results by (line, start, end), first in first out.
// The cache is also bounded in bytes: a few very long lines must not pin
// an unbounded amount of memory for the executor's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include "sourcelex/source_values.h"
#include "support/bounded_cache.h"
#include "support/error.h"

namespace tavrine::sourcelex {

// A String or a token string (the machine treats both as Strings).
std::optional<std::string_view> plainText(const value::Value& v);

// The native itself: a String line and Ints 0 <= start <= end.
Result<value::Value> tokensNative(std::span<const value::Value> args);

class SourceTokenCache {
 public:
  static constexpr size_t kMaxEntries = 256;
  static constexpr size_t kDefaultMaxBytes = size_t{16} << 20;

  explicit SourceTokenCache(size_t maxBytes = kDefaultMaxBytes)
      : maxBytes_(maxBytes), values_({.count = kMaxEntries, .bytes = maxBytes}) {}
  SourceTokenCache(const SourceTokenCache&) = delete;
  SourceTokenCache& operator=(const SourceTokenCache&) = delete;

  // Answers "source.tokens" through the cache; errors are never stored.
  Result<value::Value> execute(std::span<const value::Value> args);

  size_t size() const;
  size_t bytes() const;

 private:
  struct Key {
    std::string line;
    int64_t start;
    int64_t end;
  };
  struct KeyView {
    std::string_view line;
    int64_t start;
    int64_t end;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(const KeyView& k) const;
    size_t operator()(const Key& k) const { return (*this)(KeyView{k.line, k.start, k.end}); }
  };
  struct Equal {
    using is_transparent = void;
    static KeyView view(const Key& k) { return {k.line, k.start, k.end}; }
    static KeyView view(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      KeyView x = view(a), y = view(b);
      return x.start == y.start && x.end == y.end && x.line == y.line;
    }
  };

  const size_t maxBytes_;
  mutable std::mutex mutex_;
  BoundedCache<Key, value::Ref<Tokens>, Equal, Hash> values_;
};

// "source.tokens" through `cache`, or straight to the native without one.
Result<value::Value> executeSourceTokens(SourceTokenCache* cache,
                                         std::span<const value::Value> args);

}  // namespace tavrine::sourcelex
