#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/ICad.h"
#include "partlang/AST.h"
#include "partlang/BuildBudget.h"
#include "partlang/Interpreter.h"

namespace partlang {

// A requirement of a script that the given values do not meet. what() is the script's
// filled-in message.
class RequirementError : public std::runtime_error {
public:
    RequirementError(const std::string& message, std::string condition, std::vector<std::string> parameters)
        : std::runtime_error(message), condition_(std::move(condition)), parameters_(std::move(parameters)) {}

    // The condition as written in the script, its tokens joined by single blanks.
    const std::string& condition() const { return condition_; }
    // The declared parameters the condition reads, in the order first met.
    const std::vector<std::string>& parameters() const { return parameters_; }

private:
    std::string condition_;
    std::vector<std::string> parameters_;
};

// Runs part scripts: splices library files in (include), loads modules from component
// files (component), records the script's declarations and builds its body.
// One engine serves one build; it is not shared between threads.
class ScriptEngine {
public:
    explicit ScriptEngine(std::shared_ptr<kernel::ICad> cad);

    // Reads the file and runs it; "Could not open file: PATH" when it cannot be read.
    BodyPtr executeFile(const std::string& path);
    // Runs a script; the body of its last top-level statement that made one, or empty.
    // Every failure is a std::runtime_error with the part language's message.
    BodyPtr executeString(const std::string& source);
    // The source with include lines replaced by their library files and component lines
    // removed; `included` lists the library files already spliced in.
    std::string resolveIncludes(const std::string& source, std::vector<std::string>& included);
    // Throws RequirementError for the first requirement of the last run that the values
    // do not meet, and std::runtime_error when a condition cannot be evaluated.
    void checkRequirements(const std::map<std::string, double>& values) const;

    // Gives the build `limit` from now; every run until the next call shares it, and the
    // solids they make count against one budget. Without a call the clock starts with the
    // engine and the limit is kDefaultBuildTime.
    void setTimeLimit(std::chrono::milliseconds limit) { budget_ = std::make_shared<BuildBudget>(limit); }
    // A new budget for the builds from now on.
    void setBudget(std::shared_ptr<BuildBudget> budget) { budget_ = std::move(budget); }

    // Folder of library files for include; empty means none.
    void setLibraryPath(std::string path) { libraryPath_ = std::move(path); }
    const std::string& libraryPath() const { return libraryPath_; }
    // Root folder of component files for component; empty means none.
    void setComponentsPath(std::string path) { componentsPath_ = std::move(path); }
    const std::string& componentsPath() const { return componentsPath_; }

    // What the last run's script declares.
    const std::vector<ParameterInfo>& parameters() const { return parameters_; }
    const std::string& moduleName() const { return moduleName_; }
    const std::vector<std::string>& moduleParameters() const { return moduleParameters_; }
    int kernelVersion() const { return kernelVersion_; }
    const std::string& designation() const { return designation_; }
    const std::string& name() const { return name_; }
    const std::vector<std::unique_ptr<RequirementNode>>& requirements() const { return requirements_; }
    const std::vector<Interpreter::HardwarePiece>& hardwarePieces() const { return hardware_; }
    // Modules that came from library files or components, and the component ids named.
    const std::vector<std::string>& libraryModuleNames() const { return libraryModuleNames_; }
    const std::vector<std::string>& componentIds() const { return componentIds_; }

private:
    std::shared_ptr<kernel::ICad> cad_;
    std::shared_ptr<BuildBudget> budget_ = std::make_shared<BuildBudget>();
    std::vector<ParameterInfo> parameters_;
    std::string moduleName_;
    std::vector<std::string> moduleParameters_;
    int kernelVersion_ = 0;
    std::string designation_;
    std::string name_;
    std::vector<Interpreter::HardwarePiece> hardware_;
    std::vector<std::unique_ptr<RequirementNode>> requirements_;
    std::string libraryPath_;
    std::string componentsPath_;
    std::vector<std::string> libraryModuleNames_;
    std::vector<std::string> componentIds_;
};

}  // namespace partlang
