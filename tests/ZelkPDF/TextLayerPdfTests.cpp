// The text layer of real pages: poppler's characters on pages built with qpdf, with their
// links and the content stream's runs, on upright, cropped and turned pages.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextExtractor.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPlatform/Pdf/InlineImageGuard.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"
#include "support/Cost.h"

#include <gtest/gtest.h>

#include <QFile>

namespace zelk {
namespace {

using testing::QpdfPages;

struct Variant {
    const char* name;
    const char* cropBox;
    int rotate;
};

const Variant kVariants[] = {
    {"upright", "", 0},
    {"crop box offset", "[50 40 550 740]", 0},
    {"rotate 90", "[50 40 550 740]", 90},
    {"rotate 270", "[50 40 550 740]", 270},
};

// Helvetica's widths for the codes 32 to 126 that the text uses; the rest 556.
std::string helveticaWidths() {
    std::string w;
    for (int c = 32; c <= 126; ++c) {
        int v = 556;
        switch (c) {
            case ' ':
                v = 278;
                break;
            case 'H':
                v = 722;
                break;
            case 'l':
                v = 222;
                break;
            case 'w':
                v = 722;
                break;
            case 'r':
                v = 333;
                break;
        }
        w += std::to_string(v) + " ";
    }
    return w;
}

TEST(TextLayerPdf, GlyphsRunsAndLinksShareOneSpace) {
    QpdfPages pages;
    QPDFObjectHandle font = pages.object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
        helveticaWidths() +
        "] /FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /Flags 32 /ItalicAngle -12 >> >>");
    QPDFObjectHandle res = QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}});
    for (const Variant& v : kVariants) {
        QPDFObjectHandle page =
            pages.addPage({"BT /F1 20 Tf 100 600 Td (Hello world) Tj ET", res, "[0 0 612 792]", v.cropBox, v.rotate});
        page.replaceKey("/Annots", QPDFObjectHandle::parse(&pages.qpdf(),
                                                           "[<< /Type /Annot /Subtype /Link /Rect [160 590 230 625] "
                                                           "/A << /S /URI /URI (https://example.com/w) >> >>]"));
    }
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(doc);
    for (int i = 0; i < doc->pageCount(); ++i) {
        const Variant& v = kVariants[i];
        SCOPED_TRACE(v.name);
        const PdfPage page = *doc->page(i);
        const PageGeometry geo = PageGeometry::of(page);
        const PageGraphics graphics = GraphicsScanner::scan(page, geo, false);
        ASSERT_EQ(graphics.textRuns.size(), 1u);
        const TextRun& run = graphics.textRuns[0];
        StyleTable styles;
        const std::vector<Glyph> glyphs = TextExtractor::glyphs(page, geo, styles, graphics.textRuns);
        QString text;
        for (const Glyph& g : glyphs) text += (g.spaceBefore ? QStringLiteral(" ") : QString()) + g.text;
        EXPECT_EQ(text, QStringLiteral("Hello world"));
        ASSERT_EQ(glyphs.size(), 10u);

        // The run starts on the baseline at the left edge of H and ends at the right of d,
        // whichever way the page is turned.
        const Rect first = glyphs.front().rect, last = glyphs.back().rect;
        const bool upright = v.rotate == 0;
        if (upright) {
            EXPECT_NEAR(run.start.x, first.minX(), 0.5);
            EXPECT_NEAR(run.end.x, last.maxX(), 0.5);
            EXPECT_GT(run.start.y, first.minY());
            EXPECT_LT(run.start.y, first.maxY());
        } else {
            EXPECT_NEAR(run.start.y, v.rotate == 90 ? first.minY() : first.maxY(), 0.5);
            EXPECT_NEAR(run.end.y, v.rotate == 90 ? last.maxY() : last.minY(), 0.5);
            EXPECT_GT(run.start.x, first.minX());
            EXPECT_LT(run.start.x, first.maxX());
        }

        // The link covers page x 160 ... 230: the centres of "orl" of world, not of H.
        EXPECT_FALSE(glyphs[0].link);
        EXPECT_FALSE(glyphs[5].link);
        EXPECT_EQ(glyphs[6].link, QStringLiteral("https://example.com/w"));
        // Horizontal runs lend their font's face; on a turned page the run is vertical.
        const GlyphStyle& s = styles.styles.at(static_cast<std::size_t>(glyphs[0].style));
        EXPECT_EQ(s.fontName, QStringLiteral("Helvetica"));
        EXPECT_DOUBLE_EQ(s.size, 20);
        EXPECT_EQ(s.italic, upright);
    }
}

