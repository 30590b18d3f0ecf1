#pragma once
// The strict Markdown subset of reference documents: block and inline parsing.

#include <functional>
#include <string>
#include <vector>

namespace reference {

struct ReferenceSpan {
    std::string kind;  // "text", "strong", "emphasis", "code" or "link"
    std::string text;
    std::string target;  // links only
};

using SpanList = std::vector<ReferenceSpan>;

struct ReferenceBlock {
    std::string kind;  // "heading", "paragraph", "list", "note", "caution" or "table"
    int level = 0;     // headings: 2 or 3
    SpanList spans;
    std::vector<SpanList> items;  // lists
    bool ordered = false;         // a numbered list
    std::string table;            // table blocks: the transcluded table's id
};

struct ReferenceDocument;

// Tells whether an id names a table or document of the library.
using IdCheck = std::function<bool(const std::string& id)>;
// Receives the text of one message; the caller adds the document's prefix.
using MessageSink = std::function<void(const std::string& text)>;

// Parses lines[first..] into blocks appended to document.blocks.
void parseBlocks(const std::vector<std::string>& lines, std::size_t first, ReferenceDocument& document,
                 const IdCheck& known, const MessageSink& sink);
SpanList parseSpans(const std::string& text, const IdCheck& known, const MessageSink& sink);

}  // namespace reference
