#pragma once
// Markdown (CommonMark with GitHub's tables and strike-through) as a flat list of text
// runs, each carrying its block intent (the chain of enclosing blocks, innermost first,
// each with an identity shared by every run of that block), its inline flags, its link
// and, for a picture, the picture's reference. Built on cmark-gfm; the Markdown reader
// walks this list and knows nothing of the library.

#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zelk::MarkdownParser {

enum class Kind {
    paragraph,
    header,
    orderedList,
    unorderedList,
    listItem,
    blockQuote,
    codeBlock,
    thematicBreak,
    table,
    tableHeaderRow,
    tableRow,
    tableCell,
};

// One block around a run. The summary fields look through the whole chain outwards,
// so that a reader never has to walk it.
struct Component {
    Kind kind = Kind::paragraph;
    std::int64_t identity = 0;
    std::int64_t level = 0;               // header: 1 to 6
    std::int64_t ordinal = 0;             // listItem: its number in its list
    std::int64_t columns = 0;             // table: the declared column count
    std::int64_t column = 0;              // tableCell: its column index
    std::optional<QString> languageHint;  // codeBlock
    const Component* parent = nullptr;

    std::int64_t listDepth = 0;                // list components from here outwards
    const Component* innermostList = nullptr;  // from here outwards
    const Component* innermostItem = nullptr;
    const Component* table_ = nullptr;
    const Component* row = nullptr;  // tableHeaderRow or tableRow
    const Component* cell = nullptr;
    bool quoted = false;
};

struct Run {
    QString text;
    const Component* intent = nullptr;  // innermost component, or none
    bool emphasized = false;
    bool stronglyEmphasized = false;
    bool code = false;
    bool strikethrough = false;
    std::optional<QString> link;      // the destination as written
    std::optional<QString> imageURL;  // the picture reference as written; text is its alt text
};

struct Document {
    Document() = default;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    // The runs point into `components`: a copy would point into the original.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    std::deque<Component> components;  // stable storage for the intents
    std::vector<Run> runs;
};

// Blocks nested deeper than this are read as part of the block that holds them.
inline constexpr int maxBlockDepth = 128;

// What one walk over the parsed tree cost: every node event and every step to a
// neighbouring node. It grows with the number of nodes, never with their square.
struct WalkCost {
    std::uint64_t nodeVisits = 0;
};

// Nothing when the parser gives no document. `cost`, when given, receives the walk's cost.
std::optional<Document> parse(const QString& markdown, WalkCost* cost = nullptr);

}  // namespace zelk::MarkdownParser
