// Word documents made into PDF lay their lines out as Word set them: line spacing (multiples,
// exact and at-least heights), space before and after paragraphs from the paragraph, its
// style and the document defaults, contextual spacing, page margins and cell padding. Each
// case is measured on the lines poppler finds on the first page.

#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "support/WordPackage.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace zelk;
using zelk::test::para;
using zelk::test::run;
using zelk::test::WordPackage;

namespace {

const QString kWords = QStringLiteral(
    "The committee met on the first Monday of the month to review the figures of every office and "
    "carried the previous month forward where an office reported late, marked as an estimate. ");

// Letter paper with inch margins unless the case gives its own section.
const QString kSection = QStringLiteral(
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>");

// Normal at 12 points with no spacing of its own.
const QString kStyles = QStringLiteral(
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>");

struct Line {
    double top = 0;
    double left = 0;
};

struct Page {
    std::vector<Line> lines;  // top to bottom
    int count = 0;            // pages of the document
};

// The lines of the first page: words whose tops lie within 1.5 points of each other.
Page firstPage(const WordPackage& package) {
    PDFRenderer::Report report;
    const QByteArray pdf =
        PDFRenderer::pdfData(DocxReader::modelFromData(package.build()), std::nullopt, false, &report);
    Page out;
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc) return out;
    out.count = doc->numPages();
    const std::unique_ptr<Poppler::Page> page = doc->page(0);
    if (!page) return out;
    std::vector<QRectF> boxes;
    for (const auto& box : page->textList()) boxes.push_back(box->boundingBox());
    std::sort(boxes.begin(), boxes.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    for (const QRectF& box : boxes) {
        if (!out.lines.empty() && box.top() - out.lines.back().top < 1.5) {
            out.lines.back().left = std::min(out.lines.back().left, box.left());
            continue;
        }
        out.lines.push_back({box.top(), box.left()});
    }
    return out;
}

WordPackage document(const QString& body, const QString& styles = kStyles, const QString& section = kSection) {
    WordPackage package;
    package.styles = styles;
    package.body = body + section;
    return package;
}

// Two paragraphs of one short line each, with these paragraph properties.
QString twoLines(const QString& pPr) {
    return para(run(QStringLiteral("First line.")), pPr) + para(run(QStringLiteral("Second line.")), pPr);
}

// One paragraph long enough to wrap, with these paragraph properties.
QString wrapped(const QString& pPr) { return para(run(kWords + kWords + kWords), pPr); }

double gap(const Page& page, std::size_t first = 0) {
    if (page.lines.size() < first + 2) return -1;
    return page.lines[first + 1].top - page.lines[first].top;
}

}  // namespace

TEST(WordSpacing, LinesAndParagraphsKeepWordsSpacing) {
    // The gap between the first two lines of single-spaced text with no space after.
    const double single = gap(firstPage(document(wrapped(QString()))));
    ASSERT_GT(single, 10);
    ASSERT_LT(single, 20);

    struct Case {
        const char* name;
        WordPackage package;
        double expected;  // the gap between the first two lines, in points
    };
    const QString contextualStyles =
        kStyles + QStringLiteral(
                      "<w:style w:type=\"paragraph\" w:styleId=\"Item\"><w:name w:val=\"Item\"/>"
                      "<w:basedOn w:val=\"Normal\"/><w:pPr><w:spacing w:after=\"480\"/><w:contextualSpacing/>"
                      "</w:pPr></w:style>");
    const QString defaultsSpaced = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
        "<w:spacing w:after=\"480\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>");
    const std::vector<Case> cases = {
        {"double", document(wrapped(QStringLiteral("<w:spacing w:line=\"480\" w:lineRule=\"auto\"/>"))), 2 * single},
        {"one and a half", document(wrapped(QStringLiteral("<w:spacing w:line=\"360\"/>"))), 1.5 * single},
        {"exact 20 pt", document(wrapped(QStringLiteral("<w:spacing w:line=\"400\" w:lineRule=\"exact\"/>"))), 20},
        {"exact 10 pt", document(wrapped(QStringLiteral("<w:spacing w:line=\"200\" w:lineRule=\"exact\"/>"))), 10},
        {"at least 30 pt", document(wrapped(QStringLiteral("<w:spacing w:line=\"600\" w:lineRule=\"atLeast\"/>"))),
         30},
        {"at least 5 pt", document(wrapped(QStringLiteral("<w:spacing w:line=\"100\" w:lineRule=\"atLeast\"/>"))),
         single},
        {"24 pt after", document(twoLines(QStringLiteral("<w:spacing w:after=\"480\"/>"))), single + 24},
        {"24 pt before", document(twoLines(QStringLiteral("<w:spacing w:before=\"480\"/>"))), single + 24},
        {"after and before add up", document(twoLines(QStringLiteral("<w:spacing w:before=\"240\" w:after=\"240\"/>"))),
         single + 24},
        {"after from the document defaults", document(twoLines(QString()), defaultsSpaced), single + 24},
        {"contextual between paragraphs of one style",
         document(twoLines(QStringLiteral("<w:pStyle w:val=\"Item\"/>")), contextualStyles), single},
        {"contextual only within one style",
         document(para(run(QStringLiteral("First line.")), QStringLiteral("<w:pStyle w:val=\"Item\"/>")) +
                      para(run(QStringLiteral("Second line."))),
                  contextualStyles),
         single + 24},
    };
    for (const Case& c : cases) {
        const Page page = firstPage(c.package);
        EXPECT_NEAR(gap(page), c.expected, 1.0) << c.name;
    }
}

TEST(WordSpacing, PageMarginsAndCellPaddingPlaceTheText) {
    const QString wide = QStringLiteral(
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"2880\" w:right=\"2880\" "
        "w:bottom=\"2880\" w:left=\"2880\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>");
    const QString cell = QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>") +
                         para(run(QStringLiteral("Cell"))) + QStringLiteral("</w:tc>");
    const auto table = [&](const QString& tblPr, const QString& cells) {
        return QStringLiteral("<w:tbl><w:tblPr>") + tblPr +
               QStringLiteral("</w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr>") + cells +
               QStringLiteral("</w:tr></w:tbl>");
    };
    const QString padded = QStringLiteral(
        "<w:tblCellMar><w:top w:w=\"400\" w:type=\"dxa\"/><w:left w:w=\"800\" w:type=\"dxa\"/></w:tblCellMar>");
    const QString paddedCell = QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/><w:tcMar>"
                                              "<w:top w:w=\"800\" w:type=\"dxa\"/></w:tcMar></w:tcPr>") +
                               para(run(QStringLiteral("Cell"))) + QStringLiteral("</w:tc>");

