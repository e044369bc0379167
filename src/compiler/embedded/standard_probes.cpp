// The standard modules' probe records this build carries, as the build
// wrote them (tools/stdreplay).
#include "compiler/assembly/probe_record.h"

namespace tavrine::compiler {

namespace standard_probes {
std::span<const embedded::File> files();
}

std::span<const embedded::File> standardProbeFiles() { return standard_probes::files(); }

}  // namespace tavrine::compiler
