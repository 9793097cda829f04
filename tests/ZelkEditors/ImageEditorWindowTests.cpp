// The image editor's window offscreen, opened through the coordinator as "edit.open" and
// "edit.crop" open it: its controls, saving in place and as a copy, the question before
// closing, the crop view's gestures and the markup layer's marks.
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorWindows.h"
#include "ZelkEditors/Framework/ToolBar.h"
#include "ZelkEditors/Image/ImageEditor.h"
#include "ZelkEditors/Image/ImageEditorView.h"

#include "EditorTestSupport.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

namespace zelk {
namespace {

using testing::FakeRunner;
using testing::u8;
using Mode = ImageEditorModel::Mode;

// A file that can't be read gives an empty array instead of a failure here, so a missing fixture
// shows up later, when the editor can't open the empty picture. ZELK_SOURCE_DIR has to be a string
// literal, because it is joined to the path at compile time.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/images/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty also when the file is gone, so comparing the result with the original's bytes checks both
// that the file still exists and that it is unchanged.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture red on its left half, blue on its right.
QImage halves(int width, int height) {
    // With a width of 400, columns 0 to 199 are red and 200 to 399 blue. The two halves differ so
    // that a turn, a crop or dimming can be told from the colour of a single pixel.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

// Gives each test its own folder, a runner that records notices instead of showing them, and a
// coordinator with the real editor windows registered. Tests open a picture with open(), act on it
// through press(), ctrl() or the view's model, and then look at the notices and the files in the
// folder.
class ImageEditorWindow : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so tests can rely on the folder
    // and the coordinator being there.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        coordinator_ = std::make_unique<EditorCoordinator>(&runner_);
        EditorWindows::registerAll(*coordinator_);
    }
    // Ends the coordinator while the runner it points to and the folder with the pictures still
    // exist.
    void TearDown() override { coordinator_.reset(); }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path, bytes));
        return path;
    }

    // Takes the last entry of openPanels() as the panel just opened. The EXPECTs don't stop the
    // test, and the result is null when no panel came up, so callers assert on it before use.
    EditorPanel* open(const QString& path, const char* action = "edit.open") {
        EXPECT_TRUE(coordinator_->open(QString::fromLatin1(action), {path}, Rect(200, 400, 2, 2)));
        if (coordinator_->openPanels().empty()) return nullptr;
        EditorPanel* panel = coordinator_->openPanels().back();
        EXPECT_TRUE(testing::showActive(panel));
        return panel;
    }

    // Null when the panel holds something other than the image editor, which is how the tests
    // recognise the window for an unreadable picture.
    static ImageEditorView* view(EditorPanel* panel) { return qobject_cast<ImageEditorView*>(panel->content()); }

    // Checks that the button is enabled first, because click() on a disabled one does nothing and
    // the test would fail later for a less obvious reason. The ASSERTs return from this helper,
    // not from the calling test.
    static void press(EditorPanel* panel, const QString& name) {
        QAbstractButton* button = testing::control<QAbstractButton>(panel, name);
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
    }

    // Sends the key to the widget that has the focus, as a real key press would go, and to the
    // panel itself when nothing has it.
    static void ctrl(EditorPanel* panel, Qt::Key key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : panel;
        QTest::keyClick(target, key, Qt::ControlModifier);
    }

    // Hidden and deleted both count as closed. The QPointer turns null if the panel is deleted
    // while events are processed, so the check doesn't touch a dead object. After a true result
    // the caller must not use its own pointer to the panel again.
    bool closed(EditorPanel* panel) {
        const QPointer<EditorPanel> watched(panel);
        return QTest::qWaitFor([&] { return !watched || !watched->isVisible(); });
    }

    // Waits for a visible message box and returns null if none appears before the timeout. It can
    // be called after performClose() because that returns while the question is still open.
    QMessageBox* question() {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMessageBox*>(top); found && found->isVisible()) box = found;
            // Panels are searched as well, so that a box living inside a panel instead of being a
            // window of its own is found too.
            if (!box)
                for (EditorPanel* panel : coordinator_->openPanels())
                    if (auto* found = panel->findChild<QMessageBox*>(); found && found->isVisible()) box = found;
            return box != nullptr;
        });
        return box;
    }

    // Finds the button by its exact text, so the tests also pin the wording. It returns right
    // after the click, since the answer may close the box, and reaches FAIL when no button
    // matches.
    static void answer(QMessageBox* box, const QString& button) {
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }

    // The order of these members matters: they are destroyed from last to first, so the
    // coordinator goes before the runner it points to, and the folder goes last.
    QTemporaryDir dir_;
    FakeRunner runner_;
    std::unique_ptr<EditorCoordinator> coordinator_;
};

