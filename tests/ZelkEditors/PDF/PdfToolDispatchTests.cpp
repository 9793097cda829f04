/*
 * Feeds mouse and key events to a PDF canvas and checks which annotation, signal, cursor or hint
 * comes back, then checks the overlay with its crop frame, size labels and drag previews. Page
 * points go through viewFromPage to the viewport, the canvas acts on the model's tool and mode,
 * and the outcome is read from the document, the undo stack or the canvas's own state. Crop
 * gestures end in a subclass that only records them, so a crop frame has to be set on the model
 * directly. Mode matters as much as the tool: a drag that draws in annotate mode does nothing in
 * view mode.
 */
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkEditors/PDF/PdfTextEditing.h"
#include "ZelkEditors/PDF/ToolOverlay.h"

#include "support/PdfFixtures.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelk;
using zelk::testing::pdfOfPages;
using zelk::testing::RawPdf;

namespace {

// A canvas whose crop hand-offs are recorded.
class RecordingCanvas : public PdfCanvas {
public:
    std::vector<std::pair<double, double>> nudges;
    int cropDowns = 0;

protected:
    // Neither override calls the base class, so keys and presses in crop mode are noted but leave
    // the crop frame alone.
    void nudgeCrop(double dx, double dy) override { nudges.emplace_back(dx, dy); }
    void cropMouseDown(QPointF) override { ++cropDowns; }
};

struct Editor {
    std::unique_ptr<PDFEditorModel> model;
    std::unique_ptr<RecordingCanvas> canvas;
    PdfCanvas& c() { return *canvas; }
};

// The same mode goes to the model and to the canvas. No scale is set here, so a test that depends
// on one sets it itself.
Editor editorOf(const QByteArray& bytes, PDFEditorModel::Mode mode = PDFEditorModel::Mode::annotate) {
    Editor e;
    e.model = std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/t.pdf"), PdfDocument::open(bytes), mode);
    e.canvas = std::make_unique<RecordingCanvas>();
    e.canvas->resize(500, 500);
    e.canvas->setModel(e.model.get());
    e.canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(e.canvas.get()));
    e.canvas->configure(mode);
    return e;
}

QByteArray blankPage(const std::string& extra = {}) { return pdfOfPages({{"/MediaBox [0 0 300 300] " + extra, ""}}); }

// The held buttons are passed in, since a move with left held is a drag and one with none held
// only hovers.
void send(PdfCanvas& c, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, c.viewport()->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(c.viewport(), &event);
}

