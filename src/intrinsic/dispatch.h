// Looking a native up by name and running it on plain values.
//
// Names are exact bytes ("namespace.name"). A caller that runs the same
// native often resolves its name once and calls ExecuteById; neither the
// lookup nor the dispatch allocates.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "intrinsic/native.h"
#include "intrinsic/ray_frame.h"

namespace tavrine::intrinsic {

// The table's argument count; nullopt for a name not in the table.
std::optional<int> Arity(std::string_view name);
// The namespace's minimum bytecode minor; nullopt for an unknown name.
std::optional<uint16_t> RequiredMinor(std::string_view name);

// A dense index of the 70 natives, in table order.
using NativeId = uint16_t;
std::optional<NativeId> Resolve(std::string_view fullName);
std::string_view NativeName(NativeId id);  // without the namespace
std::string_view NativePrefix(NativeId id);  // "math." ...

// Plain mode. A "source." name fails as unknown here (ExecuteSource runs
// those); a name without a namespace is taken as a "math." name.
NativeResult Execute(std::string_view name, Args args);
// The function behind the native Execute runs under `name`, when it is a
// UnaryFloat (native.h); null otherwise.
UnaryFloat UnaryFloatOf(std::string_view name);
NativeResult ExecuteById(NativeId id, Args args);

// As Execute, except that "ray3d." names run in compact mode: the cells may
// be an Int vector of the machine, and cast-frame gives a new RayFrame.
NativeResult ExecuteCompact(std::string_view name, Args args);
NativeResult ExecuteCompactById(NativeId id, Args args);

// "ray3d.cast-frame" in compact mode, filling `frame` (reusing its storage)
// or a new frame when there is none. The value is the frame.
NativeResult ExecuteRayFrameCompactInto(Args args, RayFrame* frame);

// Module path to source text, as a module embeds them.
using EmbeddedSources = std::map<std::string, std::string>;
// "source.paths", "source.read" and "source.tokens" (the name with or
// without its "source." prefix). "source.tokens" here bypasses any cache.
NativeResult ExecuteSource(std::string_view name, Args args, const EmbeddedSources& sources);

}  // namespace tavrine::intrinsic
