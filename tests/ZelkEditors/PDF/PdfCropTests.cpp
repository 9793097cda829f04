// The crop frame on the canvas (resizing by its handles, moving, a slip outside it, the
// cursors over it) on plain and turned pages, and the frame applied to every page of a
// document whose pages differ in size, turn and media-box origin.
#include "ZelkEditors/PDF/PDFCrop.h"
#include "ZelkEditors/PDF/ToolOverlay.h"

#include "support/PdfFixtures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using testing::pdfOfPages;
using Mode = PDFEditorModel::Mode;

// The canvas is handed a raw pointer to the model. Members are destroyed in reverse order, so
// declaring the model first makes the canvas go before the model it points at. Moving the struct
// moves only the two owners; the objects stay where they are and that pointer stays valid.
struct CropEditor {
    std::unique_ptr<PDFEditorModel> model;
    std::unique_ptr<PDFCropCanvas> canvas;
};

// Builds the model from bytes in memory and leaves the canvas exposed and in crop mode. The mode
// is switched last, once the canvas has its size, its model and the crop tool, because the first
// frame and the scale that fits the page are expected to be there as soon as this returns.
CropEditor cropEditorOf(const QByteArray& bytes) {
    CropEditor e;
    e.model = std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/crop.pdf"), PdfDocument::open(bytes), Mode::view);
    e.canvas = std::make_unique<PDFCropCanvas>();
    e.canvas->resize(600, 600);
    e.canvas->setModel(e.model.get());
    PDFCrop::install(*e.model, *e.canvas);
    e.canvas->show();
    // An EXPECT rather than an ASSERT: the fatal form returns without a value and does not compile
    // in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(e.canvas.get()));
    e.model->setMode(Mode::crop);
    return e;
}

// Delivers one mouse event straight to the viewport. sendEvent returns after the event has been
// handled, so the event can live on the stack and the result can be checked at once. A move has no
// button of its own, only the held ones in `buttons`; for a release the caller passes none, since
// Qt reports the state after the event.
void send(PdfCanvas& c, QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    QMouseEvent event(type, at, c.viewport()->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(c.viewport(), &event);
}

// A drag on page 0 between two page points, in a few steps.
void drag(PdfCanvas& c, Point from, Point to, Qt::KeyboardModifiers mods = {}) {
    // Both ends are turned into view positions before the press, so nothing the canvas does during
    // the drag can shift the target.
    const QPointF a = c.viewFromPage(0, from), b = c.viewFromPage(0, to);
    send(c, QEvent::MouseButtonPress, a, Qt::LeftButton, mods);
    // The moves stop at 1/4, 2/4, 3/4 and 4/4 of the way, the last one exactly on the release
    // point. The divisor has to be 4.0: with whole numbers the first three steps would all be 0.
    for (int i = 1; i <= 4; ++i) send(c, QEvent::MouseMove, a + (b - a) * (i / 4.0), Qt::LeftButton, mods);
    send(c, QEvent::MouseButtonRelease, b, Qt::NoButton, mods);
}

// Compares position and size with a hundredth of a point to spare, since a dragged frame has been
// through the conversion to view positions and back.
void expectNear(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.minX(), want.minX(), 0.01) << "x";
    EXPECT_NEAR(got.minY(), want.minY(), 0.01) << "y";
    EXPECT_NEAR(got.width(), want.width(), 0.01) << "width";
    EXPECT_NEAR(got.height(), want.height(), 0.01) << "height";
}

// Signed, so that it compares with `before + 1` and the like without mixing signed and unsigned
// values.
int depth(const PDFEditorModel& m) { return static_cast<int>(m.undoStack().size()); }

