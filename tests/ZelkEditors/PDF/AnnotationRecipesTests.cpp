/*
 * Checks the annotations that AnnotationRecipes builds, on three levels: the geometry and entries
 * of the object in memory, the same entries after the document is written and opened again, and
 * the pixels or text that come out of the file. A recipe takes the document it builds for, but its
 * result reaches a page when PdfAnnotations::add puts it there, so tests of written output call
 * add first and then reread, appearanceOf or an external tool. The tests share no state and open
 * their own documents. The qpdf and pdftotext programs must be on the path.
 */
#include "ZelkEditors/PDF/AnnotationRecipes.h"
#include "ZelkPDF/Editing/AnnotationAppearance.h"

#include "support/PdfFixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace zelk;
using zelk::testing::pdfOfPages;
using zelk::testing::RawPdf;

namespace {

// One page of 300 by 300 points with empty content, so whatever a rendering shows beyond plain
// paper comes from the annotations added by the test.
std::unique_ptr<PdfDocument> blank() { return PdfDocument::open(pdfOfPages({{"/MediaBox [0 0 300 300]", ""}})); }

// Compares the lower left corner and the size, not the far corner, so a box that moved and a box
// that grew fail on different lines. The tolerance absorbs floating-point error only; a shift of a
// hundredth of a point still fails.
void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.minX(), x, 1e-6);
    EXPECT_NEAR(r.minY(), y, 1e-6);
    EXPECT_NEAR(r.width(), w, 1e-6);
    EXPECT_NEAR(r.height(), h, 1e-6);
}

// The document written out and read again: what another reader finds.
std::unique_ptr<PdfDocument> reread(const PdfDocument& doc) { return PdfDocument::open(doc.data()); }

// The annotation's entry as written (qpdf's unparse), from a reread document.
QString entry(const PdfAnnotation& a, const char* key) { return a.value(QString::fromLatin1(key)).value_or(QString()); }

// Gives back standard output only. A program that cannot be started or runs past 60 seconds gives
// an empty string, and the exit code is not looked at, so a missing tool shows up in the caller as
// text that was not found.
QString runTool(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The file closes when f goes out of scope, before the caller has the path, so an external program
// started next reads all the bytes. The path is good for as long as dir lives, since QTemporaryDir
// deletes its contents when destroyed.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// qpdf's own reading of the written file, streams decoded: the appearance streams in it.
QString appearanceOf(const PdfDocument& doc) {
    // Both files go away with this directory on return, so the result is read into memory in full.
    // It holds the whole rewritten PDF, not just the appearance streams: --qdf uncompresses the
    // streams, and without object streams each object stands as plain text. Latin-1 maps every
    // byte to one character, so binary parts cannot upset the decoding.
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("a.pdf"), doc.data());
    const QString out = dir.filePath(QStringLiteral("qdf.pdf"));
    runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, out});
    QFile f(out);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(f.readAll());
}

}  // namespace

// With a line width of 2 the bounds lie 4 points outside the points on every side: x from 10 − 4 =
// 6 to 20 + 4 = 24, which is 18 wide, and y from 6 to 30 + 4 = 34, which is 28 high.
TEST(AnnotationRecipes, InkBoundsPathsAndAppearance) {
    std::unique_ptr<PdfDocument> doc = blank();
    const auto a = AnnotationRecipes::ink(*doc, AnnotationRecipes::Stroke{{10, 10}, {20, 30}}, Qt::red, 2.0);
    ASSERT_TRUE(a);
    expectRect(a->bounds(), 6, 6, 18, 28);
    EXPECT_EQ(entry(*a, "/InkList"), QStringLiteral("[ [ 10 10 20 30 ] ]"));
    EXPECT_TRUE(a->has(QStringLiteral("/AP")));

    // A lone point widens the bounds but draws no path.
    const auto two = AnnotationRecipes::ink(*doc, {{{10, 10}, {20, 30}}, {{50, 60}}}, Qt::red, 2.0);
    // The point at (50, 60) moves the far corner to (54, 64), hence 48 by 58 from the same origin
    // at 6, while /InkList keeps the one stroke that has two points.
    expectRect(two->bounds(), 6, 6, 48, 58);
    EXPECT_EQ(entry(*two, "/InkList"), QStringLiteral("[ [ 10 10 20 30 ] ]"));
}

