#include "compiler/modules/standard_images.h"

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/syntax_image.h"
#include "support/embedded.h"

namespace tavrine::compiler {
namespace standard_images {
std::span<const tavrine::embedded::File> files();
}

std::optional<phase0::ParseResult> standardModuleImage(std::string_view path, std::string_view text) {
  // The image was written from the very bytes embedded beside it, so the
  // text is known by where it lies; a copy, even an equal one, is parsed.
  auto source = phase0::StandardModuleSource(path);
  if (!source || source->data() != text.data() || source->size() != text.size()) return std::nullopt;
  constexpr std::string_view kSuffix = ".image";
  for (const embedded::File& file : standard_images::files()) {
    if (file.path.size() != path.size() + kSuffix.size() || !file.path.starts_with(path) ||
        !file.path.ends_with(kSuffix))
      continue;
    auto module = phase0::ReadSyntaxImage(file.bytes, text.size());
    if (!module) return std::nullopt;
    phase0::ParseResult result;
    result.module = std::move(*module);
    return result;
  }
  return std::nullopt;
}

}  // namespace tavrine::compiler
