/*
 * Makes a new project directory with a starter program, a readme, a manifest and a package lock,
 * and answers with a JSON summary. `newProject` turns its word into an absolute path, refuses one
 * that exists, makes the parents, then the directory, and fills it. Once the directory exists, a
 * failed step goes through `discard`, which removes it before the error is returned. The manifest
 * takes its name from the directory's base name through `projectName`.
 */
#include <re2/re2.h>
#include <sys/stat.h>

#include <cerrno>

#include "packages/lock.h"
#include "support/files.h"
#include "support/unicode.h"
#include "support/utf8.h"
#include "tavrine/projects/json_text.h"
#include "tavrine/projects/project_commands.h"

namespace tavrine::cmd {

namespace {

constexpr std::string_view kStarterMain =
    "# Your first Tavrine program.\n"
    "def greeting [name]\n"
    "  \"Hello, {name}!\"\n"
    "\n"
    "def view []\n"
    "  main\n"
    "    h1 (greeting \"Tavrine\")\n"
    "    p \"Edit main.tvn, then run it again.\"\n"
    "\n"
    "app Starter\n";

constexpr std::string_view kStarterReadme =
    "# Tavrine project\n"
    "\n"
    "Check the program:\n"
    "\n"
    "    tavrine check main.tvn\n"
    "\n"
    "Run it:\n"
    "\n"
    "    tavrine run main.tvn\n"
    "\n"
    "Start the language server with `tavrine lsp` from an editor that supports LSP.\n"
    "\n"
    "Connect an LLM to this project with `tavrine mcp .`.\n";

// The sizes are pinned: an edit that changes a text's length stops the build until its number here
// follows.
static_assert(kStarterMain.size() == 172);
static_assert(kStarterReadme.size() == 235);

const RE2& projectNamePattern() {
  static const RE2 pattern("[^a-z0-9._-]+");
  return pattern;
}

std::string starterManifest(const std::string& name) {
  return *jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("dependencies");
    w.beginObject();
    w.endObject();
    w.key("entry");
    w.string("main.tvn");
    w.key("name");
    w.string("local/" + name);
    w.key("version");
    w.string("0.1.0");
    w.endObject();
  });
}

Error alreadyExists(const std::string& path) { return Error("project path already exists: " + path); }

}  // namespace

// Lowercases by code point, turns each run of characters outside a-z, 0-9, dot, underscore and
// dash into one dash, then trims those three marks from both ends: `My App!` goes through `my
// app!` and `my-app-` to `my-app`. When nothing else is left, as with `---`, the name is `app`.
std::string projectName(std::string_view baseName) {
  std::string lower;
  for (size_t i = 0; i < baseName.size();) {
    const utf8::Decoded d = utf8::decode(baseName, i);
    utf8::append(lower, unicode::toLower(d.rune));
    i += d.length;
  }
  RE2::GlobalReplace(&lower, projectNamePattern(), "-");
  const size_t first = lower.find_first_not_of("-._");
  if (first == std::string::npos) return "app";
  const size_t last = lower.find_last_not_of("-._");
  return lower.substr(first, last - first + 1);
}

Result<std::string> newProject(const std::string& word) {
  if (unicode::trimSpace(word).empty()) return fail("new project directory cannot be empty");
  auto dir = files::absolutePath(word);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto present = files::exists(*dir);
  if (!present) return std::unexpected(std::move(present.error()));
  // Asked before the parents are made, so a path already taken leaves nothing new on disk.
  if (*present) return std::unexpected(alreadyExists(*dir));
  // Parents made here stay after a later failure; `discard` removes the project directory alone.
  if (auto r = files::makeDirectories(files::dirName(*dir), 0755); !r) return std::unexpected(std::move(r.error()));
  // The project directory itself comes from one mkdir: a directory that
  // appeared since the check is refused, and only what this call made is
  // ever removed again.
  if (::mkdir(dir->c_str(), 0755) != 0) {
    if (errno == EEXIST) return std::unexpected(alreadyExists(*dir));
    return std::unexpected(files::osError("mkdir", *dir, errno));
  }
  auto discard = [&](Error e) -> Result<std::string> {
    files::removeAll(*dir);
    return std::unexpected(std::move(e));
  };
  // The umask can narrow the mode given to mkdir, 0755 becoming 0700 under 077, so it is set again
  // in full.
  if (::chmod(dir->c_str(), 0755) != 0) return discard(files::osError("chmod", *dir, errno));
  // Held in a local string because the list below keeps only a view of the text.
  const std::string manifest = starterManifest(projectName(files::baseName(*dir)));
  for (const auto& [name, text] : {std::pair<const char*, std::string_view>{"main.tvn", kStarterMain},
                                   {"README.md", kStarterReadme},
                                   {"tavrine.json", manifest}}) {
    if (auto r = files::writeNewFile(*dir + "/" + name, text, 0644); !r) return discard(r.error());
  }
  if (auto lock = packages::UpdateLock(*dir); !lock) return discard(wrap("create package lock", lock.error()));
  return jsonText([&](json::Writer& w) {
    w.beginObject();
    w.key("entry");
    w.string(*dir + "/main.tvn");
    w.key("ok");
    w.boolean(true);
    w.key("project");
    w.string(*dir);
    w.endObject();
  });
}

}  // namespace tavrine::cmd
