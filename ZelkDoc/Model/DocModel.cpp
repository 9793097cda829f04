/*
 * Implements the values of the document model: enums and colours to and from text, merging of
 * runs, table geometry, the choice of page headers and footers, and the plain text of a whole
 * document. Texts are built upward, from runs to paragraphs to cells, and DocModel::plainText and
 * containsJapanese walk the blocks on top of that. Page fields are single private-use characters
 * inside header and footer runs; filled and withoutFields handle them through one shared helper.
 * The methods leave the object they are called on unchanged and return new values or, for headerOf
 * and footerOf, references into it.
 */
#include "ZelkDoc/Model/DocModel.h"

#include "ZelkDoc/Model/SafeInt.h"

#include <QRegularExpression>

#include <algorithm>

namespace zelk {

namespace {

// The index of the matching name becomes the enum value, so each name table must list its names in
// the order of the enumerators. The rawValue functions index the same tables the other way.
template <class Enum, std::size_t N>
std::optional<Enum> fromRaw(const QString& raw, const char* const (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (raw == QLatin1String(names[i])) return static_cast<Enum>(i);
    return std::nullopt;
}

const char* const kAlignmentNames[] = {"left", "center", "right", "justify"};
const char* const kImageFormatNames[] = {"png", "jpeg"};

// QChar::isSpace accepts these characters too; this test tells them apart from blanks, because
// fromHex trims blanks and must leave line breaks in place.
bool isLineBreak(QChar ch) {
    const char16_t u = ch.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Halves away from zero, clamped; a component that is not a number gives 0.
int hexComponent(double value) { return static_cast<int>(SafeInt::round(value * 255.0, 0, 255)); }

}  // namespace

QString rawValue(DocAlignment alignment) { return QLatin1String(kAlignmentNames[static_cast<int>(alignment)]); }

std::optional<DocAlignment> docAlignmentFromRaw(const QString& raw) {
    return fromRaw<DocAlignment>(raw, kAlignmentNames);
}

QString rawValue(DocImageFormat format) { return QLatin1String(kImageFormatNames[static_cast<int>(format)]); }

std::optional<DocImageFormat> docImageFormatFromRaw(const QString& raw) {
    return fromRaw<DocImageFormat>(raw, kImageFormatNames);
}

QString fileExtension(DocImageFormat format) { return rawValue(format); }

QString mimeType(DocImageFormat format) {
    return format == DocImageFormat::png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

QString DocColor::hex() const {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(6);
    for (double component : {r, g, b}) {
        const int v = hexComponent(component);
        // The high four bits give the first digit and the low four the second: a component of 0.5
        // is 127.5, rounded to 128, and comes out as "80".
        out.append(QLatin1Char(digits[v >> 4]));
        out.append(QLatin1Char(digits[v & 15]));
    }
    return out;
}

std::optional<DocColor> DocColor::fromHex(const QString& text) {
    // Blanks of every kind and tabs are trimmed; line breaks are not.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto trimmable = [](QChar ch) { return !isLineBreak(ch) && (ch.isSpace() || ch == u'\t'); };
    while (begin < end && trimmable(text[begin])) ++begin;
    while (end > begin && trimmable(text[end - 1])) --end;
    QStringView digits = QStringView(text).mid(begin, end - begin);
    // One "#" goes, and nothing is trimmed after it: "# FF8000" leaves seven characters and gives
    // no value.
    if (digits.startsWith(u'#')) digits = digits.mid(1);
    // Exactly six digits also keep the value below within 24 bits, so the shifts cannot lose any
    // of it.
    if (digits.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (QChar ch : digits) {
        const char16_t u = ch.unicode();
        unsigned d;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + d;
    }
    // "FF8000" gives 1, 128/255 and 0. Dividing by 255 is the inverse of the scaling in hex(),
    // which therefore returns the same six digits.
    return DocColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

bool DocColor::isNearlyBlack() const { return r < 0.15 && g < 0.15 && b < 0.15; }

// Every field of DocRun but the text is compared. A field added to DocRun must be added here as
// well, or normalized() would merge runs that differ in it and lose the second one's value.
bool DocRun::sameStyle(const DocRun& o) const {
    return bold == o.bold && italic == o.italic && underline == o.underline && strikethrough == o.strikethrough &&
           code == o.code && fontSize == o.fontSize && fontName == o.fontName && color == o.color &&
           highlight == o.highlight && link == o.link && note == o.note && baseline == o.baseline &&
           kerning == o.kerning;
}

QString DocNote::mark(std::int64_t index) { return QLatin1Char('[') + QString::number(index + 1) + QLatin1Char(']'); }

DocParagraph DocParagraph::fromText(const QString& text, DocAlignment alignment) {
    return DocParagraph({DocRun(text)}, alignment, 0);
}

QString DocParagraph::plainText() const {
    QString out;
    for (const DocRun& run : runs) out += run.text;
    return out;
}

// Only the runs are looked at: a paragraph without runs, or one that holds nothing but pictures,
// counts as empty.
bool DocParagraph::isEmpty() const {
    for (const DocRun& run : runs)
        for (QChar ch : run.text)
            if (!ch.isSpace() && !isLineBreak(ch)) return false;
    return true;
}

// The fields other than the runs are copied one by one, so a new field of DocParagraph has to be
// copied here too or it is lost.
DocParagraph DocParagraph::normalized() const {
    DocParagraph out;
    out.alignment = alignment;
    out.indent = indent;
    out.pictures = pictures;
    out.spacing = spacing;
    out.tabs = tabs;
    out.box = box;
    for (const DocRun& run : runs) {
        // Skipped before the comparison, so an empty run does not keep its neighbours apart: bold
        // "A", plain "" and bold "B" become one bold run "AB".
        if (run.text.isEmpty()) continue;
        if (!out.runs.empty() && out.runs.back().sameStyle(run))
            out.runs.back().text += run.text;
        else
            out.runs.push_back(run);
    }
    return out;
}

DocTableCell DocTableCell::fromText(const QString& text) {
    return DocTableCell({DocParagraph::fromText(text, DocAlignment::left)}, 1);
}

QString DocTableCell::text() const {
    QStringList parts;
    for (const DocParagraph& p : paragraphs) parts << p.plainText();
    return parts.join(u'\n');
}

std::int64_t DocTable::columnCount() const {
    std::int64_t widest = 0;
    for (const auto& row : rows) {
        std::int64_t sum = 0;
        for (const DocTableCell& cell : row) {
            // Spans come from files: saturate rather than overflow.
            if (__builtin_add_overflow(sum, cell.colSpan, &sum)) sum = std::numeric_limits<std::int64_t>::max();
        }
        widest = std::max(widest, sum);
    }
    return widest;
}

// Goes down the rows once and compares each with the row directly above. Every recorded cell
// carries the place of the cell its span belongs to, so a chain of continuations counts toward its
// first cell: three one-cell rows of which the second and third continue give 3, 0 and 0.
std::vector<std::vector<std::int64_t>> DocTable::rowSpans(std::optional<std::size_t> apart) const {
    // The cells of the row above by the grid column they start at, in column order, each with
    // its span and the row and index of the cell whose continuation it is or which it is.
    struct Above {
        std::int64_t start, span;
        std::size_t originRow, originCell;
    };
    std::vector<std::vector<std::int64_t>> spans(rows.size());
    std::vector<Above> above;
    std::vector<Above> current;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Each cell begins as one of its own; only a matched continuation changes this, to 0.
        spans[r].assign(rows[r].size(), 1);
        // With nothing above to match, continuations in this row keep a span of 1, and rows below
        // may still join them.
        if (apart && r == *apart) above.clear();
        current.clear();
        // k walks the cells of the row above and p is the grid column where the next cell starts.
        // Both rows are in column order, so k only moves forward.
        std::size_t k = 0;
        std::int64_t p = 0;
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const DocTableCell& cell = rows[r][i];
            // A span below 1 counts as 1, so that p advances with every cell and the starts in a
            // row stay strictly increasing.
            const std::int64_t span = std::max<std::int64_t>(cell.colSpan, 1);
            while (k < above.size() && above[k].start < p) ++k;
            Above here{p, span, r, i};
            // Start and width must both agree. A continuation of span 2 below a cell of span 1 at
            // the same column does not match and stays a cell of its own.
            if (cell.continuesAbove && k < above.size() && above[k].start == p && above[k].span == span) {
                // Taking over the origin, rather than pointing at the cell just above, lets the
                // next row's continuation raise the count of the first cell.
                here.originRow = above[k].originRow;
                here.originCell = above[k].originCell;
                ++spans[here.originRow][here.originCell];
                spans[r][i] = 0;
            }
            current.push_back(here);
            // Past the integer range there is no column for the next cell. The remaining cells of
            // the row keep 1 and are not recorded, so nothing below can join them.
            if (__builtin_add_overflow(p, span, &p)) break;
        }
        std::swap(above, current);
    }
    return spans;
}

DocImage DocImage::make(QByteArray data, DocImageFormat format, std::int64_t pixelWidth, std::int64_t pixelHeight,
                        std::optional<double> displayWidth, std::optional<double> displayHeight,
                        std::optional<QString> altText) {
    DocImage image;
    image.data = std::move(data);
    image.format = format;
    image.pixelWidth = pixelWidth;
    image.pixelHeight = pixelHeight;
    // 144 pixels make 72 points, so 300 pixels are shown at 150. Each side falls back by itself: a
    // given width does not scale a missing height.
    image.displayWidth = displayWidth.value_or(static_cast<double>(pixelWidth) * 72.0 / 144.0);
    image.displayHeight = displayHeight.value_or(static_cast<double>(pixelHeight) * 72.0 / 144.0);
    image.altText = std::move(altText);
    return image;
}

// The first page's header goes before the even one, so a section starting on page 2 with both uses
// firstHeader. A header that is present but empty is still chosen, which leaves that page blank.
// The reference is valid only as long as this object and its headers are unchanged.
const std::vector<DocParagraph>& DocPageTexts::headerOf(std::int64_t page, bool firstOfSection) const {
    if (firstOfSection && firstHeader) return *firstHeader;
    if (page % 2 == 0 && evenHeader) return *evenHeader;
    return header;
}

// Same order as headerOf, decided separately: a first page may have its own header and still take
// the section's common footer.
const std::vector<DocParagraph>& DocPageTexts::footerOf(std::int64_t page, bool firstOfSection) const {
    if (firstOfSection && firstFooter) return *firstFooter;
    if (page % 2 == 0 && evenFooter) return *evenFooter;
    return footer;
}

namespace {

std::vector<DocParagraph> replacedFields(const std::vector<DocParagraph>& paragraphs, const QString& number,
                                         const QString& count, bool dropEmpty) {
    std::vector<DocParagraph> out;
    // Each paragraph is a copy, since its runs are edited in place and the caller's must stay as
    // they are.
    for (DocParagraph paragraph : paragraphs) {
        for (DocRun& run : paragraph.runs) {
            if (dropEmpty) {
                // Without pages, "Page 3 of 10" reads "Page of".
                static const QRegularExpression fields(QStringLiteral("[ \t]?[\uE010\uE011]"));
                // At most one blank or tab before a field goes with it, and only within the same
                // run. This must come before the plain replacements below, which would leave that
                // blank behind; after it they find nothing to replace.
                run.text.remove(fields);
            }
            run.text.replace(DocPageTexts::kPageNumber, number);
            run.text.replace(DocPageTexts::kPageCount, count);
        }
        // A run that held only a field may be empty by now; this drops it and joins like-formatted
        // neighbours.
        paragraph = paragraph.normalized();
        if (dropEmpty) paragraph.pictures.clear();
        // Paragraphs that held only fields or pictures go. When filling page numbers, empty
        // paragraphs stay, as they are part of the header's layout.
        if (dropEmpty && paragraph.isEmpty()) continue;
        out.push_back(std::move(paragraph));
    }
    return out;
}

// The header or footer text a page-less output keeps: the section's own for every page, or
// else that of its first page.
std::vector<DocParagraph> pagelessText(const std::vector<DocParagraph>& every,
                                       const std::optional<std::vector<DocParagraph>>& first) {
    std::vector<DocParagraph> text = DocPageTexts::withoutFields(every);
    // Tested after the fields are taken out, so a header with nothing but a page number also gives
    // way to the first page's.
    if (text.empty() && first) text = DocPageTexts::withoutFields(*first);
    return text;
}

}  // namespace

std::vector<DocParagraph> DocPageTexts::filled(const std::vector<DocParagraph>& paragraphs, std::int64_t page,
                                               std::int64_t total) {
    return replacedFields(paragraphs, QString::number(page), QString::number(total), false);
}

std::vector<DocParagraph> DocPageTexts::withoutFields(const std::vector<DocParagraph>& paragraphs) {
    return replacedFields(paragraphs, QString(), QString(), true);
}

std::vector<DocParagraph> DocModel::headerText() const {
    if (pageTexts.empty()) return {};
    return pagelessText(pageTexts.front().header, pageTexts.front().firstHeader);
}

std::vector<DocParagraph> DocModel::footerText() const {
    if (pageTexts.empty()) return {};
    return pagelessText(pageTexts.front().footer, pageTexts.front().firstFooter);
}

DocListLabel DocListLabel::of(const QString& label) {
    // Splits the whole trimmed label into an optional opening bracket, a core and an optional stop
    // or closing bracket, in half or full width: "(a)" gives "(", "a" and ")". The core is digits,
    // a run of the letters i, v and x, or one letter.
    static const QRegularExpression parts(QStringLiteral("^([\\(（]?)([0-9]+|[ivx]+|[A-Za-z])([\\.．\\)）]?)$"));
    const QRegularExpressionMatch m = parts.match(label.trimmed());
    DocListLabel out;
    if (!m.hasMatch()) {
        out.numbering = Numbering::other;
        return out;
    }
    out.before = m.captured(1);
    out.after = m.captured(3);
    const QString core = m.captured(2);
    // Tried before the single letter, so "i", "v" and "x" alone count as Roman, while "c" is a
    // letter. The list ends at ten: "xi" passes the pattern above but not this one.
    static const QRegularExpression roman(QStringLiteral("^(i|ii|iii|iv|v|vi|vii|viii|ix|x)$"));
    if (core[0].isDigit()) {
        out.numbering = Numbering::decimal;
    } else if (roman.match(core).hasMatch()) {
        out.numbering = Numbering::lowerRoman;
    } else if (core.size() == 1) {
        out.numbering = core[0].isUpper() ? Numbering::upperLetter : Numbering::lowerLetter;
    } else {
        // Reached by cores such as "xi" or "iix". The brackets captured above are cleared again,
        // so that "other" comes without them here as it does for labels that do not match at all.
        out.numbering = Numbering::other;
        out.before.clear();
        out.after.clear();
    }
    return out;
}

// Collects one part per block, between the header, the footer and the notes, and joins the parts
// with a blank line.
QString DocModel::plainText() const {
    QStringList parts;
    for (const DocParagraph& p : headerText()) parts << p.plainText();
    for (const DocBlock& block : blocks) {
        switch (block.kind()) {
            case DocBlock::Kind::heading:
                parts << block.as<DocBlock::Heading>()->paragraph.plainText();
                break;
            case DocBlock::Kind::paragraph:
                parts << block.as<DocBlock::Paragraph>()->paragraph.plainText();
                break;
            case DocBlock::Kind::quote:
                parts << block.as<DocBlock::Quote>()->paragraph.plainText();
                break;
            case DocBlock::Kind::listItem: {
                const DocListItem& item = *block.as<DocListItem>();
                // Two blanks a level, and a negative level counts as 0. The source's label goes
                // before the number, and an ordered item with neither is written as 1: level 1
                // with number 3 starts with two blanks and "3. ".
                QString line =
                    QStringLiteral("  ").repeated(static_cast<qsizetype>(std::max<std::int64_t>(item.level, 0)));
                if (item.ordered && item.label)
                    line += *item.label + u' ';
                else if (item.ordered)
                    line += QString::number(item.number.value_or(1)) + QStringLiteral(". ");
                else
                    line += QChar(0x30FB);
                parts << line + item.paragraph.plainText();
                break;
            }
            case DocBlock::Kind::code:
                parts << block.as<DocBlock::Code>()->text;
                break;
            case DocBlock::Kind::table: {
                QStringList lines;
                for (const auto& row : block.as<DocTable>()->rows) {
                    QStringList cells;
                    for (const DocTableCell& cell : row) cells << cell.text();
                    // Every cell takes one field, so an empty continuation keeps the cells after
                    // it in place; a spanning cell also takes just one. A cell of several
                    // paragraphs brings its own line feeds into the row.
                    lines << cells.join(u'\t');
                }
                parts << lines.join(u'\n');
                break;
            }
            case DocBlock::Kind::image: {
                const DocImage& image = *block.as<DocImage>();
                // A picture without alternative text adds no part at all, not even an empty one.
                if (image.altText && !image.altText->isEmpty()) parts << *image.altText;
                break;
            }
            case DocBlock::Kind::pageBreak:
            case DocBlock::Kind::horizontalRule:
                parts << QString();
                break;
        }
    }
    for (const DocParagraph& p : footerText()) parts << p.plainText();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        QStringList paragraphs;
        for (const DocParagraph& p : notes[i].paragraphs) paragraphs << p.plainText();
        // The index is the one runs carry in DocRun::note, so this mark matches the reference in
        // the text.
        parts << DocNote::mark(static_cast<std::int64_t>(i)) + u' ' + paragraphs.join(u'\n');
    }
    // An empty part, such as a page break's, puts four line feeds between its neighbours; this
    // brings them back to two. It works on the joined text, so longer gaps inside a code block
    // shrink as well.
    static const QRegularExpression manyBreaks(QStringLiteral("\n{3,}"));
    return parts.join(QStringLiteral("\n\n")).replace(manyBreaks, QStringLiteral("\n\n"));
}

// Stops at the first character found. It reads the items' paragraphs rather than plainText(),
// whose bullet U+30FB lies in the katakana range and would make any bulleted list count as
// Japanese.
bool DocModel::containsJapanese() const {
    const auto japanese = [](const QString& text) {
        for (QChar c : text) {
            const char16_t u = c.unicode();
            // Every scalar of the three ranges lies in the basic plane.
            if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF66 && u <= 0xFF9F)) {
                return true;
            }
        }
        return false;
    };
    // Looked at separately because the title belongs to no block.
    if (title && japanese(*title)) return true;
    for (const DocBlock& block : blocks) {
        // as() gives null for any other kind, so one branch at most runs for a block; pictures,
        // page breaks and rules match none.
        if (const auto* heading = block.as<DocBlock::Heading>()) {
            if (japanese(heading->paragraph.plainText())) return true;
        } else if (const auto* para = block.as<DocBlock::Paragraph>()) {
            if (japanese(para->paragraph.plainText())) return true;
        } else if (const auto* item = block.as<DocListItem>()) {
            if (japanese(item->paragraph.plainText())) return true;
        } else if (const auto* quote = block.as<DocBlock::Quote>()) {
            if (japanese(quote->paragraph.plainText())) return true;
        } else if (const auto* code = block.as<DocBlock::Code>()) {
            if (japanese(code->text)) return true;
        } else if (const auto* table = block.as<DocTable>()) {
            for (const auto& row : table->rows)
                for (const DocTableCell& cell : row)
                    if (japanese(cell.text())) return true;
        }
    }
    for (const DocNote& note : notes)
        for (const DocParagraph& p : note.paragraphs)
            if (japanese(p.plainText())) return true;
    return false;
}

}  // namespace zelk
