/*
 * Renders a view value, compact or dictionary, into a View tree and registers its event handlers
 * on the way. renderFrame clears the per-frame state and starts the walk; renderInto picks the
 * form, and both forms send properties through applyRenderedProperty and children through
 * appendRenderedChildren, which comes back here for nested nodes. Handler numbers, arena slots and
 * style memos all depend on position in this walk, so changing the order of steps changes the ids
 * and defeats reuse between frames.
 */
#include "appvm/view_render.h"

#include <charconv>
#include <optional>

#include "appvm/canvas_validation.h"
#include "appvm/view_values.h"
#include "value/host_access.h"
#include "value/registers.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "viewstyle/style.h"

namespace tavrine::appvm {

using value::PropertyRole;
using value::Value;

std::string_view handlerModeName(HandlerMode mode) {
  switch (mode) {
    case HandlerMode::Action: return "action";
    case HandlerMode::Value: return "value";
    case HandlerMode::Message: return "message";
  }
  return "message";
}

const portableHandler* handlerTable::find(std::string_view id) const {
  // Ids are made only as "vm-" and a decimal without leading zeros.
  if (id.size() < 4 || id.substr(0, 3) != "vm-" || id[3] == '0') return nullptr;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(id.data() + 3, id.data() + id.size(), n);
  // The whole rest must be digits and within the table: with 3 entries "vm-3" gives entries_[2],
  // while "vm-4", "vm-3x" and a number too large for 64 bits give null.
  if (ec != std::errc() || end != id.data() + id.size() || n == 0 || n > entries_.size()) return nullptr;
  return &entries_[n - 1];
}

// Numbers start at 1, so `number` must not be 0; number 1 is stored at index 0.
void handlerTable::set(uint64_t number, Value v, HandlerMode mode) {
  while (entries_.size() < number) entries_.append();
  portableHandler& h = entries_[number - 1];
  h.value = std::move(v);
  h.mode = mode;
}

PropertyRole propertyRoleOf(std::string_view name) {
  // Tested first because markers are only hints for other properties and must not reach the
  // rendered output.
  if (name == "$tavrine-bind-input" || (name.size() >= 15 && name.starts_with("$tavrine-model-")))
    return PropertyRole::ModelBinding;
  if (name == "key") return PropertyRole::Key;
  if (name.size() >= 3 && name.starts_with("on-")) return PropertyRole::Event;
  if (name == "style") return PropertyRole::Style;
  return PropertyRole::Render;
}

// Id strings are built once and kept across frames. `n` must be at least 1.
const std::string& ViewRenderer::handlerID(uint64_t n) {
  while (handlerIDs.size() < n) handlerIDs.push_back("vm-" + std::to_string(handlerIDs.size() + 1));
  return handlerIDs[n - 1];
}

Result<View> ViewRenderer::renderFrame(const Value& v) {
  // Handlers are renumbered from vm-1 in each frame. The arena may be rewound only here, before
  // the first node, because that empties lists and maps an earlier transient tree still shares.
  handlers.clear();
  if (transientViewFrames) arena.reset();
  styleCursor_ = 0;
  uint64_t counter = 0;
  return render(v, counter);
}

// Unlike renderFrame, this clears nothing and continues numbering from the caller's `counter`.
Result<View> ViewRenderer::render(const Value& v, uint64_t& counter) {
  View root;
  if (auto r = renderInto(root, v, counter, 1); !r) return std::unexpected(r.error());
  return root;
}

Result<void> ViewRenderer::renderInto(View& out, const Value& v, uint64_t& counter, int depth) {
  if (depth > kMaxViewDepth) return fail(std::string(kViewNestingMessage));
  // The node may be a reused one, so old fields go before anything is set.
  out.reset();
  if (auto text = value::stringValue(v)) {
    out.Text.assign(*text);
    return {};
  }
  if (const value::ViewValue* view = value::asView(v)) return renderInspected(out, v, view, counter, depth);
  return renderInspected(out, v, nullptr, counter, depth);
}

Result<void> ViewRenderer::renderInspected(View& out, const Value& v, const value::ViewValue* compact,
                                           uint64_t& counter, int depth) {
  if (depth > kMaxViewDepth) return fail(std::string(kViewNestingMessage));
  if (compact) return renderCompact(out, *compact, counter, depth);
  return renderDictionary(out, v, counter, depth);
}

// Memos are matched by position: the n-th style looked up in this frame is compared with the n-th
// of the last one. A hit moves the cursor; a miss leaves it, so that rememberStyle overwrites the
// same slot and then moves on. Either way a style uses one slot.
std::optional<Value> ViewRenderer::rememberedStyle(const Value& input) {
  if (styleCursor_ >= styles_.size()) return std::nullopt;
  const StyleMemo& m = styles_[styleCursor_];
  bool same = m.input.identical(input);
  if (!same) {
    if (auto equal = value::CompactModelsEqual(m.input, input)) {
      // Where the compact comparison gives no answer, only two equal strings count as the same;
      // other values are formatted again.
      same = *equal;
    } else {
      auto a = value::stringValue(m.input);
      auto b = value::stringValue(input);
      same = a && b && *a == *b;
    }
  }
  if (!same) return std::nullopt;
  ++styleCursor_;
  return m.css;
}

void ViewRenderer::rememberStyle(const Value& input, const Value& css) {
  if (styleCursor_ == styles_.size()) styles_.emplace_back();
  StyleMemo& m = styles_[styleCursor_++];
  // The memo outlives this frame's view value, so the input is kept in the form persistentRegister
  // returns.
  m.input = value::persistentRegister(input);
  m.css = css;
}

// `n` is the number of child values, not of nodes: flattening may append more, or fewer.
value::Ref<ViewList> ViewRenderer::newChildren(size_t n) {
  return transientViewFrames ? arena.takeChildren(n) : value::make<ViewList>(n);
}
value::Ref<PropertyMap> ViewRenderer::newProperties(uint32_t shape) {
  return transientViewFrames ? arena.takeProperties(shape) : value::make<PropertyMap>();
}
value::Ref<EventMap> ViewRenderer::newEvents() {
  return transientViewFrames ? arena.takeEvents() : value::make<EventMap>();
}

namespace {

// Properties that rendering with transient frames hands on in transport
// form, so that the previous frame's list comes back when nothing changed.
bool transportProperty(CanvasKind kind, std::string_view name) {
  if (kind == CanvasKind::TileMap) return name == "cells" || name == "colors";
  if (kind == CanvasKind::RayColumns)
    return name == "hits" || name == "blue-view" || name == "orange-view" || name == "colors";
  return false;
}

}  // namespace

Result<void> ViewRenderer::renderCompact(View& out, const value::ViewValue& view, uint64_t& counter, int depth) {
  const value::ViewDescriptor* d = view.descriptor.get();
  if (!d || d->tag.empty()) return fail("portable view is missing its tag");
  out.Tag.assign(d->tag);
  std::optional<portableCanvasValidator> validator = newPortableCanvasValidator(d->tag);
  CanvasKind kind = validator ? validator->kind() : CanvasKind::None;

  size_t childCount = view.children.size();
  // The node takes its list and maps before any child is rendered, so parents come before
  // descendants in the arena's order, frame after frame.
  if (childCount > 0) out.Children = newChildren(childCount);
  // A drawing primitive passes its descriptor's identity, which lets the map keep last frame's
  // entries for the reuse below.
  if (d->renderPropertyCount > 0) out.Props = newProperties(validator ? d->identity : 0);
  if (d->eventPropertyCount > 0) out.Events = newEvents();

  // Names without a value, or values without a name, are left out.
  size_t count = std::min(view.properties.size(), d->propertyNames.size());
  if (count > 0) {
    // Ref wants a mutable pointer, hence the cast; the reader serves only to fetch property values
    // here.
    value::ViewReader reader(value::Ref<value::ViewValue>(const_cast<value::ViewValue*>(&view)));
    for (uint32_t i : d->propertyOrder) {
      if (i >= count) continue;
      const std::string& name = d->propertyNames[i];
      PropertyRole role = d->propertyRoles[i];
      Value v;
      // Drawing primitives stay out of the memo path, because it would skip their validator's
      // accept call.
      if (role == PropertyRole::Style && transientViewFrames && !validator) {
        const Value& raw = view.properties.raw(i);
        if (auto css = rememberedStyle(raw)) {
          if (!out.Props) out.Props = newProperties(0);
          out.Props->set(name, std::move(*css));
          continue;
        }
        v = reader.PublicProperty(i);
        if (auto r = applyRenderedProperty(out, name, v, static_cast<uint8_t>(role), false, false, counter); !r)
          return r;
        // The entry exists by now: applying a style either fails or sets it.
        rememberStyle(raw, *out.Props->get(name));
        continue;
      }
      switch (role) {
        case PropertyRole::Render:
        case PropertyRole::Style:
          if (transientViewFrames && transportProperty(kind, name)) {
            // With the same shape, the map still holds last frame's value under this name, which
            // is offered for reuse. In a fresh or emptied map there is none, and an empty Value is
            // passed.
            const Value* previous = out.Props ? out.Props->get(name) : nullptr;
            v = reader.TransportPropertyReusing(i, previous ? *previous : Value());
          } else {
            v = reader.PublicProperty(i);
          }
          break;
        case PropertyRole::Event:
          v = reader.CallableProperty(i);
          break;
        default:
          v = view.properties.at(i);
          break;
      }
      // The descriptor's role is passed along, so the name need not be classified again.
      // modelActions may be shorter than the property list; properties past its end count as
      // unmarked.
      if (auto r = applyRenderedProperty(out, name, v, static_cast<uint8_t>(role), d->bindInput,
                                         i < d->modelActions.size() && d->modelActions[i], counter);
          !r)
        return r;
      // The validator sees the value as read, before any style formatting.
      if (validator && (role == PropertyRole::Render || role == PropertyRole::Style))
        if (auto r = validator->accept(name, v); !r) return r;
    }
  }

  // Children follow the properties, so a node's own handlers have lower numbers than those of its
  // descendants.
  for (size_t i = 0; i < childCount; ++i)
    if (auto r = appendRenderedChildren(*out.Children, view.children.hostValue(i), counter, depth + 1); !r) return r;

  if (validator) {
    // finish takes the whole node, so it has to wait for properties and children; the flag is set
    // only after it succeeds.
    if (auto r = validator->finish(out); !r) return r;
    out.canvasValidated = true;
  }
  if (out.Tag == "canvas")
    if (auto r = validatePortableCanvas(out); !r) return r;
  return {};
}

Result<void> ViewRenderer::renderDictionary(View& out, const Value& v, uint64_t& counter, int depth) {
  // `plain` must stay alive to the end: dict, props and the names below all point into it.
  Value plain = v.is(value::ObjectKind::Dict) ? value::materialize(v) : v;
  const value::Map* dict = value::asMap(plain);
  if (!dict) return fail("portable view contains " + value::ValueTypeIdentity(v) + " instead of View or String");
  const Value* tag = dict->find("tag");
  auto tagText = tag ? value::stringValue(*tag) : std::nullopt;
  if (!tagText || tagText->empty()) return fail("portable view is missing its tag");
  out.Tag.assign(*tagText);

  const Value* childrenValue = dict->find("children");
  // Children that are not a list, or props that are not a map, count as absent and raise no error.
  std::optional<ChildItems> children = childrenValue ? childItemsOf(*childrenValue) : std::nullopt;
  const value::Map* props = nullptr;
  if (const Value* p = dict->find("props")) props = value::asMap(*p);
  // Counted ahead so that maps are taken only when needed, and in the same order as in
  // renderCompact: children, properties, events.
  size_t renderCount = 0, eventCount = 0;
  if (props) {
    for (const auto& [name, _] : props->entries) {
      PropertyRole role = propertyRoleOf(name);
      if (role == PropertyRole::Event) ++eventCount;
      else if (role == PropertyRole::Render || role == PropertyRole::Style) ++renderCount;
    }
  }
  if (children && children->size() > 0) out.Children = newChildren(children->size());
  if (renderCount > 0) out.Props = newProperties(0);
  if (eventCount > 0) out.Events = newEvents();

  // Set before the properties, so a "key" among the props replaces this one.
  if (const Value* key = dict->find("key")) {
    if (!setKey(out.Key, *key)) return fail(":key must be String or Int");
  }
  if (props && !props->entries.empty()) {
    bool bindInput = props->find("$tavrine-bind-input") != nullptr;
    std::string marker = "$tavrine-model-";
    for (const auto& [name, value] : props->entries) {
      // Cuts the marker back to its 15-character prefix before adding the next name: for
      // "on-click" the lookup is "$tavrine-model-on-click".
      marker.resize(15);
      marker += name;
      if (auto r = applyRenderedProperty(out, name, value, 0, bindInput, props->find(marker) != nullptr, counter); !r)
        return r;
    }
  }
  if (children) {
    for (size_t i = 0; i < children->size(); ++i)
      if (auto r = appendRenderedChildren(*out.Children, children->at(i), counter, depth + 1); !r) return r;
  }
  if (out.Tag == "canvas")
    if (auto r = validatePortableCanvas(out); !r) return r;
  return {};
}

Result<void> ViewRenderer::applyRenderedProperty(View& out, std::string_view name, const Value& v, uint8_t role,
                                                 bool bindInput, bool modelAction, uint64_t& counter) {
  // Role 0 means the caller has not classified the property, as in renderDictionary.
  PropertyRole r = role == 0 ? propertyRoleOf(name) : static_cast<PropertyRole>(role);
  switch (r) {
    case PropertyRole::ModelBinding:
      return {};
    case PropertyRole::Key:
      if (!setKey(out.Key, v)) return fail(":key must be String or Int");
      return {};
    case PropertyRole::Event:
      return registerHandler(out, name, v, bindInput, modelAction, counter);
    case PropertyRole::Style: {
      auto css = viewstyle::Format(v);
      if (!css) return std::unexpected(css.error());
      // The map may be absent when the counts taken beforehand did not call for one.
      if (!out.Props) out.Props = newProperties(0);
      PropertyEntry& e = out.Props->slot(name);
      // The previous frame's text is kept when the style did not change.
      const value::String* before = value::asString(e.value);
      if (!before || before->text() != *css) e.value = value::makeString(std::move(*css));
      return {};
    }
    case PropertyRole::Render:
      if (!out.Props) out.Props = newProperties(0);
      out.Props->set(name, v);
      return {};
  }
  return {};
}

Result<void> ViewRenderer::registerHandler(View& out, std::string_view name, const Value& v, bool bindInput,
                                           bool modelAction, uint64_t& counter) {
  // The number is used up before the checks, but a failed check ends the render, so no gap is left
  // in the table.
  uint64_t n = ++counter;
  const std::string& id = handlerID(n);
  // Drops "on-", so "on-click" is stored as "click". The name must have at least 3 characters, or
  // substr throws.
  std::string_view event = name.substr(3);
  std::string_view kind = "message";
  HandlerMode mode = HandlerMode::Message;
  // A value that is no function of this module keeps the message defaults.
  if (auto index = functionIndexOf(v); index && *index < module_->Functions.size()) {
    const bytecode::Function& fn = module_->Functions[*index];
    if (fn.Async) return fail(":" + std::string(name) + " handler must be synchronous");
    unsigned expected = eventActionArity(event);
    // For an event expecting 2 parameters, a function with 2 is an action, one with 1 is called in
    // Value mode but still reported as "message", and one with 3 is an error.
    if (fn.Parameters == expected) {
      kind = "action";
      mode = HandlerMode::Action;
    } else if (fn.Parameters == 1 && expected == 2) {
      mode = HandlerMode::Value;
    } else {
      return fail(":" + std::string(name) + " handler has arity " + std::to_string(fn.Parameters) + "; expected " +
                  std::to_string(expected) + " for an action");
    }
  }
  // Only the reported kind changes here; the mode chosen above stays. An input binding takes
  // precedence over a model marker.
  if (name == "on-input" && bindInput) kind = "bind";
  else if (modelAction) kind = "model";
  if (!out.Events) out.Events = newEvents();
  Handler& h = out.Events->slot(event).handler;
  h.ID.assign(id);
  h.Kind.assign(kind);
  // The number stored here is the one in h.ID, which is how handlerTable::find gets from the id
  // back to this value.
  handlers.set(n, v, mode);
  return {};
}

}  // namespace tavrine::appvm