    const Line plain = firstPage(document(table(QString(), cell))).lines.at(0);
    struct Case {
        const char* name;
        WordPackage package;
        double top;   // of the first line, from the page's top edge
        double left;  // of the first line
        double tolerance;
    };
    const std::vector<Case> cases = {
        // The line's box starts a little below the text area's top, by the font's leading.
        {"two-inch margins", document(wrapped(QString()), kStyles, wide), 144, 144, 4},
        {"table padding", document(table(padded, cell)), plain.top + 20, plain.left + 40 - 5.4, 1},
        {"cell padding over the table's", document(table(padded, paddedCell)), plain.top + 40, plain.left + 40 - 5.4,
         1},
    };
    for (const Case& c : cases) {
        const Page page = firstPage(c.package);
        ASSERT_FALSE(page.lines.empty()) << c.name;
        EXPECT_NEAR(page.lines.front().top, c.top, c.tolerance) << c.name;
        EXPECT_NEAR(page.lines.front().left, c.left, c.tolerance) << c.name;
    }
}

TEST(WordSpacing, TableRowsTakeTheirBorderLinesAndTheSpaceAfterTheirText) {
    // Rows of one line each: a row is as high as its line, the line drawn above it (the table's
    // inner horizontal border, from the table or its style) and the space after the cell's last
    // paragraph, as a word processor lays the table out.
    const auto borders = [](int eighths, const char* val = "single") {
        QString out = QStringLiteral("<w:tblBorders>");
        for (const char* side : {"top", "bottom", "insideH"})
            out += QStringLiteral("<w:%1 w:val=\"%2\" w:sz=\"%3\"/>")
                       .arg(QLatin1String(side), QLatin1String(val))
                       .arg(eighths);
        return out + QStringLiteral("</w:tblBorders>");
    };
    const auto table = [](const QString& tblPr, const QString& pPr) {
        QString rows;
        for (int r = 0; r < 3; ++r)
            rows += QStringLiteral("<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>") +
                    para(run(QStringLiteral("Row%1").arg(r)), pPr) + QStringLiteral("</w:tc></w:tr>");
        return QStringLiteral("<w:tbl><w:tblPr>") + tblPr +
               QStringLiteral("</w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>") + rows +
               QStringLiteral("</w:tbl>");
    };
    const QString styled =
        kStyles + QStringLiteral("<w:style w:type=\"table\" w:styleId=\"Grid\"><w:name w:val=\"Grid\"/><w:tblPr>") +
        borders(24) + QStringLiteral("</w:tblPr></w:style>");
    const double single = gap(firstPage(document(table(QString(), QString()))));
    ASSERT_GT(single, 10);
    struct Case {
        const char* name;
        WordPackage package;
        double expected;  // between the first two rows' lines
    };
    const std::vector<Case> cases = {
        {"half-point lines", document(table(borders(4), QString())), single + 0.5},
        {"three-point lines", document(table(borders(24), QString())), single + 3},
        {"no lines", document(table(borders(24, "none"), QString())), single},
        {"lines of the table's style",
         document(table(QStringLiteral("<w:tblStyle w:val=\"Grid\"/>"), QString()), styled), single + 3},
        {"the table's own over its style's",
         document(table(QStringLiteral("<w:tblStyle w:val=\"Grid\"/>") + borders(8), QString()), styled), single + 1},
        {"space after the text", document(table(QString(), QStringLiteral("<w:spacing w:after=\"240\"/>"))),
         single + 12},
    };
    for (const Case& c : cases) EXPECT_NEAR(gap(firstPage(c.package)), c.expected, 0.3) << c.name;
}

