// The heap object model shared by every value of the system.
//
// Heap values are immutable once they escape and are reference-counted; no
// cycle can form because nothing is mutated after it is shared. Counting is
// plain (no atomic read-modify-write) for objects local to one run, atomic
// for objects that have been shared across threads, and skipped for
// immortal objects (static literals). Destruction never recurses: a release
// that reaches zero while another destruction is running queues the object,
// so a million-deep list frees in constant stack.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tavrine::value {

// Every kind of heap object. Plain kinds are what natives, hosts and
// embedders see; machine kinds live only inside a run's registers and are
// materialised before they leave (see registers.h in the value layer).
enum class ObjectKind : uint8_t {
  // Plain forms.
  String,
  List,        // generic list of plain values
  Map,         // String-keyed map of plain values
  Record,
  Variant,
  Function,    // functionValue with captures or a compact closure record
  Task,
  View,
  LazyJson,    // a Ref into a lazily parsed JSON document (jsonvalue)
  RayFrame,    // a ray-cast frame (intrinsic, ray3d)
  SourceTokenString,  // source-token values (sourcelex)
  SourceToken,
  SourceTokenList,
  // Machine forms.
  IntVector,
  NonnegativeIntVector,
  TransientIntVector,
  FloatVector,
  BoolVector,
  StringVector,
  VectorReplacement,
  ViewAssemblyVector,
  Dict,               // dictValue
  CapturedFunction,   // capturedFunctionRegister (closure record)
  TerminalDraw,
  CompactTerminal,    // compact terminal, workspace, pane, split, keyed values
  Other,              // anything a later layer adds; tell apart by dynamic_cast
};

// A block of at least `size` bytes from the thread's kept blocks (see
// object.cpp), and its return; `size` must be the one it was taken with.
// Small blocks are kept per thread, larger ones go to and from the heap.
void* takeSmallBlock(size_t size);
void giveSmallBlock(void* block, size_t size);

class Object {
 public:
  enum class Counting : uint8_t { Local, Shared, Immortal };

  explicit Object(ObjectKind kind) : kind_(kind) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Loops make and drop a record, a closure or a variant per step: small
  // objects come from, and go back to, a short list of freed blocks kept
  // per thread (object.cpp), which is far cheaper than the heap's own path.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  ObjectKind kind() const { return kind_; }
  Counting counting() const { return counting_; }

  void retain() const {
    switch (counting_) {
      case Counting::Local:
        refs_.store(refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
      case Counting::Shared:
        refs_.fetch_add(1, std::memory_order_relaxed);
        return;
      case Counting::Immortal:
        return;
    }
  }

  void release() const {
    switch (counting_) {
      case Counting::Local: {
        uint32_t n = refs_.load(std::memory_order_relaxed) - 1;
        refs_.store(n, std::memory_order_relaxed);
        if (n == 0) destroy(this);
        return;
      }
      case Counting::Shared:
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(this);
        return;
      case Counting::Immortal:
        return;
    }
  }

  uint32_t referenceCount() const { return refs_.load(std::memory_order_relaxed); }
  // True when this reference is the only one: the holder may change the object
  // in place (a builder taking over a list it owns).
  bool uniquelyOwned() const {
    return counting_ == Counting::Local && refs_.load(std::memory_order_relaxed) == 1;
  }

  // Visits every object this one holds a reference to. Used to share a whole
  // graph with other threads and by the iterative walks.
  virtual void forEachChild(void (*visit)(const Object*, void*), void* context) const {
    (void)visit;
    (void)context;
  }

  // Switches this object and everything reachable from it to atomic counting,
  // before it is handed to another thread. Iterative; safe on deep graphs.
  void makeShared() const;
  // Makes an object that is never freed (static literals).
  void makeImmortal() const {
    settleBeforeSharing();
    counting_ = Counting::Immortal;
  }

 protected:
  // Called once before the counting turns atomic or off: the last moment
  // an object may change how it stores what it holds, since other threads
  // may read it from then on.
  virtual void settleBeforeSharing() const {}

 private:
  static void destroy(const Object* object);

  mutable std::atomic<uint32_t> refs_{1};
  mutable Counting counting_ = Counting::Local;
  ObjectKind kind_;
};

// An owning pointer to an object (intrusive count). A new object starts with
// one reference, which `adopt` takes over.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }
  explicit Ref(T* p) : p_(p) { if (p_) p_->retain(); }  // takes a new reference
  Ref(const Ref& o) : p_(o.p_) { if (p_) p_->retain(); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ref(const Ref<U>& o) : p_(o.get()) { if (p_) p_->retain(); }
  template <class U>
  Ref(Ref<U>&& o) noexcept : p_(o.leak()) {}
  ~Ref() { if (p_) p_->release(); }
  Ref& operator=(Ref o) noexcept { std::swap(p_, o.p_); return *this; }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* leak() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace tavrine::value
