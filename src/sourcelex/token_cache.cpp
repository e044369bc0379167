/*
 * Answers source.tokens calls, either straight from the tokeniser or through a cache guarded by
 * one mutex. On a miss, execute runs the native with the lock released, so a long line does not
 * hold up other threads, then locks again to store the result. Arguments of the wrong count or
 * type make no key and go to the native, which words the error.
 */
#include "sourcelex/token_cache.h"

#include <functional>

#include "sourcelex/tokenizer.h"

namespace tavrine::sourcelex {

using value::Value;

std::optional<std::string_view> plainText(const Value& v) {
  if (const value::String* s = value::asString(v)) return s->text();
  if (v.is(value::ObjectKind::SourceTokenString)) return v.as<TokenString>()->text();
  return std::nullopt;
}

namespace {

struct TokenArguments {
  std::string_view line;
  int64_t start;
  int64_t end;
};

// Exactly a String and two Ints (the bounds are not judged here).
std::optional<TokenArguments> readArguments(std::span<const Value> args) {
  if (args.size() != 3 || !args[1].isInt() || !args[2].isInt()) return std::nullopt;
  auto line = plainText(args[0]);
  if (!line) return std::nullopt;
  return TokenArguments{*line, args[1].asInt(), args[2].asInt()};
}

}  // namespace

Result<Value> tokensNative(std::span<const Value> args) {
  if (args.size() != 3) return fail("unknown or incorrectly called intrinsic source.tokens");
  auto a = readArguments(args);
  if (!a || a->start < 0 || a->end < a->start)
    return fail("source.tokens expects a String and valid non-negative bounds");
  return Value::object(sourceTokens(a->line, a->start, a->end));
}

// Stored keys are hashed through this overload as well, so a Key and a KeyView with the same
// fields hash alike; lookup by view depends on that.
size_t SourceTokenCache::Hash::operator()(const KeyView& k) const {
  size_t h = std::hash<std::string_view>{}(k.line);
  h ^= std::hash<int64_t>{}(k.start) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= std::hash<int64_t>{}(k.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

size_t SourceTokenCache::size() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

size_t SourceTokenCache::bytes() const {
  std::lock_guard lock(mutex_);
  return values_.bytes();
}

Result<Value> SourceTokenCache::execute(std::span<const Value> args) {
  auto a = readArguments(args);
  if (!a) return tokensNative(args);
  // The key only views the caller's line, so a hit copies no text; an owning Key is made just for
  // the insertion.
  const KeyView key{a->line, a->start, a->end};
  {
    std::lock_guard lock(mutex_);
    if (const value::Ref<Tokens>* kept = values_.find(key)) return Value::object(*kept);
  }

  auto made = tokensNative(args);
  if (!made) return made;
  value::Ref<Tokens> tokens = made->ref<Tokens>();
  // Stored results reach every later run of the executor, on any thread.
  tokens->makeShared();
  // The stored key owns a copy of the line, so its bytes count along with the list's.
  const size_t cost = sizeof(Key) + key.line.size() + tokens->approximateBytes();

  std::lock_guard lock(mutex_);
  // Another thread may have stored the same key while this one was scanning. Its list is then
  // returned and the new one dropped.
  if (const value::Ref<Tokens>* kept = values_.find(key)) return Value::object(*kept);
  if (cost > maxBytes_) return Value::object(tokens);  // too large to keep at all
  values_.insert(Key{std::string(key.line), key.start, key.end}, tokens, cost, [](const Key&, value::Ref<Tokens>&) {});
  return Value::object(std::move(tokens));
}

Result<Value> executeSourceTokens(SourceTokenCache* cache, std::span<const Value> args) {
  return cache ? cache->execute(args) : tokensNative(args);
}

}  // namespace tavrine::sourcelex