TEST(WordSpacing, UnusableMarginsFallBackToTheDefaultPage) {
    // Margins wider than the page leave no text area: the default margins are used instead
    // of laying the text out outside the page.
    const QString tooWide = QStringLiteral(
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"7000\" "
        "w:bottom=\"1440\" w:left=\"7000\"/></w:sectPr>");
    const Page page = firstPage(document(wrapped(QString()), kStyles, tooWide));
    ASSERT_FALSE(page.lines.empty());
    EXPECT_NEAR(page.lines.front().left, 60, 2);
}

TEST(WordSpacing, DoubleSpacingDoublesThePages) {
    QString single;
    QString twice;
    for (int i = 0; i < 40; ++i) {
        single += wrapped(QString());
        twice += wrapped(QStringLiteral("<w:spacing w:line=\"480\" w:lineRule=\"auto\"/>"));
    }
    const int one = firstPage(document(single)).count;
    const int two = firstPage(document(twice)).count;
    ASSERT_GT(one, 2);
    EXPECT_NEAR(two, 2 * one, 1);
}

TEST(WordSpacing, JapaneseLinesKeepTheHeightOfTheLatinFont) {
    // Word sets Japanese in its Japanese font, 1.0 em from ascent to descent (1.08 for the IPAex
    // stand-ins), and a paragraph's lines keep its Latin font's height: at 10.5 pt in Caladea
    // (1.15 em) single lines are 12.1 pt apart, Japanese or not, where the Noto CJK font that
    // draws the Japanese here would make them 15.2 pt.
    const QString styles = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Caladea\" w:hAnsi=\"Caladea\" "
        "w:eastAsia=\"ＭＳ 明朝\"/><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>");
    const QString japanese = QString::fromUtf8(
        "本章では各部門の数字をまとめ、前年と比べた動きを示したうえで、次の期に向けた課題を整理する。"
        "数字はすべて速報値であり、確定値とは多少異なることがある。");
    struct Case {
        const char* name;
        QString body;
    };
    const Case cases[] = {
        {"Latin", para(run(kWords + kWords))},
        {"Japanese", para(run(japanese + japanese + japanese))},
        {"Japanese in a named Japanese font",
         para(run(japanese + japanese + japanese, QStringLiteral("<w:rFonts w:ascii=\"ＭＳ 明朝\" "
                                                                "w:hAnsi=\"ＭＳ 明朝\" w:eastAsia=\"ＭＳ 明朝\"/>")))},
    };
    for (const Case& c : cases) {
        const Page page = firstPage(document(c.body, styles));
        EXPECT_NEAR(gap(page), 10.5 * 1.15, 0.3) << c.name;
    }
}

