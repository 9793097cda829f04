#pragma once
// The Word editing model: what travels with a document opened for editing in place besides
// its body text. The body itself is a QTextDocument whose formats carry the "ZelkDocx" keys
// of ZelkDoc/Attributed/AttributedText.h:
//
//   block format   kDocxPPr, kDocxPSig, kDocxBorders, kDocxNumbering, kDocxRaw (a block the
//                  editor shows as a placeholder), and the keep-as-read keys kDocxSource,
//                  kDocxContentSig, kDocxOrdinal, kDocxGroups, kDocxBefore/After(Path)
//   char format    kDocxRPr, kDocxRSig, kDocxRaw, kDocxSynthetic, kDocxLinkID, kDocxWrappers,
//                  kDocxLineHeight
//   image format   a picture read from the document: kDocxRunXML; a placeholder for a piece
//                  the editor cannot edit (shape, equation, content control): kDocxRaw
//   table format   kDocxTblPr, kDocxTblGrid, kDocxRowPr, kDocxTableLoss and the keep-as-read
//                  keys; cell format: kDocxTcPr, kDocxCell
//
// A Qt table is a full grid: the cells a row's w:tc elements cover carry kDocxCell, the
// others are Qt's own and are written only when the user put text into them. Blocks that Qt
// keeps around tables and at the start of an empty document carry no kDocxOrdinal; the writer
// leaves them out while they are empty.

#include "ZelkOffice/Docx/DocxProperties.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>

#include <memory>
#include <optional>

namespace zelk {

// The private-use characters that stand for the page number and the page count in header
// and footer texts.
inline constexpr char16_t kPageNumberField = u'\uE010';
inline constexpr char16_t kPageCountField = u'\uE011';

// The page of the document's final section, in points.
struct DocxPageSetup {
    double width = 595.3;
    double height = 841.9;
    double marginTop = 72;
    double marginLeft = 72;
    double marginBottom = 72;
    double marginRight = 72;
    double headerDistance = 36;
    double footerDistance = 36;
    // The document grid's line pitch; none without a line grid.
    std::optional<double> linePitch;

    bool operator==(const DocxPageSetup&) const = default;
};

// The header and footer texts of the final section, grey, for display only (they are never
// written back). U+E010 and U+E011 stand for the page number and count.
struct DocxHeaderFooter {
    std::shared_ptr<const QTextDocument> header;
    std::shared_ptr<const QTextDocument> footer;
    std::shared_ptr<const QTextDocument> firstHeader;
    std::shared_ptr<const QTextDocument> firstFooter;
    bool differentFirstPage = false;
    double headerDistance = 36;
    double footerDistance = 36;

    // The header of page `page` (from 1) of `total`: the first-page header on page 1 when
    // the first page differs (none when it has none), else the header; with its page fields
    // filled. None for no text or an empty one.
    std::unique_ptr<QTextDocument> headerFor(int page, int total) const;
    std::unique_ptr<QTextDocument> footerFor(int page, int total) const;

    // A copy of the text with every U+E010 replaced by the page number and every U+E011 by
    // the total, the digits in the format of the character they replace.
    static std::unique_ptr<QTextDocument> filled(const QTextDocument* text, int page, int total);
};

size_t qHash(const DocxParagraphBorders::Edge& edge, size_t seed = 0);
size_t qHash(const DocxParagraphBorders& borders, size_t seed = 0);

// The borders a paragraph carries under kDocxBorders, or none.
std::optional<DocxParagraphBorders> docxBorders(const QTextFormat& format);

namespace DocxPlaceholder {

// The image format of a placeholder that stands for `xml` in the text: the label drawn on a
// rounded tint in the system font at 0.85 of `size` (at least 9 points), medium weight, the
// picture 14 points wider and 4 points higher than the label. The picture is added to
// `document` as an image resource; `xml` rides on the format as kDocxRaw.
QTextImageFormat make(QTextDocument& document, const QString& xml, const QString& label, double size);

}  // namespace DocxPlaceholder

}  // namespace zelk

Q_DECLARE_METATYPE(zelk::DocxParagraphBorders)
