#pragma once
// The body of a Word main part into attributed text for editing in place, with what the
// writer needs to put it back: the property XML as read, fingerprints, the XML of pieces the
// editor cannot edit, the source XML of every paragraph and table, and the wrappers the walk
// went through. All the work happens in the constructor; the reader is then dropped.
//
// Mapped
//   [X] paragraphs: alignment, indents (points and characters), spacing (points, lines,
//       auto), line height (exact, at least, multiples snapped to the line grid), tab stops,
//       contextual spacing, borders, page break before
//   [X] runs: fonts (explicit, theme, East Asian by character), size, bold, italic,
//       underline, strike-through, colour, highlight and shading, superscript and subscript,
//       character styles; tabs, breaks, non-breaking and soft hyphens, symbols
//   [X] list labels of every number format, restarts and start overrides, bullets
//   [X] tables with grid widths, column spans, borders by style or tblBorders, shading
//   [X] pictures through the pixel guard, sized by their extent
//   [X] hyperlinks; smart tags and custom XML kept around their runs
//   [X] headers and footers of the final section with page fields (display only)
// Kept as read, not editable
//   [-] fields, content controls inside paragraphs, equations, shapes, text boxes,
//       bookmarks and comment ranges (invisible), hidden text, tracked moves
//   [-] block content controls and custom XML (put back around their paragraphs), tables
//       nested in cells (read as the cell's paragraphs; a save that changes them is lossy)
// Dropped
//   [ ] deleted text of tracked changes (the document is lossy and saved as a copy)

#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/DocxEdit/Internal/DocxTree.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Docx/Internal/DocxNumbering.h"
#include "ZelkOffice/Docx/Internal/DocxStyles.h"
#include "ZelkOffice/Docx/Internal/DocxTheme.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <memory>
#include <optional>
#include <vector>

namespace zelk {

struct DocxBodyResult {
    std::shared_ptr<QTextDocument> text;
    DocxPageSetup page;
    std::optional<DocxHeaderFooter> headerFooter;
    std::optional<QString> finalSectPr;
    bool trackedChanges = false;
    std::vector<DocxGroup> groups;
};

class DocxBodyReader {
public:
    // Throws OfficeError: malformedXML for a document type declaration ("DOCTYPE is not
    // allowed") or XML that does not parse, invalidDocument("no body").
    DocxBodyReader(const ZipReader& zip, QString mainPart, const QByteArray& documentData);

    DocxBodyResult take() { return std::move(out_); }

private:
    // Where blocks go: the body or one table cell.
    struct Container {
        QTextCursor cursor;
        // The block under the cursor is still unused (the document's first block, the one
        // Qt keeps after a table, a cell's first block).
        bool unused = true;
        bool inCell = false;
        // The last item made here, for XML that follows it at the end of the container.
        QTextBlock lastBlock;
        QTextTable* lastTable = nullptr;
        // Items made here so far.
        int items = 0;
    };
    struct Pending {
        QStringList xml;
        QStringList paths;
    };

    void loadRels();
    void loadStyles();
    void loadNumbering();
    void loadSettings();
    void readSection(const xmlNode* sectPr);
    void loadHeaderFooter(const xmlNode* sectPr);
    std::shared_ptr<const QTextDocument> headerFooterContent(const xmlNode* sectPr, const char* kind,
                                                             const char* type);
    void headerFooterBlocks(const xmlNode* element, QTextCursor& cursor, bool& first, const xmlNode* scope);
    void headerFooterParagraph(const xmlNode* p, QTextCursor& cursor, bool& first);

    void detectTrackedChanges(const xmlNode* node);

    // Block level.
    void block(const xmlNode* element, Container& into);
    void paragraph(const xmlNode* p, Container& into);
    void table(const xmlNode* tbl, Container& into);
    void flattenTable(const xmlNode* tbl, Container& into);
    void flattenInto(const xmlNode* node, Container& into);
    void wrapper(const xmlNode* element, const xmlNode* content, const QString& open, const QString& close,
                 DocxGroup::Kind kind, Container& into);
    void opaqueBlock(const xmlNode* element, Container& into);
    void keepRaw(const xmlNode* element);
    void endContainer(Container& into);
    // Starts the block of a new item (paragraph or opaque block) and marks it.
    QTextBlockFormat beginItem(Container& into);
    void markItem(QTextFormat& format);

    std::pair<PProps, RProps> resolvedP(const std::optional<QString>& styleId) const;
    QTextBlockFormat paragraphStyle(const PProps& p, const QTextBlock& block, bool inCell) const;
    void label(const PProps& P, const RProps& R, const QString& numId, int level, const DocxNumberingLevel& L,
               QTextCursor& cursor);

    // Inline level.
    void inlineContent(const xmlNode* el, const RProps& base, const std::optional<QString>& linkID,
                       const QStringList& wrappers, double paraSize, QTextCursor& cursor);
    void run(const xmlNode* r, const RProps& base, const std::optional<QString>& linkID, const QStringList& wrappers,
             QTextCursor& cursor);
    void appendText(const QString& text, const RProps& props, const QString& rPr, const std::optional<QString>& linkID,
                    const QStringList& wrappers, const std::optional<QString>& raw, QTextCursor& cursor);
    QTextCharFormat attributes(const RProps& p, bool eastAsian) const;
    void appendInvisible(const QString& xml, const QStringList& wrappers, QTextCursor& cursor);
    void appendOpaque(const QString& xml, const QString& label, double size, const QStringList& wrappers,
                      QTextCursor& cursor);
    std::optional<QTextImageFormat> image(const xmlNode* drawing);
    void appendImage(QTextImageFormat picture, const QString& runXML, const QStringList& wrappers,
                     QTextCursor& cursor);

    void finish();

    QString xml(const xmlNode* node) const { return DocxTree::xml(node, scope_); }
    QString startTag(const xmlNode* node) const { return DocxTree::startTag(node, scope_); }

    const ZipReader& zip_;
    QString mainPart_;
    DocxBodyResult out_;
    QTextDocument* doc_ = nullptr;

    DocxStyles styles_;
    DocxThemeFonts theme_;
    DocxNumbering numbering_;
    DocxListCounters counters_;
    QHash<QString, QString> rels_;
    QHash<QString, QString> linkTargets_;
    double defaultTab_ = 36;

    DocxTree::Doc tree_;
    // Declarations on this element and above stay in scope where kept XML goes back.
    const xmlNode* scope_ = nullptr;

    std::optional<QString> prevStyleId_;
    bool prevContextual_ = false;
    QTextBlock prevBlock_;

    // The wrappers the walk is inside, as group ids; XML kept between items.
    QStringList path_;
    Pending pending_;
    qint64 ordinal_ = 0;
    int images_ = 0;
    // Resource names of decoded pictures by part and decoded size.
    QHash<QString, QString> decodedPictures_;
    // What the document asks of the system so far (ZelkDoc/Model/DocLimits.h): paragraphs,
    // characters and table cells refuse it past their bounds; pictures past the pixel
    // budgets are shown as placeholders.
    DocLimits::Tally tally_;
    std::int64_t tableCells_ = 0;
    std::int64_t decodedPixels_ = 0;
    std::int64_t keptPixels_ = 0;
    void count(std::int64_t paragraphs, std::int64_t characters);
};

}  // namespace zelk
