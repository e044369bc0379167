#include "value/interned.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "value/plain.h"
#include "value/records.h"

namespace tavrine::value {

namespace {

// Field names, keys and messages are short; a long text gains little from
// skipping its counts and would spend the budget.
constexpr size_t kLongestInterned = 1024;
constexpr size_t kBudgetBytes = 32u << 20;

struct Table {
  std::mutex lock;
  std::unordered_map<std::string_view, const String*, StringHash, std::equal_to<>> strings;
  size_t bytes = 0;
};

Table& table() {
  static Table* t = new Table();  // never destroyed: its strings outlive every module
  return *t;
}

}  // namespace

Value internedString(std::string_view text) {
  if (text.size() <= kLongestInterned) {
    Table& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.strings.find(text);
    if (it != t.strings.end()) return Value::object(Ref<String>(const_cast<String*>(it->second)));
    if (t.bytes + text.size() + sizeof(String) <= kBudgetBytes) {
      Ref<String> s = make<String>(std::string(text));
      s->markInterned();
      s->makeImmortal();
      t.bytes += text.size() + sizeof(String);
      t.strings.emplace(s->text(), s.get());
      return Value::object(std::move(s));
    }
  }
  Value v = makeString(std::string(text));
  v.object()->makeShared();
  return v;
}

}  // namespace tavrine::value
