/*
 * Opens shared libraries through dlopen and keeps one object per soname in a map guarded by a
 * mutex, so later requests reuse the first outcome.
 */
#include "support/shared_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace tavrine::support {

SharedLibrary::SharedLibrary(const char* soname) {
  const std::string_view file(soname);
  // Without ".so" find() gives npos and the whole soname is kept.
  name_ = std::string(file.substr(0, file.find(".so")));
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = "load " + name_ + ": " + (why ? why : "cannot open " + std::string(soname));
  }
}

const SharedLibrary& SharedLibrary::get(const char* soname) {
  static std::mutex lock;
  // Never unloaded: their functions may be running during exit.
  static auto* libraries = new std::map<std::string, std::unique_ptr<SharedLibrary>>();
  std::lock_guard guard(lock);
  auto& slot = (*libraries)[soname];
  // A failed load fills the slot too, so it is not tried again.
  if (!slot) slot = std::make_unique<SharedLibrary>(soname);
  return *slot;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace tavrine::support
