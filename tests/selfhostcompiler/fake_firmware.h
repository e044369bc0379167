// Firmwares made for a test: a small program of the language, compiled by
// the native compiler, whose "compile-files" and "compile-tests-files"
// give the answers the test needs.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "compiler/compile.h"
#include "selfhostcompiler/firmware.h"

namespace tavrine::selfhost::testing {

// `definitions` declares compile-files [entry files newline extra] and
// compile-tests-files [entry files newline]; the entry block keeps both.
inline Firmware fakeFirmware(const std::string& definitions) {
  std::string source = definitions + "\n[compile-files compile-tests-files]\n";
  auto module = compiler::CompileFiles("main.tvn", {{"main.tvn", source}});
  Firmware out;
  if (!module) {
    ADD_FAILURE() << "the fake firmware does not compile: " << module.error().text();
    out.error = Error("fake firmware does not compile");
    return out;
  }
  // Through the file format, as the real firmware is carried.
  auto bytes = bytecode::Encode(*module);
  if (!bytes) {
    ADD_FAILURE() << bytes.error().message;
    out.error = bytes.error();
    return out;
  }
  auto decoded = bytecode::DecodeOwned(*bytes);
  if (!decoded) {
    ADD_FAILURE() << decoded.error().message;
    out.error = decoded.error();
    return out;
  }
  out.module = std::make_shared<const bytecode::Module>(std::move(*decoded));
  return out;
}

// A compile-tests-files that is never called.
inline const char* kNoTests = "def compile-tests-files [entry files newline]\n  0\n";

}  // namespace tavrine::selfhost::testing
