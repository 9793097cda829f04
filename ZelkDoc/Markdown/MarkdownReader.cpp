/*
 * Turns the parser's flat list of runs into the blocks of a DocModel. model() first counts the
 * table cells in the raw text, then parses it and feeds the runs in order to a Walk; finish() must
 * follow the last one. Runs with the same block identity gather in pending_, and a change of
 * identity writes them out as one block. Runs inside a table go through tableRun() instead, which
 * fills cells and rows until closeTable() adds the whole grid.
 */
#include "ZelkDoc/Markdown/MarkdownReader.h"

#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/Markdown/MarkdownParser.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"

#include <QList>
#include <QStringView>

#include <algorithm>

namespace zelk::MarkdownReader {

namespace {

using MarkdownParser::Component;
using MarkdownParser::Kind;

DocTableCell emptyCell() { return DocTableCell({DocParagraph()}, 1); }

bool isWhiteSpaceOrNewline(QChar c) {
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// One pass over the parser's runs; lives for one call.
class Walk {
public:
    explicit Walk(std::optional<QString> baseFolder) : pictures_(std::move(baseFolder)) {}

    std::vector<DocBlock> blocks;

    void run(const MarkdownParser::Run& source) {
        DocRun run(source.text);
        run.italic = source.emphasized;
        run.bold = source.stronglyEmphasized;
        run.code = source.code;
        run.strikethrough = source.strikethrough;
        run.link = source.link;

        // A picture is a block of its own, so it ends the text before it. Since flushBlock()
        // forgets the identity, text after it in the same paragraph starts another block: "a
        // ![x](p.png) b" is split around the picture.
        if (source.imageURL) {
            flushBlock();
            image(*source.imageURL, source.text);
            return;
        }
        const Component* intent = source.intent;
        if (intent && intent->table_) {
            tableRun(intent, std::move(run));
            return;
        }
        if (inTable_) closeTable();
        if (intent) {
            // A new identity means a new block, even between two neighbouring paragraphs. The
            // intent is kept as a pointer into the parsed document, which must therefore live
            // until finish() is done.
            if (!currentIdentity_ || *currentIdentity_ != intent->identity) {
                flushBlock();
                currentIntent_ = intent;
                currentIdentity_ = intent->identity;
                hasIntent_ = true;
            }
        } else if (currentIdentity_) {
            flushBlock();
            // A run outside every block: its intent is the empty one, which keeps nothing.
            currentIntent_ = nullptr;
            hasIntent_ = false;
            currentIdentity_.reset();
        }
        pending_.push_back(std::move(run));
        inTable_ = false;
    }

    // The last block, cell and table have no following run to end them, so they are written out
    // here.
    void finish() {
        flushBlock();
        flushCell();
        if (!rows_.empty()) closeTable();
    }

private:
    void flushBlock() {
        if (!hasIntent_ || !currentIntent_) {
            pending_.clear();
            return;
        }
        const DocParagraph paragraph = DocParagraph(std::move(pending_)).normalized();
        pending_.clear();
        const Component* c = currentIntent_;
        switch (c->kind) {
            case Kind::header:
                blocks.push_back(DocBlock::heading(c->level, paragraph));
                break;
            case Kind::codeBlock: {
                QString text = paragraph.plainText();
                // The literal of a code block ends with a newline. Only that one goes, so blank
                // lines at the end of the code stay.
                if (text.endsWith(u'\n')) text.chop(1);
                blocks.push_back(DocBlock::code(text, c->languageHint));
                break;
            }
            case Kind::thematicBreak:
                blocks.push_back(DocBlock::horizontalRule());
                break;
            default:
                // A list wins over a quote: a quoted list item becomes a list item. Depth counts
                // from 1 and level from 0, so a list inside a list has depth 2 and level 1. An
                // item without text is kept, unlike a plain paragraph of white space.
                if (c->listDepth >= 1) {
                    DocListItem item;
                    item.ordered = c->innermostList && c->innermostList->kind == Kind::orderedList;
                    item.level = c->listDepth - 1;
                    if (item.ordered && c->innermostItem) item.number = c->innermostItem->ordinal;
                    item.paragraph = paragraph;
                    blocks.push_back(DocBlock::listItem(std::move(item)));
                } else if (c->quoted) {
                    blocks.push_back(DocBlock::quote(paragraph));
                } else {
                    const QString text = paragraph.plainText();
                    if (!std::all_of(text.begin(), text.end(), isWhiteSpaceOrNewline))
                        blocks.push_back(DocBlock::paragraph(paragraph));
                }
                break;
        }
        currentIntent_ = nullptr;
        hasIntent_ = false;
        currentIdentity_.reset();
    }

    // Writes the gathered runs into the last row at cellColumn_. Columns that brought no run are
    // filled first: with one cell in the row and text for column 3, columns 1 and 2 get empty
    // cells.
    void flushCell() {
        if (!cellIdentity_) return;
        if (!rows_.empty()) {
            auto& row = rows_.back();
            while (static_cast<std::int64_t>(row.size()) < cellColumn_) row.push_back(emptyCell());
            if (static_cast<std::int64_t>(row.size()) == cellColumn_)
                row.push_back(DocTableCell({DocParagraph(std::move(cellRuns_)).normalized()}, 1));
        }
        cellRuns_.clear();
        cellIdentity_.reset();
    }

    void tableRun(const Component* intent, DocRun run) {
        const Component* tableComponent = intent->table_;
        if (!inTable_ || tableComponent->identity != tableIdentity_) {
            flushBlock();
            flushCell();
            if (!rows_.empty()) closeTable();
            rows_.clear();
            tableIdentity_ = tableComponent->identity;
            declaredColumns_ = tableComponent->columns;
            headerRows_ = 0;
            rowIdentity_.reset();
        }
        if (const Component* row = intent->row) {
            if (!rowIdentity_ || *rowIdentity_ != row->identity) {
                // flushCell() writes to the last row, so the old cell has to go in before the new
                // row is added.
                flushCell();
                rowIdentity_ = row->identity;
                rows_.emplace_back();
                if (row->kind == Kind::tableHeaderRow) headerRows_ = 1;
            }
        }
        if (const Component* cell = intent->cell) {
            if (!cellIdentity_ || *cellIdentity_ != cell->identity) {
                flushCell();
                cellIdentity_ = cell->identity;
                cellColumn_ = cell->column;
            }
        }
        cellRuns_.push_back(std::move(run));
        inTable_ = true;
    }

    // Brings the rows to one width, the larger of the declared column count and the longest row,
    // then adds the table and resets its state. With 3 declared columns, a row of 1 cell gets 2
    // empty ones. The identity returns to 0, which the parser gives to no table.
    void closeTable() {
        flushCell();
        std::int64_t columns = declaredColumns_;
        for (const auto& row : rows_) columns = std::max<std::int64_t>(columns, static_cast<std::int64_t>(row.size()));
        for (auto& row : rows_)
            while (static_cast<std::int64_t>(row.size()) < columns) row.push_back(emptyCell());
        if (!rows_.empty()) {
            DocTable table;
            table.rows = std::move(rows_);
            table.headerRows = headerRows_;
            blocks.push_back(DocBlock::table(std::move(table)));
        }
        rows_.clear();
        headerRows_ = 0;
        declaredColumns_ = 0;
        tableIdentity_ = 0;
        rowIdentity_.reset();
        inTable_ = false;
    }

    void image(const QString& reference, const QString& alt) {
        auto picture = pictures_.picture(reference);
        // A reference that yields no picture adds no block, and its alternative text goes with it.
        if (!picture) return;
        picture->altText = alt;
        blocks.push_back(DocBlock::image(std::move(*picture)));
    }

    HTMLReader::LocalPictures pictures_;
    std::vector<DocRun> pending_;
    const Component* currentIntent_ = nullptr;
    bool hasIntent_ = false;
    std::optional<std::int64_t> currentIdentity_;
    bool inTable_ = false;
    std::int64_t tableIdentity_ = 0;
    std::int64_t declaredColumns_ = 0;
    std::vector<std::vector<DocTableCell>> rows_;
    std::int64_t headerRows_ = 0;
    std::optional<std::int64_t> rowIdentity_;
    std::optional<std::int64_t> cellIdentity_;
    std::int64_t cellColumn_ = 0;
    std::vector<DocRun> cellRuns_;
};

// The cells of a delimiter row ("|---|:-:|"), 0 for any other line. Quote markers and
// indentation in front of it are skipped, so that tables inside quotes and lists count too.
std::int64_t delimiterCells(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'>')) ++i;
    std::int64_t cells = 0;
    bool dashes = false;
    bool any = false;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'-') {
            dashes = true;
        } else if (c == u'|') {
            // A cell counts when a pipe closes a stretch with dashes, so the leading pipe adds
            // nothing: "|---|:-:|" gives 2. Without a closing pipe the last cell is added after
            // the loop, so "---|---" gives 2 as well.
            if (dashes) ++cells;
            dashes = false;
        } else if (c != u':' && c != u' ' && c != u'\t') {
            return 0;
        }
        any = any || c == u'|' || c == u'-';
    }
    if (dashes) ++cells;
    return any ? cells : 0;
}

