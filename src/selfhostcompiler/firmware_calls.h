// The entry points over a given firmware, so that they can be driven by a
// firmware other than the one this program carries.
#pragma once

#include <string>

#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "selfhostcompiler/firmware.h"
#include "value/value.h"

namespace tavrine::selfhost {

compiler::Expected<bytecode::Module> compileFilesWith(const Firmware& firmware, const std::string& entry,
                                                      const compiler::SourceFiles& files, const std::string& extra);
compiler::Expected<compiler::CompiledTests> compileTestsFilesWith(const Firmware& firmware, const std::string& entry,
                                                                  const compiler::SourceFiles& files);

// The answer of "compile-tests-files" read into a module and its tests.
compiler::Expected<compiler::CompiledTests> readTestResults(const value::Value& answer, const std::string& entry,
                                                            const compiler::SourceFiles& files);

}  // namespace tavrine::selfhost
