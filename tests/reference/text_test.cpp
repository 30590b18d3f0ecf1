/*
 * Tests how the body of a reference document is split into blocks and how inline markers become
 * spans, along with the messages for what is refused. The helpers parse and show turn the parser's
 * output into short strings, so a case can set its input beside the expected blocks and messages.
 * Problems arrive through a callback while parsing goes on, which is why one input may give both.
 * Ids are checked by kKnown in place of a loaded library, so nothing is read from disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "reference/ReferenceLibrary.h"
#include "reference/ReferenceText.h"

using namespace reference;
using ::testing::ElementsAre;

namespace {

// The only two ids that exist for these tests; a link or transclusion to another one is reported.
const IdCheck kKnown = [](const std::string& id) { return id == "fasteners/hex-nuts" || id == "fasteners/iso-4032"; };

// A compact picture of spans: text plain, *strong*, _emphasis_, `code`, <target|shown>.
std::string show(const SpanList& spans) {
    // The picture does not repeat the input's markers: `**bold**` is shown as *bold* and `*it*` as
    // _it_.
    std::string out;
    for (const auto& s : spans) {
        // The last branch takes every kind not named before it as a link, so a new span kind would
        // need a branch of its own here.
        if (s.kind == "text") out += s.text;
        else if (s.kind == "strong") out += "*" + s.text + "*";
        else if (s.kind == "emphasis") out += "_" + s.text + "_";
        else if (s.kind == "code") out += "`" + s.text + "`";
        else out += "<" + s.target + "|" + s.text + ">";
    }
    return out;
}

// One line per block: kind, then its level or table, then its text or items.
std::vector<std::string> show(const std::vector<ReferenceBlock>& blocks) {
    std::vector<std::string> out;
    for (const auto& b : blocks) {
        std::string line = b.kind;
        if (b.kind == "heading") line += std::to_string(b.level);
        if (b.kind == "table") line += " " + b.table;
        // A list keeps its text in items, one span list for each, so its own spans are not looked
        // at.
        if (b.kind == "list") {
            line += b.ordered ? " 1." : " -";
            for (const auto& item : b.items) line += " [" + show(item) + "]";
        } else if (!b.spans.empty()) {
            line += ": " + show(b.spans);
        }
        out.push_back(line);
    }
    return out;
}

// Blocks and messages each keep their order, but how the two interleave is lost.
struct Parsed {
    std::vector<std::string> blocks;
    std::vector<std::string> messages;
};

Parsed parse(const std::string& body) {
    std::vector<std::string> lines;
    std::istringstream in(body);
    // getline drops the line ends, and a final newline adds no extra line: "\n\n" becomes two
    // empty lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ReferenceDocument document;
    Parsed parsed;
    // The callback writes into `parsed` by reference, so messages collect while the call runs; the
    // blocks are read from the document afterwards.
    parseBlocks(lines, 0, document, kKnown, [&](const std::string& m) { parsed.messages.push_back(m); });
    parsed.blocks = show(document.blocks);
    return parsed;
}

}  // namespace

struct BlockCase {
    const char* what;
    std::string body;
    std::vector<std::string> blocks;
    std::vector<std::string> messages;
};

// Makes GoogleTest name a failing case by its title instead of dumping the struct's bytes.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.what; }

class Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, ParseAsWritten) {
    const BlockCase& c = GetParam();
    Parsed parsed = parse(c.body);
    // Not an ASSERT, so a difference in the blocks still lets the messages be compared.
    EXPECT_EQ(parsed.blocks, c.blocks) << c.what;
    EXPECT_EQ(parsed.messages, c.messages) << c.what;
}

// Refused lines vanish from the blocks, but a table directive with an unknown id is reported and
// still kept as a block. An indented line continues a list item, while an unindented one such as
// "after" ends the list. An indented marker does not nest: "   - not nested" closes the numbered
// list and opens a bullet list, which "- bullet" then joins. A callout runs over its following '>'
// lines until a new label starts, and one without text gives a message but no block.
INSTANTIATE_TEST_SUITE_P(
    Cases, Blocks,
    ::testing::Values(
        BlockCase{"headings", "# Title\n## Sizes\n### Small *ones*\n#### Deep\n##Tight\n",
                  {"heading2: Sizes", "heading3: Small _ones_"},
                  {"has a level-1 heading; the title comes from the front matter",
                   "has a heading '#### Deep' that is neither ## nor ###",
                   "has a heading '##Tight' that is neither ## nor ###"}},
        BlockCase{"unsupported lines are left out", "| a |\n```\n![x](y.png)\n<b>\nKept.\n",
                  {"paragraph: Kept."},
                  {"has a markdown table; transclude one with {{table: id}}", "has a code fence, which is not supported",
                   "has an image, which is not supported", "has raw HTML, which is not supported"}},
        BlockCase{"paragraph lines join until a list", "One\n  two\n- item\n",
                  {"paragraph: One two", "list - [item]"}, {}},
        BlockCase{"list items continue on indented lines",
                  "- first\n  more\n- second\nafter\n\n1. one\n2. two\n   - not nested\n- bullet\n",
                  {"list - [first more] [second]", "paragraph: after", "list 1. [one] [two]", "list - [not nested] [bullet]"},
                  {}},
        BlockCase{"directives",
                  "{{table: fasteners/iso-4032}}\n{{table:fasteners/iso-9999}}\n{{chart: x}}\n{{table: x\n",
                  {"table fasteners/iso-4032", "table fasteners/iso-9999"},
                  {"transcludes 'fasteners/iso-9999', which is not in the reference",
                   "has an unknown directive '{{chart: x}}'", "has an unclosed '{{'"}},
        BlockCase{"callouts",
                  "> note: Keep it\n> dry.\n> caution: Sharp.\n> note:\n\n> just a quote\n",
                  {"note: Keep it dry.", "caution: Sharp."},
                  {"has an empty note", "has a quote; only '> note:' and '> caution:' are blocks"}},
        BlockCase{"nothing written", "\n\n", {}, {"has front matter but nothing written under it"}}));

TEST(Spans, MarkersAndLinks) {
    std::vector<std::string> messages;
    // Messages from all calls gather in one vector, so the final check depends on the order of the
    // calls above it.
    auto spans = [&](const std::string& text) {
        return show(parseSpans(text, kKnown, [&](const std::string& m) { messages.push_back(m); }));
    };
    // Without a '|' part the id itself serves as the shown text.
    EXPECT_EQ(spans("See [[fasteners/hex-nuts|hex nuts]] and [[fasteners/hex-nuts]]."),
              "See <fasteners/hex-nuts|hex nuts> and <fasteners/hex-nuts|fasteners/hex-nuts>.");
    EXPECT_EQ(spans("**bold** *it* `M8`"), "*bold* _it_ `M8`");
    EXPECT_THAT(messages, ::testing::IsEmpty());

    // A link to an unknown id is reported, yet its span stays.
    EXPECT_EQ(spans("a [[gone]] b"), "a <gone|gone> b");
    // An unclosed marker drops everything from the marker to the end of the text; what came before
    // is kept.
    EXPECT_EQ(spans("kept **lost"), "kept ");
    EXPECT_EQ(spans("*x* then `y"), "_x_ then ");
    EXPECT_EQ(spans("[[open"), "");
    EXPECT_THAT(messages, ElementsAre("links to 'gone', which is not in the reference", "has an unclosed '**'",
                                      "has an unclosed '`'", "has an unclosed '[['"));
}
