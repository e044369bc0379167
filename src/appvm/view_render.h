// Rendering a desktop application's view value into the portable view tree,
// registering every event handler under a fresh handler id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appvm/view.h"
#include "appvm/retained_list.h"
#include "appvm/view_frame_arena.h"
#include "bytecode/module.h"
#include "support/error.h"
#include "value/value.h"
#include "value/views.h"

namespace tavrine::appvm {

// Views, child lists and keyed items nested deeper than this are refused
// with kViewNestingMessage rather than exhausting the stack.
inline constexpr int kMaxViewDepth = 1024;
inline constexpr std::string_view kViewNestingMessage = "portable view nesting exceeds 1024 levels";

// What dispatching a handler does: call it with the model (and the event
// value), call it with the event value alone, or apply it as a message.
enum class HandlerMode : uint8_t { Action, Value, Message };
std::string_view handlerModeName(HandlerMode mode);  // "action", "value", "message"

struct portableHandler {
  value::Value value;  // a function value, or any other value used as a message
  HandlerMode mode = HandlerMode::Message;
  void reset() { value = value::Value(); }
};

// The handlers of the latest frame by id: "vm-" and n names entry n - 1.
class handlerTable {
 public:
  const portableHandler* find(std::string_view id) const;
  void set(uint64_t number, value::Value v, HandlerMode mode);
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  RetainedList<portableHandler> entries_;
};

// The rendering state a session keeps: the handler table of the last frame,
// the id texts made so far and the frame arena.
class ViewRenderer {
 public:
  // Registers handlers in `handlers`, making their id texts in `handlerIDs`
  // (entry n - 1 is "vm-" + n; it only grows): both the session's.
  ViewRenderer(const bytecode::Module& module, handlerTable& handlers, std::vector<std::string>& handlerIDs)
      : handlers(handlers), handlerIDs(handlerIDs), module_(&module) {}

  // Desktop sessions driven by a front end reuse frame storage.
  bool transientViewFrames = false;
  handlerTable& handlers;
  std::vector<std::string>& handlerIDs;
  viewFrameArena arena;

  // One frame: the handler table emptied, the arena reset when frames are
  // transient, the handlers numbered from 1.
  Result<View> renderFrame(const value::Value& v);

  Result<View> render(const value::Value& v, uint64_t& counter);
  // Renders into `out` (reset) at nesting level `depth` (the root is 1).
  Result<void> renderInto(View& out, const value::Value& v, uint64_t& counter, int depth);
  // One element, compact (`compact` set) or in dictionary form.
  Result<void> renderInspected(View& out, const value::Value& v, const value::ViewValue* compact, uint64_t& counter,
                               int depth);
  // Role 0: the role follows from the name.
  Result<void> applyRenderedProperty(View& out, std::string_view name, const value::Value& v, uint8_t role,
                                     bool bindInput, bool modelAction, uint64_t& counter);
  const std::string& handlerID(uint64_t n);
  // Appends the nodes of one child value to `list`.
  Result<void> appendRenderedChildren(ViewList& list, const value::Value& v, uint64_t& counter, int depth);

 private:
  Result<void> renderCompact(View& out, const value::ViewValue& view, uint64_t& counter, int depth);
  Result<void> renderDictionary(View& out, const value::Value& v, uint64_t& counter, int depth);
  Result<void> registerHandler(View& out, std::string_view name, const value::Value& v, bool bindInput,
                               bool modelAction, uint64_t& counter);
  Result<void> appendKeyedSequence(ViewList& list, const value::Value& v, uint64_t& counter, int depth);
  Result<void> appendKeyedDictSequence(ViewList& list, const value::Value& items, uint64_t& counter, int depth);
  Result<void> appendKeyedItem(ViewList& list, const value::Value& key, const value::Value& item, uint64_t& counter,
                               int depth);
  // The formatted style of the previous frame at the same position, when
  // its input was the same; frames are transient.
  std::optional<value::Value> rememberedStyle(const value::Value& input);
  void rememberStyle(const value::Value& input, const value::Value& css);
  value::Ref<ViewList> newChildren(size_t n);
  value::Ref<PropertyMap> newProperties(uint32_t shape);
  value::Ref<EventMap> newEvents();

  const bytecode::Module* module_;
  struct StyleMemo {
    value::Value input;  // held, so that an equal identity means equal content
    value::Value css;
  };
  std::vector<StyleMemo> styles_;
  size_t styleCursor_ = 0;
};

// The role of a property name, as preparation gives it to descriptors.
value::PropertyRole propertyRoleOf(std::string_view name);

}  // namespace tavrine::appvm
