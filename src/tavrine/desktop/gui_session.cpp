#include "tavrine/desktop/gui_session.h"

#include "support/base64.h"
#include "support/quote.h"
#include "tavrine/desktop/gui_events.h"
#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/gui_script.h"
#include "tavrine/desktop/script_file.h"
#include "tavrine/desktop/wish_path.h"
#include "tavrine/output.h"

namespace tavrine::desktop {

namespace {

// Frame after frame until the window closes, the interpreter's output
// ends or something fails.
Result<void> driveSession(appvm::Session& session, wishProcess& wish, const nativeGUINotice& notice) {
  nativeGUIFrameDelta delta;
  auto first = session.Snapshot();
  if (!first) return std::unexpected(first.error());
  auto settled = settleGUISnapshot(session, std::move(*first));
  if (!settled) return std::unexpected(settled.error());
  if (auto w = writeNativeGUIRender(wish, *settled, 0, &delta); !w) return w;
  for (;;) {
    auto line = wish.readLine();
    if (!line) return std::unexpected(line.error());
    if (!*line) return wish.finish();
    // The window could not apply a frame: it no longer matches the last
    // one sent, so the next goes whole.
    if (**line == "TVN-FULL") {
      delta.forget();
      continue;
    }
    auto event = parseNativeGUIEvent(**line);
    if (!event) return std::unexpected(event.error());
    if (!event->isEvent) continue;
    if (event->close) return wish.finish();
    // Handler ids are numbered afresh by every render: a quick second click
    // on something the first click removed names a handler that is gone.
    // The user's state is worth more than that click.
    if (!session.handlers.find(event->handler)) {
      std::string m = "native gui ignored an event for handler ";
      appendQuoted(m, event->handler);
      m += ", which the window no longer shows\n";
      notice(m);
      continue;
    }
    auto next = event->hasValue ? session.DispatchValue(event->handler, event->value)
                                : session.Dispatch(event->handler);
    if (!next) return std::unexpected(next.error());
    settled = settleGUISnapshot(session, std::move(*next));
    if (!settled) return std::unexpected(settled.error());
    if (auto w = writeNativeGUIRender(wish, *settled, event->sequence, &delta); !w) return w;
  }
}

}  // namespace

Result<appvm::Snapshot> settleGUISnapshot(appvm::Session& session, appvm::Snapshot snapshot) {
  auto settled = appvm::Settle(session, std::move(snapshot));
  if (!settled) return settled;
  if (settled->Surface != "gui") return fail("native gui received a " + settled->Surface + " snapshot");
  return settled;
}

Result<void> writeNativeGUIRender(wishProcess& to, const appvm::Snapshot& snapshot, uint64_t answers,
                                  nativeGUIFrameDelta* delta) {
  std::string script;
  // The window keeps what the user typed after this event.
  if (answers > 0) script = "set ::tvn_answer " + std::to_string(answers) + "\n";
  if (delta) script += delta->next(renderNativeGUI(snapshot));
  else script += renderNativeGUI(snapshot);
  std::string line = base64::encode(script);
  line += '\n';
  return to.write(line);
}

Result<void> runNativeGUI(bytecode::Host* host, std::shared_ptr<const bytecode::Module> module,
                          const nativeGUIOptions& options) {
  if (!module || !module->Application || module->Application->Surface != "gui")
    return fail("native gui requires a gui application");
  std::string interpreter;
  if (options.interpreter) {
    interpreter = *options.interpreter;
  } else {
    auto found = nativeWishPath();
    if (!found) return std::unexpected(found.error());
    interpreter = std::move(*found);
  }
  auto session = appvm::New(host, bytecode::DefaultLimits(), std::move(module));
  if (!session) return std::unexpected(session.error());
  (*session)->EnableTransientViewFrames();
  (*session)->DisableModelSnapshots();

  auto script = nativeGUIScriptFile::create(nativeGUIScript());
  if (!script) return std::unexpected(script.error());
  nativeGUISignalGuard signals(script->path());
  auto wish = wishProcess::start(interpreter, script->path());
  if (!wish) return std::unexpected(wish.error());
  signals.noteChild(wish->pid());
  const nativeGUINotice& notice = options.notice ? options.notice : nativeGUINotice(cmd::writeLiveStderr);
  Result<void> result = driveSession(**session, *wish, notice);
  if (!result) {
    // A frame that could not be written, or output that stopped, because
    // the interpreter died: say that, and how.
    if (auto ended = wish->endedBy()) result = fail(*ended);
    else wish->kill();
  }
  // Reaped: its id may be another process's from now on.
  signals.noteChild(-1);
  return result;
}

}  // namespace tavrine::desktop