TEST(WordSpacing, LettersAreKernedOnlyWhereTheRunAsksForIt) {
    // Word kerns a run's letters only from the size its w:kern names: a line of text without it
    // is as wide as the font's advances, as Word and other word processors set it, where Qt's
    // kerning made lines 0.3% narrower and moved words up a line.
    const QString words = QStringLiteral("Tomorrow AVAWAY every review figures");
    QFont font(QStringLiteral("Caladea"));
    if (QFontInfo(font).family() != u"Caladea") GTEST_SKIP() << "skipped: Caladea is not installed";
    font.setPixelSize(2000);
    font.setKerning(false);
    const double plain = QFontMetricsF(font).horizontalAdvance(words) / 2000 * 11;
    font.setKerning(true);
    const double kerned = QFontMetricsF(font).horizontalAdvance(words) / 2000 * 11;
    ASSERT_GT(plain - kerned, 0.5);
    struct Case {
        const char* name;
        QString rPr;
        double expected;
    };
    const QString caladea = QStringLiteral("<w:rFonts w:ascii=\"Caladea\" w:hAnsi=\"Caladea\"/><w:sz w:val=\"22\"/>");
    const Case cases[] = {
        {"no kerning asked", caladea, plain},
        {"kerning from 10 pt", caladea + QStringLiteral("<w:kern w:val=\"20\"/>"), kerned},
        {"kerning from 16 pt", caladea + QStringLiteral("<w:kern w:val=\"32\"/>"), plain},
        {"kerning off", caladea + QStringLiteral("<w:kern w:val=\"0\"/>"), plain},
    };
    for (const Case& c : cases) {
        const QByteArray pdf = PDFRenderer::pdfData(
            DocxReader::modelFromData(document(para(run(words, c.rPr))).build()), std::nullopt, false);
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
        ASSERT_TRUE(doc) << c.name;
        const auto boxes = doc->page(0)->textList();
        ASSERT_EQ(boxes.size(), 5u) << c.name;
        EXPECT_NEAR(boxes.back()->boundingBox().right() - boxes.front()->boundingBox().left(), c.expected, 0.4)
            << c.name;
    }
}

namespace {

// A paragraph of `lines` lines of exactly 20 points (line breaks within it), numbered from `from`.
QString linesOf(int lines, int from, const QString& pPr = {}) {
    QString runs;
    for (int i = 0; i < lines; ++i) {
        if (i > 0) runs += QStringLiteral("<w:br/>");
        runs += QStringLiteral("<w:t>line%1</w:t>").arg(from + i);
    }
    return QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"400\" w:lineRule=\"exact\"/>") + pPr +
           QStringLiteral("</w:pPr><w:r>") + runs + QStringLiteral("</w:r></w:p>");
}

}  // namespace

