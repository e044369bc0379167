// The desktop front end: a "gui" application in a window that a Tcl/Tk
// interpreter draws. The application runs here, on the machine; the
// interpreter, a child process started on the window's script, gets one
// frame per state and reports each user action as one line, which is
// dispatched to the session, settled, and answered with the next frame.
// Everything happens on the calling thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "appvm/session.h"
#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"
#include "tavrine/desktop/gui_frame_delta.h"
#include "tavrine/desktop/wish_process.h"

namespace tavrine::desktop {

// A line for the user that is no failure (an event the window sent for a
// handler the latest frame no longer has).
using nativeGUINotice = std::function<void(std::string_view)>;

struct nativeGUIOptions {
  // The interpreter to start; absent: nativeWishPath().
  std::optional<std::string> interpreter;
  // Absent: the command's standard error.
  nativeGUINotice notice;
};

// Shows the application until the window is closed or the interpreter
// ends; any failure ends the session with the interpreter killed. The
// script file is gone on every way out.
Result<void> runNativeGUI(bytecode::Host* host, std::shared_ptr<const bytecode::Module> module,
                          const nativeGUIOptions& options = {});

// Resumes while a command is pending (up to the session's bound); the
// settled snapshot must be a desktop one.
Result<appvm::Snapshot> settleGUISnapshot(appvm::Session& session, appvm::Snapshot snapshot);

// The snapshot's frame script as one Base64 line; `answers`, when not 0, is
// the number of the event the frame was made after. With `delta`, only what
// changed since the frame it last gave.
Result<void> writeNativeGUIRender(wishProcess& to, const appvm::Snapshot& snapshot, uint64_t answers = 0,
                                  nativeGUIFrameDelta* delta = nullptr);

}  // namespace tavrine::desktop
