#include "engine/clients/claudecode.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "base/Text.h"
#include "engine/clients/clients.h"
#include "engine/home/home.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"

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

std::filesystem::path keptPath() { return home() / "claude-code.json"; }

nlohmann::json kept() {
    const auto text = platform::readSmallFile(keptPath(), 64 * 1024);
    if (!text) return nullptr;
    nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
    return document.is_object() ? document : nullptr;
}

void keepDocument(const nlohmann::json& document) {
    try {
        writeText(keptPath(), document.dump() + "\n");
    } catch (const std::exception&) {
        // A home that cannot be written only makes the next look wait again.
    }
}

ClaudeCodeState stateOf(const nlohmann::json& document) {
    return {document.value("configured", false), document.value("silent", false)};
}

ClaudeCodeState keepState(const std::filesystem::path& cli, const ClaudeCodeState& state) {
    keepDocument({{"cli", cli.string()}, {"configured", state.configured}, {"silent", state.silent},
                  {"at", platform::nowMillis()}});
    return state;
}

ClaudeCodeState lookNow(const std::filesystem::path& cli) {
    const auto answer = runClaudeCode(cli, {"mcp", "get", kServerName}, kClaudeCodeLookSeconds);
    return keepState(cli, {answer.status == 0 && answer.output.find(kServerName) != std::string::npos, answer.timedOut});
}

}  // namespace

ClaudeCodeState claudeCodeState(const std::filesystem::path& cli, bool fresh) {
    nlohmann::json document = fresh ? nlohmann::json() : kept();
    if (document.is_null() || document.value("cli", std::string()) != cli.string()) return lookNow(cli);
    const long long now = platform::nowMillis();
    const bool stale = now - document.value("at", 0LL) > kClaudeCodeKeptMillis;
    const bool asking = now - document.value("asked", 0LL) < kClaudeCodeKeptMillis;
    if (stale && !asking) {
        document["asked"] = now;
        keepDocument(document);
        platform::startDetached({self().string(), "status", "--fresh"});
    }
    return stateOf(document);
}

void keepClaudeCodeState(const std::filesystem::path& cli, bool configured) { keepState(cli, {configured, false}); }

void forgetClaudeCodeState() {
    std::error_code ignored;
    std::filesystem::remove(keptPath(), ignored);
}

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
