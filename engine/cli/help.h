#pragma once
// The command line's help: every command on a line or two, and one command at more length
// (`help build`, `build --help`).

#include <optional>
#include <string>

namespace engine {

// The help text, word for word, ending in a newline.
std::string helpText();

// One command's lines of the help text and what it does at more length, ending in a
// newline; nothing when no command has that name.
std::optional<std::string> commandHelp(const std::string& command);

}  // namespace engine
