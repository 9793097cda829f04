#pragma once
// A Word document (DOCX family) opened for editing in place. Opening keeps the package as it
// was read, the main part's bytes with the place of its body, and the body as a QTextDocument
// (DocxEditModel.h says what its formats carry). Saving writes the edited text back into the
// body and rebuilds the package around it: every other part, and the main part outside the
// body element, come back byte for byte; inside the body, what the user did not change comes
// back element for element, and only changed paragraphs and tables are written anew.
//
// This layer does not touch the disk: it takes the bytes that were read and gives the bytes
// to write. The caller writes them through the engine's safe in-place writing, or to a copy
// "name (編集済み).docx" when the save has a lossy reason: something the editor cannot carry
// in full (tracked changes, structure it has to rebuild without).

#include "ZelkOffice/DocxEdit/DocxEditModel.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextTable>

#include <memory>
#include <optional>
#include <vector>

namespace zelk {

// An element the body walk unwraps (a content control or custom XML around blocks, a table
// nested in a cell read as the cell's paragraphs): the items read inside it carry its id in
// kDocxGroups, so the writer can put the wrapper back or write the element as it was.
struct DocxGroup {
    enum class Kind { wrapper, nestedTable };
    Kind kind = Kind::wrapper;
    // The whole element as read.
    QString xml;
    // For a wrapper: its XML up to where its content starts, and from where it ends.
    QString open;
    QString close;
    // The ordinals of the items read inside it, in reading order.
    std::vector<qint64> ordinals;

    bool operator==(const DocxGroup&) const = default;
};

// What one save produced: the package to write and, when it may not replace the opened
// file, why (texts already localised, for the editor's banner).
struct DocxSaveResult {
    QByteArray bytes;
    QStringList lossyReasons;
    // Pictures the edit added, each as a new part of the package.
    int addedPictures = 0;

    // Whether the bytes may replace the opened file; otherwise they go to a copy.
    bool inPlace() const { return lossyReasons.isEmpty(); }
};

class DocxDocument {
public:
    // The main part may have at most this many bytes.
    static constexpr qsizetype maxMainPartSize = 0x10000000;

    // Opens the bytes of a .docx file. Throws OfficeError: what the ZIP layer throws,
    // missingPart (no main part), malformedXML (a document type declaration in the main part,
    // or a main part that does not parse), tooLarge ("<part> is too large to edit"),
    // invalidDocument ("no body"; a main part in an encoding other than UTF-8).
    explicit DocxDocument(const QByteArray& fileBytes);

    // The body as attributed text; the editor edits it in place (or a clone of it).
    const std::shared_ptr<QTextDocument>& attributed() const { return attributed_; }
    const DocxPageSetup& page() const { return page_; }
    const std::optional<DocxHeaderFooter>& headerFooter() const { return headerFooter_; }
    // The main part holds tracked changes (insertions, deletions, moves, property changes),
    // found by local name anywhere in it.
    bool hasTrackedChanges() const { return hasTrackedChanges_; }
    // Why no save of this document may replace it, known when it is opened; localised.
    QStringList lossyReasons() const;
    // The bytes the document was opened from.
    const QByteArray& fileBytes() const { return zip_.bytes(); }
    const QString& mainPart() const { return mainPart_; }

    // The package with `edited` as its body. Throws OfficeError (a part of the package that
    // does not inflate, a relationships or content-types part that cannot take a new picture,
    // the ZIP writer's limits). The document does not change, so it can be saved again.
    DocxSaveResult save(const QTextDocument& edited) const;

    // Fingerprints of the attributes the editor lets the user change: equal texts mean the
    // kept property XML goes back unchanged. Run: face, size, text and background colour,
    // underline, strike-through, raised or lowered, joined by "|". Paragraph ("-" without
    // a paragraph style): alignment, head, first-line and tail indents, space before and
    // after, line-height multiple, minimum and maximum line height.
    static QString runSignature(const QTextCharFormat& format);
    static QString paragraphSignature(const QTextBlockFormat* format);
    // The face of a font as the run fingerprint names it: the family without blanks, "-", and
    // the style ("Regular", "Bold", "Italic", "BoldItalic", "Medium" ...).
    static QString faceName(const QFont& font);

    // Signatures of everything a block or a table holds (text, formats, cells); the writer
    // writes an item back as it was read while its signature is the one taken at reading.
    static QByteArray contentSignature(const QTextBlock& block);
    static QByteArray contentSignature(const QTextTable& table);

private:
    ZipReader zip_;
    QString mainPart_;
    // The main part as read: the body's content lies in [bodyStart_, bodyEnd_).
    QByteArray documentXML_;
    qsizetype bodyStart_ = 0;
    qsizetype bodyEnd_ = 0;
    std::optional<QString> sectPr_;
    // The prefix of the body element's name ("w"), empty for none.
    QString w_;
    // The namespace declarations of the root element, joined by blanks.
    QString rootNamespaces_;

    std::shared_ptr<QTextDocument> attributed_;
    DocxPageSetup page_;
    std::optional<DocxHeaderFooter> headerFooter_;
    bool hasTrackedChanges_ = false;
    std::vector<DocxGroup> groups_;
};

}  // namespace zelk
