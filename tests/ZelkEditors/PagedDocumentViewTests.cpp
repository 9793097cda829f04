// The paged view: sheets, margins, header and footer, pages following the text, and the
// rules of bordered paragraphs.
#include "ZelkEditors/Text/BorderGeometry.h"
#include "ZelkEditors/Text/PagedDocumentView.h"

#include "ZelkDoc/Attributed/AttributedText.h"

#include <gtest/gtest.h>

#include <QGraphicsTextItem>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace zelk {
namespace {

// Points. The view puts 36 of gap left and right of a sheet and 28 above and below it, so page n
// starts at y 28 + n * 870.
const QSizeF kA4(595, 842);
// These margins leave a text area of 451 by 698 on the sheet above.
const QMarginsF kMargins(72, 72, 72, 72);

// Prints as "x,y WxH" for the failure messages of the rule comparisons.
std::string show(const QRectF& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// A document of `paragraphs` paragraphs of body text.
std::unique_ptr<QTextDocument> bodyText(int paragraphs) {
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor cursor(doc.get());
    QTextCharFormat format;
    // Family and size are fixed because the expected page counts (10 paragraphs on one page, 215
    // on five) depend on the line height and wrapping they give.
    format.setFontFamilies({QStringLiteral("DejaVu Serif")});
    format.setFontPointSize(12);
    for (int i = 0; i < paragraphs; ++i) {
        // A new QTextDocument already holds one empty block, so the first paragraph goes into that
        // one; inserting a block for it too would leave an empty paragraph at the top.
        if (i > 0) cursor.insertBlock();
        cursor.insertText(QStringLiteral("段落 %1: the quick brown fox jumps over the lazy dog, again and again.").arg(i),
                          format);
    }
    return doc;
}

std::shared_ptr<const QTextDocument> fieldText(const QString& text) {
    auto doc = std::make_shared<QTextDocument>();
    QTextCharFormat format;
    format.setFontPointSize(20);
    // inked() counts only dark pixels, so the colour is set here and does not depend on the
    // palette's text colour.
    format.setForeground(Qt::black);
    QTextCursor(doc.get()).insertText(text, format);
    return doc;
}

DocxHeaderFooter headerAndFooter() {
    DocxHeaderFooter hf;
    hf.header = fieldText(QStringLiteral("HEADER ") + QChar(kPageNumberField));
    hf.footer = fieldText(QStringLiteral("FOOTER ") + QChar(kPageNumberField) + QStringLiteral(" / ") +
                          QChar(kPageCountField));
    // Both distances are smaller than the margin of 72, so header and footer stand in the margins,
    // clear of the body text, and can be looked for separately.
    hf.headerDistance = 30;
    hf.footerDistance = 30;
    return hf;
}

// Whether some pixel of `area` (points) is dark: text was drawn there.
bool inked(const QImage& image, const QRectF& area, double scale) {
    // Points become pixels, rounded outwards and clipped to the image. An area wholly outside the
    // image becomes empty, the loops do not run and the answer is false.
    const QRect px = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & image.rect();
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100) return true;
    return false;
}

// Takes the pixel nearest to a point given in points. Nothing is clipped here as it is in inked(),
// so the point must lie inside the image.
QRgb at(const QImage& image, QPointF point, double scale) { return image.pixel((point * scale).toPoint()); }

TEST(PagedDocumentView, EmptyDocumentIsOnePageWithItsGaps) {
    QTextDocument doc;
    PagedDocumentView view(&doc, kA4, kMargins, std::nullopt);
    EXPECT_EQ(view.pageCount(), 1);
    EXPECT_EQ(view.sceneSize(), QSizeF(595 + 72, 842 + 56));
    EXPECT_EQ(view.pageRect(0), QRectF(36, 28, 595, 842));
    EXPECT_EQ(view.textRect(0), QRectF(36 + 72, 28 + 72, 595 - 144, 842 - 144));
    // The document has one page, yet the rectangle of a third is asked for: it follows from the
    // index alone, with its top at 28 + 2 * 870 + 72 = 1840.
    EXPECT_EQ(view.textRect(2), QRectF(36 + 72, 28 + 2 * (842 + 28) + 72, 595 - 144, 842 - 144));
}

// The margins would leave 100 - 80 = 20 points in each direction; the text area is held at 40 in
// both width and height.
TEST(PagedDocumentView, MarginsWiderThanThePageLeaveAColumnOf40) {
    QTextDocument doc;
    PagedDocumentView view(&doc, QSizeF(100, 100), QMarginsF(40, 40, 40, 40), std::nullopt);
    EXPECT_EQ(view.textRect(0).size(), QSizeF(40, 40));
}

// Sheets on grey, text inside the margins, header and footer with their page fields on every
// page, for a document of one page and one of five.
TEST(PagedDocumentView, PicturesShowSheetsMarginsHeaderAndFooter) {
    struct Case {
        const char* name;
        int paragraphs;
        int pages;
    } cases[] = {{"one page", 10, 1}, {"five pages", 215, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = bodyText(c.paragraphs);
        PagedDocumentView view(doc.get(), kA4, kMargins, headerAndFooter());
        // Fatal on purpose: the picture's height and the per-page loop below both build on this
        // count.
        ASSERT_EQ(view.pageCount(), c.pages);
        const double scale = 2;
        const QImage image = view.picture(c.pages, scale);
        // Each page adds its sheet and one gap, and one more gap closes the picture: one page
        // gives 2 * 898 = 1796 pixels, five give 2 * 4378 = 8756.
        ASSERT_EQ(image.height(), int(scale * (c.pages * (842 + 28) + 28)));
        const std::vector<PagedDocumentView::PageContent> contents = view.pageContents();
        ASSERT_EQ(int(contents.size()), c.pages);
        for (int n = 0; n < c.pages; ++n) {
            SCOPED_TRACE(n);
            const QRectF sheet = view.pageRect(n);
            const QRectF text = view.textRect(n);
            // Grey gap above the sheet and beside it; white paper in the margin.
            EXPECT_NE(at(image, QPointF(10, sheet.top() - 14), scale), qRgb(255, 255, 255));
            EXPECT_EQ(at(image, QPointF(sheet.left() + 10, sheet.center().y()), scale), qRgb(255, 255, 255));
            // Text starts in the text area and not in the left margin.
            EXPECT_TRUE(inked(image, QRectF(text.left(), text.top(), 60, 20), scale));
            // The strip runs from 2 to 70 of the 72 points of margin, so neither the sheet's edge
            // nor a glyph reaching slightly out of the text area counts as ink.
            EXPECT_FALSE(inked(image, QRectF(sheet.left() + 2, text.top(), 68, text.height()), scale));
            // The header sits 30 below the top, the footer ends 30 above the bottom.
            EXPECT_TRUE(inked(image, QRectF(text.left(), sheet.top() + 30, 200, 20), scale));
            // Blank for 29 points, then ink from 30 on: together the two checks pin the header
            // distance to within a point plus the space above the letters. The footer is checked
            // the same way from the bottom.
            EXPECT_FALSE(inked(image, QRectF(text.left(), sheet.top(), 200, 29), scale));
            EXPECT_TRUE(inked(image, QRectF(text.left(), sheet.bottom() - 50, 200, 20), scale));
            EXPECT_FALSE(inked(image, QRectF(text.left(), sheet.bottom() - 29, 200, 28), scale));
            // Page by page the characters follow on.
            if (n > 0) {
                // No character is lost or shown twice at a page break: each page starts where the
                // one before ended.
                EXPECT_EQ(contents[size_t(n)].location,
                          contents[size_t(n - 1)].location + contents[size_t(n - 1)].length);
            }
            EXPECT_GT(contents[size_t(n)].length, 0);
            // The used rectangle is measured from the top of the page's own text area, not from
            // the scene.
            EXPECT_GE(contents[size_t(n)].used.top(), 0);
            EXPECT_LE(contents[size_t(n)].used.bottom(), text.height() + 1);  // Qt's fixed-point rounding
        }
        // characterCount() includes the separator that ends the last block, which belongs to no
        // page's text; hence the minus one.
        EXPECT_EQ(contents.back().location + contents.back().length, doc->characterCount() - 1);
    }
}

TEST(PagedDocumentView, PageCountFollowsTypingAndDeleting) {
    auto doc = bodyText(1);
    PagedDocumentView view(doc.get(), kA4, kMargins, std::nullopt);
    std::vector<int> told;
    // Collects each count the view reports, so the last entry can be compared with what
    // pageCount() says.
    view.onPageCountChange = [&](int n) { told.push_back(n); };
    ASSERT_EQ(view.pageCount(), 1);

    QTextCursor cursor(doc.get());
    cursor.movePosition(QTextCursor::End);
    // The end of the original paragraph. Deleting from here to the end later removes exactly what
    // was typed.
    const int end = cursor.position();
    // Type line after line until the text runs onto a second page.
    for (int i = 0; i < 80 && doc->pageCount() < 2; ++i) cursor.insertText(QStringLiteral("\nもう一行 more text"));
    ASSERT_GE(doc->pageCount(), 2);
    // The wait keeps the event loop running, so the check holds whether the view follows the
    // document at once or only on a later event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.pageCount() == 2; }));
    EXPECT_EQ(view.sceneSize().height(), 2 * (842 + 28) + 28);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 2);

    // Three more pages, then everything typed goes again in one stroke.
    for (int i = 0; i < 200; ++i) cursor.insertText(QStringLiteral("\nもう一行 more text"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.pageCount() >= 5; }));
    // The text item grew with it, so the last page's text is drawn.
    const QRectF drawn = view.textItem()->mapRectToScene(view.textItem()->boundingRect());
    EXPECT_GT(drawn.bottom(), view.textRect(view.pageCount() - 1).top());
    cursor.setPosition(end);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.pageCount() == 1; }));
    EXPECT_EQ(told.back(), 1);
    EXPECT_EQ(view.sceneSize().height(), 842 + 56);
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // A fixed wait, because the count is 1 before and after: waiting for it to become 1 would
    // return at once, before pending work had a chance to change it.
    QTest::qWait(20);
    EXPECT_EQ(view.pageCount(), 1);
}