// The appearance has its own origin at the lower left corner of the bounds, here (6, 6). The page
// points (10, 10) and (20, 30) therefore become (4, 4) and (14, 24). Page coordinates in the
// stream would draw the stroke displaced within its box.
TEST(AnnotationRecipes, InkAppearanceDrawsRelativeToTheBounds) {
    std::unique_ptr<PdfDocument> doc = blank();
    auto a = AnnotationRecipes::ink(*doc, AnnotationRecipes::Stroke{{10, 10}, {20, 30}}, Qt::red, 2.0);
    ASSERT_TRUE(PdfAnnotations::add(*doc, 0, *a));
    // The variable holds the text of the rewritten PDF, which is why PDF operators can be searched
    // for in it.
    const QString json = appearanceOf(*doc);
    EXPECT_TRUE(json.contains(QStringLiteral("4 4 m\n14 24 l\nS"))) << json.toStdString();
    EXPECT_TRUE(json.contains(QStringLiteral("/Subtype /Form")));
}

// The given point is the top left of the text, not of the box. The box starts 2 points further
// left and 2 points higher, at 98 and 702, and is the measured size rounded up plus 10 in width
// and 4 in height. As the page is only 300 points high, this also shows that the recipe does not
// pull the box onto the page.
TEST(AnnotationRecipes, FreeTextBoxGeometry) {
    std::unique_ptr<PdfDocument> doc = blank();
    // The expected size comes from measure, so the test stops here when there is no face to
    // measure with.
    ASSERT_TRUE(AnnotationAppearance::hasTextFace());
    const Size one = AnnotationAppearance::measure(QStringLiteral("Hello 日本"), 14);
    const auto a = AnnotationRecipes::freeText(*doc, QStringLiteral("Hello 日本"), Point{100, 700}, 14, Qt::black);
    ASSERT_TRUE(a);
    const Rect r = a->bounds();
    EXPECT_NEAR(r.minX(), 98, 1e-6);
    EXPECT_NEAR(r.maxY(), 702, 1e-6);
    EXPECT_NEAR(r.width(), std::ceil(one.width) + 10, 1e-6);
    EXPECT_NEAR(r.height(), std::ceil(one.height) + 4, 1e-6);
    EXPECT_EQ(entry(*a, "/Contents"), QStringLiteral("Hello 日本"));

    // A line break in the text adds a line. The top edge stays at 702, so the box grows downwards,
    // and its padding makes it taller than two bare line heights.
    const auto two = AnnotationRecipes::freeText(*doc, QStringLiteral("一行目\n二行目"), Point{100, 700}, 14, Qt::black);
    EXPECT_GT(two->bounds().height(), 2 * AnnotationAppearance::lineHeight(14));
    EXPECT_NEAR(two->bounds().maxY(), 702, 1e-6);
}

