#include "tools/publish/PartCheck.h"

#include <algorithm>
#include <cmath>

#include "base/Text.h"
#include "kernel/Kernel.h"
#include "parameters/ParameterResolution.h"
#include "parameters/ParameterSchema.h"
#include "parameters/PartModel.h"
#include "partlang/ScriptEngine.h"

namespace publish {
namespace fs = std::filesystem;
using json = nlohmann::json;
using base::inQuotes;

namespace {

// Whole numbers are written without a fraction, so that 8 reads 8 and not 8.0.
json numberJson(double value) {
    if (std::floor(value) == value && std::fabs(value) < 9.0e15) return static_cast<long long>(value);
    return value;
}

json numberOrText(const std::string& text) {
    if (auto number = parameters::parseFiniteNumber(text)) return numberJson(*number);
    return text;
}

json describeParameter(const partlang::ParameterInfo& info, const reference::StandardsLibrary& standards,
                       const reference::ReferenceLibrary& reference) {
    const bool picks = parameters::picksFromStandards(info.type);
    json description = {{"name", info.name}, {"type", info.type}};
    for (const auto& [key, value] : info.properties) {
        if (key == "families" || key == "standards") {
            description[key] = parameters::splitWords(value);
        } else if (key == "min" || key == "max" || key == "step" || (key == "default" && !picks)) {
            description[key] = numberOrText(value);
        } else {
            description[key] = value;
        }
    }
    if (picks) {
        const bool follows = !parameters::parameterFollows(info).empty();
        json options = json::array();
        json behind = json::object();
        for (const auto* family : standards.familiesFor(info)) {
            if (follows) {
                options.push_back(family->key);
            } else {
                for (const auto& size : family->sizes) options.push_back(family->key + ":" + size.id);
            }
            // Families drawn to no published standard (a "basis" instead) name none.
            const auto* table = reference.table(family->table);
            if (table && !table->standard.empty()) behind[family->key] = table->standard;
        }
        description["options"] = options;
        description["standards_behind"] = behind;
    }
    return description;
}

// What a body built at the defaults has to be: one valid solid with a volume.
std::string bodyProblem(const std::shared_ptr<kernel::IBody>& body) {
    if (!body) return "builds no body at its defaults";
    const kernel::BodyCheck check = kernel::checkBody(*body);
    if (!check.ofThisKernel) return "builds a body of another kernel at its defaults";
    if (check.solids != 1) return "builds " + std::to_string(check.solids) + " solids at its defaults, not one";
    if (!check.valid) return "builds an unsound solid at its defaults";
    kernel::IBody::Exact exact;
    if (!body->describeExact(exact) || !(exact.volume > 0)) return "builds a solid without volume at its defaults";
    return "";
}

}  // namespace

std::optional<CheckedPart> checkPart(const SourcePack& pack, const SourcePart& part, const fs::path& staged,
                                     const reference::ReferenceLibrary& reference,
                                     const reference::StandardsLibrary& standards, Problems& problems) {
    const std::string& where = part.id;
    fs::path script = staged / "components" / (part.id + ".partlang");
    if (!fs::is_regular_file(script)) {
        problems.add(where, "has no script components/" + part.id + ".partlang in pack " + inQuotes(pack.id));
        return std::nullopt;
    }
    const size_t before = problems.size();
    try {
        // The same path as a build in the engine: load the model, then build it for no values.
        partlang::ScriptEngine engine(kernel::makeCad());
        const auto model = parameters::loadPartModel(script.string(), (staged / "library").string(),
                                                     (staged / "components").string(), engine);
        CheckedPart checked;
        checked.proven = model.proven;
        if (model.name.empty()) problems.add(where, "gives no @name");
        if (model.designation.empty()) problems.add(where, "gives no @designation");
        std::vector<std::string> lint;
        parameters::validateParameters(model.parameters, lint);
        for (const auto& message : lint) problems.add(where, message);

        json described = json::array();
        for (const auto& info : model.parameters) described.push_back(describeParameter(info, standards, reference));
        checked.entry = {
            {"id", part.id},
            {"pack", pack.id},
            {"name", model.name},
            {"summary", part.summary},
            {"category", pack.category},
            {"designation", model.designation},
            {"parameters", described},
        };
        if (!part.kind.is_null()) checked.entry["kind"] = part.kind;

        auto body = parameters::buildPartBody(model, {}, standards, engine);
        if (std::string problem = bodyProblem(body); !problem.empty()) problems.add(where, problem);
        if (problems.size() != before) return std::nullopt;
        return checked;
    } catch (const partlang::RequirementError& error) {
        problems.add(where, std::string("refuses its own defaults: ") + error.what());
    } catch (const parameters::ParameterError& error) {
        problems.add(where, std::string("its defaults cannot be resolved: ") + error.what());
    } catch (const std::exception& error) {
        problems.add(where, error.what());
    }
    return std::nullopt;
}

void checkKind(const SourcePart& part, const json& entry, Problems& problems) {
    if (part.kind.is_null() || !part.kind.contains("fields")) return;
    const json& fields = part.kind["fields"];
    if (!fields.is_object()) {
        problems.add(part.id, "kind \"fields\" is not an object");
        return;
    }
    for (const auto& [name, spec] : fields.items()) {
        const json* parameter = nullptr;
        for (const auto& description : entry["parameters"])
            if (description["name"] == name) parameter = &description;
        if (!parameter) {
            problems.add(part.id, "kind field " + inQuotes(name) + " names no parameter");
            continue;
        }
        if (!spec.is_object()) {
            problems.add(part.id, "kind field " + inQuotes(name) + " is not an object");
            continue;
        }
        if (!spec.contains("natural")) continue;
        const json& natural = spec["natural"];
        const json options = parameter->value("options", json::array());
        bool wellFormed = natural.is_array();
        for (const auto& triple : wellFormed ? natural : json::array()) {
            // Choices are text, so that the field's schema stays a string enum.
            if (!triple.is_array() || triple.size() != 3 || !triple[0].is_string() || !triple[1].is_string() ||
                !triple[2].is_string()) {
                wellFormed = false;
                break;
            }
            if (std::find(options.begin(), options.end(), triple[0]) == options.end())
                problems.add(part.id, "natural option " + inQuotes(triple[0]) + " is not one that " + inQuotes(name) +
                                          " offers");
        }
        if (!wellFormed)
            problems.add(part.id, "kind field " + inQuotes(name) + " has \"natural\" that is not a list of [option, field, choice]");
    }
}

}  // namespace publish
