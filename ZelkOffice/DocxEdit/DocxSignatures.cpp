// The fingerprints of run and paragraph attributes, and the content signatures that tell the
// writer which blocks and tables are still as they were read.
#include "ZelkOffice/DocxEdit/DocxDocument.h"

#include "ZelkDoc/Attributed/AttributedText.h"

#include <QBrush>
#include <QPen>
#include <QTextLength>
#include <QTextTable>
#include <QTextTableCell>
#include <QCryptographicHash>
#include <QDataStream>
#include <QTextFragment>
#include <QTextOption>

#include <charconv>

namespace zelk {

namespace {

using namespace AttributedText;

// Fixed-point text with `decimals` places, a full stop and no grouping, as printf's %.Nf
// gives it; -0 is written as 0.
QString fixed(double value, int decimals) {
    if (value == 0) value = 0;
    char buffer[64];
    // to_chars ignores the locale and writes no closing zero, hence the explicit length below. 72
    // with two places gives 72.00; a number too long for the buffer gives 0.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return QStringLiteral("0");
    return QString::fromLatin1(buffer, end - buffer);
}

// A dash stands for no usable colour: the property is unset, the brush is not solid, or the colour
// is invalid. Solid red gives 1.00,0.00,0.00. Opacity is not part of the text.
QString colour(const QTextFormat& format, int property) {
    if (!format.hasProperty(property)) return QStringLiteral("-");
    const QBrush brush = format.brushProperty(property);
    if (brush.style() != Qt::SolidPattern) return QStringLiteral("-");
    const QColor c = brush.color().toRgb();
    if (!c.isValid()) return QStringLiteral("-");
    return fixed(c.redF(), 2) + QLatin1Char(',') + fixed(c.greenF(), 2) + QLatin1Char(',') + fixed(c.blueF(), 2);
}

// Qt has two properties for the family, a list and a single name, and a format may carry either.
bool hasFont(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontFamily);
}

// Only the direction counts, not the distance. Raised is tested first, so a positive offset wins
// over a subscript alignment.
int baselineSign(const QTextCharFormat& format) {
    const double offset = format.baselineOffset();
    if (offset > 0 || format.verticalAlignment() == QTextCharFormat::AlignSuperScript) return 1;
    if (offset < 0 || format.verticalAlignment() == QTextCharFormat::AlignSubScript) return -1;
    return 0;
}

// Asks whether a property is set, not what it holds: a margin set to 0 counts as style, while a
// format without these properties does not.
bool hasParagraphStyle(const QTextBlockFormat& f) {
    for (const int p : {int(QTextFormat::BlockAlignment), int(QTextFormat::BlockLeftMargin),
                        int(QTextFormat::BlockRightMargin), int(QTextFormat::BlockTopMargin),
                        int(QTextFormat::BlockBottomMargin), int(QTextFormat::TextIndent), int(QTextFormat::LineHeight),
                        int(QTextFormat::LineHeightType), int(QTextFormat::TabPositions)})
        if (f.hasProperty(p)) return true;
    return false;
}

// What the content signatures hash: values go straight into the hash, each with its type,
// so that equal values feed equal bytes.
class Sink {
public:
    Sink() : hash_(QCryptographicHash::Sha1) {}
    // Numbers go in as the machine's own eight bytes, so digests can be compared only where the
    // byte order is the same.
    Sink& operator<<(qint64 v) {
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
        return *this;
    }
    Sink& operator<<(double v) {
        // 0 and -0 are equal but differ in their bits, and here the bits are hashed.
        if (v == 0) v = 0;
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
        return *this;
    }
    // The length goes in before the characters, so that "ab" followed by "c" and "a" followed by
    // "bc" feed different bytes.
    Sink& operator<<(const QString& v) {
        *this << qint64(v.size());
        hash_.addData(QByteArrayView(reinterpret_cast<const char*>(v.utf16()), v.size() * 2));
        return *this;
    }
    Sink& operator<<(const QByteArray& v) {
        *this << qint64(v.size());
        hash_.addData(v);
        return *this;
    }
    QByteArray result() const { return hash_.result(); }

private:
    QCryptographicHash hash_;
};

// The type id is fed ahead of the value, so the number 1 and the boolean true differ. Qt gives ids
// to custom types at run time, so digests are for comparison within one run of the program.
void feed(Sink& out, const QVariant& value) {
    const QMetaType type = value.metaType();
    out << qint64(type.id());
    switch (type.id()) {
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            // The size marks where the list ends, so its items cannot be taken for the values that
            // follow it.
            out << qint64(list.size());
            for (const QVariant& v : list) feed(out, v);
            return;
        }
        case QMetaType::QStringList: {
            const QStringList list = value.toStringList();
            out << qint64(list.size());
            for (const QString& v : list) out << v;
            return;
        }
        case QMetaType::QString: out << value.toString(); return;
        case QMetaType::QByteArray: out << value.toByteArray(); return;
        // The whole-number types share one path; the type id fed above still keeps them apart.
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: out << value.toLongLong(); return;
        case QMetaType::Double:
        case QMetaType::Float: out << value.toDouble(); return;
        case QMetaType::QBrush: {
            const QBrush brush = value.value<QBrush>();
            out << qint64(brush.style()) << qint64(brush.color().rgba64());
            return;
        }
        case QMetaType::QColor: out << qint64(value.value<QColor>().rgba64()); return;
        case QMetaType::QFont: out << value.value<QFont>().key(); return;
        case QMetaType::QPen: {
            const QPen pen = value.value<QPen>();
            out << qint64(pen.style()) << pen.widthF() << qint64(pen.color().rgba64());
            return;
        }
        default: break;
    }
    if (type == QMetaType::fromType<QTextLength>()) {
        const QTextLength length = value.value<QTextLength>();
        out << qint64(length.type()) << length.rawValue();
    } else if (type == QMetaType::fromType<QTextOption::Tab>()) {
        const auto tab = value.value<QTextOption::Tab>();
        out << tab.position << qint64(tab.type) << QString(tab.delimiter);
    } else if (type == QMetaType::fromType<DocxParagraphBorders>()) {
        // Borders count by their own hash. Its seed is the default 0, so equal borders feed the
        // same number.
        out << qint64(qHash(value.value<DocxParagraphBorders>()));
    } else if (type.hasRegisteredDataStreamOperators()) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The stream version is pinned, so the bytes do not depend on the default of the Qt in
        // use.
        stream.setVersion(QDataStream::Qt_6_4);
        value.save(stream);
        out << bytes;
    } else {
        // What is left counts by its text. For a type Qt cannot turn into text that is empty, and
        // then the type id alone is hashed, so a new property type whose changes must show needs a
        // branch above.
        out << value.toString();
    }
}

