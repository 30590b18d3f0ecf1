/*
 * Turns the lines of a document's body into blocks, and the text inside them into spans for links,
 * strong text, emphasis and code. parseBlocks runs a BlockReader over the lines; it picks the
 * block kind from a line's first characters, and the method for that kind takes the continuation
 * lines and passes the joined text to parseSpans. These methods share one cursor, next_, and
 * append to the same document. Problems go to the sink and reading carries on with the next block.
 * Link and table ids are checked through `known`, which must be able to answer for all of them
 * before parsing starts.
 */
#include "reference/ReferenceText.h"

#include <cctype>
#include <string_view>

#include "base/Text.h"
#include "reference/ReferenceLibrary.h"

namespace reference {

namespace {

using base::startsWith;
using base::trim;

// Length of a numbered-list marker ("12. ") at the start of text, or 0.
std::size_t numberedMarker(const std::string& text) {
    // "12. Fit" gives 4: two digits and ". ". "3.5 mm" gives 0 because no blank follows the point,
    // so a line opening with a decimal number stays text.
    std::size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == 0 || text.compare(i, 2, ". ") != 0) return 0;
    return i + 2;
}

std::size_t bulletMarker(const std::string& text) { return startsWith(text, "- ") ? 2 : 0; }

// Whether a trimmed line ends a paragraph or a list item and begins something else.
bool startsBlock(const std::string& trimmed) {
    return trimmed.empty() || trimmed[0] == '#' || trimmed[0] == '>' || bulletMarker(trimmed) ||
           numberedMarker(trimmed) || startsWith(trimmed, "{{");
}

bool indented(const std::string& raw) {
    return !raw.empty() && std::isspace(static_cast<unsigned char>(raw[0]));
}

void joinWithBlank(std::string& text, const std::string& piece) {
    if (piece.empty()) return;
    if (!text.empty()) text += ' ';
    text += piece;
}

// The callout kind of a trimmed line ("note" or "caution") and the length of its marker.
std::string calloutKind(const std::string& trimmed, std::size_t& length) {
    for (const char* kind : {"note", "caution"}) {
        std::string marker = std::string("> ") + kind + ":";
        if (startsWith(trimmed, marker)) {
            length = marker.size();
            return kind;
        }
    }
    return {};
}

}  // namespace

// In "Use **M8** now" the marker is found at 4, the content runs from 6 up to 8 and the scan goes
// on at 10, which gives the spans "Use ", "M8" and " now". Content is taken as it stands: markers
// inside it are not read again.
SpanList parseSpans(const std::string& text, const IdCheck& known, const MessageSink& sink) {
    SpanList spans;
    std::string plain;
    auto flush = [&] {
        if (!plain.empty()) spans.push_back({"text", plain, ""});
        plain.clear();
    };
    struct Marker {
        const char* open;
        const char* close;
        const char* kind;
    };
    // The first match wins, so "**" has to come before "*"; otherwise "**M8**" would open with an
    // empty emphasis.
    static const Marker kMarkers[] = {
        {"[[", "]]", "link"}, {"**", "**", "strong"}, {"*", "*", "emphasis"}, {"`", "`", "code"}};
    std::size_t i = 0;
    while (i < text.size()) {
        const Marker* marker = nullptr;
        for (const auto& m : kMarkers)
            if (text.compare(i, std::char_traits<char>::length(m.open), m.open) == 0) {
                marker = &m;
                break;
            }
        if (!marker) {
            plain += text[i++];
            continue;
        }
        const std::string_view open = marker->open, close = marker->close, kind = marker->kind;
        const std::size_t inner = i + open.size();
        const std::size_t end = text.find(close, inner);
        flush();
        // The text before the marker has been flushed and is kept; the marker and what follows it
        // are dropped.
        if (end == std::string::npos) {
            sink("has an unclosed '" + std::string(open) + "'");
            return spans;
        }
        std::string content = text.substr(inner, end - inner);
        if (kind == "link") {
            std::string target = content, shown = content;
            auto bar = content.find('|');
            // "[[bolts/grades|strength grades]]" shows "strength grades" and points to
            // "bolts/grades"; without a bar the id itself is shown. An unknown target is reported,
            // yet the span is still added.
            if (bar != std::string::npos) {
                target = content.substr(0, bar);
                shown = content.substr(bar + 1);
            }
            if (!known(target)) sink("links to '" + target + "', which is not in the reference");
            spans.push_back({"link", shown, target});
        } else {
            spans.push_back({std::string(kind), content, ""});
        }
        i = end + close.size();
    }
    flush();
    return spans;
}

namespace {

// Reads a document's body block by block. Each reader is given the trimmed line its block
// opens with, already taken, and takes the lines that continue the block.
class BlockReader {
public:
    // Apart from `first`, the arguments are held by reference and must outlive the reader;
    // parseBlocks uses it within a single statement.
    BlockReader(const std::vector<std::string>& lines, std::size_t first, ReferenceDocument& document,
                const IdCheck& known, const MessageSink& sink)
        : lines_(lines), next_(first), document_(document), known_(known), sink_(sink) {}

