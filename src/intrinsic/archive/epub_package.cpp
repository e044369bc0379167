/*
 * Pulls a few elements out of the token stream and ignores the rest of the document's structure.
 * Elements are recognised by local name wherever they stand, so prefixes and nesting play no part
 * in the match. The two entry points treat broken XML differently: the container search simply
 * finds nothing, while the package read fails as a whole.
 */
#include "intrinsic/archive/epub_package.h"

#include "intrinsic/archive/archive_paths.h"
#include "intrinsic/archive/epub_document.h"
#include "intrinsic/archive/xml_tokens.h"

namespace tavrine::intrinsic::archive {

namespace {

// The element's own character data, without that of nested elements; false
// when the XML breaks off before the element closes.
bool readOwnText(XmlTokenReader& reader, XmlToken& token, std::string& text) {
  size_t depth = 0;
  while (true) {
    switch (reader.next(token)) {
      case XmlTokenKind::StartElement:
        ++depth;
        break;
      case XmlTokenKind::EndElement:
        // The caller has already consumed the start tag, so an end at depth 0 is the element's
        // own: "<title>A<b>x</b>C</title>" gives "AC".
        if (depth == 0) return true;
        --depth;
        break;
      case XmlTokenKind::CharData:
        if (depth == 0) text += token.text;
        break;
      case XmlTokenKind::Other:
        break;
      case XmlTokenKind::End:
      case XmlTokenKind::Error:
        return false;
    }
  }
}

void takeManifestItem(const XmlToken& token, EpubPackage& package) {
  std::string_view id, href;
  for (size_t i = 0; i < token.attributeCount; ++i) {
    const XmlAttribute& a = token.attributes[i];
    if (a.localName == "id") id = a.value;
    if (a.localName == "href") href = a.value;
  }
  // An item lacking either attribute is dropped, and a later item with the same id replaces the
  // earlier one.
  if (!id.empty() && !href.empty()) package.manifest.insert_or_assign(std::string(id), std::string(href));
}

void takeSpineReference(const XmlToken& token, EpubPackage& package) {
  for (size_t i = 0; i < token.attributeCount; ++i) {
    const XmlAttribute& a = token.attributes[i];
    // Ids are kept as listed, duplicates included; whether the manifest knows them is left to the
    // caller.
    if (a.localName == "idref" && !a.value.empty()) package.spine.push_back(a.value);
  }
}

}  // namespace

std::optional<std::string> containerPackagePath(std::string_view containerXml) {
  XmlTokenReader reader(containerXml);
  XmlToken token;
  while (true) {
    XmlTokenKind kind = reader.next(token);
    if (kind == XmlTokenKind::End || kind == XmlTokenKind::Error) return std::nullopt;
    if (kind != XmlTokenKind::StartElement || token.localName != "rootfile") continue;
    std::optional<std::string> path;
    for (size_t i = 0; i < token.attributeCount; ++i) {
      const XmlAttribute& a = token.attributes[i];
      if (a.localName == "full-path") path = safeEntryPath(a.value).path;
    }
    // A rootfile without the attribute does not end the search; the next one gets its turn.
    if (path) return path;
  }
}

Result<EpubPackage> readPackage(std::string_view packageXml) {
  EpubPackage package;
  XmlTokenReader reader(packageXml);
  XmlToken token;
  while (true) {
    XmlTokenKind kind = reader.next(token);
    if (kind == XmlTokenKind::End) break;
    if (kind == XmlTokenKind::Error) return fail("EPUB package XML is invalid");
    if (kind != XmlTokenKind::StartElement) continue;
    if (token.localName == "item") {
      takeManifestItem(token, package);
    } else if (token.localName == "itemref") {
      takeSpineReference(token, package);
    } else if (token.localName == "title" || token.localName == "creator") {
      std::string& field = token.localName == "title" ? package.title : package.author;
      // The text is read even when the field is already filled, which moves the reader past the
      // element. A title of white space alone trims to empty, so a later title can still take its
      // place.
      bool alreadyTaken = !field.empty();
      std::string text;
      if (!readOwnText(reader, token, text)) return fail("EPUB metadata is invalid");
      if (!alreadyTaken) field = trimSpace(text);
    }
  }
  if (package.spine.empty()) return fail("EPUB package has no reading spine");
  return package;
}

}  // namespace tavrine::intrinsic::archive
