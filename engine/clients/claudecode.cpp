#include "engine/clients/claudecode.h"

#include <sstream>

#include "base/Text.h"

namespace engine {

namespace {

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (std::getline(stream, word, ' '))
        if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

platform::ProgramResult runClaudeCode(const std::filesystem::path& cli, const std::vector<std::string>& arguments,
                                      int seconds) {
    std::vector<std::string> argv{cli.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return platform::runProgram(argv, seconds);
}

ClaudeCodeEntry parseClaudeCodeEntry(const std::string& output) {
    ClaudeCodeEntry entry;
    std::istringstream stream(output);
    std::string line;
    while (std::getline(stream, line)) {
        line.erase(0, line.find_first_not_of(' '));
        if (base::startsWith(line, "Command: ")) {
            entry.command = line.substr(9);
        } else if (base::startsWith(line, "Args: ")) {
            for (auto& word : wordsOf(line.substr(6))) entry.args.push_back(std::move(word));
        }
    }
    return entry;
}

}  // namespace engine
