// How a session turns what its view function returned into what the
// application shows: a portable view tree ("gui") or a character screen
// ("tui"). The session owns one renderer, which keeps the storage that
// frames reuse (the view frame arena, the terminal layout arena).
#pragma once

#include <memory>
#include <string>

#include "appvm/terminal_screen.h"
#include "appvm/view.h"
#include "bytecode/module.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::appvm {

class Session;

struct TerminalRender {
  TerminalScreen screen;
  std::string focus;  // the pane focus after the render
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // A "gui" snapshot's view. The session has emptied its handler table;
  // the renderer resets its frame storage while view frames are transient,
  // numbers the handlers from "vm-1" in rendering order and registers each
  // in `session.handlers`.
  virtual Result<View> RenderView(Session& session, const value::Value& view) = 0;

  // A "tui" snapshot's screen, painted into the storage of `reuse` (which
  // the renderer may keep or drop), given the session's focus.
  virtual Result<TerminalRender> RenderTerminal(Session& session, const value::Value& terminal,
                                                TerminalScreen reuse) = 0;

  // A property map for a view root that has none, for the stylesheet
  // scope: from the frame storage while view frames are transient.
  virtual value::Ref<PropertyMap> RootProperties(Session& session) = 0;
};

// The renderer of this build, for one application.
std::unique_ptr<Renderer> NewRenderer(const bytecode::Application& application);

}  // namespace tavrine::appvm
