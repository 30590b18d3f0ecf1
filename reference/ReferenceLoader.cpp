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
        // Names such as ".cache" are dropped before any check, so they give no message, neither at
        // the top level nor inside a chapter.
        if (entry.path().filename().string().starts_with(".")) continue;
        entries.push_back(entry);
    }
    // directory_iterator promises no order. Sorting keeps the sequence of messages the same from
    // run to run, and it also decides which table counts as the first to declare a family name in
    // checkFamilyOwners.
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

// Copies the non-empty string under `key` into `out`, or reports what is wrong and returns false.
// A missing or non-string value leaves `out` as it was and an empty one makes it "", so a field
// that started empty is still empty after a failure. readFamily relies on this when it tests
// familyKey.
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

// Reports nothing: a missing key and a value of another type both give "". A table whose
// 'standard' is the number 5 and which has no 'basis' therefore gets readTable's message that
// neither is declared.
std::string optionalString(const json& object, const std::string& key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Without the key, or after a message, `order` keeps what the caller put there, the struct's
// default of 100. A value written 2.0 is parsed as a floating-point number and is reported, not
// converted.
void readOrder(const json& object, int& order, const Report& report) {
    auto found = object.find("order");
    if (found == object.end()) return;
    if (!found->is_number_integer()) {
        report("'order' must be an integer");
        return;
    }
    order = found->get<int>();
}

// Leaves `out` alone when the key is absent, since these lists are optional. Good items are kept
// beside faulty ones, and one message covers the whole list: ["a", "", 3] appends "a" and reports
// once.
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
            // The key is recorded before label, type and unit are checked. A column dropped for a
            // bad type is then still in `declared`, and readRows does not add "has no column" for
            // each row that fills it. A second column with the same key is dropped even when the
            // first one was.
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
                // A numeric column has to state its unit even when it has none: "" is accepted,
                // while a missing or non-string unit drops the column.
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
                // Negative values are refused too, which leaves the struct's -1 to mean that no
                // precision was declared.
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
            // The counter moves before any check, so a skipped row still uses up its number. If
            // the second of three rows is not an object, the result is {1, 3} and table.rows holds
            // two rows. rowNumbers[r] thus stays the file position of table.rows[r], which
            // checkFamilySizes depends on.
            const std::string n = std::to_string(++number);
            if (!item.is_object()) {
                report("row " + n + " must be an object");
                continue;
            }
            for (const auto& member : item.items())
                if (!declared.count(member.key())) report("row " + n + " has no column '" + member.key() + "'");
            // From here on a fault costs a cell, not the row: a bad or absent value is reported
            // and left out of `cells`. Code that reads a row must expect a gap, even in a column
            // that is not optional.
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
                    // The test is on how the number is written, not on its value: the parser
                    // stores 3 as an integer and 3.0 as a floating-point number, so 3.0 is refused
                    // in an integer column.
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
                    // Spelling gives 8.50 and 8.5 the same text, "8.5", and family sizes are
                    // compared by this text.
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
    // The scan goes pair by pair. In "M{d} x {l}" it finds '{' at 1 and '}' at 3, checks the name
    // "d" and goes on at 4; then it finds 7 and 9, checks "l" and stops at 10, the label's size. A
    // '}' with no '{' before it counts as plain text.
    for (std::size_t i = 0; i < label.size();) {
        const auto open = label.find('{', i);
        if (open == std::string::npos) break;
        const auto close = label.find('}', open + 1);
        if (close == std::string::npos) {
            report("family label has an unclosed '{'");
            return false;
        }
        const std::string name = label.substr(open + 1, close - open - 1);
        // An unknown name is reported but does not change the result; an unclosed '{' is what
        // makes the label, and with it the family, unusable.
        if (!table.column(name)) report("family label names no column '" + name + "'");
        i = close + 1;
    }
    return true;
}

// Needs rowNumbers parallel to table.rows. Sizes are compared as spelled, so rows holding 6 and
// 6.0 have the same size and the second is reported. A row whose key cell was left out by readRows
// has the size "" and is reported by its number in the file.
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

