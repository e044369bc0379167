// Any bytes as each of the XML documents an EPUB holds: container, package
// and spine document. The lenient reader must end every input cleanly.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "intrinsic/archive/epub_document.h"
#include "intrinsic/archive/epub_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace archive = tavrine::intrinsic::archive;
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  (void)archive::containerPackagePath(xml);
  (void)archive::readPackage(xml);
  (void)archive::readDocument(xml);
  return 0;
}
