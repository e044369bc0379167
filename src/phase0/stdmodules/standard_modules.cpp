/*
 * Serves the embedded standard modules by path. The table is built on first use, when each
 * embedded file's text is attached to the row of its path. Parsing waits until
 * LookupStandardModule first asks for a row, while StandardModuleSource returns the text without
 * parsing.
 */
#include "phase0/stdmodules/standard_modules.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "phase0/syntax/reader.h"
#include "support/embedded.h"
#include "support/view_tags.h"

namespace tavrine::phase0 {
namespace stdlib_embedded {
std::span<const tavrine::embedded::File> files();
}

namespace {

// A path's position here is also its row index in StandardTable, so the two arrays must stay in
// step.
constexpr std::array<std::string_view, kStandardModuleCount> kPaths = {
    "std/arrangement.tvn", "std/animation.tvn", "std/archive.tvn", "std/audio.tvn",
    "std/cli.tvn", "std/control.tvn", "std/database.tvn", "std/dicts.tvn",
    "std/fonts.tvn", "std/grid.tvn", "std/infix.tvn", "std/instrument.tvn",
    "std/input.tvn", "std/llm.tvn", "std/markup.tvn", "std/math.tvn",
    "std/music_catalog.tvn", "std/music_builder.tvn", "std/music_export.tvn", "std/music_finder.tvn",
    "std/music_program.tvn", "std/music_progressions.tvn", "std/music_practice.tvn", "std/music_theory.tvn",
    "std/process.tvn", "std/random.tvn", "std/ray3d.tvn", "std/results.tvn",
    "std/server.tvn", "std/sort.tvn", "std/source.tvn", "std/storage.tvn",
    "std/strings.tvn", "std/testing.tvn", "std/time.tvn", "std/tui.tvn",
    "std/ui.tvn", "std/vec3.tvn", "std/vectors.tvn", "std/workspace.tvn",
};

// The once_flag makes a row impossible to copy or move, so rows stay where the table created them.
struct StandardModuleCache {
  std::once_flag once;
  std::string_view source;
  ParseResult parsed;

  const ParseResult& load() {
    // Threads that ask for the same row wait for one parse, and other rows are not held up. If
    // Parse throws, the flag stays unset and the next call tries again.
    std::call_once(once, [this] { parsed = Parse(source); });
    return parsed;
  }
};

struct StandardTable {
  std::array<StandardModuleCache, kStandardModuleCount> rows;

  StandardTable() {
    for (const embedded::File& file : stdlib_embedded::files()) {
      auto it = std::find(kPaths.begin(), kPaths.end(), file.path);
      // Files without a listed path are skipped. The row only views the bytes, which must outlive
      // the table.
      if (it != kPaths.end()) rows[static_cast<size_t>(it - kPaths.begin())].source = file.bytes;
    }
  }

  StandardModuleCache* find(std::string_view path) {
    auto it = std::find(kPaths.begin(), kPaths.end(), path);
    return it == kPaths.end() ? nullptr : &rows[static_cast<size_t>(it - kPaths.begin())];
  }
};

StandardTable& table() {
  static StandardTable instance;
  return instance;
}

}  // namespace

std::span<const std::string_view> StandardModulePaths() { return kPaths; }

std::optional<StandardModule> LookupStandardModule(std::string_view path) {
  StandardModuleCache* row = table().find(path);
  if (!row) return std::nullopt;
  // The parse pointer leads into the static table, so it stays valid after this call.
  return StandardModule{row->source, &row->load()};
}

std::optional<std::string_view> StandardModuleSource(std::string_view path) {
  StandardModuleCache* row = table().find(path);
  if (!row) return std::nullopt;
  return row->source;
}

bool IsSessionViewTag(std::string_view name) { return viewtags::isEditorViewTag(name); }

}  // namespace tavrine::phase0