std::unique_ptr<PdfDocument> fixture(const char* name) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return PdfDocument::open(f.readAll());
}

// The lines of a page as the layout analysis makes them, one string each, blanks where
// glyphs have spaceBefore.
QStringList linesOf(const PdfDocument& doc, int index, StyleTable& styles, std::vector<TextLine>* out = nullptr) {
    const PdfPage page = *doc.page(index);
    const PageGeometry geo = PageGeometry::of(page);
    const PageGraphics graphics = GraphicsScanner::scan(page, geo, true);
    std::vector<Segment> segments =
        TextExtractor::segments(TextExtractor::glyphs(page, geo, styles, graphics.textRuns), styles, 1.2);
    TextExtractor::removeRuby(segments, styles);
    const std::vector<TextLine> lines = TextExtractor::lines(segments, index, styles);
    QStringList texts;
    for (const TextLine& line : lines) {
        QString t;
        for (const Glyph& g : line.glyphs())
            t += (g.spaceBefore && !t.isEmpty() ? QStringLiteral(" ") : QString()) + g.text;
        texts << t;
    }
    if (out) *out = lines;
    return texts;
}

// The lines of the page built with qpdf, as linesOf() gives them.
QStringList linesOfPages(QpdfPages& pages, int index = 0) {
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    if (!doc) return {};
    StyleTable styles;
    return linesOf(*doc, index, styles);
}

QPDFObjectHandle helvetica(QpdfPages& pages) {
    return pages.object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
                        helveticaWidths() + "] >>");
}

TEST(TextLayerPdf, FormFieldsAndFreeTextNotesAreReadWhereTheyShow) {
    QpdfPages pages;
    QPDFObjectHandle font = helvetica(pages);
    QPDFObjectHandle res = QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}});
    // An appearance at the annotation's rectangle, its text 12 points high.
    auto appearance = [&](const std::string& text) {
        QPDFObjectHandle form = pages.form("BT /F1 12 Tf 2 4 Td (" + text + ") Tj ET", "/BBox [0 0 200 20]");
        form.getDict().replaceKey("/Resources", res);
        return form;
    };
    auto annotation = [&](const std::string& subtype, int y, int flags, const std::string& text) {
        QPDFObjectHandle a = pages.object("<< /Type /Annot /Subtype /" + subtype + " /Rect [200 " + std::to_string(y) +
                                          " 400 " + std::to_string(y + 20) + "] /F " + std::to_string(flags) + " >>");
        a.replaceKey("/AP", QpdfPages::dict({{"N", appearance(text)}}));
        return a;
    };
    QPDFObjectHandle page = pages.addPage({"BT /F1 12 Tf 100 704 Td (Name:) Tj 0 -100 Td (Comment:) Tj 0 -100 Td "
                                           "(Hidden:) Tj 0 -100 Td (Screen:) Tj 0 -100 Td (End of form) Tj ET",
                                           res});
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    annots.appendItem(annotation("Widget", 700, 4, "Alice Smith"));
    annots.appendItem(annotation("FreeText", 600, 4, "Paid in full"));
    // Hidden, and shown on screen only: neither prints.
    annots.appendItem(annotation("Widget", 500, 4 | 2, "Secret"));
    annots.appendItem(annotation("Widget", 400, 0, "Draft"));
    // A note of another kind keeps its appearance to itself.
    annots.appendItem(annotation("Square", 300, 4, "Boxed"));
    page.replaceKey("/Annots", annots);
    EXPECT_EQ(linesOfPages(pages),
              QStringList({"Name: Alice Smith", "Comment: Paid in full", "Hidden:", "Screen:", "End of form"}));
}

