// This build renders neither desktop views nor terminal screens: every
// snapshot of a "gui" or "tui" application fails plainly.
#include "appvm/renderer.h"

namespace tavrine::appvm {

namespace {

constexpr const char* kNotAvailable = "desktop and terminal rendering is not available in this build";

class NotBuiltRenderer final : public Renderer {
 public:
  Result<View> RenderView(Session&, const value::Value&) override { return fail(kNotAvailable); }
  Result<TerminalRender> RenderTerminal(Session&, const value::Value&, TerminalScreen) override {
    return fail(kNotAvailable);
  }
  value::Ref<value::Map> RootProperties(Session&) override { return value::make<value::Map>(); }
};

}  // namespace

std::unique_ptr<Renderer> NewRenderer(const bytecode::Application&) { return std::make_unique<NotBuiltRenderer>(); }

}  // namespace tavrine::appvm