// The rectangle runs from x 50 to 250 and from y 100 to 112, and those four numbers are all that
// /QuadPoints may contain. Opacity depends on the kind of markup and on the colour: an opaque
// highlight gets 0.45, while an opaque underline gets no /CA at all.
TEST(AnnotationRecipes, MarkupQuadPointsAndOpacity) {
    std::unique_ptr<PdfDocument> doc = blank();
    const QColor blue(0, 0, 255);
    const auto h = AnnotationRecipes::markup(*doc, QStringLiteral("Highlight"), Rect(50, 100, 200, 12), blue);
    // Top left, top right, bottom left, bottom right.
    EXPECT_EQ(entry(*h, "/QuadPoints"), QStringLiteral("[ 50 112 250 112 50 100 250 100 ]"));
    EXPECT_EQ(entry(*h, "/CA"), QStringLiteral("0.45"));
    const auto u = AnnotationRecipes::markup(*doc, QStringLiteral("Underline"), Rect(50, 100, 200, 12), blue);
    EXPECT_EQ(u->subtype(), QStringLiteral("Underline"));
    EXPECT_FALSE(u->has(QStringLiteral("/CA")));
    // QColor stores alpha as a 16-bit integer, so 0.5 comes back slightly off. The entry has to be
    // rounded when written to read exactly 0.5.
    QColor half = blue;
    half.setAlphaF(0.5);
    const auto s = AnnotationRecipes::markup(*doc, QStringLiteral("StrikeOut"), Rect(50, 100, 200, 12), half);
    EXPECT_EQ(entry(*s, "/CA"), QStringLiteral("0.5"));
}

// The bounds reach 10 points beyond the two ends to leave room for the head, so 100 by 50 becomes
// 120 by 70 from (−10, −10). /L keeps the exact ends. /LE names the start first, so the head sits
// at the second point, and /IC fills it with the line's colour.
TEST(AnnotationRecipes, ArrowGeometry) {
    std::unique_ptr<PdfDocument> doc = blank();
    const auto a = AnnotationRecipes::arrow(*doc, Point{0, 0}, Point{100, 50}, Qt::red);
    expectRect(a->bounds(), -10, -10, 120, 70);
    EXPECT_EQ(entry(*a, "/L"), QStringLiteral("[ 0 0 100 50 ]"));
    EXPECT_EQ(entry(*a, "/LE"), QStringLiteral("[ /None /ClosedArrow ]"));
    EXPECT_EQ(entry(*a, "/IC"), QStringLiteral("[ 1 0 0 ]"));
}

