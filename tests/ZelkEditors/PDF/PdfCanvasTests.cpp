/*
 * Drives a real canvas widget with made-up mouse events and checks what comes back from the model,
 * the canvas and its page drawings. `editorOf` joins a model and a canvas around a document built
 * in memory; most tests then turn page points into view points, drag or click there, and read
 * annotations, undo steps, selection or current page. Pages are drawn apart from the calls that
 * ask for them, so a test waits for the drawing before it counts pages.
 */
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkEditors/PDF/ToolOverlay.h"

#include "ZelkPDF/Content/TextExtractor.h"
#include "support/PdfFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

using namespace zelk;
using zelk::testing::PageSpec;
using zelk::testing::pdfOfPages;
using zelk::testing::RawPdf;

namespace {

// The baselines are at 700, 660 and 620, because each Td moves down 40 points from the line
// before. The selection tests rely on these numbers.
const std::string kThreeLines =
    "BT /F1 24 Tf 72 700 Td (First line here) Tj 0 -40 Td (Second line here) Tj 0 -40 Td (Third line here) Tj ET";

// The canvas keeps a plain pointer to the model. Being declared last it is destroyed first, so
// that pointer never outlives what it points to.
struct Editor {
    std::unique_ptr<PDFEditorModel> model;
    std::unique_ptr<PdfCanvas> canvas;
};

Editor editorOf(const QByteArray& bytes, PDFEditorModel::Mode mode = PDFEditorModel::Mode::annotate, QSize size = {700, 900}) {
    Editor e;
    e.model = std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/t.pdf"), PdfDocument::open(bytes), mode);
    e.canvas = std::make_unique<PdfCanvas>();
    e.canvas->resize(size);
    e.canvas->setModel(e.model.get());
    e.canvas->configure(mode);
    e.canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(e.canvas.get()));
    // Configured again once the window is exposed, because a scale fitted to the width depends on
    // the size the viewport really has on screen.
    e.canvas->configure(mode);
    return e;
}

// Events go to the viewport, where a scroll area takes its mouse input. As in Qt's own events, a
// move names no button of its own and lists the held ones in `buttons`, while a release no longer
// lists the button let go.
void send(PdfCanvas& c, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent event(type, at, c.viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, mods);
    QApplication::sendEvent(c.viewport(), &event);
}