TEST_F(ImageEditorWindow, AFileThatIsNotAPictureOpensAWindowThatSaysSo) {
    // The second entry passes its length, 33, because its bytes contain zeros and a plain C string
    // would end at the first of them.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"note.png", QByteArray("not a picture at all")},
        {"huge.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\0\0\0\0", 33)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorPanel* panel = open(file(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->title(), QString::fromLatin1(c.name));
        EXPECT_TRUE(testing::control<QLabel>(panel, u8("画像を開けませんでした")));
        EXPECT_FALSE(view(panel));
        EXPECT_LE(panel->width(), 900);
        // With no picture there is nothing to save, so Escape closes the window without a
        // question.
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_TRUE(closed(panel));
    }
}

TEST_F(ImageEditorWindow, EveryControlIsNamedByItsLabelOrTooltip) {
    EditorPanel* panel = open(file(QStringLiteral("photo.jpg"), testpictures::encoded(halves(400, 300), "JPEG")));
    ASSERT_TRUE(panel && view(panel));
    EXPECT_EQ(panel->title(), QStringLiteral("photo.jpg"));
    EXPECT_EQ(view(panel)->sizeLabel()->text(), QStringLiteral("400 × 300 px"));
    EXPECT_EQ(ImageEditorView::sizeText(QSize(4032, 3024)), QStringLiteral("4,032 × 3,024 px"));
    // The mode is set on the model and the view has to follow. Controls belonging to the other
    // modes remain children of the panel, so the visibility check below picks out those of the
    // current mode.
    for (const Mode mode : {Mode::adjust, Mode::markup, Mode::crop}) {
        view(panel)->model().setMode(mode);
        for (QAbstractButton* button : panel->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(panel)) continue;
            // A button's visible text takes precedence over its tooltip, so a button without text
            // needs a tooltip to get its accessible name.
            const QString label = button->text().isEmpty() ? button->toolTip() : button->text();
            EXPECT_FALSE(label.isEmpty());
            EXPECT_EQ(button->accessibleName(), label);
        }
        for (QSlider* slider : panel->findChildren<QSlider*>())
            if (slider->isVisibleTo(panel)) {
                EXPECT_FALSE(slider->accessibleName().isEmpty());
            }
    }
    for (const char* name : {"トリミング", "調整", "マークアップ", "左に回転", "右に回転", "反転", "取り消す", "保存"})
        EXPECT_TRUE(testing::control<QAbstractButton>(panel, u8(name))) << name;
}

TEST_F(ImageEditorWindow, TheModesShowTheirRows) {
    EditorPanel* panel = open(file(QStringLiteral("photo.png"), testpictures::encoded(halves(400, 300), "PNG")), "edit.crop");
    ASSERT_TRUE(panel && view(panel));
    ImageEditorView* v = view(panel);
    EXPECT_EQ(v->model().mode(), Mode::crop);
    EXPECT_FALSE(v->toolRow()->isVisibleTo(panel));
    EXPECT_TRUE(v->cropBar()->isVisibleTo(panel));
    ASSERT_TRUE(v->canvas()->cropView());
    // The crop view is 48 points larger than the shown picture in each dimension, while the markup
    // layer checked further down covers the picture exactly. Gestures on the crop view therefore
    // have to go through its own coordinate mapping.
    EXPECT_EQ(QRectF(v->canvas()->cropView()->geometry()).size(),
              v->canvas()->imageRect().toRect().size() + QSize(48, 48));
    EXPECT_TRUE(testing::control<QAbstractButton>(panel, u8("比率: 自由")));
    press(panel, u8("キャンセル"));
    EXPECT_EQ(v->model().mode(), Mode::adjust) << "edit.crop comes back to adjust";
    EXPECT_TRUE(v->toolRow()->isVisibleTo(panel));
    EXPECT_FALSE(v->cropBar()->isVisibleTo(panel));
    EXPECT_TRUE(testing::control<QSlider>(panel, u8("明るさ")));
    press(panel, u8("マークアップ"));
    EXPECT_TRUE(v->canvas()->markupLayer());
    EXPECT_EQ(v->canvas()->markupLayer()->geometry(), v->canvas()->imageRect().toRect());
    EXPECT_TRUE(testing::control<QAbstractButton>(panel, u8("矢印")));
    // A cancelled crop and a change of mode are not edits: there is no undo step and nothing to
    // save.
    EXPECT_FALSE(v->undoButton()->isEnabled());
    EXPECT_FALSE(v->saveButton()->isEnabled());
}

