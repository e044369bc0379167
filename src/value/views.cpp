/*
 * Turns a descriptor's text into a tag with classified, sorted property names, and gives views one
 * way to read their elements in either storage form. Parsing splits the names first, then assigns
 * roles, then sorts indices, because matching events to model bindings searches that sorted order.
 * Element access prefers the compact vector and falls back to a plain list. Compact elements are
 * converted on each read, while a list was materialised when it was wrapped.
 */
#include "value/views.h"

#include <algorithm>

#include "value/plain.h"
#include "value/public_values.h"
#include "value/registers.h"

namespace tavrine::value {

namespace {
constexpr std::string_view kModelPrefix = "$tavrine-model-";
}

ViewDescriptor parseViewDescriptor(std::string_view text) {
  ViewDescriptor d;
  size_t nul = text.find('\0');
  std::string_view tag = text.substr(0, nul);
  if (tag.empty()) return d;
  d.tag = std::string(tag);
  // An empty name or one property too many makes it invalid; the rest of
  // the text is not read.
  bool valid = true;
  while (nul != std::string_view::npos) {
    // With "div", NUL, "key", the first NUL is at 3, so the name starts at 4 and the next search
    // returns npos, ending the loop. A trailing NUL yields an empty name and so an invalid
    // descriptor.
    size_t start = nul + 1;
    nul = text.find('\0', start);
    std::string_view name = text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
    if (name.empty() || d.propertyNames.size() >= kMaxViewProperties) {
      valid = false;
      break;
    }
    d.propertyNames.emplace_back(name);
  }
  // The arrays below run parallel to the names and are filled for an invalid descriptor too, from
  // the names accepted before the break.
  size_t n = d.propertyNames.size();
  d.propertyRoles.resize(n);
  d.modelActions.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    std::string_view name = d.propertyNames[i];
    if (name == "$tavrine-bind-input") {
      d.propertyRoles[i] = PropertyRole::ModelBinding;
      d.bindInput = true;
    } else if (name.starts_with(kModelPrefix)) {
      d.propertyRoles[i] = PropertyRole::ModelBinding;
    } else if (name == "key") {
      d.propertyRoles[i] = PropertyRole::Key;
    } else if (name.starts_with("on-")) {
      d.propertyRoles[i] = PropertyRole::Event;
      ++d.eventPropertyCount;
    } else if (name == "style") {
      d.propertyRoles[i] = PropertyRole::Style;
      ++d.renderPropertyCount;
    } else {
      d.propertyRoles[i] = PropertyRole::Render;
      ++d.renderPropertyCount;
    }
  }
  d.propertyOrder.resize(n);
  for (size_t i = 0; i < n; ++i) d.propertyOrder[i] = static_cast<uint32_t>(i);
  // Sorts indices, not names, so roles and actions keep their positions. Equal names stay in
  // source order.
  std::stable_sort(d.propertyOrder.begin(), d.propertyOrder.end(),
                   [&](uint32_t a, uint32_t b) { return d.propertyNames[a] < d.propertyNames[b]; });
  for (size_t i = 0; i < n; ++i) {
    if (d.propertyRoles[i] != PropertyRole::Event) continue;
    // For "on-input" this looks up "$tavrine-model-on-input"; the action is set only on an exact
    // match.
    std::string wanted = std::string(kModelPrefix) + d.propertyNames[i];
    auto it = std::lower_bound(d.propertyOrder.begin(), d.propertyOrder.end(), wanted,
                               [&](uint32_t a, const std::string& w) { return d.propertyNames[a] < w; });
    d.modelActions[i] = it != d.propertyOrder.end() && d.propertyNames[*it] == wanted;
  }
  d.valid = valid;
  return d;
}

// Elements don't move between the inline pair and `overflow`: growing from 2 to 3 makes reads see
// nil until each element is set.
void ViewAssemblyVector::resize(uint32_t n) {
  count = n;
  if (n < 3) {
    overflow.clear();
  } else {
    overflow.resize(n);
  }
}

void ViewAssemblyVector::clear() {
  inlineElements[0] = Value();
  inlineElements[1] = Value();
  for (Value& v : overflow) v = Value();
  overflow.clear();
  count = 0;
}

void ViewAssemblyVector::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (const Value& v : inlineElements)
    if (Object* o = v.object()) visit(o, context);
  for (const Value& v : overflow)
    if (Object* o = v.object()) visit(o, context);
}

size_t ViewElements::size() const {
  if (compact) return compact->count;
  const List* list = asList(values);
  return list ? list->items.size() : 0;
}

// Needs `i` below size(): neither form checks the index, and an empty `values` has no list to
// read.
const Value& ViewElements::raw(size_t i) const {
  if (compact) return compact->at(i);
  return asList(values)->items[i];
}

Value ViewElements::at(size_t i) const { return compact ? materialize(compact->at(i)) : raw(i); }

Value ViewElements::hostValue(size_t i) const { return compact ? hostRegisterValue(compact->at(i)) : raw(i); }

std::optional<ViewElements> viewElementsFromRegister(const Value& reg) {
  ViewElements e;
  if (reg.is(ObjectKind::ViewAssemblyVector)) {
    e.compact = reg.ref<ViewAssemblyVector>();
    return e;
  }
  Value plain = materialize(reg);
  if (!plain.is(ObjectKind::List)) return std::nullopt;
  plain.setPayload(0);
  e.values = std::move(plain);
  return e;
}

void ViewValue::clear() {
  descriptor.reset();
  properties = ViewElements();
  children = ViewElements();
}

// A compact vector is reported as one child; its elements are reached through its own
// forEachChild.
void ViewValue::forEachChild(void (*visit)(const Object*, void*), void* context) const {
  for (const ViewElements* e : {&properties, &children}) {
    if (e->compact) visit(e->compact.get(), context);
    if (Object* o = e->values.object()) visit(o, context);
  }
}

}  // namespace tavrine::value
