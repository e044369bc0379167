// The widget elements of the HTML writer: fixed shapes whose hooks are
// "data-tavrine-" attributes, their properties checked against fixed lists.
#pragma once

#include <string>
#include <string_view>

#include "appvm/view.h"
#include "support/error.h"

namespace tavrine::appvm {

bool isHTMLWidget(std::string_view tag);
// Writes one of the five widgets (the tag says which).
Result<void> writeHTMLWidget(std::string& out, const View& view);

Result<void> writeHTMLCodeEditor(std::string& out, const View& view);
Result<void> writeHTMLCodeDiff(std::string& out, const View& view);
void writeHTMLDiffPanel(std::string& out, std::string_view title, std::string_view path, std::string_view side,
                        std::string_view text);
Result<void> writeHTMLRuntimePreview(std::string& out, const View& view);
Result<void> writeHTMLSampleEngine(std::string& out, const View& view);

}  // namespace tavrine::appvm