TEST_F(ImageEditorWindow, TheCanvasFitsThePreview) {
    // The smaller of the two ratios wins, and the second case fits 64 points being taken off the
    // canvas first: (564 - 64) / 1000 = 0.5, against 500 / 500 = 1 for the height. The first would
    // give 1936 / 100 = 19.36 and is held at 4. In the third 40 - 64 is negative, and the scale
    // stops at 0.01 instead of reaching zero or below.
    struct Case {
        QSizeF image, canvas;
        double scale;
    } cases[] = {
        {{100, 50}, {2000, 2000}, 4},
        {{1000, 500}, {564, 564}, 0.5},
        {{100, 100}, {40, 200}, 0.01},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ImageCanvas::fitScale(c.image, c.canvas), c.scale);
}

TEST_F(ImageEditorWindow, ATurnedJpegIsSavedInPlaceWithCtrlS) {
    const QString path = file(QStringLiteral("photo.jpg"), testpictures::encoded(halves(40, 20), "JPEG"));
    EditorPanel* panel = open(path);
    ASSERT_TRUE(panel);
    // Ctrl+S on an untouched picture neither closes the window nor reports anything.
    ctrl(panel, Qt::Key_S);
    EXPECT_TRUE(panel->isVisible()) << "nothing to save";
    EXPECT_TRUE(runner_.notices.empty());

    press(panel, u8("右に回転"));
    EXPECT_TRUE(view(panel)->saveButton()->isEnabled());
    EXPECT_TRUE(view(panel)->undoButton()->isEnabled());
    // The window's modified flag may follow the edit a little later, so it is waited for, while
    // the two buttons are expected to change at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->isWindowModified(); }));
    ctrl(panel, Qt::Key_S);
    EXPECT_TRUE(closed(panel));
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_TRUE(runner_.notices[0].done);
    EXPECT_EQ(runner_.notices[0].title, u8("保存しました"));
    EXPECT_EQ(runner_.notices[0].detail, std::optional<QString>(QStringLiteral("photo.jpg")));
    // The reader doesn't apply an orientation tag unless told to, so the size and colours below
    // show that the stored pixels themselves were turned.
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage saved = reader.read();
    // Turning 40 × 20 clockwise gives 20 × 40 and brings the left half to the top, so rows 0 to 19
    // are red and the rest blue. The limits of 200 instead of 255 leave room for JPEG loss.
    ASSERT_EQ(saved.size(), QSize(20, 40));
    EXPECT_GT(qRed(saved.pixel(10, 5)), 200) << "the red half is on top";
    EXPECT_GT(qBlue(saved.pixel(10, 35)), 200);
    // Hidden files are listed too, so a leftover whose name starts with a dot would also be
    // counted.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(ImageEditorWindow, AGifIsSavedAsAPngCopy) {
    const QByteArray gif = fixture("anim.gif");
    const QString path = file(QStringLiteral("photo.gif"), gif);
    // The second pass finds the first copy's name taken, so its own copy gets the number 2 instead
    // of replacing it. The notices add up over both passes, which is why the last one is checked.
    for (const char* expected : {"photo (編集済み).png", "photo (編集済み) 2.png"}) {
        SCOPED_TRACE(expected);
        EditorPanel* panel = open(path);
        ASSERT_TRUE(panel);
        press(panel, u8("左に回転"));
        ctrl(panel, Qt::Key_S);
        EXPECT_TRUE(closed(panel));
        ASSERT_FALSE(runner_.notices.empty());
        EXPECT_EQ(runner_.notices.back().title, u8("コピーとして保存しました"));
        EXPECT_EQ(runner_.notices.back().detail, std::optional<QString>(u8(expected)));
        QImageReader reader(dir_.filePath(u8(expected)));
        EXPECT_EQ(reader.format(), "png");
        EXPECT_EQ(readAll(path), gif) << "the GIF stays as it was";
    }
}