TEST(WordSpacing, ParagraphsKeepTwoLinesOnEitherSideOfAPageEnd) {
    // A text area ten lines of 20 points high.
    const QString section = QStringLiteral(
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"6880\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>");
    const QString off = QStringLiteral("<w:widowControl w:val=\"0\"/>");
    const QString next = QStringLiteral("<w:keepNext/>");
    struct Case {
        const char* name;
        QString body;
        std::vector<int> lines;  // on each page
    };
    const Case cases[] = {
        {"two and two stay", linesOf(8, 0) + linesOf(4, 8), {10, 2}},
        {"a line alone at the foot takes its paragraph on", linesOf(9, 0) + linesOf(5, 9), {9, 5}},
        {"a line alone at the top takes the line before it", linesOf(5, 0) + linesOf(6, 5), {9, 2}},
        {"three lines move whole rather than leave one", linesOf(8, 0) + linesOf(3, 8), {8, 3}},
        {"a paragraph that asks for none", linesOf(5, 0) + linesOf(6, 5, off), {10, 1}},
        {"one page end after another", linesOf(5, 0) + linesOf(6, 5) + linesOf(7, 11) + linesOf(2, 18), {9, 9, 2}},
        {"kept with the next where both fit", linesOf(5, 0) + linesOf(1, 5, next) + linesOf(4, 6), {10}},
        {"a paragraph kept together that begins a page breaks",
         linesOf(12, 0, QStringLiteral("<w:keepLines/>")),
         {10, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf =
            PDFRenderer::pdfData(DocxReader::modelFromData(document(c.body, kStyles, section).build()), std::nullopt,
                                 false);
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
        ASSERT_TRUE(doc);
        std::vector<int> lines;
        QStringList words;
        for (int i = 0; i < doc->numPages(); ++i) {
            const auto boxes = doc->page(i)->textList();
            lines.push_back(static_cast<int>(boxes.size()));
            for (const auto& box : boxes) words << box->text();
        }
        EXPECT_EQ(lines, c.lines);
        // Every line once, in order.
        QStringList expected;
        for (int i = 0; i < words.size(); ++i) expected << QStringLiteral("line%1").arg(i);
        EXPECT_EQ(words, expected);
    }
}

TEST(WordSpacing, SingleLinesTakeTheFontsAscentDescentAndGap) {
    // A word processor's single line is the ascent, descent and line gap of the font's
    // horizontal header (its typographic ones when it asks for those): Liberation Serif's lines
    // at 12 pt are 13.8 pt apart, where its ascent and descent alone make 13.3.
    struct Case {
        const char* font;
        double em;
    };
    const Case cases[] = {{"Liberation Serif", 1.150}, {"Liberation Sans", 1.150}, {"Caladea", 1.150},
                          {"Carlito", 1.221},          {"DejaVu Sans", 1.164}};
    for (const Case& c : cases) {
        const QString face = QString::fromLatin1(c.font);
        if (QFontInfo(QFont(face)).family() != face) {
            ADD_FAILURE() << c.font << " is not installed";
            continue;
        }
        const QString styles = QStringLiteral(
                                   "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\"/>"
                                   "<w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
                                   "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
                                   "<w:name w:val=\"Normal\"/></w:style>")
                                   .arg(face);
        EXPECT_NEAR(gap(firstPage(document(wrapped(QString()), styles))), 12 * c.em, 0.1) << c.font;
    }
}

TEST(WordSpacing, HeadingsTakeTheSizesOfTheirStyles) {
    // Heading 1 at 14 pt and Heading 2 at 24 pt over a 12 pt body, as the styles set them, not
    // the sizes a heading of that level takes in a document without sizes of its own (1.9 and
    // 1.5 times the body).
    const QString styles =
        kStyles + QStringLiteral(
                      "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
                      "<w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>"
                      "<w:rPr><w:b/><w:sz w:val=\"28\"/></w:rPr></w:style>"
                      "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
                      "<w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr>"
                      "<w:rPr><w:sz w:val=\"48\"/></w:rPr></w:style>");
    const QString body = para(run(QStringLiteral("Heading")), QStringLiteral("<w:pStyle w:val=\"Heading1\"/>")) +
                         para(run(QStringLiteral("Second")), QStringLiteral("<w:pStyle w:val=\"Heading2\"/>")) +
                         para(run(QStringLiteral("Body")));
    const QByteArray pdf =
        PDFRenderer::pdfData(DocxReader::modelFromData(document(body, styles).build()), std::nullopt, false);
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(doc);
    std::map<QString, double> heights;  // of each word's box, which grows with its size
    for (const auto& box : doc->page(0)->textList()) heights[box->text()] = box->boundingBox().height();
    ASSERT_EQ(heights.size(), 3u);
    ASSERT_GT(heights[QStringLiteral("Body")], 5);
    EXPECT_NEAR(heights[QStringLiteral("Heading")] / heights[QStringLiteral("Body")], 14.0 / 12, 0.05);
    EXPECT_NEAR(heights[QStringLiteral("Second")] / heights[QStringLiteral("Body")], 2.0, 0.05);
}
