// The renderer of sessions: desktop views into portable view trees,
// terminal values into character screens, each with the storage that
// frames reuse.
#include <memory>

#include "appvm/renderer.h"
#include "appvm/session.h"
#include "appvm/terminal_paint.h"
#include "appvm/view_render.h"
#include "appvm/workspace_layout.h"

namespace tavrine::appvm {

namespace {

class PortableRenderer final : public Renderer {
 public:
  Result<View> RenderView(Session& session, const value::Value& v) override {
    ViewRenderer& r = views(session);
    r.transientViewFrames = session.transientViewFrames;
    return r.renderFrame(v);
  }

  Result<TerminalRender> RenderTerminal(Session& session, const value::Value& v, TerminalScreen reuse) override {
    auto focus = renderTerminalInto(v, session.tuiFocus, &layouts_, reuse);
    if (!focus) return std::unexpected(focus.error());
    return TerminalRender{std::move(reuse), std::move(*focus)};
  }

  value::Ref<PropertyMap> RootProperties(Session& session) override {
    if (session.transientViewFrames) return views(session).arena.takeProperties(0);
    return value::make<PropertyMap>();
  }

 private:
  // Made at the first frame, over the session's module and handler table.
  ViewRenderer& views(Session& session) {
    if (!views_) views_ = std::make_unique<ViewRenderer>(*session.module, session.handlers, session.handlerIDs);
    return *views_;
  }

  std::unique_ptr<ViewRenderer> views_;
  terminalLayoutArena layouts_;
};

}  // namespace

std::unique_ptr<Renderer> NewRenderer(const bytecode::Application&) { return std::make_unique<PortableRenderer>(); }

}  // namespace tavrine::appvm
