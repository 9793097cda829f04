#pragma once
// A stable, readable text form of document models and cells for tests: one line per
// block, each run written as its flags in brackets followed by its quoted text.
//
//   heading 2: [b]"Title"
//   paragraph center indent=12: "plain " [b i link="https://x"]"bold"
//   listItem ordered level=1 number=3: "entry"
//   code lang="swift": "let a = 1\nlet b = 2"
//   table headerRows=1 widths=[100,200]: | "a" | span=2 "b" ¶ "c" || ^ | "d" |
//     (a "^" cell continues the cell above it)
//   image png 300x200 display=150x100 bytes=1234 alt="chart"
//   note 0: "the note's text" ¶ "its second paragraph"     (after the blocks, in model())
//
// Texts are quoted with \n, \t, \r, \" and \\ escaped, so a dump of a model stays one
// line per block. Cells of a row are separated by " | ", rows by " || ", paragraphs
// of one cell by " ¶ ".

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkDoc/Model/Workbook.h"

#include <QString>
#include <QStringList>

#include <charconv>
#include <optional>
#include <ostream>
#include <string>

namespace zelk::docdump {

inline QString number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

inline QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar ch : text) {
        switch (ch.unicode()) {
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            case u'"':
                out += QStringLiteral("\\\"");
                break;
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            default:
                out += ch;
        }
    }
    return out + QLatin1Char('"');
}

inline QString color(const DocColor& c) {
    QString out = c.hex();
    if (c.a != 1) out += QLatin1Char('/') + number(c.a);
    return out;
}

inline QString run(const DocRun& r) {
    QStringList flags;
    if (r.bold) flags << QStringLiteral("b");
    if (r.italic) flags << QStringLiteral("i");
    if (r.underline) flags << QStringLiteral("u");
    if (r.strikethrough) flags << QStringLiteral("s");
    if (r.code) flags << QStringLiteral("code");
    if (r.fontSize) flags << QStringLiteral("size=") + number(*r.fontSize);
    if (r.fontName) flags << QStringLiteral("font=") + quoted(*r.fontName);
    if (r.color) flags << QStringLiteral("color=") + color(*r.color);
    if (r.highlight) flags << QStringLiteral("highlight=") + color(*r.highlight);
    if (r.link) flags << QStringLiteral("link=") + quoted(*r.link);
    if (r.note) flags << QStringLiteral("note=") + QString::number(*r.note);
    const QString prefix = flags.isEmpty() ? QString() : QLatin1Char('[') + flags.join(u' ') + QLatin1Char(']');
    return prefix + quoted(r.text);
}

// The paragraph's settings (when not the defaults) for the block head, then its runs.
inline QString paragraphSettings(const DocParagraph& p) {
    QString out;
    if (p.alignment != DocAlignment::left) out += QLatin1Char(' ') + rawValue(p.alignment);
    if (p.indent != 0) out += QStringLiteral(" indent=") + number(p.indent);
    return out;
}

inline QString runs(const DocParagraph& p) {
    QStringList parts;
    for (const DocRun& r : p.runs) parts << run(r);
    return parts.join(u' ');
}

inline QString paragraph(const DocParagraph& p) {
    const QString settings = paragraphSettings(p);
    return (settings.isEmpty() ? QString() : QLatin1Char('{') + settings.mid(1) + QStringLiteral("} ")) + runs(p);
}

inline QString table(const DocTable& t) {
    QString head = QStringLiteral("table headerRows=") + QString::number(t.headerRows);
    if (t.columnWidths) {
        QStringList widths;
        for (double w : *t.columnWidths) widths << number(w);
        head += QStringLiteral(" widths=[") + widths.join(u',') + QLatin1Char(']');
    }
    QStringList rows;
    for (const auto& row : t.rows) {
        QStringList cells;
        for (const DocTableCell& cell : row) {
            QStringList paragraphs;
            for (const DocParagraph& p : cell.paragraphs) paragraphs << paragraph(p);
            QString span =
                cell.colSpan != 1 ? QStringLiteral("span=") + QString::number(cell.colSpan) + u' ' : QString();
            if (cell.continuesAbove) span += paragraphs.empty() ? QStringLiteral("^") : QStringLiteral("^ ");
            cells << span + paragraphs.join(QStringLiteral(" \u00B6 "));
        }
        rows << cells.join(QStringLiteral(" | "));
    }
    return head + QStringLiteral(": | ") + rows.join(QStringLiteral(" || ")) + QStringLiteral(" |");
}

