// The `fs.` and `store.` tasks: files below the granted directory, and
// keyed text values in one directory per namespace below it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::host {

inline constexpr size_t kFileLimit = 16 * 1024 * 1024;
inline constexpr size_t kStoredValueLimit = 2 * 1024 * 1024;
inline constexpr size_t kStorageKeyLimit = 128;
inline constexpr size_t kFileListLimit = 1'048'576;

// The program's relative name joined to the granted directory, or the
// refusal of a name that is no relative name inside it.
Result<std::string> safeFilePath(std::string_view grantedAbsolute, std::string_view name);

Result<std::vector<std::string>> FileList(std::string_view fileRoot, size_t entryLimit = kFileListLimit);
// Names at the top of the granted directory that a program may read but
// never replace or remove: the files of the release being served.
using SealedNames = std::span<const std::string>;
inline constexpr std::string_view kSealedFile = "file path names a read-only file of the served application";

Result<std::string> FileRead(std::string_view fileRoot, std::string_view name);
Result<void> FileWrite(std::string_view fileRoot, std::string_view name, std::string_view content,
                       SealedNames sealed = {});
Result<void> FileDelete(std::string_view fileRoot, std::string_view name, SealedNames sealed = {});

// Key to file name: URL-safe Base64 without padding, then ".json".
Result<std::string> storageFileName(std::string_view key);

Result<std::vector<std::string>> StorageKeys(std::string_view fileRoot, std::string_view ns);
Result<std::string> StorageGet(std::string_view fileRoot, std::string_view ns, std::string_view key);
Result<void> StorageSet(std::string_view fileRoot, std::string_view ns, std::string_view key,
                        std::string_view value);
Result<void> StorageDelete(std::string_view fileRoot, std::string_view ns, std::string_view key);

}  // namespace tavrine::host
