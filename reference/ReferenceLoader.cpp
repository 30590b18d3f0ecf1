// Reading the reference corpus from its folders: chapters, tables and documents, with one
// message for each problem found.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "base/File.h"
#include "base/Text.h"
#include "reference/ReferenceLibrary.h"
#include "reference/ReferenceText.h"

namespace reference {

namespace fs = std::filesystem;
using nlohmann::json;
using base::endsWith;
using base::inQuotes;
using base::trim;

namespace {

using Report = std::function<void(const std::string&)>;

// Entries of a folder in the byte order of their paths, without "."-names.
std::vector<fs::directory_entry> listFolder(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".")) continue;
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().string() < b.path().string(); });
    return entries;
}

// Opens, parses and checks a JSON object file; nullopt (after a message) when it fails.
std::optional<json> readObject(const fs::path& path, const Report& report) {
    auto text = base::readFile(path);
    if (!text) {
        report("cannot be opened");
        return std::nullopt;
    }
    json value;
    try {
        value = json::parse(*text);
    } catch (const json::exception& e) {
        // A syntax error, or a number too large for a double (the parser's out_of_range).
        report(std::string("is not valid JSON - ") + e.what());
        return std::nullopt;
    }
    if (!value.is_object()) {
        report("must be a JSON object");
        return std::nullopt;
    }
    return value;
}

bool requiredString(const json& object, const std::string& key, std::string& out, const Report& report) {
    auto found = object.find(key);
    if (found == object.end()) {
        report("is missing '" + key + "'");
        return false;
    }
    if (!found->is_string()) {
        report("'" + key + "' must be a string");
        return false;
    }
    out = found->get<std::string>();
    if (out.empty()) {
        report("'" + key + "' must not be empty");
        return false;
    }
    return true;
}