TEST(TextLayerPdf, VerticalWritingMakesLinesDownThePage) {
    // Identity-V: two-byte CIDs, each glyph 1000 units high; the text map gives the kana.
    QpdfPages pages;
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 5 beginbfchar "
        "<0001> <3042> <0002> <3044> <0003> <3046> <0004> <65E5> <0005> <672C> "
        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    QPDFObjectHandle font = pages.object(
        "<< /Type /Font /Subtype /Type0 /BaseFont /TestMincho /Encoding /Identity-V /DescendantFonts [<< /Type /Font "
        "/Subtype /CIDFontType2 /BaseFont /TestMincho /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> /DW 1000 /FontDescriptor << /Type /FontDescriptor /FontName /TestMincho /Flags 4 "
        "/FontBBox [0 -120 1000 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >>] >>");
    font.replaceKey("/ToUnicode", pages.stream(cmap));
    QPDFObjectHandle res = QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}});
    // Two columns, the first (あいう) on the right.
    QPDFObjectHandle page =
        pages.addPage({"BT /F1 20 Tf 400 700 Td <000100020003> Tj ET BT /F1 20 Tf 360 700 Td <00040005> Tj ET", res});
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(doc);
    const PdfPage first = *doc->page(0);
    const PageGeometry geo = PageGeometry::of(first);
    const PageGraphics graphics = GraphicsScanner::scan(first, geo, true);
    // The runs go down the page, 20 points a glyph.
    ASSERT_EQ(graphics.textRuns.size(), 2u);
    EXPECT_NEAR(graphics.textRuns[0].end.y - graphics.textRuns[0].start.y, 60, 0.5);
    EXPECT_NEAR(graphics.textRuns[0].end.x, graphics.textRuns[0].start.x, 0.01);
    // One line a column, whatever the order (reading order is the flows' work).
    StyleTable styles;
    QStringList lines = linesOf(*doc, 0, styles);
    lines.sort();
    EXPECT_EQ(lines, QStringList({QString::fromUtf8("あいう"), QString::fromUtf8("日本")}));
}

TEST(TextLayerPdf, TurnedWordsMakeLinesOfTheirOwnAndLeaveTheLinesTheyCrossWhole) {
    // Spans turned a quarter each way in a paragraph: one glyph a run, each glyph boxed
    // across the line of upright text.
    const std::unique_ptr<PdfDocument> doc = fixture("rotated.pdf");
    ASSERT_TRUE(doc);
    StyleTable styles;
    QStringList lines = linesOf(*doc, 0, styles);
    lines.sort();
    EXPECT_EQ(lines, QStringList({"Income opens the second paragraph and runs on for a while until the line is full of "
                                  "plain words, so that it wraps.",
                                  "Rotated words", "The first paragraph ends here. Income follows the label. end.",
                                  "downward caption", "upward label"}));
}

// A JBIG2 stream of one page information segment declaring `side` × `side` pixels.
std::string jbig2Page(std::uint32_t side) {
    std::string data;
    const auto u32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((v >> shift) & 0xFF);
    };
    u32(0);
    data += '\x30';  // page information
    data += '\0';
    data += '\x01';
    u32(19);
    u32(side);
    u32(side);
    u32(0);
    u32(0);
    data += std::string(3, '\0');
    u32(1);
    data += '\x31';  // end of page
    data += '\0';
    data += '\x01';
    u32(0);
    return data;
}

