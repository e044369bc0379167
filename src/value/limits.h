// The size limits of values the machine makes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrine::value {

inline constexpr int64_t kStringLimit = 16'777'216;     // bytes of one String
inline constexpr int64_t kCollectionLimit = 1'048'576;  // elements of one collection

}  // namespace tavrine::value