TEST_F(ImageEditorWindow, SaveAsCopyKeepsTheFormatOfAFileThatCouldBeRewritten) {
    const QByteArray png = testpictures::encoded(halves(40, 20), "PNG");
    const QString path = file(QStringLiteral("photo.png"), png);
    EditorPanel* panel = open(path);
    ASSERT_TRUE(panel);
    press(panel, u8("右に回転"));
    QToolButton* save = view(panel)->saveButton();
    ASSERT_TRUE(save->menu());
    // The first entry of the save button's menu is saving as a copy. It has to leave the original
    // alone even though a PNG could be saved in place.
    save->menu()->actions().front()->trigger();
    EXPECT_TRUE(closed(panel));
    EXPECT_TRUE(QFile::exists(dir_.filePath(u8("photo (編集済み).png"))));
    EXPECT_EQ(readAll(path), png);
}

// Goes through the three answers in turn: cancelling keeps the window open with its edit, not
// saving leaves the file's bytes as they were, and saving writes the turned picture before the
// window closes.
TEST_F(ImageEditorWindow, ClosingAnEditedPictureAsksFirst) {
    const QByteArray jpeg = testpictures::encoded(halves(40, 20), "JPEG");
    const QString path = file(QStringLiteral("photo.jpg"), jpeg);

    EditorPanel* panel = open(path);
    ASSERT_TRUE(panel);
    press(panel, u8("右に回転"));
    panel->performClose();
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u8("「photo.jpg」への変更を保存しますか?"));
    answer(box, u8("キャンセル"));
    // The first box must be gone before the window is closed again, or question() could find it
    // instead of the new one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->isVisible(); }));
    EXPECT_TRUE(panel->isVisible());

    panel->performClose();
    box = question();
    ASSERT_TRUE(box);
    answer(box, u8("保存しない"));
    EXPECT_TRUE(closed(panel));
    EXPECT_EQ(readAll(path), jpeg);

    // The previous panel has closed, so the file is opened afresh and has to be edited again
    // before there is anything to ask about.
    panel = open(path);
    ASSERT_TRUE(panel);
    press(panel, u8("右に回転"));
    // Escape leads to the same question as performClose() when there are unsaved edits.
    QTest::keyClick(panel, Qt::Key_Escape);
    box = question();
    ASSERT_TRUE(box);
    answer(box, u8("保存"));
    EXPECT_TRUE(closed(panel));
    EXPECT_EQ(QImageReader(path).size(), QSize(20, 40));
}

TEST_F(ImageEditorWindow, AFailedSaveKeepsTheWindowTheEditsAndTheFile) {
    const QString path = file(QStringLiteral("photo.jpg"), testpictures::encoded(halves(40, 20), "JPEG"));
    EditorPanel* panel = open(path);
    ASSERT_TRUE(panel);
    press(panel, u8("右に回転"));
    // Another file takes the name meanwhile: the save must not write over it.
    const QByteArray other = testpictures::encoded(testpictures::filled(8, 8, Qt::green), "PNG");
    // The file is removed and created anew instead of being rewritten, so the path now leads to a
    // different file. Its content is a PNG despite the .jpg name, which keeps it distinct from
    // anything the editor would write.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(testing::writeFile(path, other));
    ctrl(panel, Qt::Key_S);
    ASSERT_EQ(runner_.notices.size(), 1u);
    EXPECT_FALSE(runner_.notices[0].done);
    EXPECT_EQ(runner_.notices[0].title, u8("保存できませんでした"));
    EXPECT_TRUE(panel->isVisible());
    // The edits have to stay unsaved in the model, since the copy saved below is made from them.
    EXPECT_TRUE(view(panel)->model().dirty());
    EXPECT_EQ(readAll(path), other);
    // A copy can still be saved.
    view(panel)->saveButton()->menu()->actions().front()->trigger();
    EXPECT_TRUE(closed(panel));
    // The copy is a .jpg because the format comes from the picture that was opened, not from the
    // PNG now lying under its name.
    EXPECT_TRUE(QFile::exists(dir_.filePath(u8("photo (編集済み).jpg"))));
}

