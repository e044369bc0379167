// Placeholders of the function and control lowering; each definition moves
// out of this file as its real one lands.
#include "compiler/function_builder.h"

namespace tavrine::compiler {

// The literal route checks need the server route package.
Expected<void> functionBuilder::checkLiteralRoutes(const std::string&, expressions) { return {}; }

}  // namespace tavrine::compiler
