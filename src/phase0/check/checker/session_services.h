// What the checker asks of the session beyond reading its tables: names as
// a module writes them, and what each module declares and exports.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/check/session/session.h"

namespace tavrine::phase0 {

// A written type reference of `module`, qualified (no type parameters).
TypeRef resolveTypeInModule(const Session& session, std::string_view module, const TypeRef& written);
// A written name of `module`, qualified.
std::string resolveNameInModule(const Session& session, std::string_view module, std::span<const std::string> parts);
// Whether `module` exports `name`; a module without an export list exports
// every name it declares.
bool moduleExportsName(const Session& session, std::string_view module, std::string_view name);
// The local names of what `module` declares, and of what it exports.
std::vector<std::string> moduleValueNames(const Session& session, std::string_view module);
std::vector<std::string> moduleExportNames(const Session& session, std::string_view module);

}  // namespace tavrine::phase0
