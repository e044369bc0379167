// The readable text of one XHTML spine document, and the white-space rules
// that shape it into paragraphs.
#pragma once

#include <string>
#include <string_view>

namespace tavrine::intrinsic::archive {

struct DocumentText {
  std::string text;   // paragraphs separated by "\n\n"
  std::string title;  // the first text inside a heading, blanks collapsed
};

// Never fails: an XML error ends the document's text where it occurs.
DocumentText readDocument(std::string_view xhtml);

// Carriage returns dropped, each line's white-space runs made one blank,
// non-empty lines joined into paragraphs at empty lines, paragraphs joined
// with "\n\n" and the whole trimmed.
std::string normalizeText(std::string_view raw);
// Unicode white space (no-break space included) trimmed from both ends.
std::string trimSpace(std::string_view text);
// Every run of Unicode white space made one blank, ends trimmed.
std::string collapseSpace(std::string_view text);

}  // namespace tavrine::intrinsic::archive