TEST(PagedDocumentView, KeysTypedIntoTheViewEditTheDocument) {
    QTextDocument doc;
    PagedDocumentView view(&doc, kA4, kMargins, std::nullopt);
    view.resize(700, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    // A graphics scene hands key events to its focus item, so the text item must have the focus
    // before keys are sent to the viewport.
    view.scene()->setFocusItem(view.textItem());
    QTest::keyClicks(view.viewport(), QStringLiteral("abc"));
    QTest::keyClick(view.viewport(), Qt::Key_Return);
    QTest::keyClicks(view.viewport(), QStringLiteral("de"));
    QTest::keyClick(view.viewport(), Qt::Key_Backspace);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("abc\nd"));
    // The pagination the view set up survives editing through the text item.
    EXPECT_EQ(doc.pageSize().height(), AttributedText::formatLength(842 + 28));
}

// A change of 0.0005 leaves the scale at exactly 1.0, a real step to 1.25 is applied, and 9 is
// limited to 3.0.
TEST(PagedDocumentView, ZoomIgnoresTinyChanges) {
    QTextDocument doc;
    PagedDocumentView view(&doc, kA4, kMargins, std::nullopt);
    view.setZoom(1.0005);
    EXPECT_EQ(view.transform().m11(), 1.0);
    view.setZoom(1.25);
    EXPECT_EQ(view.transform().m11(), 1.25);
    view.setZoom(9);
    EXPECT_EQ(view.zoom(), 3.0);
}

