/*
 * Covers the path of a handwritten signature: fitting drawn strokes into a box one unit wide,
 * keeping them in a private JSON file, and placing them on a page as an Ink annotation. A click
 * with the signature tool places the stored strokes at once, or opens a drawing pad when nothing
 * is stored; accepting the pad both saves and places them. DataHome must be alive before the store
 * or the canvas is used, because the store finds its file through the environment variable that
 * DataHome redirects.
 */
#include "ZelkEditors/PDF/PdfCanvas.h"
#include "ZelkEditors/PDF/SignaturePad.h"
#include "ZelkEditors/PDF/SignatureStore.h"

#include "support/PdfFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zelk;

namespace {

// The user's data folder in a temporary folder for the test's life.
struct DataHome {
    QTemporaryDir dir;
    // Read before the constructor body overwrites the variable. An empty value is treated like an
    // unset one on the way out. Guards can be nested, as each puts back what it found.
    QByteArray saved = qgetenv("XDG_DATA_HOME");
    DataHome() { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
    ~DataHome() {
        if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", saved);
    }
    QString folder(const char* name) const { return dir.filePath(QLatin1String(name)); }
    void write(const char* folderName, const QByteArray& bytes) const {
        QDir().mkpath(folder(folderName));
        QFile f(QDir(folder(folderName)).filePath(QStringLiteral("signature.json")));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// Warnings logged while the object lives.
struct LogCapture {
    // Qt takes a plain function pointer as handler, so the lambda cannot capture and reaches the
    // list through this static pointer. Hence one LogCapture at a time.
    static inline QStringList* lines = nullptr;
    QStringList captured;
    QtMessageHandler previous;
    LogCapture() {
        // The pointer is set before the handler is installed, and the destructor restores the old
        // handler before clearing it, so the lambda does not run with a null pointer. The message
        // type is ignored: debug output counts too.
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines->append(m); });
    }
    ~LogCapture() {
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};

// Gives 0 when stat fails, which matches none of the expected modes. The mask keeps the permission
// bits and drops the file type.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

void expectPoint(Point p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

struct Editor {
    std::unique_ptr<PDFEditorModel> model;
    std::unique_ptr<PdfCanvas> canvas;
};

Editor editorAt(double scale) {
    Editor e;
    e.model = std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/t.pdf"),
                                               PdfDocument::open(zelk::testing::pdfOfPages({{"/MediaBox [0 0 400 400]", ""}})),
                                               PDFEditorModel::Mode::annotate);
    e.canvas = std::make_unique<PdfCanvas>();
    e.canvas->resize(600, 600);
    e.canvas->setModel(e.model.get());
    e.canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(e.canvas.get()));
    e.canvas->configure(PDFEditorModel::Mode::annotate);
    e.canvas->setScaleFactor(scale);
    e.model->setTool(PDFTool::signature);
    return e;
}

void click(PdfCanvas& c, Point at) {
    const QPointF v = c.viewFromPage(0, at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, v, c.viewport()->mapToGlobal(v), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(c.viewport(), &event);
    }
}

std::vector<PdfAnnotation> annots(Editor& e) { return PdfAnnotations::onPage(e.model->document(), 0); }

// Sends four moves a quarter apart; from (40, 100) to (380, 60) they land on (125, 90), (210, 80),
// (295, 70) and (380, 60). They are built by hand so that they report the left button as held.
void drawStroke(QWidget* area, QPoint from, QPoint to) {
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) {
        QMouseEvent move(QEvent::MouseMove, from + (to - from) * i / 4, area->mapToGlobal(from + (to - from) * i / 4),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
}

// Null when no dialog was opened. The click that opens the pad has to return while the pad is
// still open, so the pad must not block in an event loop of its own.
QDialog* openPad(Editor& e) { return e.canvas->window()->findChild<QDialog*>(); }

}  // namespace

TEST(SignatureFit, FitsIntoTheBoxUpright) {
    // A straight line 100 points long lies across the box's middle.
    const Signature line = SignatureFit::normalized({{{10, 50}, {60, 50}, {110, 50}}});
    ASSERT_EQ(line.size(), 1u);
    expectPoint(line[0][0], 0, 0.205);
    expectPoint(line[0][2], 1, 0.205);
    // Twice as high as wide: the full height, centred across.
    const Signature tall = SignatureFit::normalized({{{0, 0}, {50, 100}}});
    // 100 high fits 0.4 at 0.004 per point, so the width 50 becomes 0.2 and leaves 0.4 on either
    // side. Drawn y runs down and fitted y up, so the first point ends at the top.
    expectPoint(tall[0][0], 0.4, 0.4);
    expectPoint(tall[0][1], 0.6, 0);
    EXPECT_TRUE(SignatureFit::normalized({}).empty());
    EXPECT_TRUE(SignatureFit::normalized({{}, {}}).empty());
}

TEST(SignatureStore, SavesPrivatelyAndCompactly) {
    DataHome home;
    const Signature s = {{{0.05, 0.3}, {0.2, 0.12}}, {{0.4, 0.2}, {0.9, 0.25}}};
    SignatureStore::save(s);
    const QString path = SignatureStore::fileURL();
    EXPECT_EQ(path, QDir(home.folder("Vantrel")).filePath(QStringLiteral("signature.json")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[[[0.05,0.3],[0.2,0.12]],[[0.4,0.2],[0.9,0.25]]]"));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(home.folder("Vantrel")), 0700);
    EXPECT_EQ(SignatureStore::load(), s);
}

TEST(SignatureStore, FilesThatAreNoSignature) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<Signature> loaded;
        bool logged;
    };
    // A wrong shape gives no value and a log line, while an empty list is a valid signature
    // without strokes. A point that does not have exactly two numbers is dropped silently, so a
    // stroke can end up empty. The oversized file is spaces followed by a valid empty list, so its
    // size alone is why it is refused.
    const Case cases[] = {
        {"not JSON", "[[[0.1,", std::nullopt, true},
        {"an object", "{\"a\":1}", std::nullopt, true},
        {"numbers for strokes", "[1,2]", std::nullopt, true},
        {"a string for a number", "[[[\"0.1\",0.2]]]", std::nullopt, true},
        {"an empty list", "[]", Signature{}, false},
        {"a point of three numbers", "[[[0.1,0.2,0.3]]]", Signature{{}}, false},
        {"points kept when others are dropped", "[[[0.1],[0.2,0.3]]]", Signature{{{0.2, 0.3}}}, false},
        {"larger than the cap", QByteArray(SignatureStore::kMaxFileBytes + 10, ' ') + "[]", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataHome home;
        home.write("Vantrel", c.bytes);
        LogCapture log;
        EXPECT_EQ(SignatureStore::load(), c.loaded);
        EXPECT_EQ(!log.captured.isEmpty(), c.logged);
    }
    DataHome none;
    EXPECT_EQ(SignatureStore::load(), std::nullopt);
}

TEST(SignatureStore, TheOldFolderIsCopiedOnceWhileOnlyItExists) {
    DataHome home;
    home.write("Zelk", "[[[0,0],[1,0.4]]]");
    EXPECT_EQ(SignatureStore::load(), (Signature{{{0, 0}, {1, 0.4}}}));
    EXPECT_TRUE(QFileInfo::exists(QDir(home.folder("Vantrel")).filePath(QStringLiteral("signature.json"))));
    EXPECT_TRUE(QFileInfo::exists(home.folder("Zelk")));

    // A second guard inside the first gives an empty data folder. With both files present the new
    // folder wins, so after the copy a change in the old one is not seen.
    DataHome both;
    both.write("Zelk", "[[[0,0],[1,0.4]]]");
    both.write("Vantrel", "[[[0.5,0.2],[0.6,0.3]]]");
    EXPECT_EQ(SignatureStore::load(), (Signature{{{0.5, 0.2}, {0.6, 0.3}}}));
}

TEST(SignaturePlacement, SameSizeOnThePageAtEveryZoom) {
    for (const double scale : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        DataHome home;
        SignatureStore::save({{{0, 0}, {1, 0.4}}});
        Editor e = editorAt(scale);
        click(*e.canvas, Point{200, 200});
        ASSERT_EQ(annots(e).size(), 1u);
        // The stored strokes are 1 wide and 0.4 high, so 150 points per unit gives 150 by 60. With
        // the margin the bounds are 156.4 by 66.4, the same at each zoom because the size is in
        // page points.
        const Rect r = annots(e)[0].bounds();
        EXPECT_EQ(annots(e)[0].subtype(), QStringLiteral("Ink"));
        // 150 × 60 of signature, grown by twice the line width on every side.
        EXPECT_NEAR(r.width(), 150 + 4 * 1.6, 0.05);
        EXPECT_NEAR(r.height(), 60 + 4 * 1.6, 0.05);
        EXPECT_NEAR(r.midX(), 200, 0.05);
        EXPECT_NEAR(r.midY(), 200, 0.05);
        EXPECT_EQ(annots(e)[0].value(QStringLiteral("/C")), QStringLiteral("[ 0 0 0 ]"));
        EXPECT_EQ(e.model->undoStack().size(), 1u);
    }
}

TEST(SignaturePlacement, FirstUseDrawsOnThePad) {
    DataHome home;
    Editor e = editorAt(1.0);
    click(*e.canvas, Point{200, 200});
    QDialog* pad = openPad(e);
    ASSERT_TRUE(pad);
    auto* view = pad->findChild<SignaturePadView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->useButton()->accessibleName(), QStringLiteral("この署名を使う"));
    EXPECT_EQ(view->clearButton()->accessibleName(), QStringLiteral("消す"));
    EXPECT_EQ(view->cancelButton()->accessibleName(), QStringLiteral("キャンセル"));
    EXPECT_FALSE(view->useButton()->isEnabled());
    // A click without moving draws nothing.
    QTest::mouseClick(view->drawingArea(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(view->useButton()->isEnabled());
    drawStroke(view->drawingArea(), QPoint(40, 100), QPoint(380, 60));
    EXPECT_TRUE(view->useButton()->isEnabled());
    view->clearButton()->click();
    EXPECT_FALSE(view->useButton()->isEnabled());
    drawStroke(view->drawingArea(), QPoint(40, 100), QPoint(380, 60));
    view->useButton()->click();
    EXPECT_TRUE(QFileInfo::exists(SignatureStore::fileURL()));
    ASSERT_EQ(annots(e).size(), 1u);
    // Undo takes the annotation away but not the stored file, which is why the next click needs no
    // pad.
    e.model->undo();
    EXPECT_TRUE(annots(e).empty());
    // From now on a click places it at once.
    click(*e.canvas, Point{100, 100});
    EXPECT_EQ(annots(e).size(), 1u);
    // Gives queued events a turn while the canvas and the model still exist.
    QTest::qWait(0);
}

TEST(SignaturePlacement, CancellingStoresAndPlacesNothing) {
    DataHome home;
    Editor e = editorAt(1.0);
    click(*e.canvas, Point{200, 200});
    QDialog* pad = openPad(e);
    ASSERT_TRUE(pad);
    auto* view = pad->findChild<SignaturePadView*>();
    drawStroke(view->drawingArea(), QPoint(40, 100), QPoint(380, 60));
    // A stroke was drawn, so it is the choice of button alone that keeps it from being stored.
    view->cancelButton()->click();
    EXPECT_TRUE(annots(e).empty());
    EXPECT_FALSE(QFileInfo::exists(SignatureStore::fileURL()));
}

TEST(SignaturePlacement, ThePadsControlsAreNamedByTheirLabels) {
    DataHome home;
    Editor e = editorAt(1.0);
    click(*e.canvas, Point{200, 200});
    QDialog* pad = openPad(e);
    ASSERT_TRUE(pad);
    std::vector<QString> names;
    // Capturing the std::function by reference lets the lambda call itself. The depth limit ends
    // the walk if the tree is very deep or loops. A failed ASSERT leaves only the current call.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 20) return;
        if (node->role() == QAccessible::PushButton) {
            auto* button = qobject_cast<QPushButton*>(node->object());
            ASSERT_TRUE(button);
            EXPECT_EQ(node->text(QAccessible::Name), button->text());
            names.push_back(button->text());
        }
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(pad), 0);
    // Names are collected in child order, so this also fixes the order of the buttons and fails on
    // an extra one.
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("消す"), QStringLiteral("キャンセル"), QStringLiteral("この署名を使う")}));
    EXPECT_EQ(pad->findChild<SignaturePadView*>()->drawingArea()->accessibleName(), QStringLiteral("署名を書いてください"));
}