TEST_F(ImageEditorWindow, EscapeLeavesCropModeFirst) {
    EditorPanel* panel = open(file(QStringLiteral("photo.png"), testpictures::encoded(halves(400, 300), "PNG")), "edit.crop");
    ASSERT_TRUE(panel && view(panel));
    // In crop mode Escape only drops the crop. The second press meets an editor in adjust mode
    // without edits and closes it.
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_EQ(view(panel)->model().mode(), Mode::adjust);
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_TRUE(closed(panel)) << "a clean editor closes without asking";
}

TEST_F(ImageEditorWindow, TheCropViewsGestures) {
    EditorPanel* panel = open(file(QStringLiteral("photo.png"), testpictures::encoded(halves(400, 300), "PNG")), "edit.crop");
    ASSERT_TRUE(panel && view(panel));
    ImageEditorModel& model = view(panel)->model();
    ImageCropView* crop = view(panel)->canvas()->cropView();
    ASSERT_TRUE(crop);
    const double s = crop->scale();
    // The drags below depend on this. Above 0.5, a height of 20 pixels is more than 10 points, so
    // the small drag is too small in its width alone, and a tolerance of 2 / s stays below 4
    // pixels.
    ASSERT_GT(s, 0.5);
    // Turns a point in picture pixels, y up, into a widget position by mapping an empty rectangle.
    // Rounding to whole points loses a little, hence the tolerances of 2 / s.
    const auto at = [&](double x, double y) { return crop->widgetRect(QRectF(x, y, 0, 0)).topLeft().toPoint(); };

    // A frame drawn from (100, 100) to (300, 250) in pixels (y up), outside the frame there was.
    model.setCropFrame(QRectF(0, 0, 0.1, 0.1));
    // The frame just set covers 40 × 30 pixels in the top left corner, far from (100, 100), so the
    // press starts a new frame instead of moving or resizing the old one.
    QTest::mousePress(crop, Qt::LeftButton, {}, at(100, 100));
    QTest::mouseMove(crop, at(200, 200));
    QTest::mouseMove(crop, at(300, 250));
    QTest::mouseRelease(crop, Qt::LeftButton, {}, at(300, 250));
    QRectF frame = crop->cropRect();
    EXPECT_NEAR(frame.x(), 100, 2 / s);
    EXPECT_NEAR(frame.width(), 200, 2 / s);
    // The frame's upper edge is at 250 pixels from the bottom, so 300 - 250 = 50 from the top, and
    // 50 / 300 is about 0.167 in the model.
    EXPECT_NEAR(model.cropFrame().y(), 50 / 300.0, 2 / s / 300) << "normalised with y down";
    EXPECT_EQ(crop->labelText(), view(panel)->sizeText(model.outputPixels()));

    // Smaller than 8 points: the frame before comes back.
    const QRectF before = crop->cropRect();
    // The drag is 5 / s pixels wide, which is 5 points on screen and below the 8 needed.
    QTest::mousePress(crop, Qt::LeftButton, {}, at(20, 20));
    QTest::mouseMove(crop, at(20 + 5 / s, 40));
    QTest::mouseRelease(crop, Qt::LeftButton, {}, at(20 + 5 / s, 40));
    EXPECT_EQ(crop->cropRect(), before);

    // The right arrow nudges by a point, at least a pixel.
    crop->setFocus();
    QTest::keyClick(crop, Qt::Key_Right);
    EXPECT_NEAR(crop->cropRect().x(), before.x() + std::max(1 / s, 1.0), 1e-6);
    EXPECT_NEAR(crop->cropRect().width(), before.width(), 1e-6);

    // Return commits the crop and goes back to adjust. The frame is about 200 of 400 pixels wide,
    // so the crop's width is near 0.5 and the preview shrinks to about 200 pixels.
    QTest::keyClick(crop, Qt::Key_Return);
    EXPECT_EQ(model.mode(), Mode::adjust);
    EXPECT_NEAR(model.crop().width(), 0.5, 0.02);
    EXPECT_EQ(model.preview().width(), static_cast<int>(std::lround(model.crop().width() * 400)));
    EXPECT_TRUE(model.dirty());
}