using BorderGeometry::Part;
using BorderGeometry::Rule;

// Four equal edges and, as the fifth member, no between edge. With the defaults a rule's outer
// side lies 4 + 1 = 5 points from the text.
DocxParagraphBorders box(double width = 1, double space = 4, std::optional<QString> color = std::nullopt) {
    const DocxParagraphBorders::Edge edge{width, space, color};
    return {edge, edge, edge, edge, std::nullopt};
}

// The flags of a Part tell in order whether its group goes on above, whether it goes on below,
// whether the paragraph starts here and whether it ends here. Then come the text's left, right,
// top and bottom and the leftmost x a side may take. In the closed box the top rule is at 50 - 4 -
// 1 = 45, the bottom one at 80 + 4 = 84, the left side at 100 - 4 - 1 = 95 and the right at 300 +
// 4 = 304. The sides span 46 to 84, so they are 38 high.
TEST(BorderGeometry, RulesOfOnePart) {
    DocxParagraphBorders withBetween = box();
    withBetween.between = DocxParagraphBorders::Edge{0.5, 2, std::nullopt};
    const QColor black(Qt::black);
    struct Case {
        const char* name;
        Part part;
        std::vector<Rule> rules;
    } cases[] = {
        {"closed box: sides from the top rule's inner edge to the bottom rule's",
         {box(), false, false, true, true, 100, 300, 50, 80, 80},
         {{QRectF(100, 45, 200, 1), black},
          {QRectF(100, 84, 200, 1), black},
          {QRectF(95, 46, 1, 38), black},
          {QRectF(304, 46, 1, 38), black}}},
        {"first of a group: top and between rule, no bottom",
         {withBetween, false, true, true, true, 100, 300, 50, 80, 80},
         {{QRectF(100, 45, 200, 1), black},
          {QRectF(100, 82, 200, 0.5), black},
          {QRectF(95, 46, 1, 34), black},
          {QRectF(304, 46, 1, 34), black}}},
        {"last of a group: no top rule, the bottom closes it",
         {withBetween, true, false, true, true, 100, 300, 90, 120, 80},
         {{QRectF(100, 124, 200, 1), black}, {QRectF(95, 90, 1, 34), black}, {QRectF(304, 90, 1, 34), black}}},
        {"group without a between edge: nothing under the first",
         {box(), false, true, true, true, 100, 300, 50, 80, 80},
         {{QRectF(100, 45, 200, 1), black}, {QRectF(95, 46, 1, 34), black}, {QRectF(304, 46, 1, 34), black}}},
        {"first page of a split paragraph: top and sides to its last line",
         {box(), false, false, true, false, 100, 300, 700, 770, 80},
         {{QRectF(100, 695, 200, 1), black}, {QRectF(95, 696, 1, 74), black}, {QRectF(304, 696, 1, 74), black}}},
        {"next page of it: sides from the first line, then the bottom rule",
         {box(), false, false, false, true, 100, 300, 900, 930, 80},
         {{QRectF(100, 934, 200, 1), black}, {QRectF(95, 900, 1, 34), black}, {QRectF(304, 900, 1, 34), black}}},
        {"a left rule starts at the text area's edge at the earliest",
         {box(), false, false, true, true, 101, 300, 50, 80, 100},
         {{QRectF(101, 45, 199, 1), black},
          {QRectF(101, 84, 199, 1), black},
          {QRectF(100, 46, 1, 38), black},
          {QRectF(304, 46, 1, 38), black}}},
        {"coloured edges",
         {box(2, 0, QStringLiteral("FF0000")), false, false, true, true, 100, 300, 50, 80, 80},
         {{QRectF(100, 48, 200, 2), QColor(255, 0, 0)},
          {QRectF(100, 80, 200, 2), QColor(255, 0, 0)},
          {QRectF(98, 50, 2, 30), QColor(255, 0, 0)},
          {QRectF(300, 50, 2, 30), QColor(255, 0, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rule> got = BorderGeometry::rules(c.part);
        // The order of the rules is part of what is tested: top, then bottom or between, then left
        // and right, leaving out those a part does not have.
        ASSERT_EQ(got.size(), c.rules.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rect, c.rules[i].rect) << i << " " << show(got[i].rect);
            EXPECT_EQ(got[i].color.rgb(), c.rules[i].color.rgb()) << i;
        }
    }
}

// Exactly six hexadecimal digits in either case make a colour. Anything else, the three-digit
// short form included, gives none, and rules() draws an edge without a colour in black.
TEST(BorderGeometry, EdgeColours) {
    struct Case {
        const char* text;
        std::optional<QRgb> rgb;
    } cases[] = {{"FF0000", qRgb(255, 0, 0)}, {"ff0000", qRgb(255, 0, 0)}, {"00a0FF", qRgb(0, 160, 255)},
                 {"auto", std::nullopt},      {"F00", std::nullopt},       {"GG0000", std::nullopt},
                 {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QColor> got = BorderGeometry::color(QString::fromLatin1(c.text));
        ASSERT_EQ(got.has_value(), c.rgb.has_value());
        if (got) {
            EXPECT_EQ(got->rgb(), *c.rgb);
        }
    }
}

// The rules the view finds for each page of a laid-out text.
TEST(PagedDocumentView, BorderedParagraphsAcrossParagraphsAndPages) {
    auto doc = bodyText(3);
    QTextCursor cursor(doc.get());
    const auto border = [&](int block, const DocxParagraphBorders& b, double head = 0, double firstLine = 0) {
        QTextCursor c(doc->findBlockByNumber(block));
        QTextBlockFormat f = c.blockFormat();
        f.setProperty(AttributedText::kDocxBorders, QVariant::fromValue(b));
        f.setLeftMargin(AttributedText::formatLength(head));
        // Qt counts the text indent from the left margin, while firstLine is counted from the text
        // area. For head 20 and firstLine 10 the margin is 20 and the indent -10.
        f.setTextIndent(AttributedText::formatLength(firstLine - head));
        c.setBlockFormat(f);
    };
    DocxParagraphBorders grouped = box();
    grouped.between = DocxParagraphBorders::Edge{0.5, 2, std::nullopt};
    border(0, grouped);
    border(1, grouped);
    DocxParagraphBorders red = grouped;
    // Only the top edge of this copy turns red, which makes the third paragraph's borders differ
    // from those of the two before it.
    red.top->color = QStringLiteral("FF0000");
    border(2, red, 20, 10);  // a hanging indent: the box follows the first line
    PagedDocumentView view(doc.get(), kA4, kMargins, std::nullopt);
    const std::vector<Rule> rules = view.borderRules(0);
    // Group of two: top, between, 2 sides; then sides, bottom; then a box of its own.
    ASSERT_EQ(rules.size(), 4u + 3u + 4u);
    const double left = view.textRect(0).left();
    EXPECT_EQ(rules[0].rect.left(), left);
    EXPECT_EQ(rules[1].rect.height(), 0.5);  // the between rule
    EXPECT_EQ(rules[4].rect.height(), 1.0);  // the group's bottom rule
    EXPECT_LT(rules[1].rect.top(), rules[4].rect.top());
    EXPECT_EQ(rules[7].color.rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(rules[7].rect.left(), left + 10);
    EXPECT_EQ(rules[8].rect.left(), left + 10);
    // The side stands outside the text by the edge's space of 4 and its width of 1, so it begins 5
    // points in from the text area's edge and needs no clamping.
    EXPECT_EQ(rules[9].rect.left(), left + 10 - 4 - 1);

    // One long bordered paragraph over two pages: top on the first, bottom on the second.
    QTextDocument longDoc;
    // 9600 characters without a line break: a single block, long enough to run onto a second page
    // but not a third.
    QTextCursor(&longDoc).insertText(QString(QStringLiteral("long bordered paragraph ")).repeated(400));
    QTextCursor whole(&longDoc);
    QTextBlockFormat f;
    f.setProperty(AttributedText::kDocxBorders, QVariant::fromValue(box()));
    whole.setBlockFormat(f);
    PagedDocumentView split(&longDoc, kA4, kMargins, std::nullopt);
    ASSERT_EQ(split.pageCount(), 2);
    const std::vector<Rule> first = split.borderRules(0);
    const std::vector<Rule> second = split.borderRules(1);
    // A page that holds only the start of the paragraph has top, left and right; the one that
    // holds its end has bottom, left and right. Index 0 is therefore the top rule in one list and
    // the bottom rule in the other.
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_LT(first[0].rect.top(), split.textRect(0).top());           // the top rule above the first line
    EXPECT_LE(first[1].rect.bottom(), split.textRect(0).bottom() + 1);  // the sides stay on the page
    EXPECT_GE(second[1].rect.top(), split.textRect(1).top() - 0.01);   // sides from the first line
    EXPECT_EQ(second[0].rect.height(), 1.0);                            // the bottom rule
    EXPECT_GT(second[0].rect.top(), second[1].rect.top());
}

}  // namespace
}  // namespace zelk
