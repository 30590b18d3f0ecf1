/*
 * Turns the text of a part script into a solid body. Include lines are replaced by library text
 * before anything is parsed, while component lines only leave an id behind; component files are
 * then parsed separately and their modules joined to the script's tree, which the interpreter runs
 * under the time budget. Both kinds of directive fill member lists that each run clears first. The
 * requirements and parameters recorded on the way are what the requirement check reads, so a run
 * has to come before it.
 */
#include "partlang/ScriptEngine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>

#include "base/File.h"
#include "base/Text.h"
#include "kernel/Kernel.h"
#include "partlang/Lexer.h"
#include "partlang/Parser.h"

namespace partlang {

namespace {

using base::startsWith;

// The text between the first "<" and the next ">", or false when either is missing.
bool bracketed(const std::string& line, std::string& inside) {
    // "< a/b >" gives "a/b". "<>" succeeds with an empty text, so callers test for emptiness
    // themselves, and on failure `inside` keeps its old value.
    const std::size_t open = line.find('<');
    if (open == std::string::npos) return false;
    const std::size_t close = line.find('>', open + 1);
    if (close == std::string::npos) return false;
    inside = base::trim(line.substr(open + 1, close - open - 1), " \t");
    return true;
}

// The cast matters for bytes above 127: a negative char passed to the cctype functions is
// undefined behaviour.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Names of the modules a library file defines: the word after each "module" that starts
// the text or follows whitespace.
void scanModuleNames(const std::string& text, std::vector<std::string>& names) {
    const std::string keyword = "module";
    for (std::size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
        // Skips a match inside a longer word, such as "submodule".
        if (at > 0 && !isSpace(text[at - 1])) continue;
        std::size_t i = at + keyword.size();
        while (i < text.size() && isSpace(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && isWordByte(text[end])) ++end;
        // For "module bolt(d)" i stands on the "b" and end on the "(", which yields "bolt". When
        // no word follows, both are equal and nothing is added.
        if (end > i) names.push_back(text.substr(i, end - i));
    }
}

std::unique_ptr<ProgramNode> parseSource(const std::string& text) {
    return Parser(Lexer(text).tokenize()).parse();
}

}  // namespace

ScriptEngine::ScriptEngine(std::shared_ptr<kernel::ICad> cad) : cad_(std::move(cad)) {}

BodyPtr ScriptEngine::executeFile(const std::string& path) {
    auto text = base::readFile(path);
    if (!text) throw std::runtime_error("Could not open file: " + path);
    return executeString(*text);
}

// Works line by line and calls itself for each library, so nested includes are expanded in place.
// Besides returning text it appends to componentIds_ and libraryModuleNames_, which it never
// clears.
std::string ScriptEngine::resolveIncludes(const std::string& source, std::vector<std::string>& included) {
    std::string result;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        // A last line without a line break ends at the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = source.size();
        const std::string line = source.substr(start, end - start);
        start = end + 1;

        const std::size_t indent = line.find_first_not_of(" \t");
        // A blank line has no first character to cut at, and substr with npos would throw.
        const std::string stripped = indent == std::string::npos ? "" : line.substr(indent);

        if (startsWith(stripped, "component")) {
            std::string id;
            if (!bracketed(stripped, id)) {
                throw std::runtime_error("malformed component directive - expected: component <category/name>");
            }
            // The id is later joined to the components folder. It may name subfolders, but ".."
            // would climb out of the folder and a leading "/" would replace it altogether. The
            // empty test comes first because front() needs a character.
            if (id.empty() || id.find("..") != std::string::npos || id.front() == '/') {
                throw std::runtime_error("invalid component id: " + id);
            }
            // Only noted here; executeString loads the file once the script itself has been
            // parsed.
            componentIds_.push_back(id);
            continue;
        }
        if (startsWith(stripped, "include")) {
            std::string name;
            if (!bracketed(stripped, name)) {
                throw std::runtime_error("malformed include - expected: include <name.partlang>");
            }
            // Library files lie directly in one folder, so unlike a component id the name may hold
            // no "/" at all.
            if (name.empty() || name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
                throw std::runtime_error("invalid include name: " + name);
            }
            if (std::find(included.begin(), included.end(), name) != included.end()) continue;
            // Recorded before the recursion below, so that libraries including each other come to
            // an end: when a includes b and b includes a, the second a is skipped.
            included.push_back(name);
            if (libraryPath_.empty()) {
                throw std::runtime_error("include <" + name + "> but no library path is configured");
            }
            auto library = base::readFile(std::filesystem::path(libraryPath_) / name);
            if (!library) throw std::runtime_error("cannot open library file: " + name);
            scanModuleNames(*library, libraryModuleNames_);
            result += resolveIncludes(*library, included);
            result += '\n';
            continue;
        }
        result += line;
        result += '\n';
    }
    return result;
}

BodyPtr ScriptEngine::executeString(const std::string& source) {
    libraryModuleNames_.clear();
    componentIds_.clear();
    std::vector<std::string> included;

    const std::string text = resolveIncludes(source, included);
    std::unique_ptr<ProgramNode> program = parseSource(text);
    // Moved out of the tree, so the requirements outlive `program` and stay available to
    // checkRequirements after this call.
    requirements_ = std::move(program->requirements);

    std::map<std::string, Interpreter::ModuleOrigin> origins;
    std::set<std::string> loaded;
    // Counts by index because resolveIncludes may append to componentIds_ inside the loop.
    // Components named by a component are thus loaded by this same loop.
    for (std::size_t i = 0; i < componentIds_.size(); ++i) {
        const std::string id = componentIds_[i];  // a copy: the list may grow below
        // A repeated id is loaded once; a second load would fail below because its modules are
        // already defined. This also ends cycles between components.
        if (!loaded.insert(id).second) continue;
        if (componentsPath_.empty()) {
            throw std::runtime_error("component <" + id + "> but no components path is configured");
        }
        auto componentText = base::readFile(std::filesystem::path(componentsPath_) / (id + ".partlang"));
        if (!componentText) throw std::runtime_error("cannot open component: " + id);
        // Shares `included` with the script, so a library already spliced in is not spliced again
        // and its modules are not defined twice.
        const std::string resolved = resolveIncludes(*componentText, included);
        std::unique_ptr<ProgramNode> component = parseSource(resolved);
        // Taken after includes are resolved, so spliced library text counts too. std::hash
        // promises equal results only within one run of the program, so the number is not fit for
        // storing.
        const std::size_t originNumber = std::hash<std::string>{}(resolved);
        // Only the modules are taken over; whatever else the component file declares is dropped
        // with its tree.
        for (auto& module : component->modules) {
            const bool defined = std::any_of(program->modules.begin(), program->modules.end(),
                                             [&](const auto& existing) { return existing->name == module->name; });
            if (defined) {
                throw std::runtime_error("component <" + id + "> defines module '" + module->name +
                                         "', which is already defined");
            }
            libraryModuleNames_.push_back(module->name);
            // The name has to be read before the next line moves the module away.
            origins[module->name] = {id, originNumber};
            program->modules.push_back(std::move(module));
        }
    }

    kernelVersion_ = program->proven;
    designation_ = program->designation;
    name_ = program->name;
    parameters_ = program->parameters;
    moduleName_.clear();
    moduleParameters_.clear();
    // The script's own module is the first one whose name came from neither a library nor a
    // component. With none, name and parameters stay empty.
    for (const auto& module : program->modules) {
        if (std::find(libraryModuleNames_.begin(), libraryModuleNames_.end(), module->name) !=
            libraryModuleNames_.end()) {
            continue;
        }
        moduleName_ = module->name;
        moduleParameters_ = module->parameters;
        break;
    }

    Interpreter interpreter(cad_);
    interpreter.setBudget(budget_);
    interpreter.setModuleOrigins(std::move(origins));
    // Emptied before the run and filled only after the last check, so a failed build leaves no
    // pieces from an earlier one.
    hardware_.clear();
    // The kernel's long operations stop once the budget is spent, and fail; any failure
    // then is the build running out of time or memory.
    const kernel::StopCheckScope stopping([budget = budget_] { return budget->spent(); });
    BodyPtr body;
    try {
        body = interpreter.execute(*program);
    } catch (...) {
        // If this throws, its error replaces the one caught; if it returns, the original error
        // goes on unchanged.
        budget_->check();
        throw;
    }
    // In a closed solid each edge borders two faces. Two boxes touching along one edge give that
    // edge four, so the body is refused. An empty body skips the test.
    if (body && kernel::edgesOfMoreThanTwoFaces(*body) > 0)
        throw std::runtime_error(
            "the part is not a sound solid: pieces of it touch only along an edge - let them overlap or set them apart");
    hardware_ = interpreter.hardwarePieces();
    return body;
}

void ScriptEngine::checkRequirements(const std::map<std::string, double>& values) const {
    for (const auto& requirement : requirements_) {
        // Conditions yield numbers, and zero means not met.
        double holds = 0;
        try {
            holds = requirement->condition->evaluate(values);
        } catch (const std::exception& error) {
            throw std::runtime_error("the requirement '" + requirement->conditionText +
                                     "' could not be evaluated: " + error.what());
        }
        if (holds != 0.0) continue;

        std::string message;
        for (const auto& part : requirement->message) {
            message += part.text;
            if (part.expression) message += base::trimmedDecimalsNoMinusZero(part.expression->evaluate(values), 3);
        }

        std::set<std::string> variables;
        requirement->condition->collectVariables(variables);
        std::vector<std::string> involved;
        for (const std::string& variable : variables) {
            std::string parameter;
            for (const auto& info : parameters_) {
                // An exact match with a declared parameter wins over the prefix search below.
                if (info.name == variable) {
                    parameter = info.name;
                    break;
                }
            }
            if (parameter.empty()) {
                for (const auto& info : parameters_) {
                    // Picks the longest declared name that prefixes the variable up to a "_". With
                    // parameters hole and hole_row, the variable hole_row_count first matches hole
                    // (4 characters), then hole_row (8), which wins. A variable such as holes
                    // matches neither and is reported under its own name.
                    if (startsWith(variable, info.name + "_") && info.name.size() > parameter.size()) {
                        parameter = info.name;
                    }
                }
            }
            if (parameter.empty()) parameter = variable;
            // Several variables can lead to one parameter, as hole_x and hole_y do to hole, and it
            // is listed once.
            if (std::find(involved.begin(), involved.end(), parameter) == involved.end()) involved.push_back(parameter);
        }
        throw RequirementError(message, requirement->conditionText, involved);
    }
}

}  // namespace partlang