bool isBlank(QStringView line) {
    for (QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

// The parser completes every row of a pipe table to the header's width, and so does the
// table here: a wide header over many short rows costs its full grid before any check on
// the model could run. The grid of every table is counted from the text first: the header
// and delimiter rows, then every line up to the next blank one, each as wide as the
// delimiter row.
bool tablesWithinLimits(const QString& markdown) {
    const QList<QStringView> lines = QStringView(markdown).split(u'\n');
    std::int64_t total = 0;
    // Starts at the second line, because a delimiter row needs a header above it. A plain "---"
    // under text passes too and counts as a single column.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (isBlank(lines[i - 1])) continue;
        const std::int64_t columns = delimiterCells(lines[i]);
        if (columns == 0) continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !isBlank(lines[end])) ++end;
        // With the delimiter row at 1, two body rows and a blank line at 4, this is 4 - 1 = 3.
        const std::int64_t rows = static_cast<std::int64_t>(end - i);  // the header and the body rows
        if (!DocLimits::admit(DocLimits::cells(rows, columns), total)) return false;
        i = end;
    }
    return true;
}

}  // namespace

DocModel model(const QString& markdown, const std::optional<QString>& baseFolder) {
    if (!tablesWithinLimits(markdown)) throw DocIOError::tooLarge();
    auto parsed = MarkdownParser::parse(markdown);
    // Without a parsed document the text is still read, as plain text.
    if (!parsed) return PlainTextReader::model(markdown);

    Walk walk(baseFolder);
    for (const MarkdownParser::Run& run : parsed->runs) walk.run(run);
    walk.finish();

    DocModel out;
    out.bodyFontSize = 11;
    out.blocks = std::move(walk.blocks);
    // Only a heading that is the very first block gives the title; a heading further down does
    // not.
    if (!out.blocks.empty())
        if (const auto* h = out.blocks.front().as<DocBlock::Heading>()) out.title = h->paragraph.plainText();
    return out;
}

}  // namespace zelk::MarkdownReader