// A drag between two page points of page 0.
void dragPage(PdfCanvas& c, Point from, Point to, bool release = true) {
    // Both ends become view positions before the press, so the target stays fixed during the drag.
    // The moves stop at one, two and three thirds of the way, so the last one is already at the
    // end point.
    const QPointF a = c.viewFromPage(0, from), b = c.viewFromPage(0, to);
    send(c, QEvent::MouseButtonPress, a, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) send(c, QEvent::MouseMove, a + (b - a) * (i / 3.0), Qt::LeftButton);
    // Without the release the drag stays in progress, so its preview can be looked at.
    if (release) send(c, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

void clickPage(PdfCanvas& c, Point at) {
    const QPointF a = c.viewFromPage(0, at);
    send(c, QEvent::MouseButtonPress, a, Qt::LeftButton);
    send(c, QEvent::MouseButtonRelease, a, Qt::NoButton);
}

void key(PdfCanvas& c, int k, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent event(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(&c, &event);
}

std::vector<PdfAnnotation> annots(Editor& e) { return PdfAnnotations::onPage(e.model->document(), 0); }
int depth(const Editor& e) { return static_cast<int>(e.model->undoStack().size()); }

// Goes through the model, so placing the box counts as one undo step. The returned object stays
// tied to the annotation: after a move or an undo it reports the current bounds.
PdfAnnotation placedBox(Editor& e, Rect r = Rect(100, 100, 60, 40)) {
    PdfAnnotation a = *PdfAnnotation::make(e.model->document(), QStringLiteral("Square"), r);
    e.model->add(a, 0);
    return a;
}

}  // namespace

TEST(PdfToolDispatch, DrawingToolsAndTheirThresholds) {
    struct Case {
        const char* name;
        PDFTool tool;
        double dx, dy;
        const char* subtype;  // nullptr: nothing made
    };
    // The limits are strict: a rectangle needs more than 4 on both sides. An arrow of 6 by 0 is
    // not longer than 6 and has no height for a box. At 4.2 by 4.2 the length is √(4.2² + 4.2²) ≈
    // 5.94, too short for an arrow, but both sides are over 4, so a box is made. A highlight
    // without text needs more than 6 across, which 6.0 misses and 6.5 passes.
    const Case cases[] = {
        {"rectangle of exactly 4 wide", PDFTool::rect, 4.0, 20, nullptr},
        {"rectangle of exactly 4 high", PDFTool::rect, 20, 4.0, nullptr},
        {"rectangle just over 4", PDFTool::rect, 4.5, 4.5, "Square"},
        {"oval", PDFTool::oval, 30, 20, "Circle"},
        {"white-out", PDFTool::whiteout, 30, 20, "Square"},
        {"redaction box", PDFTool::redact, 30, 20, "Square"},
        {"arrow of length 6", PDFTool::arrow, 6, 0, nullptr},
        {"arrow", PDFTool::arrow, 40, 10, "Line"},
        {"arrow near-click falls back to a box", PDFTool::arrow, 4.2, 4.2, "Square"},
        {"highlight of 6 by 10 without text", PDFTool::highlight, 6.0, 10, nullptr},
        {"area highlight of 6.5 by 4.5", PDFTool::highlight, 6.5, 4.5, "Square"},
        {"underline without text", PDFTool::underline, 40, 10, nullptr},
        {"strike without text", PDFTool::strike, 40, 10, nullptr},
        {"pen stroke", PDFTool::pen, 40, 10, "Ink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e = editorOf(blankPage());
        e.model->setTool(c.tool);
        // At scale 2 a drag of 4.0 page points covers 8 view pixels, so the cases hold only if the
        // limits are applied in page points.
        e.c().setScaleFactor(2);
        dragPage(e.c(), Point{100, 100}, Point{100 + c.dx, 100 + c.dy});
        const std::vector<PdfAnnotation> made = annots(e);
        ASSERT_EQ(made.size(), c.subtype ? 1u : 0u);
        EXPECT_EQ(depth(e), c.subtype ? 1 : 0);
        // The drag state has to be cleared even when the drag was too small to make something.
        EXPECT_FALSE(e.c().dragStart.has_value());
        EXPECT_TRUE(e.c().inkPoints.empty());
        if (!c.subtype) continue;
        EXPECT_EQ(made[0].subtype(), QString::fromLatin1(c.subtype));
        // White-out and redaction both make a Square; this key tells them apart.
        EXPECT_EQ(made[0].has(redactKey()), c.tool == PDFTool::redact);
        if (c.tool == PDFTool::rect || c.tool == PDFTool::oval) {
            const Rect b = made[0].bounds();
            EXPECT_NEAR(b.minX(), 100, 0.01);
            EXPECT_NEAR(b.width(), c.dx, 0.01);
            EXPECT_NEAR(b.height(), c.dy, 0.01);
        }
    }
}

TEST(PdfToolDispatch, APenClickLeavesNothingAndViewModeDrawsNothing) {
    Editor e = editorOf(blankPage());
    e.model->setTool(PDFTool::pen);
    clickPage(e.c(), Point{50, 50});
    EXPECT_EQ(depth(e), 0);
    e.model->setTool(PDFTool::rect);
    e.model->setMode(PDFEditorModel::Mode::view);
    dragPage(e.c(), Point{50, 50}, Point{150, 150});
    EXPECT_EQ(depth(e), 0);
}

TEST(PdfToolDispatch, SelectMoveAndDelete) {
    Editor e = editorOf(blankPage());
    const PdfAnnotation a = placedBox(e);
    ASSERT_EQ(depth(e), 1);

    // A drag that ends where it began records nothing.
    dragPage(e.c(), Point{120, 120}, Point{120, 120});
    ASSERT_TRUE(e.c().selectedAnnotation.has_value());
    EXPECT_TRUE(*e.c().selectedAnnotation == a);
    EXPECT_EQ(depth(e), 1);

    // The move is (+30, -20), so the corner goes from (100, 100) to (130, 80).
    dragPage(e.c(), Point{120, 120}, Point{150, 100});
    EXPECT_EQ(depth(e), 2);
    EXPECT_NEAR(a.bounds().minX(), 130, 0.01);
    EXPECT_NEAR(a.bounds().minY(), 80, 0.01);
    // Undoing also brings the depth back to 1, which the check after Backspace relies on.
    e.model->undo();
    EXPECT_NEAR(a.bounds().minX(), 100, 0.01);

    // Delete without a selection takes the default path; with one it removes it.
    clickPage(e.c(), Point{20, 280});
    EXPECT_FALSE(e.c().selectedAnnotation.has_value());
    key(e.c(), Qt::Key_Backspace);
    EXPECT_EQ(depth(e), 1);
    clickPage(e.c(), Point{110, 110});
    // A selection made in annotate mode is still deleted in view mode.
    e.model->setMode(PDFEditorModel::Mode::view);
    key(e.c(), Qt::Key_Delete);
    EXPECT_TRUE(annots(e).empty());
    EXPECT_EQ(depth(e), 2);
    EXPECT_FALSE(e.c().selectedAnnotation.has_value());
    e.model->undo();
    EXPECT_EQ(annots(e).size(), 1u);
}

TEST(PdfToolDispatch, ASelectClickOnALinkFollowsItAndClearsTheSelection) {
    RawPdf pdf;
    // The references 2 0 R and 3 0 R written out below rely on this order: catalog is 1, tree is 2
    // and page is 3.
    const int catalog = pdf.reserve(), tree = pdf.reserve(), page = pdf.reserve();
    const int link = pdf.add("<< /Type /Annot /Subtype /Link /Rect [10 10 90 40] /A << /S /URI /URI (https://example.com/) >> >>");
    pdf.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [" + std::to_string(link) + " 0 R] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    Editor e = editorOf(pdf.bytes(catalog));
    std::vector<QUrl> opened;
    e.c().openExternal = [&](const QUrl& url) { opened.push_back(url); };
    placedBox(e);
    clickPage(e.c(), Point{110, 110});
    ASSERT_TRUE(e.c().selectedAnnotation.has_value());
    clickPage(e.c(), Point{50, 25});
    EXPECT_FALSE(e.c().selectedAnnotation.has_value());
    ASSERT_EQ(opened.size(), 1u);
}

TEST(PdfToolDispatch, ClickToolsAndTurnedPages) {
    struct Case {
        const char* name;
        PDFTool tool;
        int rotation;
        bool hint;
        const char* signal;
    };
    // On a turned page text and fix text stop at a hint and send no signal, while note and
    // signature go on. On an upright page fix text does send its signal, and a hint still appears.
    const Case cases[] = {
        {"text on a turned page", PDFTool::text, 90, true, nullptr},
        {"fix text on a turned page", PDFTool::fixText, 270, true, nullptr},
        {"note on a turned page", PDFTool::note, 90, false, "entry"},
        {"text on an upright page", PDFTool::text, 0, false, "entry"},
        // The blank page has no line to fix: the hint says so.
        {"fix text on an upright page", PDFTool::fixText, 0, true, "fix"},
        {"signature on a turned page", PDFTool::signature, 180, false, "signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e = editorOf(blankPage("/Rotate " + std::to_string(c.rotation)));
        e.model->setTool(c.tool);
        // The spies are made after the tool is set, so only the click is counted.
        QSignalSpy entry(&e.c(), &PdfCanvas::textEntryRequested);
        QSignalSpy fix(&e.c(), &PdfCanvas::fixTextRequested);
        QSignalSpy signature(&e.c(), &PdfCanvas::signatureRequested);
        QSignalSpy commit(&e.c(), &PdfCanvas::commitEditingRequested);
        clickPage(e.c(), Point{100, 200});
        // Each of these clicks asks for open edits to be committed, including those that end in a
        // hint.
        EXPECT_EQ(commit.count(), 1);
        EXPECT_EQ(e.model->hint().has_value(), c.hint);
        if (c.hint) {
            EXPECT_EQ(*e.model->hint(), c.rotation ? PdfCanvas::rotatedPageHint() : PdfTextEditing::noTextHint());
        }
        const std::string which = c.signal ? c.signal : "";
        EXPECT_EQ(entry.count(), which == "entry" ? 1 : 0);
        EXPECT_EQ(fix.count(), which == "fix" ? 1 : 0);
        EXPECT_EQ(signature.count(), which == "signature" ? 1 : 0);
        if (which == "signature") {
            // The second argument is the page point. It is still (100, 200) on a page turned by
            // 180, so the signal carries unrotated page coordinates.
            const Point q = signature.at(0).at(1).value<Point>();
            EXPECT_NEAR(q.x, 100, 0.01);
            EXPECT_NEAR(q.y, 200, 0.01);
        }
        EXPECT_EQ(depth(e), 0);
    }
}

TEST(PdfToolDispatch, CursorsPerTool) {
    struct Case {
        PDFTool tool;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {PDFTool::rect, Qt::CrossCursor},  {PDFTool::pen, Qt::CrossCursor},   {PDFTool::redact, Qt::CrossCursor},
        {PDFTool::text, Qt::IBeamCursor},  {PDFTool::note, Qt::IBeamCursor},  {PDFTool::fixText, Qt::IBeamCursor},
        {PDFTool::select, Qt::ArrowCursor}, {PDFTool::highlight, Qt::ArrowCursor}, {PDFTool::signature, Qt::ArrowCursor},
    };
    // One editor serves all cases, so a tool also has to replace the cursor left by the one
    // before.
    Editor e = editorOf(blankPage());
    for (const Case& c : cases) {
        SCOPED_TRACE(PDFTools::rawValue(c.tool).toStdString());
        e.model->setTool(c.tool);
        send(e.c(), QEvent::MouseMove, e.c().viewFromPage(0, Point{150, 150}), Qt::NoButton);
        EXPECT_EQ(e.c().viewport()->cursor().shape(), c.cursor);
    }
    e.model->setMode(PDFEditorModel::Mode::view);
    send(e.c(), QEvent::MouseMove, e.c().viewFromPage(0, Point{150, 150}), Qt::NoButton);
    EXPECT_EQ(e.c().viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(PdfToolDispatch, CropModeKeys) {
    Editor e = editorOf(blankPage(), PDFEditorModel::Mode::crop);
    int applied = 0;
    e.model->applyCrop = [&] { ++applied; };
    key(e.c(), Qt::Key_Up, Qt::ShiftModifier);
    key(e.c(), Qt::Key_Up);
    key(e.c(), Qt::Key_Left);
    key(e.c(), Qt::Key_Down, Qt::ShiftModifier);
    // Arrow keys move by 1, with Shift by 10. Up is positive because page y runs upwards.
    const std::vector<std::pair<double, double>> expected = {{0, 10}, {0, 1}, {-1, 0}, {0, -10}};
    EXPECT_EQ(e.canvas->nudges, expected);
    clickPage(e.c(), Point{100, 100});
    EXPECT_EQ(e.canvas->cropDowns, 1);
    // Qt has separate key codes for Return and the keypad's Enter; each applies the crop once.
    key(e.c(), Qt::Key_Return);
    key(e.c(), Qt::Key_Enter);
    EXPECT_EQ(applied, 2);
    key(e.c(), Qt::Key_Escape);
    EXPECT_EQ(e.model->mode(), PDFEditorModel::Mode::view);
}

TEST(PdfToolDispatch, WithoutItsModelTheCanvasOnlyViews) {
    Editor e = editorOf(blankPage());
    e.model->setTool(PDFTool::rect);
    // The canvas does not own the model and has to notice that it is gone: model() gives null, and
    // a drag or Delete must pass without using it.
    e.model.reset();
    dragPage(e.c(), Point{50, 50}, Point{150, 150});
    key(e.c(), Qt::Key_Delete);
    EXPECT_EQ(e.c().model(), nullptr);
}

TEST(PdfToolOverlay, LetsClicksThroughAndGivesCropCursors) {
    Editor e = editorOf(blankPage(), PDFEditorModel::Mode::crop);
    ToolOverlay* overlay = e.c().overlay();
    const QRectF page = e.c().pageRectInView(0);
    // childAt passes over widgets that are transparent for the mouse. The overlay covers the whole
    // viewport, so null means a press there reaches the viewport and not the overlay.
    EXPECT_EQ(e.c().viewport()->childAt(page.center().toPoint()), nullptr);
    EXPECT_EQ(overlay->geometry(), e.c().viewport()->rect());
    // Without a frame the whole overlay draws a new one.
    EXPECT_EQ(overlay->cursorAt(page.center()), Qt::CrossCursor);

    e.model->setCropRect(Rect(50, 50, 200, 200));
    const QRectF f = e.c().viewFromPage(0, Rect(50, 50, 200, 200));
    struct Case {
        const char* name;
        QPointF at;
        Qt::CursorShape cursor;
    };
    // Corners win over edges, and edges over the inside. An edge is caught on both sides of its
    // line: 2 inside at the left, 4 outside at the right, 3 inside at the bottom. Positions are in
    // view coordinates, where y runs down.
    const Case cases[] = {
        {"outside", f.topLeft() - QPointF(20, 20), Qt::CrossCursor},
        {"inside", f.center(), Qt::OpenHandCursor},
        {"top-left corner", f.topLeft() + QPointF(1, 1), Qt::SizeFDiagCursor},
        {"bottom-right corner", f.bottomRight() - QPointF(1, 1), Qt::SizeFDiagCursor},
        {"top-right corner", f.topRight() + QPointF(-1, 1), Qt::SizeBDiagCursor},
        {"left edge", QPointF(f.left() + 2, f.center().y()), Qt::SizeHorCursor},
        {"right edge outside the line", QPointF(f.right() + 4, f.center().y()), Qt::SizeHorCursor},
        {"bottom edge", QPointF(f.center().x(), f.bottom() - 3), Qt::SizeVerCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay->cursorAt(c.at), c.cursor);
    }
    // The canvas puts them on as the pointer moves.
    send(e.c(), QEvent::MouseMove, f.center(), Qt::NoButton);
    EXPECT_EQ(e.c().viewport()->cursor().shape(), Qt::OpenHandCursor);
    ASSERT_TRUE(overlay->cropFrame().has_value());
    EXPECT_EQ(overlay->cropFrame()->second, f);
    e.model->setMode(PDFEditorModel::Mode::view);
    EXPECT_FALSE(overlay->cropFrame().has_value());
    EXPECT_EQ(overlay->cursorAt(f.center()), Qt::ArrowCursor);
}

TEST(PdfToolOverlay, SizeLabelsAndTheirPlace) {
    // Points become millimetres by 25.4 / 72 and are rounded: 612 gives 215.9, shown as 216, and
    // 792 gives 279.4, shown as 279. A4 is recognised in both orientations.
    EXPECT_EQ(ToolOverlay::sizeLabel(595.28, 841.89), QString::fromUtf8("210 × 297 mm · A4"));
    EXPECT_EQ(ToolOverlay::sizeLabel(841.89, 595.28), QString::fromUtf8("297 × 210 mm · A4"));
    EXPECT_EQ(ToolOverlay::sizeLabel(612, 792), QString::fromUtf8("216 × 279 mm · Letter"));
    EXPECT_EQ(ToolOverlay::sizeLabel(100, 100), QString::fromUtf8("35 × 35 mm"));

    const QRectF bounds(0, 0, 400, 400);
    const QSizeF box(100, 20);
    struct Case {
        const char* name;
        QRectF frame;
        QRectF bounds;
        double y;
    };
    // The label is 20 high and keeps 12 from the frame. Below: 300 + 12 = 312. With the bottom at
    // 390, 390 + 12 + 20 = 422 is past 400, so it goes inside at 358. The frame from 340 to 380
    // gets it above, at 308. In bounds of 60, below would end at 82 and above would start at -22,
    // so it is centred on 30 and starts at 20.
    const Case cases[] = {
        {"below the frame", QRectF(100, 100, 200, 200), bounds, 312},
        {"inside it", QRectF(100, 100, 200, 290), bounds, 390 - 12 - 20},
        {"above it", QRectF(100, 340, 200, 40), bounds, 340 - 12 - 20},
        {"the middle", QRectF(0, 10, 400, 40), QRectF(0, 0, 400, 60), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ToolOverlay::labelRect(box, c.frame, c.bounds).top(), c.y);
    }
    // Kept 4 points from the edges.
    EXPECT_DOUBLE_EQ(ToolOverlay::labelRect(box, QRectF(-80, 100, 40, 40), bounds).left(), 4);
    // The furthest left edge that keeps the label inside is 400 - 4 - 100 = 296.
    EXPECT_DOUBLE_EQ(ToolOverlay::labelRect(box, QRectF(380, 100, 40, 40), bounds).left(), 296);
}

TEST(PdfToolOverlay, PreviewsOfADragInProgress) {
    Editor e = editorOf(blankPage());
    // The grab below reads real pixels, so page drawing has to be finished first.
    e.c().waitForDrawing();
    e.model->setTool(PDFTool::redact);
    dragPage(e.c(), Point{50, 50}, Point{250, 250}, false);
    const QPointF inside = e.c().viewFromPage(0, Point{150, 150});
    const QPointF outside = e.c().viewFromPage(0, Point{20, 280});
    QImage shot = e.c().viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The grabbed image is in device pixels, so view positions are multiplied by the ratio. A
    // lightness between 70 and 130 on a white page means a half-transparent dark fill: solid black
    // would be near 0, and no preview near 255.
    const QColor dim = shot.pixelColor((inside * dpr).toPoint());
    const QColor clear = shot.pixelColor((outside * dpr).toPoint());
    EXPECT_LT(dim.lightness(), 130);
    EXPECT_GT(dim.lightness(), 70);
    EXPECT_GT(clear.lightness(), 240);
    send(e.c(), QEvent::MouseButtonRelease, e.c().viewFromPage(0, Point{250, 250}), Qt::NoButton);
    EXPECT_EQ(depth(e), 1);
}
