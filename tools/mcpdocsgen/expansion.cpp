/*
 * Installs the checking session's expansion services as the expander's defaults, ahead of the
 * first compile.
 */
#include "corpus_builder.h"
#include "check/session/transformer_session.h"

namespace tavrine::mcpdocsgen {

void useCommandExpansion() { expander::installDefaultExpansionServices(&check::checkingExpansionServices()); }

}  // namespace tavrine::mcpdocsgen
