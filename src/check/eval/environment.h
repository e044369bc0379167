// An evaluation environment: a String-keyed table of runtime values.
//
// Every scope that binds names works on its own copy of the environment it
// was given and adds its bindings there; an environment a closure or an
// inner scope may have seen is never changed. Hidden entries (the current
// module, async, update, render key, hygienic bindings) live under keys that
// begin with a NUL byte (session/session.h).
//
// Copies must be cheap, since every call, block, let body and closure makes
// one: an environment is a chain of frozen tables shared by every copy (a
// module's values at the bottom) under a short list of its own latest
// bindings. A copy shares the chain and copies only that list; when the list
// grows long it is frozen into a new table on the chain.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "value/value.h"

namespace tavrine::check {

class Env {
 public:
  using Table = std::map<std::string, value::Value, std::less<>>;

  Env() = default;
  // A copy shares the frozen chain. An environment with more than a few
  // bindings of its own freezes them first (invisible to lookups), so that
  // copying a module's environment for each call copies no keys.
  Env(const Env& other) {
    if (other.own_.size() > kCopyOwnLimit) other.freeze();
    frozen_ = other.frozen_;
    // Room for the few bindings a call or scope adds to its copy.
    own_.reserve(other.own_.size() + 4);
    own_ = other.own_;
  }
  Env& operator=(const Env& other) {
    if (this != &other) {
      if (other.own_.size() > kCopyOwnLimit) other.freeze();
      frozen_ = other.frozen_;
      own_ = other.own_;
    }
    return *this;
  }
  Env(Env&&) noexcept = default;
  Env& operator=(Env&&) noexcept = default;
  // An environment over `base`, which it shares and never changes: how a
  // module's value table (built once) becomes each call's environment at
  // the cost of one reference count.
  explicit Env(std::shared_ptr<const Table> base) {
    if (base) frozen_ = std::make_shared<const Layer>(Layer{std::move(base), nullptr, false});
  }

  // The value bound to `key`, or null.
  const value::Value* find(std::string_view key) const {
    for (size_t i = own_.size(); i-- > 0;)
      if (own_[i].first == key) return &own_[i].second;
    for (const Layer* layer = frozen_.get(); layer; layer = layer->parent.get()) {
      auto it = layer->entries->find(key);
      if (it != layer->entries->end()) return &it->second;
    }
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Binds `key`, replacing an earlier binding of it.
  void set(std::string_view key, value::Value v) {
    for (auto& [k, old] : own_)
      if (k == key) {
        old = std::move(v);
        return;
      }
    if (own_.size() >= kOwnLimit) freeze();
    own_.emplace_back(std::string(key), std::move(v));
  }
  // The number of distinct keys.
  size_t size() const { return merged().size(); }
  // Entries in key order, each key once with its latest value.
  void forEach(const std::function<void(const std::string&, const value::Value&)>& visit) const {
    for (const auto& [k, v] : merged()) visit(k, v);
  }

 private:
  static constexpr size_t kOwnLimit = 16;
  static constexpr size_t kCopyOwnLimit = 4;

  struct Layer {
    std::shared_ptr<const Table> entries;
    std::shared_ptr<const Layer> parent;
    bool madeHere = false;  // `entries` was made by freeze(), not given
  };

  void freeze() const {
    // A top layer that no copy shares yet is still this environment's
    // alone: extend it in place, so an environment built by many `set`s
    // stays one table deep.
    if (frozen_ && frozen_->madeHere && frozen_.use_count() == 1 && frozen_->entries.use_count() == 1) {
      auto& table = const_cast<Table&>(*frozen_->entries);
      for (auto& [k, v] : own_) table.insert_or_assign(std::move(k), std::move(v));
      own_.clear();
      return;
    }
    auto table = std::make_shared<Table>();
    for (auto& [k, v] : own_) table->insert_or_assign(std::move(k), std::move(v));
    own_.clear();
    frozen_ = std::make_shared<const Layer>(Layer{std::move(table), std::move(frozen_), true});
  }

  Table merged() const {
    std::vector<const Layer*> layers;
    for (const Layer* layer = frozen_.get(); layer; layer = layer->parent.get()) layers.push_back(layer);
    Table out;
    for (size_t i = layers.size(); i-- > 0;)
      for (const auto& [k, v] : *layers[i]->entries) out.insert_or_assign(k, v);
    for (const auto& [k, v] : own_) out.insert_or_assign(k, v);
    return out;
  }

  // Mutable: freezing changes how bindings are stored, never what they are.
  mutable std::shared_ptr<const Layer> frozen_;
  mutable std::vector<std::pair<std::string, value::Value>> own_;
};

}  // namespace tavrine::check
