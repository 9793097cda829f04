/*
 * Drives the in-place text field of a PDF canvas with synthetic mouse and key events and checks
 * what ends up in the document. A test builds an Editor, sets a tool on the model, clicks a page
 * point and fills the field that opened; the last key decides between commit and cancel. The
 * result is read back from page 0 and from the undo stack, so a test sees both what was made and
 * in how many steps. A commit or cancel closes the field, so it has to be looked up again after
 * the next click.
 */
#include "ZelkEditors/PDF/AnnotationRecipes.h"
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkEditors/PDF/PdfTextEditing.h"
#include "ZelkPDF/Content/TextExtractor.h"

#include "support/PdfFixtures.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelk;
using zelk::testing::pdfOfPages;

namespace {

// Members are destroyed in reverse order, so the canvas goes before the model it was given.
struct Editor {
    std::unique_ptr<PDFEditorModel> model;
    std::unique_ptr<PdfCanvas> canvas;
    PdfCanvas& c() { return *canvas; }
    PdfTextEditing& editing() { return *canvas->findChild<PdfTextEditing*>(); }
    QLineEdit* field() { return editing().editor(); }
};

// Shows the canvas before positions are computed, so page points map through a window of real
// size. EXPECT_TRUE stands here because ASSERT_TRUE returns without a value and does not compile
// in a function with a result.
Editor editorOf(const QByteArray& bytes) {
    Editor e;
    e.model = std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/t.pdf"), PdfDocument::open(bytes),
                                               PDFEditorModel::Mode::annotate);
    e.canvas = std::make_unique<PdfCanvas>();
    e.canvas->resize(500, 500);
    e.canvas->setModel(e.model.get());
    e.canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(e.canvas.get()));
    e.canvas->configure(PDFEditorModel::Mode::annotate);
    e.canvas->setScaleFactor(1.0);
    return e;
}

QByteArray blankPage() { return pdfOfPages({{"/MediaBox [0 0 300 300]", ""}}); }
// One line of 9-point red text at (40, 200).
QByteArray textPage() {
    return pdfOfPages({{"/MediaBox [0 0 300 300]", "BT /F1 9 Tf 1 0 0 rg 40 200 Td (Hello World) Tj ET"}});
}

// sendEvent delivers at once, so effects can be checked on the next line. Qt keeps the button that
// caused an event apart from those held: a move has no causing button though left is held, and
// after a release none is.
void send(PdfCanvas& c, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, c.viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.viewport(), &event);
}

// Qt replaces the second press of a double-click with its own event, hence press, release,
// double-click, release.
void clickPage(PdfCanvas& c, Point at, bool twice = false) {
    const QPointF a = c.viewFromPage(0, at);
    send(c, QEvent::MouseButtonPress, a);
    send(c, QEvent::MouseButtonRelease, a);
    if (twice) {
        send(c, QEvent::MouseButtonDblClick, a);
        send(c, QEvent::MouseButtonRelease, a);
    }
}

// Replaces the whole text, then presses the key. A null field ends only this helper; the calling
// test goes on after the failure is recorded.
void type(QLineEdit* field, const QString& text, int key = Qt::Key_Return) {
    ASSERT_TRUE(field);
    field->setText(text);
    QTest::keyClick(field, static_cast<Qt::Key>(key));
}

std::vector<PdfAnnotation> annots(Editor& e) { return PdfAnnotations::onPage(e.model->document(), 0); }
int depth(const Editor& e) { return static_cast<int>(e.model->undoStack().size()); }

}  // namespace

