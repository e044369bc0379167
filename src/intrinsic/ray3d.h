// Ray casting through a grid of wall cells, one ray per screen column.
#pragma once

#include <string_view>

#include "intrinsic/native.h"
#include "intrinsic/ray_frame.h"

namespace tavrine::intrinsic {

enum class RayMode { Plain, Compact };

// `rest` is the name without "ray3d."; in compact mode `frame` (or a new
// frame when null) receives a cast-frame result.
NativeResult executeRay3DMode(std::string_view rest, Args args, RayMode mode, RayFrame* frame);

}  // namespace tavrine::intrinsic