TEST_F(ImageEditorWindow, ATextMarkOnARightHalfCropIsStoredOnTheWholePicture) {
    // A point is given relative to the crop and stored relative to the whole picture: 0.5 + 0.5 ×
    // 0.5 = 0.75.
    EXPECT_DOUBLE_EQ(MarkupLayer::full(QRectF(0.5, 0, 0.5, 1), QPointF(0.5, 0.5)).x(), 0.75);
    // A rectangle is the same whichever corner the drag starts from.
    const QRectF crop(0, 0, 1, 1);
    EXPECT_EQ(MarkupLayer::markOf(ImageEditorModel::MarkTool::rect, crop, {{0.8, 0.9}, {0.5, 0.5}, {0.2, 0.1}}),
              MarkupLayer::markOf(ImageEditorModel::MarkTool::rect, crop, {{0.2, 0.1}, {0.8, 0.9}}));
    // A single point makes no pen stroke, which is why the pen click further down leaves no mark.
    EXPECT_FALSE(MarkupLayer::markOf(ImageEditorModel::MarkTool::pen, crop, {{0.2, 0.1}}));

    EditorPanel* panel = open(file(QStringLiteral("photo.png"), testpictures::encoded(halves(400, 300), "PNG")), "edit.crop");
    ASSERT_TRUE(panel && view(panel));
    ImageEditorModel& model = view(panel)->model();
    // Sets the right half directly, without a drag, so the mark's expected position doesn't suffer
    // from mouse rounding.
    model.setCropFrame(QRectF(0.5, 0, 0.5, 1));
    model.commitCrop();
    press(panel, u8("マークアップ"));
    press(panel, u8("文字を追加"));
    MarkupLayer* layer = view(panel)->canvas()->markupLayer();
    ASSERT_TRUE(layer);
    const QPoint middle(layer->width() / 2, layer->height() / 2);
    QTest::mouseClick(layer, Qt::LeftButton, {}, middle);
    ASSERT_TRUE(layer->textField()->isVisible());
    EXPECT_EQ(layer->textField()->placeholderText(), u8("文字を入力"));
    QTest::keyClick(layer->textField(), Qt::Key_Return);
    EXPECT_TRUE(model.marks().empty()) << "an empty field makes no mark";
    QTest::mouseClick(layer, Qt::LeftButton, {}, middle);
    QTest::keyClicks(layer->textField(), QStringLiteral("OK"));
    // Taken after the typing and just before Return, so the difference of one belongs to placing
    // the text. Comparing with a fixed number would also count the crop made earlier.
    const std::size_t history = model.historySize();
    QTest::keyClick(layer->textField(), Qt::Key_Return);
    ASSERT_EQ(model.marks().size(), 1u);
    EXPECT_EQ(model.historySize(), history + 1);
    const auto* mark = std::get_if<ImageMark::Text>(&model.marks()[0].kind);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text, QStringLiteral("OK"));
    // The click was in the middle of the cropped view, which is three quarters across the whole
    // picture.
    EXPECT_NEAR(mark->at.x(), 0.75, 0.01);
    EXPECT_NEAR(mark->size, 0.045, 1e-9);

    // A click with the pen makes nothing; a drag makes one mark and one undo step.
    press(panel, u8("手書き"));
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(model.marks().size(), 1u);
    // All the moves between press and release go into one stroke, so the single Ctrl+Z below
    // removes the whole stroke and leaves the text mark.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(layer, QPoint(30, 20));
    QTest::mouseMove(layer, QPoint(50, 40));
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(50, 40));
    EXPECT_EQ(model.marks().size(), 2u);
    ctrl(panel, Qt::Key_Z);
    EXPECT_EQ(model.marks().size(), 1u);
}