std::string optionalString(const json& object, const std::string& key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void readOrder(const json& object, int& order, const Report& report) {
    auto found = object.find("order");
    if (found == object.end()) return;
    if (!found->is_number_integer()) {
        report("'order' must be an integer");
        return;
    }
    order = found->get<int>();
}

void readStrings(const json& object, const std::string& key, std::vector<std::string>& out,
                 const Report& report) {
    auto found = object.find(key);
    if (found == object.end()) return;
    if (!found->is_array()) {
        report("'" + key + "' must be an array");
        return;
    }
    bool faulty = false;
    for (const auto& item : *found) {
        if (item.is_string() && !item.get<std::string>().empty())
            out.push_back(item.get<std::string>());
        else
            faulty = true;
    }
    if (faulty) report("'" + key + "' must hold non-empty strings");
}

// The table's columns; `declared` gets every key a column object declared, also of
// columns left out for a fault.
void readColumns(const json& doc, ReferenceTable& table, std::set<std::string>& declared, const Report& report) {
    auto columns = doc.find("columns");
    if (columns == doc.end() || !columns->is_array() || columns->empty()) {
        report("must declare a non-empty 'columns' array");
    } else {
        for (const auto& item : *columns) {
            if (!item.is_object()) {
                report("every column must be an object");
                continue;
            }
            ReferenceColumn column;
            if (!requiredString(item, "key", column.key, report)) continue;
            if (!declared.insert(column.key).second) {
                report("column '" + column.key + "' is declared twice");
                continue;
            }
            if (!requiredString(item, "label", column.label, report)) continue;
            if (!requiredString(item, "type", column.type, report)) continue;
            if (column.type != "text" && column.type != "number" && column.type != "integer") {
                report("column '" + column.key + "' has unknown type '" + column.type + "'");
                continue;
            }
            if (column.type != "text") {
                auto unit = item.find("unit");
                if (unit == item.end() || !unit->is_string()) {
                    report("column '" + column.key +
                           "' is numeric and must declare 'unit' (empty for a dimensionless quantity)");
                    continue;
                }
                column.unit = unit->get<std::string>();
            } else {
                column.unit = optionalString(item, "unit");
            }
            if (auto precision = item.find("precision"); precision != item.end()) {
                if (!precision->is_number_integer() || precision->get<long long>() < 0) {
                    report("column '" + column.key + "' has a non-integer 'precision'");
                    continue;
                }
                column.precision = precision->get<int>();
            }
            // A flag of the wrong JSON type is a broken file, not a content slip: the
            // reader's type error ends the load.
            column.optional = item.value("optional", false);
            column.internal = item.value("internal", false);
            table.columns.push_back(std::move(column));
        }
    }

}

// The table's rows, with the 1-based position in the file of each row kept.
std::vector<int> readRows(const json& doc, ReferenceTable& table, const std::set<std::string>& declared,
                          const Report& report) {
    std::vector<int> rowNumbers;
    auto rows = doc.find("rows");
    if (rows == doc.end() || !rows->is_array() || rows->empty()) {
        report("must declare a non-empty 'rows' array");
    } else {
        int number = 0;
        for (const auto& item : *rows) {
            const std::string n = std::to_string(++number);
            if (!item.is_object()) {
                report("row " + n + " must be an object");
                continue;
            }
            for (const auto& member : item.items())
                if (!declared.count(member.key())) report("row " + n + " has no column '" + member.key() + "'");
            ReferenceRow row;
            for (const auto& column : table.columns) {
                const std::string& key = column.key;
                auto value = item.find(key);
                if (value == item.end()) {
                    if (!column.optional) report("row " + n + " is missing '" + key + "'");
                    continue;
                }
                ReferenceCell cell;
                if (column.type == "text") {
                    if (!value->is_string()) {
                        report("row " + n + " has a non-string '" + key + "'");
                        continue;
                    }
                    cell.text = value->get<std::string>();
                    if (cell.text.empty()) {
                        report("row " + n + " has an empty '" + key +
                               "'; omit the key and mark the column optional instead");
                        continue;
                    }
                } else {
                    if (!value->is_number()) {
                        report("row " + n + " has a non-numeric '" + key + "'");
                        continue;
                    }
                    if (column.type == "integer" && value->is_number_float()) {
                        report("row " + n + " has a fractional '" + key + "', declared integer");
                        continue;
                    }
                    cell.number = value->get<double>();
                    if (!std::isfinite(cell.number)) {
                        report("row " + n + " has a non-finite '" + key + "'");
                        continue;
                    }
                    cell.isNumber = true;
                    cell.text = spellNumber(cell.number);
                }
                row.cells.emplace(key, std::move(cell));
            }
            table.rows.push_back(std::move(row));
            rowNumbers.push_back(number);
        }
    }

    return rowNumbers;
}

// Whether every {name} of the family label is closed; reports names that are no column.
bool checkFamilyLabel(const ReferenceTable& table, const Report& report) {
    const std::string& label = table.familyLabel;
    for (std::size_t i = 0; i < label.size();) {
        const auto open = label.find('{', i);
        if (open == std::string::npos) break;
        const auto close = label.find('}', open + 1);
        if (close == std::string::npos) {
            report("family label has an unclosed '{'");
            return false;
        }
        const std::string name = label.substr(open + 1, close - open - 1);
        if (!table.column(name)) report("family label names no column '" + name + "'");
        i = close + 1;
    }
    return true;
}

void checkFamilySizes(const ReferenceTable& table, const std::vector<int>& rowNumbers, const Report& report) {
    std::set<std::string> sizes;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::string size = table.sizeId(table.rows[r]);
        if (size.empty())
            report("row " + std::to_string(rowNumbers[r]) + " has an empty '" + table.familyKey + "'");
        else if (!sizes.insert(size).second)
            report("family size '" + size + "' appears twice");
    }
}

void readFamily(const json& doc, ReferenceTable& table, const std::vector<int>& rowNumbers, const Report& report) {
    auto family = doc.find("family");
    if (family == doc.end()) return;
    if (!family->is_object()) {
        report("'family' must be an object");
        return;
    }
    bool usable = requiredString(*family, "name", table.familyName, report);
    usable = requiredString(*family, "key", table.familyKey, report) && usable;
    if (!table.familyKey.empty() && !table.column(table.familyKey)) {
        report("family key '" + table.familyKey + "' is not a column");
        usable = false;
    }
    if (family->contains("label"))
        table.familyLabel = optionalString(*family, "label");
    else if (!table.familyKey.empty())
        table.familyLabel = "{" + table.familyKey + "}";
    table.familyDesignation = optionalString(*family, "designation");
    usable = checkFamilyLabel(table, report) && usable;
    if (!usable) return;
    table.family = true;
    checkFamilySizes(table, rowNumbers, report);
}

