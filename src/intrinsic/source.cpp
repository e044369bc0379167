#include "intrinsic/source.h"

#include "sourcelex/token_cache.h"

namespace tavrine::intrinsic {

NativeResult executeSource(std::string_view name, std::string_view rest, Args args,
                           const EmbeddedSources& sources) {
  if (rest == "paths" && args.empty()) {
    // The map keeps its paths in ascending byte order.
    std::vector<Value> paths;
    paths.reserve(sources.size());
    for (const auto& [path, text] : sources) paths.push_back(value::makeString(path));
    return value::makeList(std::move(paths));
  }
  if (rest == "read" && args.size() == 1) {
    auto path = stringArg(args[0]);
    if (!path) return fail("source.read expects a String path");
    auto it = sources.find(std::string(*path));
    if (it == sources.end()) return fail("source file is not available: " + std::string(*path));
    return value::makeString(it->second);
  }
  if (rest == "tokens" && args.size() == 3) return sourcelex::tokensNative(args);
  return unknownNative(name);
}

}  // namespace tavrine::intrinsic