TEST_F(ImageEditorWindow, ASliderDragIsOneUndoStep) {
    EditorPanel* panel = open(file(QStringLiteral("photo.png"), testpictures::encoded(halves(40, 30), "PNG")));
    ASSERT_TRUE(panel);
    QSlider* brightness = testing::control<QSlider>(panel, u8("明るさ"));
    ASSERT_TRUE(brightness);
    ImageEditorModel& model = view(panel)->model();
    // Pressing and releasing the slider bracket the drag, so the five values from 600 to 800
    // become one undo step instead of five.
    brightness->setSliderDown(true);
    for (int value = 600; value <= 800; value += 50) brightness->setValue(value);
    brightness->setSliderDown(false);
    EXPECT_EQ(model.historySize(), 1u);
    // The slider's neutral position is 500, as the end of the test shows. The 300 steps above it
    // give 0.24, or 0.0008 a step.
    EXPECT_NEAR(model.brightness(), 0.24, 1e-9);
    EXPECT_TRUE(model.dirty());
    press(panel, u8("取り消す"));
    EXPECT_EQ(model.brightness(), 0);
    // Undo has to move the slider back as well as the model, or the control would show a value the
    // picture no longer has.
    EXPECT_EQ(brightness->value(), 500);
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// Each mode drawn offscreen: the picture in the middle of the canvas, the crop frame's dimming
// outside the frame. ZELK_TEST_PICTURES names a folder to keep the pictures in.
TEST_F(ImageEditorWindow, EachModeIsDrawn) {
    EditorPanel* panel = open(file(QStringLiteral("photo.png"), testpictures::encoded(halves(400, 300), "PNG")));
    ASSERT_TRUE(panel && view(panel));
    ImageEditorModel& model = view(panel)->model();
    // Yellow has full red, so the checks for red below would hold even where the arrow covers the
    // picture.
    model.addMark({QUuid::createUuid(), ImageMark::Arrow{{0.1, 0.9}, {0.4, 0.6}}, Qt::yellow});
    const QString keep = qEnvironmentVariable("ZELK_TEST_PICTURES");
    for (const auto& [mode, name] : {std::pair{Mode::adjust, "adjust"}, {Mode::markup, "markup"}, {Mode::crop, "crop"}}) {
        SCOPED_TRACE(name);
        model.setMode(mode);
        if (mode == Mode::crop) model.setCropFrame(QRectF(0.25, 0.25, 0.5, 0.5));
        // Lets the pending layout and repainting happen before the picture is taken and the canvas
        // is measured.
        QApplication::processEvents();
        const QImage shot = panel->grab().toImage();
        // Saving doesn't create the folder, so it has to exist already. Without the variable
        // nothing is written.
        if (!keep.isEmpty()) shot.save(keep + QStringLiteral("/image-editor-") + QLatin1String(name) + QStringLiteral(".png"));
        ImageCanvas* canvas = view(panel)->canvas();
        const QRectF shown = canvas->imageRect();
        const QPoint origin = canvas->mapTo(panel, QPoint(0, 0));
        // This point, 0.3 across and 0.4 down, lies in the red half and also inside the crop
        // frame, which spans 0.25 to 0.75, so it stays bright in all three modes. The corner point
        // is red too but outside the frame, so crop mode has to darken it.
        const QPoint left = origin + QPoint(int(shown.x() + shown.width() * 0.3), int(shown.y() + shown.height() * 0.4));
        const QPoint corner = origin + QPoint(int(shown.x() + 4), int(shown.y() + 4));
        // The grabbed picture is in device pixels while the positions are in points, so they are
        // multiplied by the ratio. On a screen with a ratio of 2 the wrong spot would be read
        // otherwise.
        const QColor leftColour = shot.pixelColor(left * shot.devicePixelRatio());
        EXPECT_GT(leftColour.red(), 200) << "the red half";
        const QColor cornerColour = shot.pixelColor(corner * shot.devicePixelRatio());
        if (mode == Mode::crop)
            EXPECT_LT(cornerColour.red(), 180) << "dimmed outside the frame";
        else
            EXPECT_GT(cornerColour.red(), 200);
    }
}

}  // namespace
}  // namespace zelk