std::optional<ReferenceTable> readTable(const fs::path& path, const std::string& id, const std::string& chapter,
                                        const Report& report) {
    auto object = readObject(path, report);
    if (!object) return std::nullopt;
    const json& doc = *object;
    ReferenceTable table;
    table.id = id;
    table.chapter = chapter;
    if (!requiredString(doc, "title", table.title, report)) return std::nullopt;
    if (!requiredString(doc, "summary", table.summary, report)) return std::nullopt;
    table.standard = optionalString(doc, "standard");
    table.basis = optionalString(doc, "basis");
    if (table.standard.empty() && table.basis.empty())
        report("must declare either 'standard' or 'basis' - where the numbers come from");
    readOrder(doc, table.order, report);

    std::set<std::string> declared;
    readColumns(doc, table, declared, report);
    const std::vector<int> rowNumbers = readRows(doc, table, declared, report);
    readFamily(doc, table, rowNumbers, report);
    readStrings(doc, "notes", table.notes, report);
    readStrings(doc, "sources", table.sources, report);
    return table;
}

// A document read up to the end of its front matter; its body is parsed once every id is known.
struct PendingDocument {
    ReferenceDocument document;
    std::vector<std::string> lines;
    std::size_t bodyStart = 0;
    bool complete = false;  // front matter closed, with a title and a summary
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
}

void readFrontMatter(PendingDocument& pending, const Report& report) {
    const auto& lines = pending.lines;
    ReferenceDocument& document = pending.document;
    if (lines.empty() || trim(lines[0]) != "---") {
        report("must open with a '---' front matter block");
        return;
    }
    static const std::set<std::string> kKeys = {"title", "summary", "order", "tags", "applies_to", "see_also"};
    std::set<std::string> given;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = trim(lines[i]);
        if (line == "---") {
            bool complete = true;
            for (const char* key : {"title", "summary"})
                if (!given.count(key)) {
                    report(std::string("front matter is missing '") + key + "'");
                    complete = false;
                }
            pending.bodyStart = i + 1;
            pending.complete = complete;
            return;
        }
        if (line.empty()) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            report("front matter line '" + line + "' is not 'key: value'");
            continue;
        }
        const std::string key = trim(line.substr(0, colon));
        const std::string value = trim(line.substr(colon + 1));
        if (!kKeys.count(key)) {
            report("front matter has no key '" + key + "'");
            continue;
        }
        if (given.count(key)) {
            report("front matter sets '" + key + "' twice");
            continue;
        }
        if (value.empty()) {
            report("front matter '" + key + "' has no value");
            continue;
        }
        const bool bracketed = value.front() == '[';
        std::vector<std::string> items;
        if (bracketed) {
            if (value.back() != ']' || value.size() < 2) {
                report("front matter '" + key + "' has an unclosed '['");
                continue;
            }
            std::istringstream inner(value.substr(1, value.size() - 2));
            for (std::string item; std::getline(inner, item, ',');)
                if (auto trimmed = trim(item); !trimmed.empty()) items.push_back(trimmed);
            if (items.empty()) {
                report("front matter '" + key + "' is an empty list");
                continue;
            }
        } else {
            items.push_back(value);
        }
        if (key == "title" || key == "summary") {
            if (bracketed) {
                report("front matter '" + key + "' must be text, not a list");
                continue;
            }
            (key == "title" ? document.title : document.summary) = value;
        } else if (key == "order") {
            if (bracketed) {
                report("front matter 'order' must be a number");
                continue;
            }
            std::size_t digits = value[0] == '-' || value[0] == '+' ? 1 : 0;
            bool whole = digits < value.size() &&
                         value.find_first_not_of("0123456789", digits) == std::string::npos;
            int order = 0;
            if (whole) {
                try {
                    order = std::stoi(value);
                } catch (const std::exception&) {
                    whole = false;
                }
            }
            if (!whole) {
                report("front matter 'order' is not a whole number: '" + value + "'");
                continue;
            }
            document.order = order;
        } else {
            (key == "tags" ? document.tags : key == "applies_to" ? document.appliesTo : document.seeAlso) = items;
        }
        given.insert(key);
    }
    report("front matter is never closed with '---'");
}

}  // namespace