// The moves are evenly spaced and the last lands on `to`: four steps go to 1/4, 1/2, 3/4 and the
// end. With 0 steps a press and a release remain, which is how `click` uses it.
void drag(PdfCanvas& c, QPointF from, QPointF to, int steps = 4) {
    send(c, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) send(c, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    send(c, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void click(PdfCanvas& c, QPointF at) { drag(c, at, at, 0); }

int depth(const Editor& e) { return static_cast<int>(e.model->undoStack().size()); }

std::vector<PdfAnnotation> annots(const Editor& e, int page = 0) { return PdfAnnotations::onPage(e.model->document(), page); }

// The tolerance holds for each axis by itself, not for the distance between the points.
bool near(Point a, Point b, double tolerance = 0.01) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

}  // namespace

TEST(PdfCanvasGeometry, ClicksOnTurnedPagesMapToThePagePoint) {
    // Crop box 280 x 360 at (10, 20) inside a 300 x 400 media box.
    struct Case {
        int rotation;
        // Where the shown page's top-left corner and the point a quarter across and a tenth
        // down it lie on the page.
        Point topLeft;
        Point quarterTenth;
        QSizeF shown;
    };
    // At 90 degrees the page's lower left corner, (10, 20), is shown at the top left. A quarter of
    // the shown width of 360 runs 90 points up the page, and a tenth of the height of 280 runs 28
    // to the right, giving (38, 110).
    const Case cases[] = {
        {0, {10, 380}, {10 + 70, 380 - 36}, {280, 360}},
        {90, {10, 20}, {10 + 28, 20 + 90}, {360, 280}},
        {180, {290, 20}, {290 - 70, 20 + 36}, {280, 360}},
        {270, {290, 380}, {290 - 28, 380 - 90}, {360, 280}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        const QByteArray pdf = pdfOfPages(
            {{"/MediaBox [0 0 300 400] /CropBox [10 20 290 380] /Rotate " + std::to_string(c.rotation), ""}});
        Editor e = editorOf(pdf, PDFEditorModel::Mode::view);
        // The rectangle is in view pixels; divided by the scale it gives points, which must be the
        // crop box's size with its sides swapped at 90 and 270 degrees.
        const QRectF r = e.canvas->pageRectInView(0);
        const double s = e.canvas->scaleFactor();
        EXPECT_NEAR(r.width() / s, c.shown.width(), 1e-6);
        EXPECT_NEAR(r.height() / s, c.shown.height(), 1e-6);
        EXPECT_TRUE(near(e.canvas->pageFromView(0, r.topLeft()), c.topLeft));
        const QPointF v(r.left() + r.width() / 4, r.top() + r.height() / 10);
        EXPECT_TRUE(near(e.canvas->pageFromView(0, v), c.quarterTenth));
        // The way back must give the same view point, so that the two mappings undo each other at
        // every rotation.
        const QPointF back = e.canvas->viewFromPage(0, c.quarterTenth);
        EXPECT_NEAR(back.x(), v.x(), 1e-6);
        EXPECT_NEAR(back.y(), v.y(), 1e-6);
        // A pen stroke on the turned page lands where it was drawn.
        e.model->setMode(PDFEditorModel::Mode::annotate);
        e.model->setTool(PDFTool::pen);
        // Asked for again, because changing the mode may have laid the pages out anew.
        const QRectF r2 = e.canvas->pageRectInView(0);
        const QPointF from(r2.left() + r2.width() / 4, r2.top() + r2.height() / 10);
        drag(*e.canvas, from, from + QPointF(30, 30));
        ASSERT_EQ(annots(e).size(), 1u);
        const Rect ink = annots(e)[0].bounds();
        const Point start = e.canvas->pageFromView(0, from);
        // The negative inset grows the rectangle by a hundredth of a point, so rounding at its
        // edge doesn't fail the test.
        EXPECT_TRUE(ink.insetBy(-0.01, -0.01).contains(start));
    }
}

TEST(PdfCanvasGeometry, ModesScalesAndPages) {
    std::vector<PageSpec> pages;
    for (int i = 0; i < 5; ++i) pages.push_back({"/MediaBox [0 0 612 792]", ""});
    Editor e = editorOf(pdfOfPages(pages), PDFEditorModel::Mode::view, {640, 480});
    PdfCanvas& c = *e.canvas;
    EXPECT_EQ(c.displayMode(), PdfCanvas::DisplayMode::singlePageContinuous);
    EXPECT_TRUE(c.displaysPageBreaks());
    // Automatic scaling fits the width.
    EXPECT_NEAR(c.scaleFactor(), c.scaleFactorForWidth(), 1e-9);
    // Sixteen pixels of the viewport's width stay free beside the page.
    EXPECT_NEAR(c.pageRectInView(0).width(), c.viewport()->width() - 16, 1);

    QSignalSpy pageSpy(&c, &PdfCanvas::pageChanged);
    QSignalSpy visibleSpy(&c, &PdfCanvas::visiblePagesChanged);
    c.goToPage(3);
    EXPECT_EQ(c.currentPage(), 3);
    EXPECT_GE(pageSpy.count(), 1);
    EXPECT_GE(visibleSpy.count(), 1);
    EXPECT_EQ(c.visiblePages().front(), 3);
    // The pages run from 0 to 4. Numbers outside that range are ignored, not moved to the nearest
    // page, so page 3 stays current.
    c.goToPage(9);
    c.goToPage(-1);
    EXPECT_EQ(c.currentPage(), 3);

    QSignalSpy scaleSpy(&c, &PdfCanvas::scaleChanged);
    // A scale beyond the limits is held at the limit. Setting one by hand also ends automatic
    // scaling, even when the value was cut.
    c.setScaleFactor(100);
    EXPECT_EQ(c.scaleFactor(), c.maxScaleFactor());
    EXPECT_FALSE(c.autoScales());
    c.setScaleFactor(0.0001);
    EXPECT_EQ(c.scaleFactor(), c.minScaleFactor());
    EXPECT_GE(scaleSpy.count(), 2);
    c.fitPage();
    EXPECT_LE(c.pageRectInView(c.currentPage()).height(), c.viewport()->height());

    // Between pages and beside them: a page only when the nearest is asked for.
    const QRectF p3 = c.pageRectInView(3);
    // Four pixels below the page's lower edge falls into the break between pages 3 and 4.
    const QPointF gap(p3.center().x(), p3.bottom() + 4);
    EXPECT_EQ(c.pageAt(p3.center(), false), 3);
    EXPECT_EQ(c.pageAt(gap, false), std::nullopt);
    EXPECT_TRUE(c.pageAt(gap, true).has_value());

    // Crop mode shows one page, without breaks, at limits of its own.
    e.model->setSelectedPage(2);
    e.model->setMode(PDFEditorModel::Mode::crop);
    EXPECT_EQ(c.displayMode(), PdfCanvas::DisplayMode::singlePage);
    EXPECT_FALSE(c.displaysPageBreaks());
    EXPECT_EQ(c.minScaleFactor(), 0.05);
    EXPECT_EQ(c.currentPage(), 2);
    EXPECT_EQ(c.visiblePages(), std::vector<int>{2});
    // Pages not on show have no place in the view, so their rectangle is null.
    EXPECT_TRUE(c.pageRectInView(1).isNull());
    e.model->setMode(PDFEditorModel::Mode::view);
    EXPECT_EQ(c.displayMode(), PdfCanvas::DisplayMode::singlePageContinuous);
    // Leaving crop mode brings back the continuous layout and automatic scaling but stays on the
    // page that was being cropped.
    EXPECT_TRUE(c.autoScales());
    EXPECT_EQ(c.currentPage(), 2);
}

TEST(PdfCanvasText, SelectionAcrossThreeLinesGivesThreeLineRectangles) {
    Editor e = editorOf(pdfOfPages({{"/MediaBox [0 0 612 792]", kThreeLines}}), PDFEditorModel::Mode::view);
    PdfCanvas& c = *e.canvas;
    // Both ends lie 8 points above a baseline, inside the letters: 708 on the first line at 700,
    // 628 on the third at 620. The start is just right of x 72, where the lines begin.
    const QPointF from = c.viewFromPage(0, Point{74, 708});
    const QPointF to = c.viewFromPage(0, Point{230, 628});
    drag(c, from, to);
    ASSERT_TRUE(c.currentSelection().has_value());
    const std::vector<PdfSelection::Line> lines = c.selectionsByLine();
    ASSERT_EQ(lines.size(), 3u);
    const double baselines[] = {700, 660, 620};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)].page, 0);
        const Rect& r = lines[static_cast<std::size_t>(i)].bounds;
        // Each rectangle holds its line's baseline and stays clear of the others.
        EXPECT_LT(r.minY(), baselines[i] + 2);
        EXPECT_GT(r.maxY(), baselines[i] + 10);
        EXPECT_LT(r.maxY(), baselines[i] + 40);
        EXPECT_GE(r.minX(), 71);
    }
    // Only the start of the third line is compared, because how many letters fit before x 230
    // depends on the font's widths.
    EXPECT_TRUE(c.currentSelection()->text.startsWith(QStringLiteral("First line here\nSecond line here\nThi")));
}