// Runs after readColumns and readRows, because the key and the label are checked against the
// columns and the sizes come from the rows. `family` turns true only when name, key and label all
// pass. Otherwise the other family fields may still hold what was read, so test the flag and not
// the name.
void readFamily(const json& doc, ReferenceTable& table, const std::vector<int>& rowNumbers, const Report& report) {
    auto family = doc.find("family");
    if (family == doc.end()) return;
    if (!family->is_object()) {
        report("'family' must be an object");
        return;
    }
    bool usable = requiredString(*family, "name", table.familyName, report);
    // The call stands to the left of && so that the key is read and reported on even after the
    // name has failed. The label check below is written the same way.
    usable = requiredString(*family, "key", table.familyKey, report) && usable;
    if (!table.familyKey.empty() && !table.column(table.familyKey)) {
        report("family key '" + table.familyKey + "' is not a column");
        usable = false;
    }
    // Without a label the key alone serves: the key "size" gives the label "{size}". With no
    // usable key either, the label stays empty and checkFamilyLabel finds nothing to check.
    if (family->contains("label"))
        table.familyLabel = optionalString(*family, "label");
    else if (!table.familyKey.empty())
        table.familyLabel = "{" + table.familyKey + "}";
    table.familyDesignation = optionalString(*family, "designation");
    usable = checkFamilyLabel(table, report) && usable;
    if (!usable) return;
    // The flag has to be set before the sizes are checked: sizeId is declared to return "" for a
    // table without a family, and each row would then be reported as empty.
    table.family = true;
    checkFamilySizes(table, rowNumbers, report);
}

// Gives nullopt when the file cannot be read as an object or lacks a title or summary. Later
// faults are reported while the table is kept with whatever passed, so a returned table may have
// no columns or no rows.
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

// Cuts at each '\n' and takes one '\r' off the end of a line, so Windows line ends make no
// difference. A final newline adds no empty line: "a\nb\n" gives "a" and "b". An empty text gives
// no lines, a case readFrontMatter tests for.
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

// The items of a front matter value: the comma-separated items of a bracketed list, else
// the value itself; nullopt (after a message) for a list that is unclosed or empty.
std::optional<std::vector<std::string>> frontMatterItems(const std::string& key, const std::string& value,
                                                         const Report& report) {
    // `value` must not be empty, since front() and back() are read untested; readFrontMatterLine
    // turns empty values away first. A bare value becomes a list of one, so "tags: steel" means
    // the same as "tags: [steel]".
    if (value.front() != '[') return std::vector<std::string>{value};
    if (value.back() != ']' || value.size() < 2) {
        report("front matter '" + key + "' has an unclosed '['");
        return std::nullopt;
    }
    std::vector<std::string> items;
    std::istringstream inner(value.substr(1, value.size() - 2));
    // Blank items vanish: "[a, , b]" gives "a" and "b", while "[ , ]" leaves nothing and is
    // reported. There is no quoting, so an item cannot contain a comma.
    for (std::string item; std::getline(inner, item, ',');)
        if (auto trimmed = trim(item); !trimmed.empty()) items.push_back(trimmed);
    if (items.empty()) {
        report("front matter '" + key + "' is an empty list");
        return std::nullopt;
    }
    return items;
}