bool ReferenceLibrary::load(const fs::path& root, std::vector<std::string>& messages) {
    const std::size_t before = messages.size();
    auto reporter = [&messages](const std::string& prefix) {
        return [&messages, prefix](const std::string& text) { messages.push_back(prefix + ": " + text); };
    };
    const Report top = reporter("reference");
    if (!fs::is_directory(root)) {
        top(inQuotes(root.string()) + " is not a directory");
        return false;
    }

    const auto rootEntries = listFolder(root);
    for (const auto& entry : rootEntries)
        if (!entry.is_directory())
            top(inQuotes(entry.path().filename().string()) + " sits at the top level, where only chapters belong");

    std::vector<PendingDocument> pending;
    const std::size_t firstChapter = chapters.size();
    for (const auto& entry : rootEntries) {
        if (!entry.is_directory()) continue;
        ReferenceChapter chapter;
        chapter.id = entry.path().filename().string();
        const Report chapterReport = reporter(chapter.id);
        const fs::path descriptionPath = entry.path() / "_chapter.json";
        if (!fs::exists(descriptionPath)) {
            chapterReport("has no _chapter.json");
            continue;
        }
        const Report descriptionReport = reporter(chapter.id + "/_chapter.json");
        auto description = readObject(descriptionPath, descriptionReport);
        if (!description || !requiredString(*description, "title", chapter.title, descriptionReport) ||
            !requiredString(*description, "summary", chapter.summary, descriptionReport))
            continue;
        readOrder(*description, chapter.order, descriptionReport);

        for (const auto& item : listFolder(entry.path())) {
            const std::string name = item.path().filename().string();
            if (name == "_chapter.json") continue;
            if (item.is_directory()) {
                chapterReport("holds a directory '" + name + "'; chapters do not nest");
                continue;
            }
            if (endsWith(name, ".md")) {
                PendingDocument doc;
                doc.document.id = chapter.id + "/" + name.substr(0, name.size() - 3);
                doc.document.chapter = chapter.id;
                const Report documentReport = reporter(doc.document.id);
                auto text = base::readFile(item.path());
                if (!text) {
                    documentReport("cannot be opened");
                    continue;
                }
                doc.lines = splitLines(*text);
                readFrontMatter(doc, documentReport);
                chapter.entries.push_back({"document", doc.document.id, doc.document.title, doc.document.order});
                pending.push_back(std::move(doc));
            } else if (endsWith(name, ".table.json")) {
                const std::string id = chapter.id + "/" + name.substr(0, name.size() - 11);
                if (auto table = readTable(item.path(), id, chapter.id, reporter(id))) {
                    chapter.entries.push_back({"table", id, table->title, table->order});
                    tables.push_back(std::move(*table));
                }
            } else {
                chapterReport("holds '" + name + "', which is neither a.table.json nor a.md file");
            }
        }
        if (chapter.entries.empty()) chapterReport("holds nothing");
        chapters.push_back(std::move(chapter));
    }

    std::set<std::string> ids;
    for (const auto& t : tables) ids.insert(t.id);
    for (const auto& d : documents) ids.insert(d.id);
    for (const auto& p : pending) ids.insert(p.document.id);
    const IdCheck known = [&ids](const std::string& id) { return ids.count(id) != 0; };
    for (auto& p : pending) {
        if (p.complete) {
            const Report documentReport = reporter(p.document.id);
            parseBlocks(p.lines, p.bodyStart, p.document, known, documentReport);
            for (const auto& id : p.document.seeAlso)
                if (!known(id)) documentReport("see_also names '" + id + "', which is not in the reference");
        }
        documents.push_back(std::move(p.document));
    }

    std::stable_sort(chapters.begin() + static_cast<std::ptrdiff_t>(firstChapter), chapters.end(),
                     [](const ReferenceChapter& a, const ReferenceChapter& b) {
                         return a.order != b.order ? a.order < b.order : a.id < b.id;
                     });
    for (auto& c : chapters)
        std::stable_sort(c.entries.begin(), c.entries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
            return a.order != b.order ? a.order < b.order : a.title < b.title;
        });

    std::map<std::string, std::string> owners;
    for (const auto& t : tables) {
        if (!t.family) continue;
        auto [owner, fresh] = owners.emplace(t.familyName, t.id);
        if (!fresh) messages.push_back(t.id + ": family '" + t.familyName + "' is already bound by " + owner->second);
    }
    return messages.size() == before;
}

}  // namespace reference
