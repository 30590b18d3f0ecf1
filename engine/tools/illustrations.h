#pragma once
// The catalogue's pictures of its parts at their defaults, kept per pack version in the
// home's illustrations folder, so each is built and drawn once.

#include <string>
#include <vector>

namespace engine {

// The picture of `part` at its defaults from `views`, at `size` pixels a view.
std::string drawDefault(const std::string& part, const std::vector<std::string>& views, int size);

}  // namespace engine
