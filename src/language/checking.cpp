// Until the checking session is in this build, a project checks without
// session diagnostics and has no inferred signatures: the reader, module
// and compile stages of the pipeline still report every fault they find.
#include "language/checking.h"

namespace tavrine::language {

std::vector<phase0::Diagnostic> checkFiles(std::string_view, const std::map<std::string, std::string>&, bool,
                                           const std::vector<std::string>&) {
  return {};
}

InferredSignatures inferFunctionSignatures(std::string_view, const std::map<std::string, std::string>&) {
  return {std::map<std::string, InferredFunctionSignature>{}, {}};
}

}  // namespace tavrine::language
