// The subcommands that the dispatcher hands words to. Each returns the
// process's exit status or ends the process through an error or usage exit.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavrine::cmd {

int versionCommand();

int compileRoad(std::span<const std::string> words);
int checkRoad(const std::string& file);
int runRoad(const std::string& file, std::span<const std::string> programArgs);
int execRoad(const std::string& file, std::span<const std::string> programArgs);
int disassembleRoad(const std::string& file);
// `render FILE|DIRECTORY [-o OUTPUT]`: the words after "render".
int renderCommandMain(std::span<const std::string> words);

// A subcommand whose road this build does not have yet: an error exit that
// says so, never a pretence of success.
[[noreturn]] void notAvailable(std::string_view subcommand);

}  // namespace tavrine::cmd
