#pragma once

namespace engine {

inline constexpr const char* kEngineVersion = "1.4.0";
// The revision of the catalogue and part-language format this engine reads; packs that
// need a higher one are refused.
inline constexpr int kKernel = 17;

}  // namespace engine
