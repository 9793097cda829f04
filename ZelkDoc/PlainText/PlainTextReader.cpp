/*
 * Turns raw bytes into a string and a string into a document model, as two independent steps. The
 * first tries a byte-order mark, then strict decodings in turn, then a lenient one, so it has no
 * failure path. The second unifies line ends, cuts at form feeds, then at double line feeds, and
 * keeps each piece that holds more than blanks.
 */
#include "ZelkDoc/PlainText/PlainTextReader.h"

#include "ZelkPlatform/Text/TextEncoding.h"

#include <QList>

namespace zelk::PlainTextReader {

namespace {

using TextEncoding::OnError;

QString lenientUtf8(const QByteArray& bytes) {
    return TextEncoding::decode(bytes, TextEncoding::utf8, OnError::replace).value_or(QString());
}

// The range 0x0A to 0x0D takes in line feed, vertical tab, form feed and carriage return.
bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

QString decode(const QByteArray& bytes) {
    if (const auto mark = TextEncoding::byteOrderMark(bytes)) {
        if (mark->form == TextEncoding::ByteOrderMark::Form::utf8) return lenientUtf8(bytes.mid(mark->length));
        // The mark settles the encoding; bad units become U+FFFD rather than losing the
        // whole text to one stray surrogate or an odd final byte.
        return TextEncoding::decode(bytes, TextEncoding::utf16, OnError::replace).value_or(QString());
    }
    // UTF-8 goes first because its strict form rarely accepts text in the other two encodings.
    for (const char* name : {TextEncoding::utf8, TextEncoding::shiftJIS, TextEncoding::eucJP})
        if (auto text = TextEncoding::decode(bytes, name, OnError::fail)) return *text;
    return lenientUtf8(bytes);
}

DocModel model(const QString& text) {
    QString normalized = text;
    // Pairs go before lone carriage returns, or "\r\n" would become two line feeds and split a
    // paragraph.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');

    DocModel out;
    out.bodyFontSize = 11;
    const QStringView all(normalized);
    for (QStringView page : all.split(u'\f')) {
        // "a\f\fb" gives two breaks between a and b; a leading form feed gives none.
        if (!out.blocks.empty()) out.blocks.push_back(DocBlock::pageBreak());
        for (QStringView piece : page.split(QStringLiteral("\n\n"))) {
            qsizetype begin = 0;
            qsizetype end = piece.size();
            while (begin < end && isNewline(piece[begin])) ++begin;
            while (end > begin && isNewline(piece[end - 1])) --end;
            const QStringView trimmed = piece.sliced(begin, end - begin);
            qsizetype first = 0;
            qsizetype last = trimmed.size();
            while (first < last && isBlank(trimmed[first])) ++first;
            while (last > first && isBlank(trimmed[last - 1])) --last;
            // Blanks are only measured here: the stored text keeps its indentation.
            if (first == last) continue;
            DocParagraph paragraph;
            paragraph.runs.emplace_back(trimmed.toString());
            out.blocks.push_back(DocBlock::paragraph(std::move(paragraph)));
        }
    }
    return out;
}

}  // namespace zelk::PlainTextReader
