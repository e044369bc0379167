// The window's script as the file the interpreter is started on. It is
// created exclusively under a random name, readable by its owner only, so
// no other user can plant or change the Tcl that the interpreter runs; it
// is removed on every way out of the session, a signal that ends the
// command included.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/error.h"

namespace tavrine::desktop {

// $TMPDIR when it is set and not empty, else /tmp.
std::string nativeGUITemporaryDirectory();

class nativeGUIScriptFile {
 public:
  // "tavrine-native-gui-XXXXXX.tcl" in the temporary directory, holding
  // `contents`. Failing to create it is "create native gui host: CAUSE".
  static Result<nativeGUIScriptFile> create(std::string_view contents);

  nativeGUIScriptFile(nativeGUIScriptFile&& o) noexcept;
  nativeGUIScriptFile& operator=(nativeGUIScriptFile&&) = delete;
  nativeGUIScriptFile(const nativeGUIScriptFile&) = delete;
  ~nativeGUIScriptFile();

  const std::string& path() const { return path_; }

 private:
  nativeGUIScriptFile() = default;
  std::string path_;
};

// While a session runs: a signal that ends the command first removes the
// script file and kills the interpreter's process group.
class nativeGUISignalGuard {
 public:
  explicit nativeGUISignalGuard(const std::string& scriptPath);
  ~nativeGUISignalGuard();
  nativeGUISignalGuard(const nativeGUISignalGuard&) = delete;
  nativeGUISignalGuard& operator=(const nativeGUISignalGuard&) = delete;

  void noteChild(pid_t pid);
};

}  // namespace tavrine::desktop
