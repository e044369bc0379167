// HTML of what an application shows: a portable view tree as a fragment, a
// terminal screen as one preformatted block, and whole documents. Program
// text never becomes markup, script or an attribute of its own choosing:
// every text is escaped, every tag, attribute and URL checked, and the
// first refusal ends the render with nothing written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "appvm/terminal_screen.h"
#include "appvm/view.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::appvm {

struct Snapshot;

Result<std::string> RenderHTML(const View& view);
// Appends the view's HTML; after an error the buffer holds a partial
// result that the caller discards.
Result<void> writeHTMLView(std::string& out, const View& view);

Result<std::string> RenderTerminalHTML(const TerminalScreen& screen);
Result<void> validateTerminalScreen(const TerminalScreen& screen);

// One whole HTML document of what the snapshot shows.
Result<std::string> RenderDocument(const Snapshot& snapshot);
// The same from its parts: `view` for "gui", `screen` for "tui".
Result<std::string> renderDocumentOf(std::string_view appName, std::string_view surface, const View* view,
                                     const TerminalScreen* screen);

// The text of an attribute value: nil, Int, Bool, finite Float and valid
// Strings; nothing for every other value.
std::optional<std::string> htmlAttributeValue(const value::Value& v);
// Fewest round-trip digits; exponent form below 1e-6 and from 1e21.
std::string formatHTMLFloat(double x);
// Relative references, HTTP and HTTPS URLs and about:blank.
bool safeIframeSource(std::string_view source);
// safeIframeSource, and for "href" also mailto: addresses.
bool safeURLAttribute(std::string_view name, std::string_view url);

// The text escape of every HTML text: & ' < > " as entities.
void appendEscapedHTML(std::string& out, std::string_view text);
// One blank and name="escaped value".
void appendHTMLAttribute(std::string& out, std::string_view name, std::string_view value);
// Valid UTF-8 without a NUL character.
bool validHTMLString(std::string_view text);

}  // namespace tavrine::appvm
