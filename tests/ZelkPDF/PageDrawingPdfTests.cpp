// Tables and figures of real pages: LibreOffice exports of ruled tables with merged cells and
// a shaded header, and of vector charts beside running text.
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/FigureDetector.h"
#include "ZelkPDF/Reconstruction/RuledTableDetector.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>

namespace zelk {
namespace {

std::unique_ptr<PdfDocument> fixture(const char* name) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return PdfDocument::open(f.readAll());
}

// One page as page analysis sees it.
struct ReadPage {
    explicit ReadPage(const PdfPage& page) : geo(PageGeometry::of(page)) {
        graphics = GraphicsScanner::scan(page, geo, true);
        glyphs = TextExtractor::glyphs(page, geo, styles, graphics.textRuns);
        consumed.assign(glyphs.size(), false);
    }
    PageGeometry geo;
    StyleTable styles;
    PageGraphics graphics;
    std::vector<Glyph> glyphs;
    std::vector<bool> consumed;
};

// A line's text with a blank where white space came before a glyph.
QString text(const TextLine& line) {
    QString t;
    for (const Glyph& g : line.glyphs())
        t += (g.spaceBefore && !t.isEmpty() ? QStringLiteral(" ") : QString()) + g.text;
    return t;
}

// The cells a reader sees: each row's cells with "|" between them, a cell's lines joined by a
// blank, "*k" for a span of k columns and "^" for the lower part of a cell from above.
QStringList cells(const TableGrid& t) {
    QStringList rows;
    for (const auto& row : t.rows) {
        QStringList out;
        for (const TableGrid::Cell& c : row) {
            QStringList lines;
            for (const TextLine& l : c.lines) lines.push_back(text(l));
            QString s = c.continuation ? QStringLiteral("^") : lines.join(u' ');
            if (c.colSpan > 1) s += QStringLiteral("*%1").arg(c.colSpan);
            out.push_back(s);
        }
        rows.push_back(out.join(u'|'));
    }
    return rows;
}

std::vector<TableGrid> tablesOf(ReadPage& p) {
    return RuledTableDetector::detect(p.graphics, p.glyphs, p.consumed, 0, p.geo.size, p.styles);
}

// The text of the glyphs nothing took, in page order.
QString freeText(const ReadPage& p) {
    QString t;
    for (std::size_t i = 0; i < p.glyphs.size(); ++i)
        if (!p.consumed[i]) t += p.glyphs[i].text;
    return t;
}

TEST(PageDrawingPdf, BoxedJapaneseFormWithMergedCells) {
    const std::unique_ptr<PdfDocument> doc = fixture("ruled-form.pdf");
    ASSERT_TRUE(doc);
    ReadPage p(*doc->page(0));
    const std::vector<TableGrid> tables = tablesOf(p);
    ASSERT_EQ(tables.size(), 1u);
    const TableGrid& t = tables[0];
    // The name spans two columns, the address label two rows; the header row is grey.
    EXPECT_EQ(cells(t), QStringList({"項目|記入欄|備考", "氏名|山田 太郎*2", "住所|東京都千代田区|自宅",
                                     "^|大阪府大阪市|勤務先", "電話番号|03-1234-5678|日中"}));
    EXPECT_EQ(t.headerRows, 1);
    EXPECT_TRUE(t.ruled);
    ASSERT_EQ(t.columnWidths.size(), 3u);
    EXPECT_GT(t.columnWidths[1], t.columnWidths[0]);
    EXPECT_EQ(freeText(p), QStringLiteral("会員登録申込書以上の内容で申し込みます。"));
}

TEST(PageDrawingPdf, BankStatementWithEmptyCells) {
    const std::unique_ptr<PdfDocument> doc = fixture("ruled-statement.pdf");
    ASSERT_TRUE(doc);
    ReadPage p(*doc->page(0));
    const std::vector<TableGrid> tables = tablesOf(p);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(cells(tables[0]), QStringList({
                                    "日付|摘要|お支払金額|お預り金額|差引残高",
                                    "04-01|前月繰越|||152,300",
                                    "04-05|給与 カ)サンプル||245,000|397,300",
                                    "04-10|電気料金|8,412||388,888",
                                    "04-15|ATM Withdrawal|30,000||358,888",
                                    "04-25|カード利用 1234|12,980||345,908",
                                    "04-30|利息||3|345,911",
                                }));
    // A bold first row over plain ones.
    EXPECT_EQ(tables[0].headerRows, 1);
    EXPECT_EQ(freeText(p), QStringLiteral("普通預金お取引明細(2024年4月)残高は取引後の金額です。"));
}

TEST(PageDrawingPdf, VectorChartsBesideText) {
    const std::unique_ptr<PdfDocument> doc = fixture("vector-charts.pdf");
    ASSERT_TRUE(doc);
    ReadPage p(*doc->page(0));
    ASSERT_TRUE(tablesOf(p).empty());
    const std::vector<FigureDetector::Figure> figures =
        FigureDetector::detect(p.graphics, p.glyphs, p.consumed, {}, p.geo.size, 0, p.styles);
    ASSERT_EQ(figures.size(), 2u);
    // The bar chart with its axes (its labels lie outside the drawing), and the pie with the
    // labels on it.
    const Rect bars = figures[0].rect, pie = figures[1].rect;
    EXPECT_NEAR(bars.minX(), 78, 1.5);
    EXPECT_NEAR(bars.minY(), 148, 1.5);
    EXPECT_NEAR(bars.maxX(), 332, 1.5);
    EXPECT_NEAR(bars.maxY(), 333, 1.5);
    EXPECT_NEAR(pie.minX(), 388, 1.5);
    EXPECT_NEAR(pie.minY(), 168, 1.5);
    EXPECT_NEAR(pie.maxX(), 532, 1.5);
    EXPECT_NEAR(pie.maxY(), 312, 1.5);
    QString taken;
    for (int g : figures[1].glyphs) taken += p.glyphs[static_cast<std::size_t>(g)].text;
    EXPECT_EQ(taken, QStringLiteral("NorthWestSouth"));
    EXPECT_TRUE(figures[0].glyphs.empty());
    EXPECT_TRUE(figures[0].imageKeys.empty());

    // Each becomes a picture at 144 dpi, shown at its size on the page; the orange bar stands
    // where the page draws it.
    const std::optional<DocImage> picture = DocumentAnalyzer::renderRegion(*doc->page(0), p.geo, bars);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format, DocImageFormat::png);
    EXPECT_EQ(picture->pixelWidth, SafeInt::round(2 * bars.width(), 0, 10000));
    EXPECT_EQ(picture->displayWidth, bars.width());
    EXPECT_EQ(picture->displayHeight, bars.height());
    const std::optional<QImage> pixels = ImageCodec::decode(picture->data);
    ASSERT_TRUE(pixels);
    // A point of the page as a pixel of the picture.
    const auto at = [&](double x, double y) {
        return QColor(pixels->pixel(static_cast<int>(SafeInt::floor(2 * (x - bars.minX()), 0, 10000)),
                                    static_cast<int>(SafeInt::floor(2 * (y - bars.minY()), 0, 10000))));
    };
    EXPECT_EQ(at(155, 270), QColor(0xED, 0x7D, 0x31));
    EXPECT_EQ(at(155, 200), QColor(Qt::white));
    EXPECT_TRUE(DocumentAnalyzer::renderRegion(*doc->page(0), p.geo, pie));
}

}  // namespace
// A page of text over a bar chart and a line chart, both of their own heights on each page.
testing::PageSpec chartsPage(int page) {
    std::string content = "BT /F1 11 Tf 72 760 Td (Sales of the quarter, page " + std::to_string(page) + ") Tj ET\n";
    content += "0 0 0 RG 1 w 80 450 m 340 450 l S 80 450 m 80 640 l S\n";
    for (int i = 0; i < 8; ++i) {
        const int h = 20 + (page * 37 + i * 53) % 160;
        content += std::to_string(0.1 * (i % 8)) + " 0.4 0.7 rg " + std::to_string(90 + i * 30) + " 451 22 " +
                   std::to_string(h) + " re f\n";
    }
    content += "0.8 0.1 0.1 RG 1.5 w 80 " + std::to_string(200 + page % 7 * 10) + " m";
    for (int i = 1; i < 20; ++i)
        content += " " + std::to_string(80 + i * 13) + " " + std::to_string(150 + (page * 31 + i * 17) % 150) + " l";
    content += " S 0 0 0 RG 0.5 w 80 140 260 170 re S\n";
    return {"/MediaBox [0 0 612 792]", content};
}

