#include "compiler/modules/standard_images.h"

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/syntax_image.h"
#include "support/byte_bundle.h"
#include "support/embedded.h"

namespace tavrine::compiler {
namespace standard_images {
std::span<const tavrine::embedded::File> files();
}

namespace {

// The image the build wrote for the module at `path` under `suffix`, when
// `text` is the module's own embedded text: the image was written from the
// very bytes embedded beside it, so the text is known by where it lies; a
// copy, even an equal one, is parsed.
std::optional<std::string_view> imageOf(std::string_view path, std::string_view text, std::string_view suffix) {
  auto source = phase0::StandardModuleSource(path);
  if (!source || source->data() != text.data() || source->size() != text.size()) return std::nullopt;
  for (const embedded::File& file : standard_images::files()) {
    if (file.path.size() == path.size() + suffix.size() && file.path.starts_with(path) && file.path.ends_with(suffix))
      return file.bytes;
  }
  return std::nullopt;
}

}  // namespace

std::optional<phase0::ParseResult> standardModuleImage(std::string_view path, std::string_view text) {
  auto image = imageOf(path, text, ".image");
  if (!image) return std::nullopt;
  auto module = phase0::ReadSyntaxImage(*image, text.size());
  if (!module) return std::nullopt;
  phase0::ParseResult result;
  result.module = std::move(*module);
  return result;
}

std::optional<standardDeclarations> standardModuleDeclarations(std::string_view path, std::string_view text) {
  auto image = imageOf(path, text, ".declarations.image");
  auto bundle = imageOf(path, text, ".bodies");
  if (!image || !bundle) return std::nullopt;
  auto bodies = support::ReadByteBundle(*bundle);
  auto module = phase0::ReadSyntaxImage(*image, text.size());
  if (!bodies || !module || bodies->size() != module->forms.size()) return std::nullopt;
  standardDeclarations out;
  out.parse.module = std::move(*module);
  out.bodies = std::move(*bodies);
  return out;
}

std::optional<phase0::Form> readStandardBody(std::string_view image, size_t sourceBytes) {
  auto module = phase0::ReadSyntaxImage(image, sourceBytes);
  if (!module || module->forms.size() != 1) return std::nullopt;
  return std::move(module->forms.front());
}

}  // namespace tavrine::compiler