inline QString block(const DocBlock& b) {
    switch (b.kind()) {
        case DocBlock::Kind::heading: {
            const auto& h = *b.as<DocBlock::Heading>();
            return QStringLiteral("heading ") + QString::number(h.level) + paragraphSettings(h.paragraph) +
                   QStringLiteral(": ") + runs(h.paragraph);
        }
        case DocBlock::Kind::paragraph: {
            const auto& p = b.as<DocBlock::Paragraph>()->paragraph;
            return QStringLiteral("paragraph") + paragraphSettings(p) + QStringLiteral(": ") + runs(p);
        }
        case DocBlock::Kind::listItem: {
            const auto& item = *b.as<DocListItem>();
            QString head = QStringLiteral("listItem ") +
                           (item.ordered ? QStringLiteral("ordered") : QStringLiteral("bullet")) +
                           QStringLiteral(" level=") + QString::number(item.level);
            if (item.number) head += QStringLiteral(" number=") + QString::number(*item.number);
            return head + paragraphSettings(item.paragraph) + QStringLiteral(": ") + runs(item.paragraph);
        }
        case DocBlock::Kind::quote: {
            const auto& p = b.as<DocBlock::Quote>()->paragraph;
            return QStringLiteral("quote") + paragraphSettings(p) + QStringLiteral(": ") + runs(p);
        }
        case DocBlock::Kind::code: {
            const auto& c = *b.as<DocBlock::Code>();
            return QStringLiteral("code") + (c.language ? QStringLiteral(" lang=") + quoted(*c.language) : QString()) +
                   QStringLiteral(": ") + quoted(c.text);
        }
        case DocBlock::Kind::table:
            return table(*b.as<DocTable>());
        case DocBlock::Kind::image: {
            const auto& i = *b.as<DocImage>();
            QString out = QStringLiteral("image ") + rawValue(i.format) + u' ' + QString::number(i.pixelWidth) + u'x' +
                          QString::number(i.pixelHeight) + QStringLiteral(" display=") + number(i.displayWidth) + u'x' +
                          number(i.displayHeight) + QStringLiteral(" bytes=") + QString::number(i.data.size());
            if (i.altText) out += QStringLiteral(" alt=") + quoted(*i.altText);
            return out;
        }
        case DocBlock::Kind::pageBreak:
            return QStringLiteral("pageBreak");
        case DocBlock::Kind::horizontalRule:
            return QStringLiteral("horizontalRule");
    }
    return QString();
}

// The blocks only, one line each, every line ending in a line feed.
inline QString blocks(const std::vector<DocBlock>& list) {
    QString out;
    for (const DocBlock& b : list) out += block(b) + u'\n';
    return out;
}

// A head line with the document's own settings, then its blocks.
inline QString model(const DocModel& m) {
    QString head = QStringLiteral("model");
    if (m.title) head += QStringLiteral(" title=") + quoted(*m.title);
    if (m.pageSize) head += QStringLiteral(" page=") + number(m.pageSize->width) + u'x' + number(m.pageSize->height);
    head += QStringLiteral(" bodySize=") + number(m.bodyFontSize);
    if (m.bodyFontName) head += QStringLiteral(" bodyFont=") + quoted(*m.bodyFontName);
    QString out = head + u'\n' + blocks(m.blocks);
    for (std::size_t i = 0; i < m.notes.size(); ++i) {
        QStringList paragraphs;
        for (const DocParagraph& p : m.notes[i].paragraphs) paragraphs << paragraph(p);
        out += QStringLiteral("note ") + QString::number(i) + QStringLiteral(": ") +
               paragraphs.join(QStringLiteral(" \u00B6 ")) + u'\n';
    }
    return out;
}

inline QString cell(const CellValue& c) {
    switch (c.kind()) {
        case CellValue::Kind::text:
            return QStringLiteral("text ") + quoted(c.as<CellValue::Text>()->text);
        case CellValue::Kind::number:
            return QStringLiteral("number ") + number(c.as<CellValue::Number>()->value);
        case CellValue::Kind::boolean:
            return c.as<CellValue::Bool>()->value ? QStringLiteral("bool true") : QStringLiteral("bool false");
        case CellValue::Kind::empty:
            return QStringLiteral("empty");
    }
    return QString();
}

}  // namespace zelk::docdump

namespace zelk {

// Found by argument-dependent lookup, so gtest prints these values in failure messages.
inline void PrintTo(const DocRun& r, std::ostream* os) { *os << docdump::run(r).toStdString(); }
inline void PrintTo(const DocParagraph& p, std::ostream* os) { *os << docdump::paragraph(p).toStdString(); }
inline void PrintTo(const DocBlock& b, std::ostream* os) { *os << docdump::block(b).toStdString(); }
inline void PrintTo(const DocModel& m, std::ostream* os) { *os << docdump::model(m).toStdString(); }
inline void PrintTo(const CellValue& c, std::ostream* os) { *os << docdump::cell(c).toStdString(); }

}  // namespace zelk

// Texts print as UTF-8 in failure messages instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << zelk::docdump::quoted(text).toStdString(); }
