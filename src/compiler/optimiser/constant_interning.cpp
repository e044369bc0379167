/*
 * Finds a constant's pool index through a hash set that stores indices but hashes and compares the
 * constants they name. Each lookup first indexes what the pool gained since the last one, so
 * others may append to the pool between calls.
 */
#include "compiler/optimiser/constant_interning.h"

#include <bit>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace tavrine::compiler {

using bytecode::Constant;

namespace {

size_t hashConstant(const Constant& c) {
  size_t h = std::hash<std::string_view>{}(c.String);
  auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(static_cast<uint64_t>(c.Kind));
  mix(c.Bool);
  mix(static_cast<uint64_t>(c.Int));
  // The bit pattern keeps 0.0 and -0.0 distinct here, where comparing them as doubles would not.
  mix(std::bit_cast<uint64_t>(c.Float));
  return h;
}

}  // namespace

// The set holds pool indices and is searched by value; its functors read
// the pool through `pool`, which each use points at the pool in hand.
struct constantInterner::state {
  const std::vector<Constant>* pool = nullptr;
  size_t indexed = 0;

  struct hash {
    using is_transparent = void;
    const state* s;
    size_t operator()(int32_t i) const { return hashConstant((*s->pool)[size_t(i)]); }
    size_t operator()(const Constant& c) const { return hashConstant(c); }
  };
  struct equal {
    using is_transparent = void;
    const state* s;
    const Constant& at(int32_t i) const { return (*s->pool)[size_t(i)]; }
    const Constant& at(const Constant& c) const { return c; }
    template <class X, class Y>
    bool operator()(const X& x, const Y& y) const { return at(x) == at(y); }
  };
  // The functors hold this object's address, so a state must stay where it was built; moving an
  // interner moves only the pointer to it.
  std::unordered_set<int32_t, hash, equal> entries{16, hash{this}, equal{this}};

  // Indexes what was appended since the last use; a later identical entry
  // replaces an earlier one, so the highest index wins.
  void catchUp(const std::vector<Constant>& constants) {
    // Indices taken from another vector, or from one that has since shrunk, mean nothing here, so
    // indexing starts over.
    if (pool != &constants || constants.size() < indexed) {
      entries.clear();
      indexed = 0;
    }
    pool = &constants;
    for (; indexed < constants.size(); ++indexed) {
      auto i = static_cast<int32_t>(indexed);
      auto found = entries.find(constants[indexed]);
      // Without the erase, insert would keep the equal element already there and with it the lower
      // index.
      if (found != entries.end()) entries.erase(found);
      entries.insert(i);
    }
  }
};

constantInterner::constantInterner() = default;
constantInterner::~constantInterner() = default;
constantInterner::constantInterner(constantInterner&&) noexcept = default;
constantInterner& constantInterner::operator=(constantInterner&&) noexcept = default;
// Copying takes neither the index nor the journal, while the assignment below drops the index and
// keeps the target's own journal.
constantInterner::constantInterner(const constantInterner&) {}
constantInterner& constantInterner::operator=(const constantInterner& other) {
  if (this != &other) state_.reset();
  return *this;
}

std::optional<int32_t> constantInterner::intern(std::vector<Constant>& pool, const Constant& value) {
  // Noted before the lookup, so a value already present, or refused by a full pool, is in the
  // journal too.
  if (journal_) journal_->push_back(poolStep{true, value});
  if (!state_) state_ = std::make_unique<state>();
  state_->catchUp(pool);
  auto found = state_->entries.find(value);
  if (found != state_->entries.end()) return *found;
  if (pool.size() >= bytecode::kMaxConstants) return std::nullopt;
  pool.push_back(value);
  state_->catchUp(pool);
  return static_cast<int32_t>(pool.size() - 1);
}

}  // namespace tavrine::compiler
