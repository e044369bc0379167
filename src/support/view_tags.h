// The editor vocabulary's fixed view-tag list: the session's view tags, the
// compiler's view builders and the highlighter's "tag" words are made from it.
#pragma once

#include <array>
#include <string_view>

namespace tavrine::viewtags {

inline constexpr size_t kEditorViewTagCount = 45;

// The names in their fixed order.
inline constexpr std::array<std::string_view, kEditorViewTagCount> kEditorViewTags = {
    "a", "br", "button", "canvas", "circle", "code-diff", "code-editor", "div", "draw-text",
    "footer", "form", "h1", "h2", "header", "iframe", "input", "label", "li", "line", "main",
    "media-rule", "nav", "ol", "option", "p", "pixel-text", "pre", "process-view", "ray-columns",
    "rect", "section", "select", "span", "strong", "style-rule", "stylesheet", "textarea",
    "tile-map", "ul", "runtime-preview", "sample-engine", "ui-row", "ui-column", "ui-stack",
    "ui-spacer",
};

bool isEditorViewTag(std::string_view name);

}  // namespace tavrine::viewtags