// Expected entries are compared as text, so the spacing and the order of the keys in /BS count
// too.
TEST(AnnotationRecipes, BoxesPerTool) {
    struct Case {
        const char* name;
        PDFTool tool;
        const char* subtype;
        const char* c;
        const char* ic;  // nullptr: no interior
        const char* bs;
        bool redaction;
    };
    // Every row is built with red. Redaction and white-out ignore it for solid black or white
    // without a border, while the others keep red as a border of width 2 and have no fill. The pen
    // row shows that a tool without a shape of its own falls back to the rectangle.
    const Case cases[] = {
        {"redaction", PDFTool::redact, "Square", "[ 0 0 0 ]", "[ 0 0 0 ]", "<< /S /S /W 0 >>", true},
        {"white-out", PDFTool::whiteout, "Square", "[ 1 1 1 ]", "[ 1 1 1 ]", "<< /S /S /W 0 >>", false},
        {"oval", PDFTool::oval, "Circle", "[ 1 0 0 ]", nullptr, "<< /S /S /W 2 >>", false},
        {"rectangle", PDFTool::rect, "Square", "[ 1 0 0 ]", nullptr, "<< /S /S /W 2 >>", false},
        {"any other tool", PDFTool::pen, "Square", "[ 1 0 0 ]", nullptr, "<< /S /S /W 2 >>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PdfDocument> doc = blank();
        const auto a = AnnotationRecipes::shape(*doc, c.tool, Rect(10, 20, 30, 40), Qt::red);
        ASSERT_TRUE(a);
        // The border does not widen the bounds here, unlike ink and arrows: the rectangle comes
        // back as given.
        expectRect(a->bounds(), 10, 20, 30, 40);
        EXPECT_EQ(a->subtype(), QLatin1String(c.subtype));
        EXPECT_EQ(entry(*a, "/C"), QLatin1String(c.c));
        // Presence is tested apart from the value because entry() returns an empty string for a
        // missing key and would hide the difference.
        EXPECT_EQ(a->has(QStringLiteral("/IC")), c.ic != nullptr);
        if (c.ic) {
            EXPECT_EQ(entry(*a, "/IC"), QLatin1String(c.ic));
        }
        EXPECT_EQ(entry(*a, "/BS"), QLatin1String(c.bs));
        // Only the redaction carries the marker. White-out is also a filled square without a
        // border, so subtype and fill alone would not tell the two apart reliably.
        EXPECT_EQ(a->value(redactKey()), c.redaction ? std::optional<QString>(QStringLiteral("1")) : std::nullopt);
        EXPECT_TRUE(a->has(QStringLiteral("/AP")));
    }
}

// A note is a 20 point square centred on the given point: 100 − 10 = 90 and 200 − 10 = 190.
TEST(AnnotationRecipes, NoteAreaHighlightAndLineCover) {
    std::unique_ptr<PdfDocument> doc = blank();
    const auto n = AnnotationRecipes::note(*doc, Point{100, 200}, QStringLiteral("メモ"), Qt::red);
    expectRect(n->bounds(), 90, 190, 20, 20);
    EXPECT_EQ(n->subtype(), QStringLiteral("Text"));
    EXPECT_EQ(entry(*n, "/Name"), QStringLiteral("Comment"));
    EXPECT_EQ(entry(*n, "/Contents"), QStringLiteral("メモ"));

    // An empty /C array stands for no colour in PDF, so the area has a fill from /IC and no
    // outline.
    const auto area = AnnotationRecipes::areaHighlight(*doc, Rect(10, 10, 50, 20), Qt::yellow);
    EXPECT_EQ(area->subtype(), QStringLiteral("Square"));
    EXPECT_EQ(entry(*area, "/C"), QStringLiteral("[ ]"));
    EXPECT_EQ(entry(*area, "/IC"), QStringLiteral("[ 1 1 0 ]"));

    // The cover reaches 1 point past the line on each side, so 120 by 12 at (50, 100) becomes 122
    // by 14 at (49, 99).
    const auto cover = AnnotationRecipes::lineCover(*doc, Rect(50, 100, 120, 12));
    expectRect(cover->bounds(), 49, 99, 122, 14);
    EXPECT_EQ(entry(*cover, "/IC"), QStringLiteral("[ 1 1 1 ]"));
}

// Ink, markup and lines hold their points in page coordinates apart from /Rect, so setBounds has
// to move both. Otherwise a reader that redraws from the points would show the annotation at its
// old place.
TEST(AnnotationRecipes, MoveShiftsThePointsInPageSpace) {
    std::unique_ptr<PdfDocument> doc = blank();
    auto ink = AnnotationRecipes::ink(*doc, AnnotationRecipes::Stroke{{10, 10}, {20, 30}}, Qt::red, 2.0);
    auto mark = AnnotationRecipes::markup(*doc, QStringLiteral("Highlight"), Rect(50, 100, 200, 12), Qt::red);
    auto line = AnnotationRecipes::arrow(*doc, Point{0, 0}, Point{100, 50}, Qt::red);
    // The offset keeps the size, so each point moves by the same (5, −2): the ink point (20, 30)
    // becomes (25, 28), and the top edge of the highlight goes from 112 to 110.
    ink->setBounds(ink->bounds().offsetBy(5, -2));
    mark->setBounds(mark->bounds().offsetBy(5, -2));
    line->setBounds(line->bounds().offsetBy(5, -2));
    EXPECT_EQ(entry(*ink, "/InkList"), QStringLiteral("[ [ 15 8 25 28 ] ]"));
    EXPECT_EQ(entry(*mark, "/QuadPoints"), QStringLiteral("[ 55 110 255 110 55 98 255 98 ]"));
    EXPECT_EQ(entry(*line, "/L"), QStringLiteral("[ 5 -2 105 48 ]"));
    expectRect(line->bounds(), -5, -12, 120, 70);
}

// Takes one annotation of each kind through writing and reading, then checks that each of them
// leaves a visible mark.
TEST(AnnotationRecipes, WrittenAnnotationsReadBackWithTheirAppearance) {
    std::unique_ptr<PdfDocument> doc = blank();
    // The empty page is the baseline for every image comparison below, so it is rendered before
    // anything is added.
    const std::optional<QImage> before = doc->page(0)->render(72);
    ASSERT_TRUE(before);
    struct Made {
        const char* subtype;
        std::optional<PdfAnnotation> a;
    };
    std::vector<Made> made = {
        {"Ink", AnnotationRecipes::ink(*doc, AnnotationRecipes::Stroke{{10, 10}, {60, 80}}, Qt::red, 2.0)},
        {"FreeText", AnnotationRecipes::freeText(*doc, QStringLiteral("注釈の文字"), Point{40, 250}, 14, Qt::blue)},
        {"Highlight", AnnotationRecipes::markup(*doc, QStringLiteral("Highlight"), Rect(100, 100, 80, 12), Qt::yellow)},
        {"Line", AnnotationRecipes::arrow(*doc, Point{150, 150}, Point{250, 200}, Qt::red)},
        {"Square", AnnotationRecipes::shape(*doc, PDFTool::redact, Rect(200, 20, 40, 20), Qt::red)},
        {"Circle", AnnotationRecipes::shape(*doc, PDFTool::oval, Rect(20, 150, 40, 30), Qt::green)},
        {"Text", AnnotationRecipes::note(*doc, Point{270, 270}, QStringLiteral("メモ"), Qt::yellow)},
    };
    // The order of adding is the order on the page. The comparison by index below relies on it, as
    // does read[4] for the redaction.
    for (Made& m : made) ASSERT_TRUE(m.a && PdfAnnotations::add(*doc, 0, *m.a));

    std::unique_ptr<PdfDocument> back = reread(*doc);
    ASSERT_TRUE(back);
    const std::vector<PdfAnnotation> read = PdfAnnotations::onPage(*back, 0);
    ASSERT_EQ(read.size(), made.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].subtype);
        EXPECT_EQ(read[i].subtype(), QLatin1String(made[i].subtype));
        EXPECT_TRUE(read[i].has(QStringLiteral("/AP")));
    }
    // The marker has to survive in the file, since hasRedactions must still find it after the
    // document is opened again.
    EXPECT_EQ(read[4].value(redactKey()), QStringLiteral("1"));

    // poppler draws them from their appearances.
    const std::optional<QImage> after = back->page(0)->render(72);
    ASSERT_TRUE(after);
    EXPECT_NE(*before, *after);
    // The page with all seven differs from the blank one as soon as a single annotation draws.
    // Each is therefore put alone on a fresh page and compared with the blank rendering.
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(made[i].subtype);
        std::unique_ptr<PdfDocument> single = blank();
        std::optional<PdfAnnotation> a;
        // The cases follow the order of made and repeat its arguments, so a new entry there needs
        // a case here, or it lands in default and is tested as a note. The annotations are built
        // again because a recipe makes them for one particular document.
        switch (i) {
        case 0: a = AnnotationRecipes::ink(*single, AnnotationRecipes::Stroke{{10, 10}, {60, 80}}, Qt::red, 2.0); break;
        case 1: a = AnnotationRecipes::freeText(*single, QStringLiteral("注釈の文字"), Point{40, 250}, 14, Qt::blue); break;
        case 2: a = AnnotationRecipes::markup(*single, QStringLiteral("Highlight"), Rect(100, 100, 80, 12), Qt::yellow); break;
        case 3: a = AnnotationRecipes::arrow(*single, Point{150, 150}, Point{250, 200}, Qt::red); break;
        case 4: a = AnnotationRecipes::shape(*single, PDFTool::redact, Rect(200, 20, 40, 20), Qt::red); break;
        case 5: a = AnnotationRecipes::shape(*single, PDFTool::oval, Rect(20, 150, 40, 30), Qt::green); break;
        default: a = AnnotationRecipes::note(*single, Point{270, 270}, QStringLiteral("メモ"), Qt::yellow); break;
        }
        ASSERT_TRUE(PdfAnnotations::add(*single, 0, *a));
        std::unique_ptr<PdfDocument> r = reread(*single);
        EXPECT_NE(*r->page(0)->render(72), *before);
    }
}