TEST(PdfTextEditing, FieldFrameAtEveryScale) {
    struct Case {
        const char* name;
        double fontSize, scale, basis;
        QRectF frame;
    };
    // The frames fit x - 3, y - 6, a width of basis × scale but at least 120, and a height of 1.5
    // × font size × scale + 6. At 0.25 the width 260 × 0.25 = 65 is raised to 120 and the height
    // is 1.5 × 3.5 + 6 = 11.25; at 2 they are 440 and 1.5 × 26 + 6 = 45.
    const Case cases[] = {
        {"text tool at 1", 14, 1.0, 260, QRectF(197, 294, 260, 27)},
        {"text tool at 0.25", 14, 0.25, 260, QRectF(197, 294, 120, 11.25)},
        {"note tool at 2", 13, 2.0, 220, QRectF(197, 294, 440, 45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfTextEditing::fieldFrame(200, 300, c.fontSize, c.scale, c.basis), c.frame);
    }
}

TEST(PdfTextEditing, TextToolFieldCommitsOnReturnAndDropsOnEscape) {
    struct Case {
        const char* name;
        QString text;
        int key;
        int boxes;
    };
    // Return drops an empty text, but a single space is enough for a box. The number of boxes is
    // also the expected undo depth, since one box is one step.
    const Case cases[] = {
        {"a word and Return", QStringLiteral("見積"), Qt::Key_Return, 1},
        {"Escape", QStringLiteral("見積"), Qt::Key_Escape, 0},
        {"left empty", QString(), Qt::Key_Return, 0},
        {"one space", QStringLiteral(" "), Qt::Key_Return, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e = editorOf(blankPage());
        e.model->setTool(PDFTool::text);
        clickPage(e.c(), Point{100, 200});
        QLineEdit* field = e.field();
        ASSERT_TRUE(field);
        EXPECT_DOUBLE_EQ(field->font().pointSizeF(), 14);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("文字を入力"));
        EXPECT_EQ(field->accessibleName(), field->placeholderText());
        type(field, c.text, c.key);
        EXPECT_EQ(e.field(), nullptr);
        ASSERT_EQ(static_cast<int>(annots(e).size()), c.boxes);
        EXPECT_EQ(depth(e), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(annots(e)[0].subtype(), QStringLiteral("FreeText"));
            // Yellow is the starting colour: the text is black.
            EXPECT_TRUE(annots(e)[0].value(QStringLiteral("/DA"))->endsWith(QStringLiteral("0 0 0 rg")));
        }
    }
}

TEST(PdfTextEditing, FieldSizeFollowsTheScaleAndTheColourTheTool) {
    Editor e = editorOf(blankPage());
    e.c().setScaleFactor(0.25);
    e.model->setTool(PDFTool::text);
    e.model->setColor(QColor(255, 0, 0));
    clickPage(e.c(), Point{100, 200});
    ASSERT_TRUE(e.field());
    // The font is 14 × 0.25 = 3.5 points, while the width 260 × 0.25 = 65 is below the minimum and
    // becomes 120.
    EXPECT_DOUBLE_EQ(e.field()->font().pointSizeF(), 3.5);
    EXPECT_EQ(e.field()->width(), 120);
    type(e.field(), QStringLiteral("赤"));
    ASSERT_EQ(annots(e).size(), 1u);
    EXPECT_TRUE(annots(e)[0].value(QStringLiteral("/DA"))->endsWith(QStringLiteral("1 0 0 rg")));
}

TEST(PdfTextEditing, ClickElsewhereCommitsThenActs) {
    Editor e = editorOf(blankPage());
    e.model->setTool(PDFTool::note);
    clickPage(e.c(), Point{100, 200});
    ASSERT_TRUE(e.field());
    e.field()->setText(QStringLiteral("最初"));
    // Return was not pressed, so it is this click that commits the first text before the note tool
    // acts on it.
    clickPage(e.c(), Point{150, 100});
    // The first note was made; the second click opened a new field.
    ASSERT_EQ(annots(e).size(), 1u);
    EXPECT_EQ(annots(e)[0].subtype(), QStringLiteral("Text"));
    EXPECT_EQ(annots(e)[0].value(QStringLiteral("/Contents")), QStringLiteral("最初"));
    ASSERT_TRUE(e.field());
    type(e.field(), QStringLiteral("二つ目"));
    EXPECT_EQ(annots(e).size(), 2u);
    EXPECT_EQ(depth(e), 2);
}

TEST(PdfTextEditing, EditingAFreeTextBoxReplacesIt) {
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "emptied" : "unchanged");
        Editor e = editorOf(blankPage());
        auto box = AnnotationRecipes::freeText(e.model->document(), QStringLiteral("元の文"), Point{50, 200}, 11, Qt::blue);
        // First undo step. Replacing the box adds a removal and a new box, 3 in all; emptying it
        // adds the removal alone, 2 in all.
        e.model->add(*box, 0);
        const Rect old = box->bounds();
        e.model->setTool(PDFTool::select);
        clickPage(e.c(), Point{old.midX(), old.midY()}, true);
        ASSERT_TRUE(e.field());
        EXPECT_EQ(e.field()->text(), QStringLiteral("元の文"));
        EXPECT_DOUBLE_EQ(e.field()->font().pointSizeF(), 11);
        type(e.field(), emptied ? QString() : e.field()->text());
        EXPECT_EQ(depth(e), emptied ? 2 : 3);
        ASSERT_EQ(annots(e).size(), emptied ? 0u : 1u);
        if (!emptied) {
            const PdfAnnotation now = annots(e)[0];
            // Page y runs upwards, so minX and maxY are the top left corner, which the new box has
            // to keep; its other edges are not compared.
            EXPECT_NEAR(now.bounds().minX(), old.minX(), 1e-6);
            EXPECT_NEAR(now.bounds().maxY(), old.maxY(), 1e-6);
            EXPECT_EQ(now.value(QStringLiteral("/DA")), box->value(QStringLiteral("/DA")));
        }
    }
}