    void readAll() {
        while (next_ < lines_.size()) {
            // The cursor moves before the line is looked at, so the loop advances even when
            // readBlock refuses the line.
            const std::string line = trim(lines_[next_++]);
            if (!line.empty()) readBlock(line);
        }
    }

private:
    void readBlock(const std::string& line) {
        // A refused line is used up alone, so a markdown table of three lines gives three
        // messages.
        if (line[0] == '|') sink_("has a markdown table; transclude one with {{table: id}}");
        else if (startsWith(line, "```")) sink_("has a code fence, which is not supported");
        else if (startsWith(line, "![")) sink_("has an image, which is not supported");
        else if (line[0] == '<') sink_("has raw HTML, which is not supported");
        else if (line[0] == '#') readHeading(line);
        else if (startsWith(line, "{{")) readDirective(line);
        else if (line[0] == '>') readCallout(line);
        else if (bulletMarker(line) || numberedMarker(line)) readList(line);
        else readParagraph(line);
    }

    void readHeading(const std::string& line) {
        // A line of nothing but '#' gives npos, replaced by its length. As the line is trimmed,
        // "## " arrives as "##" and is reported, not added as an empty heading.
        std::size_t hashes = line.find_first_not_of('#');
        if (hashes == std::string::npos) hashes = line.size();
        if (hashes == 1) {
            sink_("has a level-1 heading; the title comes from the front matter");
        } else if ((hashes == 2 || hashes == 3) && hashes < line.size() && line[hashes] == ' ') {
            ReferenceBlock block;
            block.kind = "heading";
            block.level = static_cast<int>(hashes);
            block.spans = spans(trim(line.substr(hashes)));
            add(std::move(block));
        } else {
            sink_("has a heading '" + line + "' that is neither ## nor ###");
        }
    }

    // "{{table: id}}", the one directive: the table transcluded.
    void readDirective(const std::string& line) {
        // The length test also keeps size() - 4 below from wrapping around. "{{table:
        // bolts/grades}}" yields the name "table" and the argument "bolts/grades".
        if (line.size() < 4 || line.compare(line.size() - 2, 2, "}}") != 0) {
            sink_("has an unclosed '{{'");
            return;
        }
        const std::string inner = trim(line.substr(2, line.size() - 4));
        const auto colon = inner.find(':');
        const std::string name = trim(inner.substr(0, colon));
        const std::string argument = colon == std::string::npos ? "" : trim(inner.substr(colon + 1));
        if (name != "table") {
            sink_("has an unknown directive '{{" + inner + "}}'");
            return;
        }
        if (!known_(argument)) sink_("transcludes '" + argument + "', which is not in the reference");
        ReferenceBlock block;
        block.kind = "table";
        block.table = argument;
        add(std::move(block));
    }

    // "> note:" or "> caution:" and the "> " lines after it.
    void readCallout(const std::string& line) {
        std::size_t marker = 0;
        const std::string kind = calloutKind(line, marker);
        if (kind.empty()) {
            sink_("has a quote; only '> note:' and '> caution:' are blocks");
            return;
        }
        std::string text = trim(line.substr(marker));
        while (next_ < lines_.size()) {
            const std::string next = trim(lines_[next_]);
            std::size_t ignored = 0;
            // A line with its own callout marker ends this one, so a note directly followed by a
            // caution makes two blocks.
            if (!startsWith(next, "> ") || !calloutKind(next, ignored).empty()) break;
            joinWithBlank(text, trim(next.substr(2)));
            ++next_;
        }
        if (text.empty()) {
            sink_("has an empty " + kind);
            return;
        }
        ReferenceBlock block;
        block.kind = kind;
        block.spans = spans(text);
        add(std::move(block));
    }

    // Items with the marker of the first, each continued on indented lines.
    void readList(const std::string& line) {
        ReferenceBlock block;
        block.kind = "list";
        // Must be set before markerOf is used, which reads it through the reference. A blank line
        // or a marker of the other sort ends the list.
        block.ordered = numberedMarker(line) != 0;
        const auto markerOf = [&](const std::string& trimmed) {
            return block.ordered ? numberedMarker(trimmed) : bulletMarker(trimmed);
        };
        for (std::string item = line;;) {
            std::string text = trim(item.substr(markerOf(item)));
            // An indented line with a marker is no continuation. The test below trims it, so if
            // its marker is of the list's sort it becomes the next item on the same level.
            while (next_ < lines_.size() && indented(lines_[next_]) && !startsBlock(trim(lines_[next_])))
                joinWithBlank(text, trim(lines_[next_++]));
            block.items.push_back(spans(text));
            if (next_ == lines_.size() || !markerOf(trim(lines_[next_]))) break;
            item = trim(lines_[next_++]);
        }
        add(std::move(block));
    }

    void readParagraph(const std::string& line) {
        // Lines are joined before spans are parsed, so emphasis opened on one line may close on
        // the next.
        std::string text = line;
        while (next_ < lines_.size() && !startsBlock(trim(lines_[next_]))) joinWithBlank(text, trim(lines_[next_++]));
        ReferenceBlock block;
        block.kind = "paragraph";
        block.spans = spans(text);
        add(std::move(block));
    }

    SpanList spans(const std::string& text) const { return parseSpans(text, known_, sink_); }
    void add(ReferenceBlock block) { document_.blocks.push_back(std::move(block)); }

    const std::vector<std::string>& lines_;
    std::size_t next_;
    ReferenceDocument& document_;
    const IdCheck& known_;
    const MessageSink& sink_;
};

}  // namespace

void parseBlocks(const std::vector<std::string>& lines, std::size_t first, ReferenceDocument& document,
                 const IdCheck& known, const MessageSink& sink) {
    // Counting from here ignores blocks the document already had. A body whose lines were all
    // refused adds none and gets this message as well.
    const std::size_t blocksBefore = document.blocks.size();
    BlockReader(lines, first, document, known, sink).readAll();
    if (document.blocks.size() == blocksBefore) sink("has front matter but nothing written under it");
}

}  // namespace reference