TEST(AnnotationRecipes, TextExtractionFindsFreeTextInJapanese) {
    std::unique_ptr<PdfDocument> doc = blank();
    // The text mixes Japanese, Latin and 𠮷, which lies outside the Basic Multilingual Plane and
    // takes two UTF-16 units, so the font embedding meets a surrogate pair. The extraction check
    // compares the part before that character.
    const QString text = QStringLiteral("請求書の確認 OK 見本 𠮷野家");
    ASSERT_TRUE(PdfAnnotations::add(*doc, 0, *AnnotationRecipes::freeText(*doc, text, Point{20, 200}, 12, Qt::black)));
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("t.pdf"), doc->data());
    // The dash sends the extracted text to standard output, the one channel runTool returns.
    const QString extracted = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(extracted.contains(QStringLiteral("請求書の確認 OK 見本"))) << extracted.toStdString();
    // qpdf finds nothing wrong with the embedded face.
    QProcess check;
    // Started directly rather than through runTool because the exit code is what matters: qpdf
    // --check gives 0 only when it has neither errors nor warnings.
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
}

TEST(AnnotationRecipes, TextIsEscapedInItsPdfString) {
    // Parentheses delimit a PDF literal string and the backslash escapes within it, so unescaped
    // ones would end or alter the text. A bare carriage return would be read back as a line feed.
    // The other characters need a Unicode encoding, and the emoji and 𠮷 need surrogate pairs in
    // it.
    const QString texts[] = {
        QStringLiteral("a) b ( c"),
        QStringLiteral("back\\slash \\) \\("),
        QStringLiteral("改行\nと\r復帰"),
        QStringLiteral("𠮷 emoji 😀 é"),
        QStringLiteral(")"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        std::unique_ptr<PdfDocument> doc = blank();
        ASSERT_TRUE(PdfAnnotations::add(*doc, 0, *AnnotationRecipes::note(*doc, Point{50, 50}, text, Qt::red)));
        ASSERT_TRUE(PdfAnnotations::add(*doc, 0, *AnnotationRecipes::freeText(*doc, text, Point{50, 150}, 12, Qt::red)));
        std::unique_ptr<PdfDocument> back = reread(*doc);
        ASSERT_TRUE(back);
        const std::vector<PdfAnnotation> read = PdfAnnotations::onPage(*back, 0);
        // The note was added first and the free text second. Both keep their text in /Contents,
        // though they are built by different recipes.
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].value(QStringLiteral("/Contents")), text);
        EXPECT_EQ(read[1].value(QStringLiteral("/Contents")), text);
    }
}