TEST(PdfCanvasText, HighlightOverThreeLinesIsThreeUndoSteps) {
    Editor e = editorOf(pdfOfPages({{"/MediaBox [0 0 612 792]", kThreeLines}}));
    e.model->setTool(PDFTool::highlight);
    drag(*e.canvas, e.canvas->viewFromPage(0, Point{74, 708}), e.canvas->viewFromPage(0, Point{230, 628}));
    ASSERT_EQ(annots(e).size(), 3u);
    // One drag adds three annotations, one for each line, and each is an undo step of its own.
    EXPECT_EQ(depth(e), 3);
    EXPECT_FALSE(e.canvas->currentSelection().has_value());
    const double lastLine = annots(e)[2].bounds().minY();
    e.model->undo();
    ASSERT_EQ(annots(e).size(), 2u);
    // Undo takes back the last line's highlight. The lines are 40 points apart, so the two that
    // are left must lie well over 20 above it.
    for (const PdfAnnotation& a : annots(e)) EXPECT_GT(a.bounds().minY(), lastLine + 20);
}

TEST(PdfCanvasLinks, OnlyPagesAndWebAndMailLinksAreFollowed) {
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int page1 = pdf.reserve();
    // Page 2 needs just the tree's number and can be written now. Page 1 stays reserved until its
    // list of links is complete.
    const int page2 = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 600 800] >>");
    struct Row {
        const char* name;
        std::string entries;
        const char* opened;
        int page;
    };
    const std::string to2 = std::to_string(page2) + " 0 R";
    // `opened` is the address that must be handed out, null when none may be, and `page` is where
    // the canvas must stand after the click. A link that isn't followed leaves it on page 0.
    const Row rows[] = {
        {"destination", "/Dest [" + to2 + " /Fit]", nullptr, 1},
        {"named destination", "/Dest (second)", nullptr, 1},
        {"GoTo action", "/A << /S /GoTo /D [" + to2 + " /XYZ 0 0 0] >>", nullptr, 1},
        {"http", "/A << /S /URI /URI (http://example.com/a) >>", "http://example.com/a", 0},
        {"https", "/A << /S /URI /URI (https://example.com/b) >>", "https://example.com/b", 0},
        {"mailto", "/A << /S /URI /URI (mailto:someone@example.com) >>", "mailto:someone@example.com", 0},
        {"file", "/A << /S /URI /URI (file:///etc/passwd) >>", nullptr, 0},
        {"vantrel request", "/A << /S /URI /URI (vantrel://run?action=pdf.merge) >>", nullptr, 0},
        {"relative path", "/A << /S /URI /URI (../secret.pdf) >>", nullptr, 0},
        {"launch", "/A << /S /Launch /F (/usr/bin/xterm) >>", nullptr, 0},
        {"remote document", "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] >>", nullptr, 0},
        {"script", "/A << /S /JavaScript /JS (app.alert(1)) >>", nullptr, 0},
        {"web link with a script after it",
         "/A << /S /URI /URI (https://example.com/c) /Next << /S /Launch /F (/bin/sh) >> >>", "https://example.com/c", 0},
    };
    std::string annotsList;
    int row = 0;
    for (const Row& r : rows) {
        // Each row's link is 30 points high and 50 below the one before: the first spans 760 to
        // 790, the thirteenth 160 to 190, so all of them fit on the page.
        const double y = 760 - 50.0 * row++;
        annotsList += std::to_string(pdf.add("<< /Type /Annot /Subtype /Link /Rect [20 " + std::to_string(y) + " 220 " +
                                             std::to_string(y + 30) + "] /Border [0 0 0] " + r.entries + " >>")) +
                      " 0 R ";
    }
    pdf.set(page1, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 600 800] /Annots [" + annotsList + "] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page1) + " 0 R " + to2 + "] /Count 2 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Names << /Dests << /Names [(second) [" + to2 +
                         " /Fit]] >> >> >>");
    const QByteArray bytes = pdf.bytes(catalog);

    row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new editor for each row, so a jump made by one link can't pass for the work of the
        // next.
        Editor e = editorOf(bytes, PDFEditorModel::Mode::view, {500, 600});
        std::vector<QUrl> opened;
        // Collects the addresses instead of opening them, so the test starts no browser or mail
        // program.
        e.canvas->openExternal = [&](const QUrl& url) { opened.push_back(url); };
        // At half size the page is 300 by 400 pixels and fits the 500 by 600 view, so even the
        // lowest link can be clicked without scrolling.
        e.canvas->setScaleFactor(0.5);
        e.canvas->goToPage(0);
        // The middle of the link: 15 is half its height, and x 120 is halfway between 20 and 220.
        const double y = 760 - 50.0 * row++ + 15;
        click(*e.canvas, e.canvas->viewFromPage(0, Point{120, y}));
        if (r.opened) {
            // Exactly one address, so the action chained after the last row's web link must not be
            // handed out either.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].toString(), QString::fromLatin1(r.opened));
        } else {
            EXPECT_TRUE(opened.empty());
        }
        EXPECT_EQ(e.canvas->currentPage(), r.page);
    }
}

