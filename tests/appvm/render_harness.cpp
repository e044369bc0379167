/*
 * Turns models or plain values into compact JSON that a test can compare as one string. The
 * harness classes run function 1 of a prepared module and render its result, keeping their
 * executor and focus or renderer from frame to frame, while the plain helpers start afresh on each
 * call. Failures come back as text beginning with "! ", except an invalid module, which throws.
 */
#include "render_harness.h"

#include <stdexcept>

#include "appvm/terminal_paint.h"
#include "appvm/view.h"
#include "bytecode/vm/prepare.h"
#include "support/json_writer.h"

namespace tavrine::appvm::testing {

std::string compactViewJson(const View& view) {
  json::Writer w({.indent = false});
  writeViewJson(w, view);
  auto text = w.finish();
  return text ? *text : "! " + text.error().message;
}

std::string compactTerminalJson(const TerminalScreen& screen) {
  json::Writer w({.indent = false});
  writeTerminalJson(w, screen);
  auto text = w.finish();
  return text ? *text : "! " + text.error().message;
}

namespace {

std::unique_ptr<bytecode::Executor> executorFor(const std::shared_ptr<const bytecode::Module>& m) {
  auto ex = bytecode::validatedExecutor({}, nullptr, m);
  if (!ex) throw std::runtime_error("invalid test module: " + ex.error().message);
  return std::move(*ex);
}

}  // namespace

// Members are initialised in declaration order, so the module and both handler tables exist before
// the renderer is given them.
ViewHarness::ViewHarness(const bytecode::Module& m, bool transient)
    : transient_(transient),
      module_(std::make_shared<const bytecode::Module>(bytecode::vm::Prepare(m))),
      executor_(executorFor(module_)),
      renderer_(std::make_unique<ViewRenderer>(*module_, handlers_, handlerIDs_)) {
  renderer_->transientViewFrames = transient;
}

std::string ViewHarness::frame(const value::Value& model) {
  auto shown = executor_->executeFunction(1, {model}, &executor_->transientViews());
  if (!shown) return "! " + shown.error().text();
  auto view = renderer_->renderFrame(*shown);
  if (!view) return "! " + view.error().message;
  // Replaced only after both steps succeed, so a failed frame leaves the previous tree in last().
  last_ = std::move(*view);
  return compactViewJson(last_);
}

TerminalHarness::TerminalHarness(const bytecode::Module& m)
    : module_(std::make_shared<const bytecode::Module>(bytecode::vm::Prepare(m))), executor_(executorFor(module_)) {}

std::string TerminalHarness::frame(const value::Value& model) {
  auto shown = executor_->executeFunction(1, {model}, &executor_->transientViews());
  if (!shown) return "! " + shown.error().text();
  // The current focus goes in and the one for the next frame comes out; on an error the old focus
  // stays.
  auto next = renderTerminalInto(*shown, focus, &arena_, screen_);
  if (!next) return "! " + next.error().message;
  focus = *next;
  return compactTerminalJson(screen_);
}

std::string renderPlain(const value::Value& v) {
  static const bytecode::Module empty;
  handlerTable handlers;
  std::vector<std::string> ids;
  ViewRenderer r(empty, handlers, ids);
  auto view = r.renderFrame(v);
  if (!view) return "! " + view.error().message;
  return compactViewJson(*view);
}

std::string renderPlainTerminal(const value::Value& v, std::string* focus) {
  TerminalScreen screen;
  // With a null focus the frame starts from an empty one, and the resulting focus is dropped.
  auto next = renderTerminalInto(v, focus ? *focus : std::string(), nullptr, screen);
  if (!next) return "! " + next.error().message;
  if (focus) *focus = *next;
  return compactTerminalJson(screen);
}

}  // namespace tavrine::appvm::testing