void feed(Sink& out, const QTextFormat& format, bool skipSignature) {
    // A QMap runs in order of its keys, so the order in which the properties were set does not
    // matter.
    QMap<int, QVariant> properties = format.properties();
    // The signature a format carries is not part of what it signs.
    if (skipSignature) properties.remove(kDocxContentSig);
    out << qint64(format.type()) << qint64(properties.size());
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        out << qint64(it.key());
        feed(out, it.value());
    }
}

// A block is its text, its two formats and its runs of equal character format. Changing the format
// of a single letter splits a run and so changes the digest.
void feedBlock(Sink& out, const QTextBlock& block) {
    out << block.text();
    feed(out, block.blockFormat(), true);
    feed(out, block.charFormat(), true);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        // Positions are counted from the start of the block, so text typed further up in the
        // document does not change the digest.
        out << qint64(fragment.position() - block.position()) << qint64(fragment.length());
        feed(out, fragment.charFormat(), false);
    }
}

// Walks a frame in document order. A nested frame is announced by a marker and then walked the
// same way, which tells a block inside it from one beside it.
void feedFrame(Sink& out, QTextFrame::iterator it) {
    for (; !it.atEnd(); ++it) {
        if (const QTextFrame* frame = it.currentFrame()) {
            out << QByteArray("frame");
            feedFrame(out, frame->begin());
        } else if (it.currentBlock().isValid()) {
            feedBlock(out, it.currentBlock());
        }
    }
}

}  // namespace

// Builds a name in the style of a PostScript font name: Times New Roman in bold italic gives
// TimesNewRoman-BoldItalic. The first family of the list is used.
QString DocxDocument::faceName(const QFont& font) {
    const QStringList families = font.families();
    QString family = families.isEmpty() ? font.family() : families.front();
    family.remove(QLatin1Char(' '));
    const int weight = font.weight();
    QString style;
    // The limits run from heavy to light and the first that fits wins: 650 is below Bold and gives
    // DemiBold. Weights between Light and Medium get no name here.
    if (weight >= QFont::Black)
        style = QStringLiteral("Black");
    else if (weight >= QFont::ExtraBold)
        style = QStringLiteral("ExtraBold");
    else if (weight >= QFont::Bold)
        style = QStringLiteral("Bold");
    else if (weight >= QFont::DemiBold)
        style = QStringLiteral("DemiBold");
    else if (weight >= QFont::Medium)
        style = QStringLiteral("Medium");
    else if (weight <= QFont::Light)
        style = QStringLiteral("Light");
    if (font.style() == QFont::StyleItalic) style += QStringLiteral("Italic");
    if (font.style() == QFont::StyleOblique) style += QStringLiteral("Oblique");
    // This has to follow the slant, so that a plain italic ends in Italic and only an upright font
    // of normal weight in Regular.
    if (style.isEmpty()) style = QStringLiteral("Regular");
    return family + QLatin1Char('-') + style;
}