TEST(PdfCropFrame, HandlesResizeTheEdgeTheyLieOnAsShown) {
    // A 300 x 400 page with the frame (50, 50, 200, 300) in page space. On the page turned by
    // 90 degrees the same frame is shown as (50, 50, 300, 200): its right edge as shown is the
    // page's top edge.
    const Rect frame(50, 50, 200, 300);
    // `from` has to lie on the handle, inside the frame or outside it, as the case demands,
    // because the same point serves for the cursor check and for the press.
    struct Case {
        const char* name;
        int rotation;
        Point from;  // page space
        Point to;
        bool shift;
        Qt::CursorShape cursor;  // over `from` before the press
        Rect expected;
    };
    // The edge that is dragged follows the pointer and the opposite one stays: from x 250 to 280
    // the width goes from 200 to 230. With Shift the larger growth rules: 30 points on a width of
    // 200 is a factor of 1.15, so the height becomes 300 * 1.15 = 345 although the pointer rose by
    // only 10. A move by 250 points ends after 50, where the frame's right edge meets the page at
    // 300.
    const Case cases[] = {
        {"right edge outwards", 0, {250, 200}, {280, 200}, false, Qt::SizeHorCursor, Rect(50, 50, 230, 300)},
        {"left edge outwards", 0, {50, 200}, {30, 200}, false, Qt::SizeHorCursor, Rect(30, 50, 220, 300)},
        {"top edge stops at the page", 0, {150, 350}, {150, 600}, false, Qt::SizeVerCursor, Rect(50, 50, 200, 350)},
        {"bottom edge stops at the page", 0, {150, 50}, {150, -80}, false, Qt::SizeVerCursor, Rect(50, 0, 200, 350)},
        {"top-right corner", 0, {250, 350}, {260, 370}, false, Qt::SizeBDiagCursor, Rect(50, 50, 210, 320)},
        {"bottom-left corner", 0, {50, 50}, {40, 30}, false, Qt::SizeBDiagCursor, Rect(40, 30, 210, 320)},
        {"top-left corner", 0, {50, 350}, {70, 330}, false, Qt::SizeFDiagCursor, Rect(70, 50, 180, 280)},
        {"bottom-right corner", 0, {250, 50}, {200, 100}, false, Qt::SizeFDiagCursor, Rect(50, 100, 150, 250)},
        {"right edge past the left one stops at 12 screen points", 0, {250, 200}, {10, 200}, false, Qt::SizeHorCursor,
         Rect(50, 50, 24, 300)},
        {"top edge past the bottom one", 0, {150, 350}, {150, 20}, false, Qt::SizeVerCursor, Rect(50, 50, 200, 24)},
        {"Shift keeps the proportions", 0, {250, 350}, {280, 360}, true, Qt::SizeBDiagCursor, Rect(50, 50, 230, 345)},
        {"inside moves and stops at the page without shrinking", 0, {150, 200}, {400, 200}, false, Qt::OpenHandCursor,
         Rect(100, 50, 200, 300)},
        {"a slip outside leaves the frame", 0, {20, 20}, {23, 22}, false, Qt::CrossCursor, frame},
        {"turned: right edge as shown is the page's top", 90, {150, 350}, {150, 380}, false, Qt::SizeHorCursor,
         Rect(50, 50, 200, 330)},
        {"turned: top edge as shown is the page's left", 90, {50, 200}, {30, 200}, false, Qt::SizeVerCursor,
         Rect(30, 50, 220, 300)},
        {"turned: top-left corner as shown", 90, {50, 50}, {40, 30}, false, Qt::SizeFDiagCursor,
         Rect(40, 30, 210, 320)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case, so no frame, scale or undo record carries over from the one
        // before.
        CropEditor e = cropEditorOf(
            pdfOfPages({{"/MediaBox [0 0 300 400] /Rotate " + std::to_string(c.rotation), ""}}));
        // The minimum size is in screen points: 24 page points at half size.
        e.canvas->setScaleFactor(0.5);
        // Set after the editor has entered crop mode, which would otherwise start from a frame of
        // its own. All the cases count from this one.
        e.model->setCropRect(frame);
        const int before = depth(*e.model);
        // Asked before the drag, while the frame still lies where `from` expects it.
        EXPECT_EQ(e.canvas->overlay()->cursorAt(e.canvas->viewFromPage(0, c.from)), c.cursor);
        drag(*e.canvas, c.from, c.to, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(e.model->cropRect().has_value());
        expectNear(*e.model->cropRect(), c.expected);
        EXPECT_EQ(depth(*e.model), before) << "the frame is not an edit of the document";
        EXPECT_FALSE(e.model->dirty());
    }
}

// A plain arrow key moves the frame by 1 point and one with Shift by 10. The size has to stay the
// same in every case, also where the page's edge cuts the step short.
TEST(PdfCropFrame, ArrowKeysMoveTheFrameAsShownAndStopAtThePageEdge) {
    // A 300 x 400 page; turned by 90 degrees, up on the screen is towards the page's left.
    struct Case {
        const char* name;
        int rotation;
        Rect frame;
        int key;
        Qt::KeyboardModifiers mods;
        Rect expected;
    };
    // With the frame's bottom at 4, a step of 10 down would end at -6 and stops at 0. A frame from
    // 100 to 400 already touches the top and does not move. On the turned page, up takes x from 50
    // to 49 and right takes y from 50 to 51.
    const Case cases[] = {
        {"up", 0, Rect(50, 50, 200, 300), Qt::Key_Up, Qt::NoModifier, Rect(50, 51, 200, 300)},
        {"Shift up", 0, Rect(50, 50, 200, 300), Qt::Key_Up, Qt::ShiftModifier, Rect(50, 60, 200, 300)},
        {"left", 0, Rect(50, 50, 200, 300), Qt::Key_Left, Qt::NoModifier, Rect(49, 50, 200, 300)},
        {"up at the top edge", 0, Rect(50, 100, 200, 300), Qt::Key_Up, Qt::ShiftModifier, Rect(50, 100, 200, 300)},
        {"Shift down near the bottom stops at it", 0, Rect(50, 4, 200, 300), Qt::Key_Down, Qt::ShiftModifier,
         Rect(50, 0, 200, 300)},
        {"turned: up", 90, Rect(50, 50, 200, 300), Qt::Key_Up, Qt::NoModifier, Rect(49, 50, 200, 300)},
        {"turned: right", 90, Rect(50, 50, 200, 300), Qt::Key_Right, Qt::NoModifier, Rect(50, 51, 200, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CropEditor e = cropEditorOf(
            pdfOfPages({{"/MediaBox [0 0 300 400] /Rotate " + std::to_string(c.rotation), ""}}));
        e.model->setCropRect(c.frame);
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        // The key goes to the canvas itself, not to its viewport as the mouse events do. Sending
        // it directly also makes the test independent of which window has the keyboard focus.
        QApplication::sendEvent(e.canvas.get(), &press);
        ASSERT_TRUE(e.model->cropRect().has_value());
        expectNear(*e.model->cropRect(), c.expected);
    }
}

// The whole page here means its crop box, not its media box: [10 20 290 380] gives corners, so the
// frame is 280 x 360 from (10, 20).
TEST(PdfCropFrame, TheFrameStartsAsTheWholePageAndOneUndoTakesTheCropBack) {
    CropEditor e = cropEditorOf(pdfOfPages({{"/MediaBox [0 0 300 400] /CropBox [10 20 290 380]", ""},
                                            {"/MediaBox [0 0 300 400]", ""}}));
    ASSERT_TRUE(e.model->cropRect().has_value());
    expectNear(*e.model->cropRect(), Rect(10, 20, 280, 360));
    // The page fits the canvas with at least 40 points to spare on every side.
    const QSize bounds = e.canvas->viewport()->size();
    // The tighter direction decides the scale. In a viewport of 600 x 600 that would be the
    // height, 520 / 360 = 1.44, against 520 / 280 = 1.86 for the width. The viewport is measured
    // because it can be smaller than the canvas around it.
    EXPECT_NEAR(e.canvas->scaleFactor(), std::min((bounds.width() - 80) / 280.0, (bounds.height() - 80) / 360.0), 1e-3);

    // Keeps the crop to page 0, so that page 1 can show below that it was left alone.
    e.model->setApplyToAll(false);
    // Takes the right edge from 290 to 250, which leaves a width of 240.
    drag(*e.canvas, Point{290, 200}, Point{250, 200});
    expectNear(*e.model->cropRect(), Rect(10, 20, 240, 360));
    const int before = depth(*e.model);
    PDFCrop::applyCrop(*e.model);
    EXPECT_EQ(e.model->mode(), Mode::view);
    // Dragging the frame added no record; applying it adds exactly one, and the single undo below
    // relies on that.
    EXPECT_EQ(depth(*e.model), before + 1);
    EXPECT_TRUE(e.model->dirty());
    expectNear(e.model->document().page(0)->cropBox(), Rect(10, 20, 240, 360));
    // Page 1 has no crop box of its own, and its media box is what is reported instead.
    expectNear(e.model->document().page(1)->cropBox(), Rect(0, 0, 300, 400));
    e.model->undo();
    expectNear(e.model->document().page(0)->cropBox(), Rect(10, 20, 280, 360));

    // A frame of 10 points across is not applied: no undo step, still cropping.
    e.model->setMode(Mode::crop);
    // setCropRect is given the narrow frame as it is; the refusal is expected from applyCrop,
    // which must then leave both the mode and the undo stack alone.
    e.model->setCropRect(Rect(20, 20, 10, 300));
    const int kept = depth(*e.model);
    PDFCrop::applyCrop(*e.model);
    EXPECT_EQ(e.model->mode(), Mode::crop);
    EXPECT_EQ(depth(*e.model), kept);
}

// The frame is carried over by its distance from the shown lower-left corner, 30 to the right and
// 40 up, and then turned back into the page space of each page.
TEST(PdfCropApply, EveryPageTakesTheFrameAsShownWhateverItsSizeTurnOrOrigin) {
    // The frame (30, 40, 200, 300) drawn on page 0 is applied from each page's lower-left
    // corner as shown and cut to that page.
    struct PageCase {
        const char* name;
        std::string entries;
        Rect expected;
    };
    // Cutting: on the 200 x 250 page 200 - 30 = 170 and 250 - 40 = 210 are left. Turned by 90,
    // right on the screen is up on the page and up is left, so y starts at 30 and x runs from 400
    // - 40 = 360 down to 60. Turned by 180, x starts at 300 - 30 - 200 = 70 and y at 400 - 40 -
    // 300 = 60. On the last page only 20 x 10 would remain, and it keeps its box.
    const PageCase pages[] = {
        {"the page it was drawn on", "/MediaBox [0 0 300 400]", Rect(30, 40, 200, 300)},
        {"a smaller page cuts it", "/MediaBox [0 0 200 250]", Rect(30, 40, 170, 210)},
        // Shown 300 x 400; the shown lower-left corner is the page's lower-right one.
        {"a landscape page turned by 90", "/MediaBox [0 0 400 300] /Rotate 90", Rect(60, 30, 300, 200)},
        {"turned by 270", "/MediaBox [0 0 400 300] /Rotate 270", Rect(40, 70, 300, 200)},
        {"turned by 180", "/MediaBox [0 0 300 400] /Rotate 180", Rect(70, 60, 200, 300)},
        {"a media box away from the origin", "/MediaBox [100 200 400 600]", Rect(130, 240, 200, 300)},
        {"a page already cropped counts from its crop box", "/MediaBox [0 0 300 400] /CropBox [20 20 280 380]",
         Rect(50, 60, 200, 300)},
        {"too little left keeps its box", "/MediaBox [0 0 50 50]", Rect(0, 0, 50, 50)},
    };
    std::vector<testing::PageSpec> specs;
    for (const PageCase& p : pages) specs.push_back({p.entries, ""});
    auto doc = PdfDocument::open(pdfOfPages(specs));
    ASSERT_TRUE(doc);
    PDFEditorModel model(QStringLiteral("/tmp/x.pdf"), std::move(doc), Mode::crop);
    EXPECT_FALSE(model.applyToAll()) << "pages of different sizes";
    // Has to be set by hand, as the model does not choose it for pages of different sizes.
    model.setApplyToAll(true);
    model.setCropRect(Rect(30, 40, 200, 300));
    PDFCrop::applyCrop(model);
    EXPECT_EQ(model.mode(), Mode::view);

    // What is written is what was set.
    auto written = PdfDocument::open(model.document().data());
    ASSERT_TRUE(written);
    // The index ties each page read back to its case, so `pages` has to stay in the order in which
    // `specs` was filled.
    for (int i = 0; i < static_cast<int>(std::size(pages)); ++i) {
        SCOPED_TRACE(pages[i].name);
        expectNear(written->page(i)->cropBox(), pages[i].expected);
    }
    // The turned pages show the same size as the frame, upright.
    EXPECT_NEAR(written->page(2)->displaySize().width, 200, 0.01);
    // The crop box of page 2 is 300 wide and 200 high in page space; the turn by 90 swaps the two.
    EXPECT_NEAR(written->page(2)->displaySize().height, 300, 0.01);

    // One undo takes every page back.
    model.undo();
    expectNear(model.document().page(1)->cropBox(), Rect(0, 0, 200, 250));
    // The Rect holds a size where the media box [100 200 400 600] holds the opposite corner: 400 -
    // 100 = 300 and 600 - 200 = 400.
    expectNear(model.document().page(5)->cropBox(), Rect(100, 200, 300, 400));
}

TEST(PdfCropDetection, TheFrameTakesInWhatIsPrintedOnTheSampledPages) {
    // A page with one filled black square of 50 x 50 points whose lower-left corner is at (x, y).
    const auto ink = [](int x, int y) {
        return testing::PageSpec{"/MediaBox [0 0 300 400]",
                                 "0 0 0 rg " + std::to_string(x) + " " + std::to_string(y) + " 50 50 re f"};
    };
    const testing::PageSpec blank{"/MediaBox [0 0 300 400]", ""};
    // 100 pages of one size: every third is looked at (0, 3, ... 99), so page 1's ink is not.
    std::vector<testing::PageSpec> hundred(100, blank);
    hundred[0] = ink(100, 100);
    // If this page were looked at, its square would push the frame's right edge from 156 out to
    // 296, so the expected frame shows that it was skipped.
    hundred[1] = ink(240, 340);
    hundred[99] = ink(10, 10);
    struct Case {
        const char* name;
        std::vector<testing::PageSpec> pages;
        bool all;
        Rect expected;  // within 1.5 points: the rendering has 1.2 pixels a point
    };
    // On a 300 x 400 page the margin is 6 points across and 8 up: a square at 100 gives 100 - 6 =
    // 94 and 100 - 8 = 92, with a size of 50 + 12 by 50 + 16. For the hundred pages the squares at
    // 10 and 100 together span 10 to 150, which gives (4, 2) and 152 x 156. In the last case the
    // ink at 10 on page 1 must not count although `all` is set.
    const Case cases[] = {
        // 2 % of the page's width and height around the ink.
        {"the selected page's ink", {ink(100, 100), ink(10, 10)}, false, Rect(94, 92, 62, 66)},
        {"a blank page: 5 % in from every side", {blank}, false, Rect(15, 20, 270, 360)},
        {"every third of a hundred pages", hundred, true, Rect(4, 2, 152, 156)},
        {"pages of different sizes: the selected one only",
         {ink(100, 100), {"/MediaBox [0 0 200 400]", "0 0 0 rg 10 10 50 50 re f"}},
         true,
         Rect(94, 92, 62, 66)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFEditorModel model(QStringLiteral("/tmp/x.pdf"), PdfDocument::open(pdfOfPages(c.pages)), Mode::crop);
        model.setApplyToAll(c.all);
        const int before = depth(model);
        PDFCrop::autoDetectCrop(model);
        ASSERT_TRUE(model.cropRect().has_value());
        const Rect r = *model.cropRect();
        // The four edges are compared instead of the size, because a width can be off by the error
        // of two edges at once.
        EXPECT_NEAR(r.minX(), c.expected.minX(), 1.5);
        EXPECT_NEAR(r.minY(), c.expected.minY(), 1.5);
        EXPECT_NEAR(r.maxX(), c.expected.maxX(), 1.5);
        EXPECT_NEAR(r.maxY(), c.expected.maxY(), 1.5);
        EXPECT_EQ(depth(model), before) << "only a proposal";
        // The frame lives in the model only; no page has been given a crop box yet.
        EXPECT_FALSE(PDFCrop::hasCrops(model));
    }
}

TEST(PdfCropQueries, SharedSizeAndCrops) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        bool share;
        bool crops;
    };
    // Sizes that differ by 0.8 and 0.9 points count as equal, 1.5 points do not. They are compared
    // as shown: 792 x 612 turned by 90 is 612 x 792. A single page has no other to share its size
    // with and gives false. A crop box 0.4 points inside the media box does not count as a crop,
    // one that is a full point narrower does.
    const Case cases[] = {
        {"nearly the same size", {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612.8 792.9]"}, true, false},
        {"one and a half points wider", {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 613.5 792]"}, false, false},
        {"turned to match", {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 792 612] /Rotate 90"}, true, false},
        {"one page", {"/MediaBox [0 0 612 792]"}, false, false},
        {"crop box within half a point",
         {"/MediaBox [0 0 612 792] /CropBox [0.4 0.4 612 792]", "/MediaBox [0 0 612 792]"},
         true,
         false},
        {"one page a point narrower", {"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792] /CropBox [0 0 611 792]"},
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<testing::PageSpec> specs;
        for (const std::string& p : c.pages) specs.push_back({p, ""});
        PDFEditorModel model(QStringLiteral("/tmp/x.pdf"), PdfDocument::open(pdfOfPages(specs)), Mode::view);
        EXPECT_EQ(model.pagesShareSize(), c.share);
        EXPECT_EQ(PDFCrop::hasCrops(model), c.crops);
        const int before = depth(model);
        // Run for every case, so that the reset is tried both with crops to remove and with
        // nothing to do.
        PDFCrop::resetCrop(model);
        EXPECT_EQ(depth(model), before + (c.crops ? 1 : 0)) << "a reset without crops is no step";
        EXPECT_FALSE(PDFCrop::hasCrops(model));
    }
}

}  // namespace
}  // namespace zelk
