#include "value/object.h"

#include <vector>

namespace tavrine::value {

namespace {

// Objects whose count reached zero while another destruction was running.
// Draining them in a loop keeps destruction depth at one, whatever the
// nesting of the value.
thread_local std::vector<const Object*> pendingDestruction;
thread_local bool destroying = false;

}  // namespace

void Object::destroy(const Object* object) {
  if (destroying) {
    pendingDestruction.push_back(object);
    return;
  }
  destroying = true;
  delete object;
  while (!pendingDestruction.empty()) {
    const Object* next = pendingDestruction.back();
    pendingDestruction.pop_back();
    delete next;
  }
  destroying = false;
}

void Object::makeShared() const {
  std::vector<const Object*> stack{this};
  while (!stack.empty()) {
    const Object* o = stack.back();
    stack.pop_back();
    if (o->counting_ != Counting::Local) continue;
    o->counting_ = Counting::Shared;
    o->forEachChild(
        [](const Object* child, void* ctx) {
          static_cast<std::vector<const Object*>*>(ctx)->push_back(child);
        },
        &stack);
  }
}

}  // namespace tavrine::value
