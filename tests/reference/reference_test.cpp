/*
 * Tests the loading of reference chapters from disk, from directory layout down to table cells and
 * front matter, and the standard sizes built from the loaded tables. Most tests write a small
 * corpus through loadFiles and compare the exact wording and order of the messages it returns;
 * others load the directory at kFixture and look into the chapters, tables and documents it
 * yields. Tests of StandardsLibrary first fill a ReferenceLibrary, then pass it to adopt, and
 * query families and sizes after that. No library is shared between tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reference/ReferenceLibrary.h"
#include "reference/StandardsLibrary.h"
#include "tests/support/TempDir.h"

using namespace reference;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

const char* const kFixture = COGWRIGHT_SOURCE_DIR "/tests/support/standards";

// A chapter description that passes, for corpora that test something else.
const std::string kChapter = R"({"title": "T", "summary": "S"})";

// Writes the files, given as relative path and text, into a new directory and returns what loading
// it reports. The map sorts by path, so the order in which a test lists its files has no effect.
std::vector<std::string> loadFiles(const std::map<std::string, std::string>& files, ReferenceLibrary* out = nullptr) {
    TempDir dir;
    for (const auto& [path, text] : files) writeFile(dir / path, text);
    ReferenceLibrary library;
    std::vector<std::string> messages;
    const bool clean = library.load(dir.path(), messages);
    // Ties the return value to the messages for each corpus that goes through here: true exactly
    // when nothing was reported.
    EXPECT_EQ(clean, messages.empty());
    // Copied even after a load with messages, so tests can check what survived the faults.
    if (out) *out = library;
    return messages;
}

// A table file's text from its columns and rows, with a standard named.
std::string table(const std::string& columns, const std::string& rows, const std::string& extra = "") {
    // The arguments are pasted in as raw JSON, which lets a case pass values of the wrong type.
    // `extra` follows the rows directly and so must open with its own comma, as in `, "notes":
    // "n"`.
    return R"({"title": "Nuts", "summary": "Nut sizes.", "standard": "ISO 4032", "columns": )" + columns +
           R"(, "rows": )" + rows + extra + "}";
}

// Neither column is optional, so a row needs both: {"size": "M8", "m": 6.8} passes, while {"m": 1}
// is reported as missing 'size'.
const std::string kSizeColumns =
    R"([{"key": "size", "label": "Size", "type": "text"}, {"key": "m", "label": "Height", "type": "number", "unit": "mm"}])";

}  // namespace

TEST(ReferenceLibrary, LoadsTheFixtureInOrder) {
    ReferenceLibrary library;
    std::vector<std::string> messages;
    ASSERT_TRUE(library.load(kFixture, messages));
    EXPECT_THAT(messages, IsEmpty());

    // Stops the test on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(library.chapters.size(), 2u);
    EXPECT_EQ(library.chapters[0].id, "fasteners");  // order 5 before the default 100
    const auto& entries = library.chapters[0].entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, "fasteners/hex-bolts");  // order 1
    EXPECT_EQ(entries[1].title, "Hexagon head screws, DIN");  // same order: by title
    EXPECT_EQ(entries[2].title, "Hexagon head screws, ISO");

    const ReferenceDocument* document = library.document("fasteners/hex-bolts");
    ASSERT_NE(document, nullptr);
    EXPECT_THAT(document->appliesTo, ElementsAre("hex-bolt", "hex-nut"));
    EXPECT_THAT(document->seeAlso, ElementsAre("fasteners/iso-4017"));
    ASSERT_EQ(document->blocks.size(), 3u);
    EXPECT_EQ(document->blocks[0].kind, "heading");
    EXPECT_EQ(document->blocks[2].table, "fasteners/iso-4017");
    const auto& spans = document->blocks[1].spans;
    // Plain text runs are spans too, so the indexes below count more than the marked pieces.
    ASSERT_EQ(spans.size(), 7u);
    EXPECT_EQ(spans[1].kind, "strong");
    EXPECT_EQ(spans[5].kind, "link");
    EXPECT_EQ(spans[5].text, "the DIN table");
    EXPECT_EQ(spans[5].target, "fasteners/din-933");

    EXPECT_EQ(library.forPart("hex-nut").size(), 1u);
    // A part that no document applies to gives an empty result, not an error.
    EXPECT_THAT(library.forPart("knob"), IsEmpty());
    EXPECT_EQ(library.tableForFamily("din")->id, "fasteners/din-933");
    EXPECT_EQ(library.tableForFamily("ansi"), nullptr);

    const ReferenceTable* washers = library.table("washers/iso-7089");
    ASSERT_NE(washers, nullptr);
    EXPECT_EQ(washers->rows[0].cell("outer")->text, "12.5");
    EXPECT_EQ(washers->rows[1].cell("outer")->text, "16");
    EXPECT_EQ(washers->renderLabel(washers->rows[0]), "6 x 12.5");
    // Compares addresses: the lookup must return the stored row itself, not a copy of it.
    EXPECT_EQ(washers->rowById("8"), &washers->rows[1]);
    EXPECT_EQ(library.table("fasteners/din-933")->renderLabel(library.table("fasteners/din-933")->rows[1]), "M10");

    std::vector<std::string> bindMessages;
    // The set holds the component ids that exist. The document applies to hex-bolt and hex-nut, so
    // leaving out hex-nut gives one message and a false result.
    EXPECT_FALSE(library.bindParts({"hex-bolt"}, bindMessages));
    EXPECT_THAT(bindMessages, ElementsAre("fasteners/hex-bolts: applies_to 'hex-nut' matches no component"));
}

TEST(ReferenceLibrary, SpellsNumbersWithoutTrailingZeros) {
    EXPECT_EQ(spellNumber(8), "8");
    EXPECT_EQ(spellNumber(1.25), "1.25");
    EXPECT_EQ(spellNumber(12.50), "12.5");
    // A value this small rounds away to a plain zero, with no sign of an exponent or of
    // "0.000000".
    EXPECT_EQ(spellNumber(0.0000004), "0");
    EXPECT_EQ(spellNumber(-3.1), "-3.1");
    // Only zeros after the decimal point may be trimmed; cutting these would turn 100 into 1.
    EXPECT_EQ(spellNumber(100), "100");
}

TEST(ReferenceLibrary, RootProblems) {
    std::vector<std::string> messages;
    ReferenceLibrary library;
    // A root that does not exist ends in false and one message, not in an exception.
    EXPECT_FALSE(library.load("/nonexistent/reference", messages));
    EXPECT_THAT(messages, ElementsAre("reference: '/nonexistent/reference' is not a directory"));

    // Problems at the top level come first, then the chapters by name. Entries starting with a dot
    // are passed over without a message and do not count as content, and the file inside 'sub' is
    // not read, so 'gears' is also reported as holding nothing.
    EXPECT_THAT(loadFiles({{"README.md", "x"},
                           {".hidden", "x"},
                           {"fasteners/iso.table.json", table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])")},
                           {"gears/_chapter.json", kChapter},
                           {"gears/.draft.md", "ignored"},
                           {"gears/sub/x.md", "x"},
                           {"gears/notes.txt", "x"}}),
                ElementsAre("reference: 'README.md' sits at the top level, where only chapters belong",
                            "fasteners: has no _chapter.json",
                            "gears: holds 'notes.txt', which is neither a.table.json nor a.md file",
                            "gears: holds a directory 'sub'; chapters do not nest", "gears: holds nothing"));
}

TEST(ReferenceLibrary, ChapterDescriptions) {
    ReferenceLibrary library;
    // In chapters a to e the description itself fails, which drops the chapter after a single
    // message; their lack of entries is not reported as well. A bad 'order' is milder: f is
    // reported but stays. 3.0 is refused because the JSON parser reads it as a floating-point
    // number, whole or not. Only the start of the first message is matched, since the rest is the
    // parser's own wording.
    EXPECT_THAT(loadFiles({{"a/_chapter.json", "{oops"},
                           {"b/_chapter.json", "[1]"},
                           {"c/_chapter.json", R"({"summary": "S"})"},
                           {"d/_chapter.json", R"({"title": 3, "summary": "S"})"},
                           {"e/_chapter.json", R"({"title": "", "summary": "S"})"},
                           {"f/_chapter.json", R"({"title": "F", "summary": "S", "order": 3.0})"},
                           {"f/x.table.json", table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])")},
                           {"g/_chapter.json", R"({"title": "G", "summary": "S", "order": 2})"},
                           {"g/x.table.json", table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])")}},
                          &library),
                ElementsAre(::testing::StartsWith("a/_chapter.json: is not valid JSON - "),
                            "b/_chapter.json: must be a JSON object", "c/_chapter.json: is missing 'title'",
                            "d/_chapter.json: 'title' must be a string", "e/_chapter.json: 'title' must not be empty",
                            "f/_chapter.json: 'order' must be an integer"));
    // Left are g with order 2 and f, whose rejected order fell back to the default 100, so g sorts
    // first although f was read before it.
    ASSERT_EQ(library.chapters.size(), 2u);
    EXPECT_EQ(library.chapters[0].id, "g");
    EXPECT_EQ(library.chapters[1].order, 100);
}

// One file and the exact messages, in order, that loading it must give.
struct FileCase {
    const char* what;
    std::string name;  // file name inside chapter "c"
    std::string text;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

// Needs no set-up of its own; the Tables and Documents suites below both feed the one test body.
class ReferenceFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReferenceFile, GivesItsMessages) {
    const FileCase& c = GetParam();
    // The known table is valid and adds no message, so what is reported comes from the case's own
    // file. It also gives documents an existing id, c/known, to point at.
    EXPECT_EQ(loadFiles({{"c/_chapter.json", kChapter},
                         {"c/" + c.name, c.text},
                         {"c/known.table.json", table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])")}}),
              c.expected)
        << c.what;
}

// Rows are counted from 1. Undeclared members are reported first, sorted by key because that is
// how the JSON object stores them ('aa' before 'zz'), then the declared columns in their order.
// Integer columns refuse 8.0 and 1e2, which parse as floating point. A column with an unknown type
// still counts as declared, so its cells do not raise 'has no column' too. In the family faults,
// row 3 lacks 'size' and is reported twice: once as a missing cell, once as a family size that is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReferenceFile,
    ::testing::Values(
        FileCase{"no standard or basis",
                 "t.table.json",
                 R"({"title": "T", "summary": "S", "order": "1", "columns": [], "rows": {}})",
                 {"c/t: must declare either 'standard' or 'basis' - where the numbers come from",
                  "c/t: 'order' must be an integer", "c/t: must declare a non-empty 'columns' array",
                  "c/t: must declare a non-empty 'rows' array"}},
        FileCase{"missing summary drops the table", "t.table.json", R"({"title": "T"})",
                 {"c/t: is missing 'summary'"}},
        FileCase{"a number too large for a double is a JSON fault, not a crash", "t.table.json",
                 R"({"title": "T", "summary": "S", "rows": [{"m": 1e400}]})",
                 {"c/t: is not valid JSON - [json.exception.out_of_range.406] number overflow parsing '1e400'"}},
        FileCase{"column faults",
                 "t.table.json",
                 table(R"([1, {"label": "No key", "type": "text"}, {"key": "a", "label": "A", "type": "text"},
                           {"key": "a", "label": "A again", "type": "text"}, {"key": "b", "type": "text"},
                           {"key": "c", "label": "C", "type": "float"}, {"key": "d", "label": "D", "type": "number"},
                           {"key": "e", "label": "E", "type": "integer", "unit": "", "precision": -1},
                           {"key": "f", "label": "F", "type": "number", "unit": "mm", "precision": 1.5}])",
                       R"([{"a": "x", "b": "y", "c": 1, "d": 2, "e": 3, "f": 4}])"),
                 {"c/t: every column must be an object", "c/t: is missing 'key'", "c/t: column 'a' is declared twice",
                  "c/t: is missing 'label'", "c/t: column 'c' has unknown type 'float'",
                  "c/t: column 'd' is numeric and must declare 'unit' (empty for a dimensionless quantity)",
                  "c/t: column 'e' has a non-integer 'precision'", "c/t: column 'f' has a non-integer 'precision'"}},
        FileCase{"cell faults, in member order then column order",
                 "t.table.json",
                 table(R"([{"key": "size", "label": "Size", "type": "text"},
                           {"key": "m", "label": "Height", "type": "number", "unit": "mm"},
                           {"key": "n", "label": "Count", "type": "integer", "unit": ""},
                           {"key": "note", "label": "Note", "type": "text", "optional": true}])",
                       R"([{"size": "M8", "m": 6.8, "n": 6},
                           {"zz": 1, "aa": 2, "size": 8, "m": "6.8", "n": 8.0, "note": ""},
                           "row",
                           {"size": "M10", "n": 1e2}])"),
                 {"c/t: row 2 has no column 'aa'", "c/t: row 2 has no column 'zz'",
                  "c/t: row 2 has a non-string 'size'", "c/t: row 2 has a non-numeric 'm'",
                  "c/t: row 2 has a fractional 'n', declared integer",
                  "c/t: row 2 has an empty 'note'; omit the key and mark the column optional instead",
                  "c/t: row 3 must be an object", "c/t: row 4 is missing 'm'",
                  "c/t: row 4 has a fractional 'n', declared integer"}},
        FileCase{"members of a faulty column count as declared",
                 "t.table.json",
                 table(R"([{"key": "size", "label": "Size", "type": "text"}, {"key": "x", "label": "X", "type": "real"}])",
                       R"([{"size": "M8", "x": 1}])"),
                 {"c/t: column 'x' has unknown type 'real'"}},
        FileCase{"family faults",
                 "t.table.json",
                 table(kSizeColumns, R"([{"size": "M8", "m": 6.8}, {"size": "M8", "m": 8}, {"m": 1}])",
                       R"(, "family": {"name": "iso", "key": "size", "label": "{size} {pitch} {m}"})"),
                 {"c/t: row 3 is missing 'size'", "c/t: family label names no column 'pitch'",
                  "c/t: family size 'M8' appears twice", "c/t: row 3 has an empty 'size'"}},
        FileCase{"family that cannot be made",
                 "t.table.json",
                 table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])",
                       R"(, "family": {"name": "iso", "key": "pitch", "label": "{size"})"),
                 {"c/t: family key 'pitch' is not a column", "c/t: family label has an unclosed '{'"}},
        FileCase{"family not an object", "t.table.json",
                 table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])", R"(, "family": "iso")"),
                 {"c/t: 'family' must be an object"}},
        FileCase{"notes and sources",
                 "t.table.json",
                 table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])", R"(, "notes": "n", "sources": ["a", ""])"),
                 {"c/t: 'notes' must be an array", "c/t: 'sources' must hold non-empty strings"}}));

// A key with a bad value counts as unset: the list given for 'title' is reported on its line and
// again at the end as a missing title. Links are checked once every id is known, since c/d may
// link to c/known, which sorts after it, and may name itself in see_also. A body whose one line is
// refused, such as a markdown table, leaves no block and so also gets the 'nothing written'
// message.
INSTANTIATE_TEST_SUITE_P(
    Documents, ReferenceFile,
    ::testing::Values(
        FileCase{"no front matter", "d.md", "# Title\n", {"c/d: must open with a '---' front matter block"}},
        FileCase{"front matter faults",
                 "d.md",
                 "---\ntitle: [A]\nsummary: Fine\nsummary: Again\nauthor: me\nno colon here\ntags:\n"
                 "applies_to: [a, b\nsee_also: [ , ]\norder: 3.5\n---\nText.\n",
                 {"c/d: front matter 'title' must be text, not a list", "c/d: front matter sets 'summary' twice",
                  "c/d: front matter has no key 'author'", "c/d: front matter line 'no colon here' is not 'key: value'",
                  "c/d: front matter 'tags' has no value", "c/d: front matter 'applies_to' has an unclosed '['",
                  "c/d: front matter 'see_also' is an empty list",
                  "c/d: front matter 'order' is not a whole number: '3.5'", "c/d: front matter is missing 'title'"}},
        FileCase{"order as a list", "d.md", "---\ntitle: A\nsummary: B\norder: [1]\n---\nText.\n",
                 {"c/d: front matter 'order' must be a number"}},
        FileCase{"never closed", "d.md", "---\ntitle: A\nsummary: B\n", {"c/d: front matter is never closed with '---'"}},
        FileCase{"links and see_also checked against every id",
                 "d.md",
                 "---\ntitle: A\nsummary: B\nsee_also: [c/known, c/d, c/gone]\n---\n"
                 "See [[c/known]] and [[c/elsewhere|there]].\n\n{{table: c/missing}}\n",
                 {"c/d: links to 'c/elsewhere', which is not in the reference",
                  "c/d: transcludes 'c/missing', which is not in the reference",
                  "c/d: see_also names 'c/gone', which is not in the reference"}},
        FileCase{"nothing under the front matter", "d.md", "---\ntitle: A\nsummary: B\n---\n\n| a | b |\n",
                 {"c/d: has a markdown table; transclude one with {{table: id}}",
                  "c/d: has front matter but nothing written under it"}}));

// Unlike the faults above, a non-boolean 'optional' does not become a message. The type_error from
// the JSON library passes out through load and loadFiles, so the caller gets neither messages nor
// a library.
TEST(ReferenceLibrary, MalformedColumnFlagEndsTheLoad) {
    EXPECT_THROW(loadFiles({{"c/_chapter.json", kChapter},
                            {"c/t.table.json",
                             table(R"([{"key": "size", "label": "Size", "type": "text", "optional": "yes"}])",
                                   R"([{"size": "M8"}])")}}),
                 nlohmann::json::type_error);
}

TEST(ReferenceLibrary, FamilyNamesBindToTheFirstTable) {
    ReferenceLibrary library;
    const std::string family = R"(, "family": {"name": "iso", "key": "size"})";
    // Files are read by name, so c/a binds 'iso' and c/b is the one reported.
    EXPECT_THAT(loadFiles({{"c/_chapter.json", kChapter},
                           {"c/a.table.json", table(kSizeColumns, R"([{"size": "M8", "m": 6.8}])", family)},
                           {"c/b.table.json", table(kSizeColumns, R"([{"size": "M5", "m": 4}])", family)}},
                          &library),
                ElementsAre("c/b: family 'iso' is already bound by c/a"));
    StandardsLibrary standards;
    standards.adopt(library);
    // The message does not drop the second table's family; both are adopted under the same key.
    ASSERT_EQ(standards.families().size(), 2u);
    EXPECT_NE(standards.size("iso", "M8"), nullptr);
    EXPECT_EQ(standards.size("iso", "M5"), nullptr);  // only the first family of a key is searched
}

TEST(StandardsLibrary, AdoptsFamilyTables) {
    ReferenceLibrary library;
    std::vector<std::string> messages;
    ASSERT_TRUE(library.load(kFixture, messages));
    StandardsLibrary standards;
    standards.adopt(library);
    standards.adopt(library);  // adopting again replaces, never appends
    ASSERT_EQ(standards.families().size(), 3u);

    const StandardFamily* iso = standards.family("iso");
    ASSERT_NE(iso, nullptr);
    EXPECT_EQ(iso->designation, "ISO 4017");
    // Holds the id of the table the family came from, which leads back to the entry in the
    // reference.
    EXPECT_EQ(iso->table, "fasteners/iso-4017");
    EXPECT_EQ(standards.family("din")->designation, "Hexagon head screws, DIN");  // the title without a designation
    // A size's designation need not equal the key it is looked up by: M8 gives "M8 coarse", M6
    // gives just "M6".
    EXPECT_EQ(standards.size("iso", "M8")->designation, "M8 coarse");
    EXPECT_EQ(standards.size("iso", "M6")->designation, "M6");
    // Compares the whole map, so an extra value fails the test as much as a missing one.
    EXPECT_EQ(standards.size("iso", "M6")->values,
              (std::map<std::string, double>{{"head", 10}, {"pitch", 1}, {"thread", 6}}));
    // A value the row does not give has no entry at all, rather than a zero. Code that reads
    // values must check for the key first, as M10 has a collar and M6 does not.
    EXPECT_EQ(standards.size("din", "M6")->values.count("collar"), 0u);
    EXPECT_EQ(standards.size("din", "M10")->values.at("collar"), 1.2);
    EXPECT_EQ(standards.size("washer", "6")->label, "6 x 12.5");
    // The search stays inside the named family: M10 exists in 'din' but is not found through
    // 'iso'.
    EXPECT_EQ(standards.size("iso", "M10"), nullptr);
    // Family keys are matched with case.
    EXPECT_EQ(standards.family("ISO"), nullptr);

    // Joins the keys of the families found, each followed by a space, so that order and repeats
    // show up in one string.
    auto keys = [&](std::map<std::string, std::string> properties) {
        std::string joined;
        for (const StandardFamily* f : standards.familiesFor({"p", "standard", properties})) joined += f->key + " ";
        return joined;
    };
    // The order follows the property, not the tables: 'din' was read first, yet 'iso' leads here.
    EXPECT_EQ(keys({{"families", "iso din"}}), "iso din ");
    // The unknown 'ansi' is skipped without a trace, while the repeated 'din' is kept.
    EXPECT_EQ(keys({{"families", "din iso ansi din"}}), "din iso din ");
    // Spaces alone name no family and give none, in contrast to a missing property, which gives
    // them all.
    EXPECT_EQ(keys({{"families", "   "}}), "");
    // Every family, in the order their tables were read.
    EXPECT_EQ(keys({{"families", ""}}), "din iso washer ");
    EXPECT_EQ(keys({}), "din iso washer ");
}

TEST(StandardsLibrary, RowsWithoutASizeGiveNoSize) {
    ReferenceLibrary library;
    // The returned messages are ignored on purpose of the test: what matters here is which rows
    // and cells are kept.
    loadFiles({{"c/_chapter.json", kChapter},
               {"c/a.table.json",
                table(R"([{"key": "size", "label": "Size", "type": "text", "optional": true},
                          {"key": "m", "label": "Height", "type": "number", "unit": "mm"}])",
                      R"([{"size": "M8", "m": "tall"}, {"m": 4}])", R"(, "family": {"name": "iso", "key": "size"})")}},
              &library);
    StandardsLibrary standards;
    standards.adopt(library);
    ASSERT_EQ(standards.families().size(), 1u);
    // Two rows but one size: the row {"m": 4} has nothing in the key column to be looked up by.
    ASSERT_EQ(standards.families()[0].sizes.size(), 1u);
    EXPECT_TRUE(standards.size("iso", "M8")->values.empty());  // the faulty cell was left out, the row kept
}