TEST(TextLayerPdf, InlineImagesPastThePixelGuardNeverReachPopplersText) {
    // poppler reads all the bytes an inline image declares while it collects the text: three
    // of 100,000 × 100,000 pixels took seconds and 1.2 GB for a page of one line.
    QpdfPages pages;
    QPDFObjectHandle font = helvetica(pages);
    QPDFObjectHandle res = QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}});
    const std::string bomb = jbig2Page(100000);
    std::string content = "BT /F1 12 Tf 72 720 Td (Hello bombs) Tj ET\n";
    for (int i = 0; i < 3; ++i)
        content += "q 100 0 0 100 " + std::to_string(100 + 120 * i) +
                   " 100 cm BI /W 100000 /H 100000 /CS /G /BPC 1 /F /JBIG2Decode ID " + bomb + "\nEI Q\n";
    // A small inline image stays.
    content += "q 10 0 0 10 300 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04\nEI Q\n";
    // The same bombs in a form drawn by the page.
    QPDFObjectHandle form = pages.form(content.substr(content.find("q 100")), "/BBox [0 0 612 792]");
    res.replaceKey("/XObject", QpdfPages::dict({{"Fm1", form}}));
    pages.addPage({content + "/Fm1 Do\n", res});

    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(doc);
    const PdfPage page = *doc->page(0);
    const PageGeometry geo = PageGeometry::of(page);
    const PageGraphics graphics = GraphicsScanner::scan(page, geo, true);
    EXPECT_EQ(graphics.oversizedInlineImages, 6);
    StyleTable styles;
    QString text;
    for (const Glyph& g : TextExtractor::glyphsWithScan(page, geo, styles, graphics))
        text += (g.spaceBefore ? QStringLiteral(" ") : QString()) + g.text;
    EXPECT_EQ(text, QStringLiteral("Hello bombs"));

    // Only the images past the guard go, with their BI and EI; every other byte stays.
    const std::string small = "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04\nEI";
    const std::string big = "BI /Width 10000 /Height 6001 /BPC 1 /F /JBIG2Decode ID " + bomb + "\nEI";
    EXPECT_EQ(InlineImageGuard::withoutOversized("q " + small + " Q\nq " + big + " Q\n(EI) Tj"),
              "q " + small + " Q\nq  Q\n(EI) Tj");
    EXPECT_EQ(InlineImageGuard::withoutOversized("q " + small + " Q"), std::nullopt);
    // Cut short: the image runs to the end of the stream, and goes with it.
    EXPECT_EQ(InlineImageGuard::withoutOversized("q BI /W 100000 /H 100000 ID " + bomb), "q ");
    for (const std::string& odd : {std::string("BI"), std::string("ID EI"), std::string("BI /W /H ID x EI"),
                                   std::string("BI /W 1e400 /H 2 ID"), std::string("(unclosed BI")})
        InlineImageGuard::withoutOversized(odd);
    EXPECT_FALSE(InlineImageGuard::pastGuard(10000, 6000));
    EXPECT_TRUE(InlineImageGuard::pastGuard(10000, 6001));
}

TEST(TextLayerPdf, InlineImagesPastThePixelGuardNeverReachPopplerThroughThePageTextOrTheRecognitionTest) {
    // The page's own text and the test whether a page needs recognition read poppler's text
    // too: three images of 100,000 × 100,000 pixels beside lines of text enough to be judged.
    QpdfPages pages;
    QPDFObjectHandle font = helvetica(pages);
    QPDFObjectHandle res = QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", font}})}});
    const std::string bomb = jbig2Page(100000);
    std::string content;
    for (int line = 0; line < 6; ++line)
        content += "BT /F1 12 Tf 72 " + std::to_string(720 - 20 * line) +
                   " Td (Every line of this page reads plainly) Tj ET\n";
    for (int i = 0; i < 3; ++i)
        content += "q 100 0 0 100 " + std::to_string(100 + 120 * i) +
                   " 100 cm BI /W 100000 /H 100000 /CS /G /BPC 1 /F /JBIG2Decode ID " + bomb + "\nEI Q\n";
    pages.addPage({content, res});
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(doc);
    const PdfPage page = *doc->page(0);
    EXPECT_TRUE(page.hasOversizedInlineImages());

    QString text;
    bool needsOCR = true;
    const cost::Spent spent = cost::of([&] {
        text = page.text();
        needsOCR = PDFOCR::pageNeedsOCR(page);
    });
    EXPECT_EQ(text.count(QStringLiteral("Every line of this page reads plainly")), 6) << text.toStdString();
    EXPECT_FALSE(needsOCR);
    EXPECT_LT(spent.memoryMB, 200);
    EXPECT_LT(spent.seconds, 5.0);

    // A page without such images is read as it is.
    QpdfPages plain;
    QPDFObjectHandle plainFont = helvetica(plain);
    plain.addPage(
        {"BT /F1 12 Tf 72 720 Td (Plain) Tj ET\n", QpdfPages::dict({{"Font", QpdfPages::dict({{"F1", plainFont}})}})});
    const std::unique_ptr<PdfDocument> plainDoc = PdfDocument::open(plain.bytes());
    ASSERT_TRUE(plainDoc);
    EXPECT_FALSE(plainDoc->page(0)->hasOversizedInlineImages());
    EXPECT_EQ(plainDoc->page(0)->text().trimmed(), QStringLiteral("Plain"));
}