TEST(AnnotationRecipes, AnnotationsAlreadyInTheFileStayAsTheyAre) {
    RawPdf pdf;
    // reserve() hands out an object number whose body follows with set(), so the catalog, page
    // tree and page can refer to one another before they are written.
    const int catalog = pdf.reserve();
    const int pages = pdf.reserve();
    const int page = pdf.reserve();
    const int ap = pdf.add(RawPdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "1 0 0 rg 0 0 50 20 re f"));
    const int link = pdf.add("<< /Type /Annot /Subtype /Link /Rect [10 10 60 30] /A << /S /URI /URI (https://example.org) >> >>");
    const int widget = pdf.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 40 110 60] /V (x) >>");
    const int stamp = pdf.add("<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [10 70 60 90] /AP << /N " +
                              std::to_string(ap) + " 0 R >> >>");
    // The pop-up and its note point at each other, so one of the numbers has to exist before
    // either body can be written.
    const int popup = pdf.reserve();
    const int text = pdf.add("<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (note) /Popup " +
                             std::to_string(popup) + " 0 R >>");
    pdf.set(popup, "<< /Type /Annot /Subtype /Popup /Rect [120 100 220 160] /Parent " + std::to_string(text) + " 0 R >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" +
                         std::to_string(widget) + " 0 R] >> >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    std::string annots;
    // This order, not the order of the objects in the file, decides the indexes below: link 0,
    // widget 1, stamp 2, text 3, pop-up 4.
    for (int n : {link, widget, stamp, text, popup}) annots += std::to_string(n) + " 0 R ";
    pdf.set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 300 300] /Annots [" + annots + "] >>");
    std::unique_ptr<PdfDocument> doc = PdfDocument::open(pdf.bytes(catalog));
    ASSERT_TRUE(doc);
    std::vector<QString> before;
    for (const PdfAnnotation& a : PdfAnnotations::onPage(*doc, 0))
        before.push_back(a.subtype() + a.value(QStringLiteral("/Rect")).value_or(QString()) +
                         a.value(QStringLiteral("/AP")).value_or(QString()) + a.value(QStringLiteral("/Contents")).value_or(QString()));
    ASSERT_EQ(before.size(), 5u);
    // Adding a sixth annotation makes the page's /Annots change, which is when the existing five
    // could be lost, reordered or rewritten. The new one comes last, so indexes 0 to 4 still mean
    // the old ones.
    ASSERT_TRUE(PdfAnnotations::add(*doc, 0, *AnnotationRecipes::ink(*doc, AnnotationRecipes::Stroke{{1, 1}, {9, 9}}, Qt::red, 2)));
    std::unique_ptr<PdfDocument> back = reread(*doc);
    const std::vector<PdfAnnotation> read = PdfAnnotations::onPage(*back, 0);
    ASSERT_EQ(read.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        const PdfAnnotation& a = read[i];
        // The first five fields between spaces are the subtype and the four numbers of /Rect, as
        // in "Link[ 10 10 60 30". The reference in /AP comes after them and drops out of the
        // comparison.
        const QString now = a.subtype() + a.value(QStringLiteral("/Rect")).value_or(QString()) +
                            a.value(QStringLiteral("/AP")).value_or(QString()) + a.value(QStringLiteral("/Contents")).value_or(QString());
        // Object numbers may change on writing; compare without them.
        EXPECT_EQ(now.section(QLatin1Char(' '), 0, 4), before[i].section(QLatin1Char(' '), 0, 4));
        // The stamp came with an appearance and keeps it; the other four had none, and none may be
        // made for them.
        EXPECT_EQ(a.has(QStringLiteral("/AP")), i == 2);
    }
    EXPECT_EQ(read[0].subtype(), QStringLiteral("Link"));
    EXPECT_EQ(read[1].value(QStringLiteral("/T")), QStringLiteral("name"));
    EXPECT_EQ(read[3].value(QStringLiteral("/Contents")), QStringLiteral("note"));
}

TEST(AnnotationRecipes, HighlightsAreDrawnSeeThrough) {
    struct Case {
        const char* name;
        bool area;
        double alpha;
    };
    // On white, blue at 0.45 leaves red at 255 × 0.55, about 140, and at 0.38 about 158. Opacity
    // applied twice, in the annotation and again in its appearance, would give about 77 for the
    // first, far outside the tolerance of 6.
    const Case cases[] = {{"text highlight", false, 0.45}, {"area highlight", true, 0.38}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PdfDocument> doc = blank();
        const Rect r(100, 100, 80, 40);
        auto a = c.area ? AnnotationRecipes::areaHighlight(*doc, r, QColor(0, 0, 255))
                        : AnnotationRecipes::markup(*doc, QStringLiteral("Highlight"), r, QColor(0, 0, 255));
        ASSERT_TRUE(PdfAnnotations::add(*doc, 0, *a));
        const QImage image = *reread(*doc)->page(0)->render(72);
        // The page's white shows through once: red at 255 × (1 − alpha).
        const QColor pixel = image.pixelColor(140, 300 - 120);
        EXPECT_NEAR(pixel.red(), 255 * (1 - c.alpha), 6);
        EXPECT_EQ(pixel.blue(), 255);
    }
}
