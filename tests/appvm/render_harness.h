// Runs a view module's view function and renders what it returns, as the
// session's snapshots do, and shows the result as one comparable text.
#pragma once

#include <memory>
#include <string>

#include "appvm/terminal_screen.h"
#include "appvm/view.h"
#include "appvm/view_render.h"
#include "appvm/workspace_layout.h"
#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "value/value.h"

namespace tavrine::appvm::testing {

std::string compactViewJson(const View& view);
std::string compactTerminalJson(const TerminalScreen& screen);

// One module on one executor with one renderer, frame after frame.
class ViewHarness {
 public:
  explicit ViewHarness(const bytecode::Module& m, bool transient = false);

  // The next frame of the view function on `model`: its JSON, or "! " and
  // the error.
  std::string frame(const value::Value& model = value::Value());
  // The tree of the last successful frame.
  const View& last() const { return last_; }
  ViewRenderer& renderer() { return *renderer_; }
  bytecode::Executor& executor() { return *executor_; }

 private:
  bool transient_;
  handlerTable handlers_;
  std::vector<std::string> handlerIDs_;
  std::shared_ptr<const bytecode::Module> module_;
  std::unique_ptr<bytecode::Executor> executor_;
  std::unique_ptr<ViewRenderer> renderer_;
  View last_;
};

// The same for terminal values: frames painted into one reused screen.
class TerminalHarness {
 public:
  explicit TerminalHarness(const bytecode::Module& m);
  std::string frame(const value::Value& model = value::Value());
  const TerminalScreen& screen() const { return screen_; }
  std::string focus;

 private:
  std::shared_ptr<const bytecode::Module> module_;
  std::unique_ptr<bytecode::Executor> executor_;
  terminalLayoutArena arena_;
  TerminalScreen screen_;
};

// Renders a plain value (a Dict tree or a String) without a module.
std::string renderPlain(const value::Value& v);
std::string renderPlainTerminal(const value::Value& v, std::string* focus = nullptr);

}  // namespace tavrine::appvm::testing