TEST(TextLayerPdf, TextAtASlantMakesOneLineWithItsBlanks) {
    // A Draw text box turned 30 degrees: one glyph a run, poppler's boxes and blanks along
    // the page's axes.
    const std::unique_ptr<PdfDocument> doc = fixture("slanted.pdf");
    ASSERT_TRUE(doc);
    StyleTable styles;
    QStringList lines = linesOf(*doc, 0, styles);
    lines.sort();
    EXPECT_EQ(lines, QStringList({"Diagonal words on a slant", "Upright title line"}));
}

TEST(TextLayerPdf, LibreOfficeExportLinesRubyAndLinks) {
    const std::unique_ptr<PdfDocument> doc = fixture("libreoffice.pdf");
    ASSERT_TRUE(doc);
    StyleTable styles;
    std::vector<TextLine> lines;
    const QStringList texts = linesOf(*doc, 0, styles, &lines);
    // The reading of the kanji sits above them as ruby and is gone; the lines come top down.
    EXPECT_EQ(texts,
              QStringList({"Fixture heading", "The first line of text.", QString::fromUtf8("漢字に振仮名を付ける。"),
                           "Visit the example site today.", "Last line."}));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_GT(lines[0].size, lines[1].size);
    EXPECT_GT(lines[1].boldRatio, 0);
    std::vector<std::optional<QString>> links;
    for (const Glyph& g : lines[3].glyphs()) links.push_back(g.link);
    ASSERT_EQ(links.size(), 25u);
    EXPECT_FALSE(links.front());
    EXPECT_EQ(links[5], QStringLiteral("https://example.com/page"));
    EXPECT_FALSE(links.back());
}

TEST(TextLayerPdf, PdfTeXLigaturesBecomeLetters) {
    const std::unique_ptr<PdfDocument> doc = fixture("ligatures.pdf");
    ASSERT_TRUE(doc);
    StyleTable styles;
    std::vector<TextLine> lines;
    const QStringList texts = linesOf(*doc, 0, styles, &lines);
    ASSERT_GE(texts.size(), 1);
    EXPECT_EQ(texts[0], QStringLiteral("The office staff were affluent and flew to a fjord."));
    // Each letter of "ffi" has a box of its own, side by side.
    const std::vector<Glyph> glyphs = lines[0].glyphs();
    ASSERT_GT(glyphs.size(), 7u);
    EXPECT_EQ(glyphs[4].text + glyphs[5].text + glyphs[6].text, QStringLiteral("ffi"));
    EXPECT_LT(glyphs[4].rect.maxX(), glyphs[5].rect.minX() + 0.01);
    EXPECT_LT(glyphs[5].rect.maxX(), glyphs[6].rect.minX() + 0.01);
    EXPECT_EQ(styles.styles.at(static_cast<std::size_t>(glyphs[0].style)).fontName, QStringLiteral("CMR10"));
}

}  // namespace
}  // namespace zelk