TEST(PdfCanvasDrawing, ALongDocumentDrawsOnlyWhatIsInView) {
    std::vector<PageSpec> pages;
    for (int i = 0; i < 300; ++i)
        pages.push_back({"/MediaBox [0 0 612 792]", "BT /F1 36 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET"});
    const QByteArray bytes = pdfOfPages(pages);
    QElapsedTimer clock;
    clock.start();
    Editor e = editorOf(bytes, PDFEditorModel::Mode::view, {600, 800});
    PdfCanvas& c = *e.canvas;
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.hasDrawing(0); }, 20000));
    const qint64 firstPage = clock.elapsed();
    c.waitForDrawing();
    // Opening may draw the pages in view and a few near them, but not the whole document.
    EXPECT_LE(c.pagesDrawn(), 8);

    clock.restart();
    const int before = c.pagesDrawn();
    const int steps = 30;
    for (int i = 1; i <= steps; ++i) {
        // Thirty steps over 300 pages move about ten pages at a time. Waiting after each step
        // gives every stop its drawing, and the pages jumped over should need none.
        c.verticalScrollBar()->setValue(c.verticalScrollBar()->maximum() * i / steps);
        c.waitForDrawing();
    }
    const qint64 scrolling = clock.elapsed();
    const int drawn = c.pagesDrawn() - before;
    EXPECT_TRUE(c.hasDrawing(299));
    // The last page has been drawn by now, yet fewer drawings than pages were made in all.
    EXPECT_LT(c.pagesDrawn(), 300);
    // The times are only reported, since they depend on the machine. Both divisions guard against
    // no page having been drawn.
    std::cout << "[ canvas   ] 300 pages: first page drawn after " << firstPage << " ms; " << drawn << " pages drawn in "
              << scrolling << " ms while scrolling (" << (drawn ? scrolling / drawn : 0) << " ms per page)\n";
    ::testing::Test::RecordProperty("firstPageMs", static_cast<int>(firstPage));
    ::testing::Test::RecordProperty("msPerPage", static_cast<int>(drawn ? scrolling / drawn : 0));
}