// Joins seven fields in a fixed order: face, size, text colour, background, underline, strike-out
// and baseline. Arial bold at 11 points in black gives Arial-Bold|11.0|0.00,0.00,0.00|-|0|0|0.
// Signatures are compared as whole strings, so a change to order or rounding makes older ones
// differ.
QString DocxDocument::runSignature(const QTextCharFormat& format) {
    QStringList fields;
    const bool font = hasFont(format);
    const QFont f = format.font();
    fields << (font ? faceName(f) : QStringLiteral("-"));
    // Without a family the size is written as 0.0, even if the format sets one, because face and
    // size count as one font.
    fields << fixed(font ? f.pointSizeF() : 0, 1);
    fields << colour(format, QTextFormat::ForegroundBrush);
    fields << colour(format, QTextFormat::BackgroundBrush);
    fields << QString::number(int(format.underlineStyle()));
    fields << QString::number(format.fontStrikeOut() ? 1 : 0);
    fields << QString::number(baselineSign(format));
    return fields.join(QLatin1Char('|'));
}

// A null format and one without paragraph style both give a single dash, so they compare as equal.
QString DocxDocument::paragraphSignature(const QTextBlockFormat* format) {
    if (!format || !hasParagraphStyle(*format)) return QStringLiteral("-");
    const QTextBlockFormat& f = *format;
    // 4 means that no alignment is set, which differs from left, 0, set on purpose.
    int alignment = 4;
    if (f.hasProperty(QTextFormat::BlockAlignment)) {
        const Qt::Alignment h = f.alignment() & Qt::AlignHorizontal_Mask;
        if (h & Qt::AlignJustify)
            alignment = 3;
        else if (h & Qt::AlignHCenter)
            alignment = 2;
        else if (h & Qt::AlignRight)
            alignment = 1;
        else
            alignment = 0;
    }
    const double head = pointsFrom(f.leftMargin());
    // The first line is measured from the margin, not from the left indent: a left margin of 36
    // points with an indent of -18 gives a head of 36.00 and a first line of 18.00.
    const double first = head + pointsFrom(f.textIndent());
    // The right margin is written as a negative distance, so 10 points give -10.00. For no margin
    // this yields -0, which fixed turns into 0.00.
    const double tail = -pointsFrom(f.rightMargin());
    // A height setting fills the fields it concerns and leaves the others at 0: 150 percent gives
    // a multiple of 1.50, while a fixed height sets minimum and maximum alike.
    double multiple = 0, minimum = 0, maximum = 0;
    switch (f.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            multiple = f.lineHeight() / 100.0;
            break;
        case QTextBlockFormat::MinimumHeight:
            minimum = pointsFrom(f.lineHeight());
            break;
        case QTextBlockFormat::FixedHeight:
            minimum = maximum = pointsFrom(f.lineHeight());
            break;
        default:
            break;
    }
    QStringList fields{QString::number(alignment),
                       fixed(head, 2),
                       fixed(first, 2),
                       fixed(tail, 2),
                       fixed(pointsFrom(f.topMargin()), 2),
                       fixed(pointsFrom(f.bottomMargin()), 2),
                       fixed(multiple, 2),
                       fixed(minimum, 2),
                       fixed(maximum, 2)};
    return fields.join(QLatin1Char('|'));
}

// Neither the block's neighbours nor its place in the document count, so a block that is only
// moved keeps its signature.
QByteArray DocxDocument::contentSignature(const QTextBlock& block) {
    Sink out;
    feedBlock(out, block);
    return out.result();
}

// The signatures on the table's format and on the blocks in its cells are left out, so it makes no
// difference whether those blocks are signed before or after the table.
QByteArray DocxDocument::contentSignature(const QTextTable& table) {
    Sink out;
    out << qint64(table.rows()) << qint64(table.columns());
    feed(out, table.format(), true);
    for (int r = 0; r < table.rows(); ++r) {
        for (int c = 0; c < table.columns(); ++c) {
            const QTextTableCell cell = table.cellAt(r, c);
            // cellAt returns a merged cell for each grid place it covers. Only its top left place
            // is fed: a cell over columns 0 and 1 is skipped at column 1.
            if (cell.row() != r || cell.column() != c) continue;
            out << qint64(r) << qint64(c) << qint64(cell.rowSpan()) << qint64(cell.columnSpan());
            feed(out, cell.format(), false);
            feedFrame(out, cell.begin());
        }
    }
    return out.result();
}

}  // namespace zelk
