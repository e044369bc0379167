/*
 * Keeps the view-tag names in one constant array and hands out a read-only span of it, so callers
 * share the storage without copying.
 */
#include "phase0/stdmodules/view_tags.h"

#include <array>

namespace tavrine::phase0 {
namespace {

// The names are not sorted throughout (`ul` precedes `runtime-preview`), so a binary search would
// miss some.
constexpr std::array<std::string_view, kViewTagCount> kViewTags = {
    "a", "br", "button", "canvas", "circle", "code-diff", "code-editor", "div", "draw-text",
    "footer", "form", "h1", "h2", "header", "iframe", "input", "label", "li", "line", "main",
    "media-rule", "nav", "ol", "option", "p", "pixel-text", "pre", "process-view", "ray-columns",
    "rect", "section", "select", "span", "strong", "style-rule", "stylesheet", "textarea",
    "tile-map", "ul", "runtime-preview", "sample-engine", "ui-row", "ui-column", "ui-stack",
    "ui-spacer",
};

}  // namespace

std::span<const std::string_view> EditorViewTags() { return kViewTags; }

}  // namespace tavrine::phase0