// The int that `value` spells in decimal digits after an optional sign; nullopt for any
// other text and for a number beyond an int.
std::optional<int> wholeNumber(const std::string& value) {
    const std::size_t digits = value[0] == '-' || value[0] == '+' ? 1 : 0;
    // std::stoi stops at the first character it cannot use and would read "12 mm" as 12, hence the
    // digit test before it. What remains for the catch is a number outside the range of int.
    if (digits >= value.size() || value.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    try {
        return std::stoi(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Sets the document's field for `key` from a value and its items; false (after a message)
// when the value does not suit the field.
bool setFrontMatterField(ReferenceDocument& document, const std::string& key, const std::string& value,
                         const std::vector<std::string>& items, const Report& report) {
    const bool bracketed = value.front() == '[';
    if (key == "title" || key == "summary") {
        if (bracketed) {
            report("front matter '" + key + "' must be text, not a list");
            return false;
        }
        (key == "title" ? document.title : document.summary) = value;
    } else if (key == "order") {
        if (bracketed) {
            report("front matter 'order' must be a number");
            return false;
        }
        const auto order = wholeNumber(value);
        if (!order) {
            report("front matter 'order' is not a whole number: '" + value + "'");
            return false;
        }
        document.order = *order;
    } else {
        (key == "tags" ? document.tags : key == "applies_to" ? document.appliesTo : document.seeAlso) = items;
    }
    return true;
}

// One non-empty "key: value" line of the front matter; the key joins `given` once set.
void readFrontMatterLine(const std::string& line, ReferenceDocument& document, std::set<std::string>& given,
                         const Report& report) {
    // setFrontMatterField treats a key it does not test for as see_also, so a key added here needs
    // its own branch there, or its items overwrite seeAlso.
    static const std::set<std::string> kKeys = {"title", "summary", "order", "tags", "applies_to", "see_also"};
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        report("front matter line '" + line + "' is not 'key: value'");
        return;
    }
    const std::string key = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (!kKeys.count(key)) {
        report("front matter has no key '" + key + "'");
        return;
    }
    if (given.count(key)) {
        report("front matter sets '" + key + "' twice");
        return;
    }
    if (value.empty()) {
        report("front matter '" + key + "' has no value");
        return;
    }
    const auto items = frontMatterItems(key, value, report);
    // A key counts as given only once its field is set. After a refused "title: [x]" a good title
    // may follow without the "twice" message; if none follows, gaveTitleAndSummary reports the
    // title as missing as well.
    if (items && setFrontMatterField(document, key, value, *items, report)) given.insert(key);
}

// Whether the front matter gave a title and a summary; a message for each it did not.
bool gaveTitleAndSummary(const std::set<std::string>& given, const Report& report) {
    bool complete = true;
    for (const char* key : {"title", "summary"})
        if (!given.count(key)) {
            report(std::string("front matter is missing '") + key + "'");
            complete = false;
        }
    return complete;
}

// Leaves pending.complete false unless the block is closed and gave a title and a summary;
// finishDocuments parses the body only when it is true. bodyStart is the index after the closing
// line and may equal lines.size() when nothing follows.
void readFrontMatter(PendingDocument& pending, const Report& report) {
    const auto& lines = pending.lines;
    if (lines.empty() || trim(lines[0]) != "---") {
        report("must open with a '---' front matter block");
        return;
    }
    std::set<std::string> given;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = trim(lines[i]);
        if (line == "---") {
            pending.bodyStart = i + 1;
            pending.complete = gaveTitleAndSummary(given, report);
            return;
        }
        if (!line.empty()) readFrontMatterLine(line, pending.document, given, report);
    }
    report("front matter is never closed with '---'");
}

// Where the messages of a load go: one list, each message led by the id of what it is about.
struct Messages {
    std::vector<std::string>& list;

    Report about(const std::string& id) const {
        // The list is captured by reference and the id by value. A Report may therefore outlive
        // the Messages object and the string passed in, such as the joined name in readChapter,
        // but not the caller's vector.
        return [&list = list, id](const std::string& text) { list.push_back(id + ": " + text); };
    }
};

// A document of the chapter read up to the end of its front matter; nullopt when its file
// cannot be opened.
std::optional<PendingDocument> readDocumentHead(const fs::path& path, const std::string& id,
                                                const std::string& chapter, const Report& report) {
    auto text = base::readFile(path);
    if (!text) {
        report("cannot be opened");
        return std::nullopt;
    }
    // A document with faulty front matter is still returned. It is listed in its chapter and its
    // id counts as known, so links to it do not cause further messages.
    PendingDocument pending;
    pending.document.id = id;
    pending.document.chapter = chapter;
    pending.lines = splitLines(*text);
    readFrontMatter(pending, report);
    return pending;
}

// One file of a chapter's folder: a document, kept pending, or a table, kept in `tables`.
void readChapterFile(const fs::directory_entry& item, ReferenceChapter& chapter, std::vector<ReferenceTable>& tables,
                     std::vector<PendingDocument>& pending, const Messages& messages) {
    const std::string name = item.path().filename().string();
    if (item.is_directory()) {
        messages.about(chapter.id)("holds a directory '" + name + "'; chapters do not nest");
    } else if (endsWith(name, ".md")) {
        // In the chapter "bolts", "grades.md" gets the id "bolts/grades": 3 is the length of
        // ".md", as 11 below is that of ".table.json".
        const std::string id = chapter.id + "/" + name.substr(0, name.size() - 3);
        if (auto document = readDocumentHead(item.path(), id, chapter.id, messages.about(id))) {
            chapter.entries.push_back({"document", id, document->document.title, document->document.order});
            pending.push_back(std::move(*document));
        }
    } else if (endsWith(name, ".table.json")) {
        const std::string id = chapter.id + "/" + name.substr(0, name.size() - 11);
        if (auto table = readTable(item.path(), id, chapter.id, messages.about(id))) {
            chapter.entries.push_back({"table", id, table->title, table->order});
            tables.push_back(std::move(*table));
        }
    } else {
        messages.about(chapter.id)("holds '" + name + "', which is neither a.table.json nor a.md file");
    }
}

// The chapter in `folder` with its entries; nullopt when its _chapter.json is missing or
// does not describe it.
std::optional<ReferenceChapter> readChapter(const fs::path& folder, std::vector<ReferenceTable>& tables,
                                            std::vector<PendingDocument>& pending, const Messages& messages) {
    ReferenceChapter chapter;
    chapter.id = folder.filename().string();
    const fs::path descriptionPath = folder / "_chapter.json";
    if (!fs::exists(descriptionPath)) {
        messages.about(chapter.id)("has no _chapter.json");
        return std::nullopt;
    }
    const Report descriptionReport = messages.about(chapter.id + "/_chapter.json");
    auto description = readObject(descriptionPath, descriptionReport);
    // A chapter that fails here is left out whole. Its folder has not been listed yet, so none of
    // its tables or documents is read, and the chain of || stops at the first fault.
    if (!description || !requiredString(*description, "title", chapter.title, descriptionReport) ||
        !requiredString(*description, "summary", chapter.summary, descriptionReport))
        return std::nullopt;
    readOrder(*description, chapter.order, descriptionReport);

    for (const auto& item : listFolder(folder))
        if (item.path().filename() != "_chapter.json") readChapterFile(item, chapter, tables, pending, messages);
    if (chapter.entries.empty()) messages.about(chapter.id)("holds nothing");
    return chapter;
}

// Parses the bodies of the pending documents, whose links may name any table or document
// now known, and adds the documents to the library's.
void finishDocuments(std::vector<PendingDocument>& pending, ReferenceLibrary& library, const Messages& messages) {
    // The ids are gathered before the first body is parsed, so a document may link to one that
    // comes later in `pending`. Tables and documents left in the library by an earlier load count
    // as known too.
    std::set<std::string> ids;
    for (const auto& t : library.tables) ids.insert(t.id);
    for (const auto& d : library.documents) ids.insert(d.id);
    for (const auto& p : pending) ids.insert(p.document.id);
    const IdCheck known = [&ids](const std::string& id) { return ids.count(id) != 0; };
    for (auto& p : pending) {
        // The head's faults were reported when it was read. Such a document skips the parsing but
        // still joins the library, without blocks.
        if (p.complete) {
            const Report documentReport = messages.about(p.document.id);
            parseBlocks(p.lines, p.bodyStart, p.document, known, documentReport);
            for (const auto& id : p.document.seeAlso)
                if (!known(id)) documentReport("see_also names '" + id + "', which is not in the reference");
        }
        library.documents.push_back(std::move(p.document));
    }
}

// Chapters from `first` on by their order, then id; the entries of every chapter by their
// order, then title.
void sortChapters(std::vector<ReferenceChapter>& chapters, std::size_t first) {
    // Chapters before `first` keep their places. An order of 10 comes before the default 100, and
    // equal orders fall back to the id.
    std::stable_sort(chapters.begin() + static_cast<std::ptrdiff_t>(first), chapters.end(),
                     [](const ReferenceChapter& a, const ReferenceChapter& b) {
                         return a.order != b.order ? a.order < b.order : a.id < b.id;
                     });
    for (auto& c : chapters)
        std::stable_sort(c.entries.begin(), c.entries.end(), [](const ReferenceEntry& a, const ReferenceEntry& b) {
            return a.order != b.order ? a.order < b.order : a.title < b.title;
        });
}

// A family name is bound by the first table that declares it; a message for each later one.
void checkFamilyOwners(const std::vector<ReferenceTable>& tables, const Messages& messages) {
    std::map<std::string, std::string> owners;
    for (const auto& t : tables) {
        if (!t.family) continue;
        // emplace leaves an existing owner in place, so `owner` is the first table's entry and its
        // id goes into the message. "First" follows the order in which tables were read, by folder
        // and file path, not the order sortChapters gives the chapters.
        auto [owner, fresh] = owners.emplace(t.familyName, t.id);
        if (!fresh) messages.about(t.id)("family '" + t.familyName + "' is already bound by " + owner->second);
    }
}

}  // namespace

// Adds to the three lists without clearing them, so loading a second root extends the first.
// Problems undo nothing: after a false result, whatever could be read is still in place. Chapter
// folders must all be read before finishDocuments, which needs the full set of ids.
bool ReferenceLibrary::load(const fs::path& root, std::vector<std::string>& messages) {
    // The result is judged against this size, so messages already in the caller's list do not make
    // it false.
    const std::size_t before = messages.size();
    const Messages report{messages};
    const Report top = report.about("reference");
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
        if (auto chapter = readChapter(entry.path(), tables, pending, report)) chapters.push_back(std::move(*chapter));
    }

    finishDocuments(pending, *this, report);
    sortChapters(chapters, firstChapter);
    checkFamilyOwners(tables, report);
    return messages.size() == before;
}

}  // namespace reference
