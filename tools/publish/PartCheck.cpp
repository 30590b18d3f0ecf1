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

// A declared number: min, max and step have passed the lint as numbers.
double declaredNumber(const std::string& name, const std::string& key, const std::string& text) {
    if (auto number = parameters::parseFiniteNumber(text)) return *number;
    throw std::runtime_error(name + ": " + key + " is not a number");
}

json numberOrText(const std::string& text) {
    if (auto number = parameters::parseFiniteNumber(text)) return *number;
    return text;
}

engine::Parameter describeParameter(const partlang::ParameterInfo& info, const reference::StandardsLibrary& standards,
                                    const reference::ReferenceLibrary& reference) {
    const bool picks = parameters::picksFromStandards(info.type);
    engine::Parameter description{info.name, info.type};
    for (const auto& [key, value] : info.properties) {
        if (key == "families") {
            description.families = parameters::splitWords(value);
        } else if (key == "standards") {
            description.standards = parameters::splitWords(value);
        } else if (key == "min") {
            description.min = declaredNumber(info.name, key, value);
        } else if (key == "max") {
            description.max = declaredNumber(info.name, key, value);
        } else if (key == "step") {
            description.step = declaredNumber(info.name, key, value);
        } else if (key == "default") {
            description.defaultValue = picks ? json(value) : numberOrText(value);
        } else {
            description.texts[key] = value;
        }
    }
    if (picks) {
        const bool follows = !parameters::parameterFollows(info).empty();
        description.options.emplace();
        description.standardsBehind.emplace();
        for (const auto* family : standards.familiesFor(info)) {
            if (follows) {
                description.options->push_back({family->key});
            } else {
                for (const auto& size : family->sizes) description.options->push_back({family->key + ":" + size.id});
            }
            // Families drawn to no published standard (a "basis" instead) name none.
            const auto* table = reference.table(family->table);
            if (table && !table->standard.empty()) description.standardsBehind->push_back({family->key, table->standard});
        }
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

        checked.entry = {part.id, pack.id, model.name, part.summary, pack.category, model.designation, {}, part.kind};
        for (const auto& info : model.parameters)
            checked.entry.parameters.push_back(describeParameter(info, standards, reference));

        auto body = parameters::buildPartBody(model, {}, standards, engine);
        if (std::string problem = bodyProblem(body); !problem.empty()) problems.add(where, problem);
        if (problems.size() != before) return std::nullopt;
        checked.body = body;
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

// Whether the choice names the option and field as text, with a text word: the field's
// schema is then a string enum.
bool isTextChoice(const engine::Choice& choice) { return choice.word.is_string(); }

void checkKind(const SourcePart& part, const engine::Part& entry, Problems& problems) {
    if (!part.kind) return;
    for (const auto& [name, field] : part.kind->fields) {
        const auto parameter = std::find_if(entry.parameters.begin(), entry.parameters.end(),
                                            [&](const engine::Parameter& declared) { return declared.name == name; });
        if (parameter == entry.parameters.end()) {
            problems.add(part.id, "kind field " + inQuotes(name) + " names no parameter");
            continue;
        }
        if (!field.natural) continue;
        if (!std::all_of(field.natural->begin(), field.natural->end(), isTextChoice)) {
            problems.add(part.id, "kind field " + inQuotes(name) + " has \"natural\" that is not a list of [option, field, choice]");
            continue;
        }
        for (const auto& choice : *field.natural) {
            const auto& options = parameter->options;
            const bool offered = options && std::any_of(options->begin(), options->end(), [&](const engine::Option& option) {
                                     return option.value == choice.option;
                                 });
            if (!offered)
                problems.add(part.id, "natural option " + inQuotes(choice.option) + " is not one that " + inQuotes(name) +
                                          " offers");
        }
    }
}

}  // namespace publish
