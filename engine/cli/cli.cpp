#include "engine/cli/cli.h"

#include <functional>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/cli/help.h"
#include "engine/cli/output.h"
#include "engine/cli/status.h"
#include "engine/home/home.h"
#include "engine/packs/packs.h"
#include "engine/tools/ToolError.h"
#include "engine/tools/history.h"
#include "engine/version.h"

namespace engine {
namespace {

using json = nlohmann::json;
using Args = std::vector<std::string>;

// A command's handler gets the arguments after the command word and returns the document
// to print, or nothing when those arguments fit no form of the command.
using Handler = std::function<std::optional<json>(const Args&)>;

struct Command {
    const char* name;
    Handler run;
};

std::optional<json> version(const Args& args) {
    if (!args.empty()) return std::nullopt;
    return json{{"kernel", kKernel}, {"version", kEngineVersion}};
}

std::optional<json> status(const Args& args) {
    if (!args.empty()) return std::nullopt;
    return statusDocument();
}

std::optional<json> history(const Args& args) {
    if (!args.empty()) return std::nullopt;
    return listBuilds();
}

std::optional<json> set(const Args& args) {
    if (args.size() != 2 || args[0] != "parts-folder") return std::nullopt;
    return json{{"parts_folder", chooseOutput(args[1]).string()}};
}

// `install <pack>` prints a one-element array; `install all` installs every pack of a
// freshly fetched index.
std::optional<json> installCommand(const Args& args) {
    if (args.size() != 1) return std::nullopt;
    if (args[0] == "all") return installAll();
    return json::array({install(args[0])});
}

std::optional<json> updateCommand(const Args& args) {
    if (!args.empty()) return std::nullopt;
    return update();
}

// In the order they are tried.
const std::vector<Command>& commands() {
    static const std::vector<Command> table{
        {"version", version},
        {"status", status},
        {"install", installCommand},
        {"update", updateCommand},
        {"history", history},
        {"set", set},
    };
    return table;
}

std::optional<json> dispatch(const std::string& name, const Args& args) {
    for (const auto& command : commands())
        if (name == command.name) return command.run(args);
    return std::nullopt;
}

void printError(const json& document) {
    std::cerr << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    std::cerr.flush();
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args) {
    reserveStdout();
    try {
        std::string name = args.empty() ? "help" : args[0];
        Args rest(args.begin() + (args.empty() ? 0 : 1), args.end());
        if (auto document = dispatch(name, rest)) {
            print(*document);
            return 0;
        }
        emit(kHelpText);
        return name == "help" || name == "--help" ? 0 : 2;
    } catch (const ToolError& error) {
        printError(error.payload());
    } catch (const std::exception& error) {
        printError(json{{"error", error.what()}});
    }
    return 1;
}

}  // namespace engine