TEST(PageDrawingPdf, FiguresEncodedBesideTheAnalysisLandInTheirPlaces) {
    // More pages of charts than the encoding threads take at once: the whole analysis, which
    // encodes its figures on threads of its own, gives each page the pictures that analysing
    // that page alone gives, in the same order.
    std::vector<testing::PageSpec> specs;
    for (int i = 0; i < 12; ++i) specs.push_back(chartsPage(i));
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(testing::pdfOfPages(specs));
    ASSERT_TRUE(doc);
    const PDFReconstructionOptions options(true, false, false, false, {}, true);
    DocumentAnalyzer whole(options);
    whole.analyze(*doc);
    ASSERT_EQ(whole.pages.size(), 12u);
    DocumentAnalyzer alone(options);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const PageAnalysis expected = alone.analyzePage(alone.prepare(*doc->page(i)));
        const auto& got = whole.pages[static_cast<std::size_t>(i)].images;
        ASSERT_FALSE(expected.images.empty());
        ASSERT_EQ(got.size(), expected.images.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].atom.rect, expected.images[k].atom.rect);
            EXPECT_EQ(got[k].atom.image, expected.images[k].atom.image);
            EXPECT_EQ(got[k].hash, expected.images[k].hash);
        }
    }
}

}  // namespace zelk