TEST(PdfTextEditing, FixTextCoversTheLineAndWritesInItsStyle) {
    Editor e = editorOf(textPage());
    e.model->setTool(PDFTool::fixText);
    clickPage(e.c(), Point{50, 203});
    ASSERT_TRUE(e.field());
    EXPECT_EQ(e.field()->text(), QStringLiteral("Hello World"));
    // Unchanged: nothing.
    type(e.field(), e.field()->text());
    EXPECT_EQ(depth(e), 0);

    clickPage(e.c(), Point{50, 203});
    ASSERT_TRUE(e.field());
    type(e.field(), QStringLiteral("Hello 世界"));
    // The cover box comes before the text in the page's list, so the text is drawn over it. They
    // are two undo steps, and the text keeps the font, size and colour of the line.
    ASSERT_EQ(annots(e).size(), 2u);
    EXPECT_EQ(depth(e), 2);
    EXPECT_EQ(annots(e)[0].subtype(), QStringLiteral("Square"));
    EXPECT_EQ(annots(e)[1].value(QStringLiteral("/DA")), QStringLiteral("/F1 9 Tf 1 0 0 rg"));

    // Emptying a line erases it: the cover box alone.
    Editor erase = editorOf(textPage());
    erase.model->setTool(PDFTool::fixText);
    clickPage(erase.c(), Point{50, 203});
    type(erase.field(), QString());
    ASSERT_EQ(annots(erase).size(), 1u);
    EXPECT_EQ(depth(erase), 1);
}

TEST(PdfTextEditing, FixTextWithoutTextShowsTheHint) {
    Editor e = editorOf(blankPage());
    e.model->setTool(PDFTool::fixText);
    clickPage(e.c(), Point{50, 203});
    EXPECT_EQ(e.field(), nullptr);
    EXPECT_EQ(e.model->hint(), QStringLiteral("ここには文字がありません (スキャンした PDF は「文字を追加」と「白塗り」で直せます)"));
}

// A report written by LibreOffice: its title line is fixed, and the new text is what text
// extraction finds over the cover box.
TEST(PdfTextEditing, FixTextOnALibreOfficeReport) {
    QFile file(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/jp-report.pdf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Editor e = editorOf(file.readAll());
    const std::optional<PdfPage> page = e.model->document().page(0);
    // The middle of the page's first character.
    const PageGeometry geo = PageGeometry::of(*page);
    StyleTable styles;
    const std::vector<Glyph> glyphs = TextExtractor::glyphs(*page, geo, styles, {});
    ASSERT_FALSE(glyphs.empty());
    const Rect first = glyphs.front().rect;
    // Glyph rectangles are measured from the top of the page as shown, so y is flipped against the
    // height before the inverse transform. The result is in page coordinates, which both lineAt
    // and clickPage take.
    const Point at = geo.transform.inverted().apply(Point{first.midX(), geo.size.height - first.midY()});
    const std::optional<PdfTextEditing::Line> title = PdfTextEditing::lineAt(e.model->document(), 0, at);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text.trimmed(), QStringLiteral("業務報告書"));
    EXPECT_GT(title->fontSize, 8);
    EXPECT_LT(title->fontSize, 40);

    e.model->setTool(PDFTool::fixText);
    e.c().goToPage(0);
    clickPage(e.c(), at);
    ASSERT_TRUE(e.field());
    EXPECT_EQ(e.field()->text(), title->text);
    type(e.field(), QStringLiteral("業務報告書 (改訂版)"));
    const std::vector<PdfAnnotation> made = annots(e);
    ASSERT_EQ(made.size(), 2u);
    const Rect cover = made[0].bounds();
    EXPECT_LE(cover.minX(), title->bounds.minX());
    EXPECT_GE(cover.maxY(), title->bounds.maxY());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixed.pdf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(e.model->document().data());
    out.close();
    QProcess extract;
    extract.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // Needs pdftotext on the path: this gives false when the program could not be started, as well
    // as after 60 seconds.
    ASSERT_TRUE(extract.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(extract.readAllStandardOutput()).contains(QStringLiteral("業務報告書 (改訂版)")));
}