TEST(PdfCanvasDrawing, AnEditDrawsItsPageAgain) {
    Editor e = editorOf(pdfOfPages({{"/MediaBox [0 0 300 300]", ""}}), PDFEditorModel::Mode::annotate, {400, 400});
    PdfCanvas& c = *e.canvas;
    c.waitForDrawing();
    const int before = c.pagesDrawn();
    e.model->setTool(PDFTool::redact);
    const QRectF r = c.pageRectInView(0);
    drag(c, r.center() - QPointF(40, 40), r.center() + QPointF(40, 40));
    ASSERT_EQ(depth(e), 1);
    // Lets events queued by the edit run first, so that the new drawing has been asked for before
    // the wait begins.
    QCoreApplication::processEvents();
    c.waitForDrawing();
    EXPECT_GT(c.pagesDrawn(), before);
}

namespace {

// A file that can't be read gives an empty array, which the caller has to check for.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The document turned by qpdf itself, as another program would turn it.
QByteArray turnedByQpdf(const QByteArray& bytes, int degrees) {
    // The unturned case needs no qpdf and uses the fixture's bytes as they are.
    if (degrees == 0) return bytes;
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.pdf")), out = dir.filePath(QStringLiteral("out.pdf"));
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    // Closed before qpdf starts, because bytes still in the buffer would be missing from the file
    // it reads.
    f.close();
    QProcess qpdf;
    // The plus sign adds the turn to the rotation a page already has instead of replacing it.
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--rotate=+%1").arg(degrees), in, out});
    if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0) return {};
    QFile r(out);
    return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray();
}

}  // namespace

