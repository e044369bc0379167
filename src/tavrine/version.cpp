/*
 * Answers the version command with one JSON object: an ok flag, the toolchain version, and the
 * bytecode, engine and host values that runtimecontract gives for "native".
 */
#include "runtimecontract/information.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"

namespace tavrine::cmd {

RoadOutcome versionCommand() {
  const auto info = runtimecontract::Current("native");
  return jsonOutcome([&](json::Writer& w) {
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("version");
    w.string(runtimecontract::kToolchainVersion);
    w.key("bytecode");
    w.string(info.Bytecode);
    w.key("engine");
    w.string(info.Engine);
    w.key("host");
    w.string(info.Host);
    w.endObject();
  });
}

}  // namespace tavrine::cmd
