#pragma once

namespace engine {

// The help text, word for word, ending in a newline.
extern const char* const kHelpText;

}  // namespace engine