namespace zelk {
namespace {

// The arrow keys move the frame by a point, or ten with Shift, and never by less than a pixel.
TEST(ImageCropViewKeys, NudgesFollowTheScale) {
    // The scale is widgetWidth / 400. At 100 it is 0.25, so a point is 4 pixels and ten are 40. At
    // 800 it is 2, so a point would be half a pixel and is raised to 1, while ten points are 5
    // pixels and need no raising.
    struct Case {
        const char* name;
        int widgetWidth;
        Qt::KeyboardModifiers modifiers;
        double step;
    } cases[] = {
        {"a large picture shown small", 100, Qt::NoModifier, 4},
        {"the same with Shift", 100, Qt::ShiftModifier, 40},
        {"enlarged twice", 800, Qt::NoModifier, 1},
        {"enlarged twice with Shift", 800, Qt::ShiftModifier, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view works on a bare model here, without a window or a file. Only the picture's size
        // matters, so its pixels are left unset.
        ImageEditorModel model(QImage(400, 300, QImage::Format_RGB32), ImageFormat::png, ImageMetadata(), Mode::crop);
        model.setCropFrame(QRectF(0.25, 0.25, 0.5, 0.5));
        ImageCropView view(model);
        // The extra 48 points are the room the crop view keeps around the picture, which leaves
        // exactly widgetWidth for the picture's width.
        view.resize(c.widgetWidth + 48, c.widgetWidth + 48);
        const QRectF before = view.cropRect();
        QTest::keyClick(&view, Qt::Key_Right, c.modifiers);
        EXPECT_NEAR(view.cropRect().x() - before.x(), c.step, 1e-9);
        QTest::keyClick(&view, Qt::Key_Up, c.modifiers);
        EXPECT_NEAR(view.cropRect().y() - before.y(), c.step, 1e-9) << "up is towards the picture's top";
        // cropRect() counts y upwards and the model downwards, so the same nudge raises one and
        // lowers the other.
        EXPECT_LT(model.cropFrame().y(), 0.25);
        // The frame starts 100 pixels from the left edge and has moved one step right, so even the
        // smallest step of 1 reaches the edge after 101 presses. The presses after that must
        // neither push the frame out nor shrink it.
        for (int i = 0; i < 500; ++i) QTest::keyClick(&view, Qt::Key_Left, c.modifiers);
        EXPECT_EQ(view.cropRect().x(), 0) << "stops at the edge";
        EXPECT_EQ(view.cropRect().size(), before.size());
    }
}

// Adds to the fake runner a record of what the editor asks to have placed beside a picture, so the
// test can check both the copy's path and the original it belongs to.
class PlacingRunner : public FakeRunner {
public:
    void placeBeside(const std::vector<QString>& outputs, const QString& original) override {
        placed.emplace_back(outputs, original);
    }
    std::vector<std::pair<std::vector<QString>, QString>> placed;
};

TEST(ImageEditorCopies, ACopyIsPlacedBesideItsPictureAndAHeicCopyStaysHeic) {
    // The folder, the runner and the coordinator are declared in this order so that the
    // coordinator is destroyed first, before what it uses.
    QTemporaryDir dir;
    PlacingRunner runner;
    EditorCoordinator coordinator(&runner);
    EditorWindows::registerAll(coordinator);
    // A BMP is copied as a PNG. A HEIC picture keeps its format where HEIF can be encoded and
    // falls back to PNG elsewhere, so the expected name is worked out at run time and the test
    // holds on both kinds of machine.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* copy;
    } cases[] = {
        {"photo.bmp", testpictures::encoded(halves(20, 10), "BMP"), "photo (編集済み).png"},
        {"photo.heic", fixture("photo.heic"),
         ImageFile::canEncode(ImageFormat::heif) ? "photo (編集済み).heic" : "photo (編集済み).png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(testing::writeFile(path, c.bytes));
        ASSERT_TRUE(coordinator.open(QStringLiteral("edit.open"), {path}, Rect(200, 400, 2, 2)));
        EditorPanel* panel = coordinator.openPanels().back();
        auto* editor = qobject_cast<ImageEditorView*>(panel->content());
        ASSERT_TRUE(editor);
        // Any edit would do; the flip gives the copy a change to carry.
        editor->model().flip(true);
        editor->saveButton()->menu()->actions().front()->trigger();
        // There is no waiting between the trigger and this check, so the copy has to be saved and
        // handed to the runner before trigger() returns.
        ASSERT_FALSE(runner.placed.empty());
        EXPECT_EQ(runner.placed.back().first, std::vector<QString>{dir.filePath(u8(c.copy))});
        EXPECT_EQ(runner.placed.back().second, path);
        EXPECT_EQ(readAll(path), c.bytes);
    }
}

}  // namespace
}  // namespace zelk
