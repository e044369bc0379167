#include "corpus_builder.h"
#include "check/session/transformer_session.h"

namespace tavrine::mcpdocsgen {

void useCommandExpansion() { phase0::installDefaultExpansionServices(&phase0::checkingExpansionServices()); }

}  // namespace tavrine::mcpdocsgen