TEST(PdfCanvasText, HighlightingALibreOfficeLetterOnTurnedPages) {
    for (int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const QByteArray bytes = turnedByQpdf(fixture("logo-pages.pdf"), degrees);
        ASSERT_FALSE(bytes.isEmpty());
        Editor e = editorOf(bytes, PDFEditorModel::Mode::annotate, {700, 700});
        PdfCanvas& c = *e.canvas;
        c.setScaleFactor(1);
        c.goToPage(0);
        // Where the letter's first body line starts and its third line ends, from the text layer.
        const std::optional<PdfPage> page = e.model->document().page(0);
        StyleTable styles;
        // The glyphs' places are those of the page as shown, turn included, so they need no
        // further rotation here.
        const std::vector<Glyph> glyphs = TextExtractor::glyphs(*page, PageGeometry::of(*page), styles, {});
        QString text;
        for (const Glyph& g : glyphs) text += g.text;
        const qsizetype first = text.indexOf(QStringLiteral("Thisquarterly"));
        // The searched text has twelve characters, so adding 11 gives the index of its full stop,
        // the last glyph to drag to. The strings have no spaces because the joined glyph texts
        // hold none there.
        const qsizetype last = text.indexOf(QStringLiteral("alongtheway."), first) + 11;
        ASSERT_GE(first, 0);
        const QRectF r = c.pageRectInView(0);
        // Gives the middle of a glyph in the view. An index into the joined text serves as a glyph
        // index, which holds as long as each glyph before it adds one character.
        const auto at = [&](qsizetype i) {
            const Rect g = glyphs[static_cast<std::size_t>(i)].rect;
            return r.topLeft() + QPointF(g.midX(), g.midY()) * c.scaleFactor();
        };
        e.model->setTool(PDFTool::highlight);
        drag(c, at(first), at(last));
        const std::vector<PdfAnnotation> made = annots(e);
        ASSERT_EQ(made.size(), 3u);
        // Each highlight covers its line across the page as it is shown: wide one way, one
        // line high the other.
        for (const PdfAnnotation& a : made) {
            const QRectF shown = c.viewFromPage(0, a.bounds());
            EXPECT_GT(std::max(shown.width(), shown.height()), 5 * std::min(shown.width(), shown.height()));
            // At 0 and 180 degrees the lines run across the view, so the highlights are wider than
            // high; at 90 and 270 they stand upright.
            EXPECT_EQ(shown.width() > shown.height(), degrees % 180 == 0);
        }
        e.model->undo();
        EXPECT_EQ(annots(e).size(), 2u);
    }
}

TEST(PdfCanvasDrawing, APageThatCannotBeDrawnIsTriedOnce) {
    // Forms drawing each other 40 times, five deep: far more drawing than a page may ask.
    Editor e = editorOf(zelk::testing::nestedForms(5, 40), PDFEditorModel::Mode::view, {400, 400});
    PdfCanvas& c = *e.canvas;
    c.waitForDrawing();
    const int tried = c.pagesDrawn();
    // A failed attempt counts as drawn although it leaves no picture, which lets the test see
    // whether there was a second one.
    EXPECT_GE(tried, 1);
    EXPECT_FALSE(c.hasDrawing(0));
    // The repaint finds no picture for the page. Unless the failure is remembered it would ask for
    // the drawing again, and so would each later repaint.
    c.viewport()->repaint();
    c.waitForDrawing();
    EXPECT_EQ(c.pagesDrawn(), tried);
}
