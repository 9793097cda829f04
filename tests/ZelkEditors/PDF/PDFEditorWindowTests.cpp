// The PDF editor's window offscreen, opened through the coordinator: its modes and title,
// saving in place and as copies, the question before closing, the unlock alert, and
// redactions that leave nothing of the covered text in the written file.
#include "ZelkEditors/Framework/EditorCoordinator.h"
#include "ZelkEditors/Framework/EditorPanel.h"
#include "ZelkEditors/Framework/EditorWindows.h"
#include "ZelkEditors/PDF/PDFEditor.h"
#include "ZelkEditors/PDF/PDFEditorView.h"
#include "ZelkEditors/PDF/PDFPageOperations.h"
#include "ZelkEditors/PDF/PDFPageSidebar.h"
#include "ZelkPDF/Editing/PdfRedaction.h"

#include "../EditorTestSupport.h"
#include "support/PdfFixtures.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace zelk {
namespace {

using testing::FakeRunner;
using testing::pdfOfPages;
using testing::textPage;
using testing::u8;
using Mode = PDFEditorModel::Mode;

// Waits at most a minute for the tool and hands back its standard output alone. A caller that
// passes no `exitCode` has just the text to judge by, so a tool that prints nothing looks like an
// empty document.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess tool;
    tool.start(program, arguments);
    tool.waitForFinished(60000);
    if (exitCode) *exitCode = tool.exitCode();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// qpdf reads the file on its own, so the count doesn't rest on the editor's PDF code. Output that
// is no number becomes 0, which matches none of the counts the tests expect.
int qpdfPages(const QString& path) {
    return run(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path}).trimmed().toInt();
}

// A tagged document whose word SECRET stands on page 1 and, besides, in its outline, its
// structure tree (as a literal and as a hex string), a form value, its title and its XMP.
QByteArray taggedSecret() {
    testing::RawPdf pdf;
    // The objects name one another in circles: each page names the tree as its parent and the tree
    // lists the pages. Numbers are therefore reserved first, and the bodies are set once the
    // numbers they mention exist.
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // SECRET stands with its baseline at (72, 600) inside marked content 0, which the structure
    // element below picks up through /K 0. Visible is 300 points lower on the same page, outside
    // the mark the tests lay over the word.
    const int content1 = pdf.add(testing::RawPdf::stream("", "/P << /MCID 0 >> BDC BT /F1 24 Tf 72 600 Td (SECRET) Tj ET EMC "
                                                             "BT /F1 24 Tf 72 300 Td (Visible) Tj ET"));
    const int content2 = pdf.add(testing::RawPdf::stream("", "BT /F1 24 Tf 72 600 Td (Second) Tj ET"));
    const int page1 = pdf.reserve();
    const int page2 = pdf.reserve();
    // The field sits on page 2, which no test marks. Its value therefore has to go although its
    // page is kept as it is.
    const int field = pdf.add("<< /FT /Tx /T (name) /V (SECRET) /Type /Annot /Subtype /Widget /Rect [72 100 300 130] /P " +
                              std::to_string(page2) + " 0 R >>");
    const std::string resources = "/Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
    pdf.set(page1, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /StructParents 0 /Contents " +
                       std::to_string(content1) + " 0 R " + resources + " >>");
    pdf.set(page2, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                       std::to_string(content2) + " 0 R " + resources + " /Annots [" + std::to_string(field) + " 0 R] >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page1) + " 0 R " + std::to_string(page2) + " 0 R] /Count 2 >>");
    const int outlines = pdf.reserve();
    // The title has a second word, so a test can tell a title that lost just the covered word from
    // one that was dropped whole.
    const int item = pdf.add("<< /Title (SECRET chapter) /Parent " + std::to_string(outlines) + " 0 R /Dest [" +
                             std::to_string(page1) + " 0 R /Fit] >>");
    pdf.set(outlines, "<< /Type /Outlines /First " + std::to_string(item) + " 0 R /Last " + std::to_string(item) +
                          " 0 R /Count 1 >>");
    const int structRoot = pdf.reserve();
    // The hex string spells the same six letters, 53 45 43 52 45 54. A search for the literal word
    // would miss it, so the redaction test looks for the digits as well.
    const int element = pdf.add("<< /Type /StructElem /S /P /P " + std::to_string(structRoot) + " 0 R /Pg " +
                                std::to_string(page1) + " 0 R /K 0 /ActualText (SECRET) /Alt <534543524554> >>");
    pdf.set(structRoot, "<< /Type /StructTreeRoot /K [" + std::to_string(element) + " 0 R] >>");
    const int xmp = pdf.add(testing::RawPdf::stream("/Type /Metadata /Subtype /XML",
                                                    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>SECRET report</dc:title></x:xmpmeta>"));
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Outlines " + std::to_string(outlines) +
                         " 0 R /StructTreeRoot " + std::to_string(structRoot) + " 0 R /MarkInfo << /Marked true >> /AcroForm << /Fields [" +
                         std::to_string(field) + " 0 R] >> /Metadata " + std::to_string(xmp) + " 0 R >>");
    // The title is kept in two places, this dictionary and the XMP stream above, and the redacted
    // file must have lost the word from both.
    const int info = pdf.add("<< /Title (SECRET report) >>");
    return pdf.bytes(catalog, "/Info " + std::to_string(info) + " 0 R");
}

// A redaction mark over `rect` of the page; `entries` gives it an odd look.
void mark(PDFEditorModel& model, int page, const Rect& rect, const QString& entries = {}) {
    // An ASSERT in a helper leaves just the helper. If the annotation can't be made, the test goes
    // on without a mark and fails at its later checks.
    auto box = PdfAnnotation::make(model.document(), QStringLiteral("Square"), rect);
    ASSERT_TRUE(box);
    // This entry is what turns a plain square into a redaction; `hasRedactions` and `burnIn` find
    // marks by the key, not by the subtype. It is set before `add`, so the mark enters the model
    // complete.
    box->setEntry(redactKey(), QStringLiteral("true"));
    // The text goes into /F, the annotation's flags, where the value 2 means hidden.
    if (!entries.isEmpty()) box->setEntry(QStringLiteral("/F"), entries);
    model.add(*box, page);
}

// Each test gets a folder, a runner that records notices, and a coordinator of its own. Tests open
// windows through the coordinator as the program's actions do, then reach the view, the model and
// the save actions through the panel.
class PDFEditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        coordinator_ = std::make_unique<EditorCoordinator>(&runner_);
        EditorWindows::registerAll(*coordinator_);
    }
    void TearDown() override {
        // `closePanel` shuts a window without the question that `performClose` puts when there are
        // changes, so a test may end with an unsaved document. The panels go before the
        // coordinator that opened them.
        for (EditorPanel* panel : coordinator_->openPanels()) panel->closePanel();
        coordinator_.reset();
        // Closed windows go at the next turn of the event loop; their thumbnail and page
        // workers are waited for then, not left running while the process exits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // EXPECT is used here because ASSERT can't stand in a function that returns a value. The path
    // comes back even when writing failed.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(testing::writeFile(path, bytes));
        return path;
    }
    QString threePages(const QString& name = QStringLiteral("Report.pdf")) {
        return file(name, pdfOfPages({textPage(300, 400, "One"), textPage(300, 400, "Two"), textPage(300, 400, "Three")}));
    }

    // Takes the last of the coordinator's panels as the one just opened, and gives null when there
    // is none. Pass `active` as false when an alert will take the focus, since waiting for the
    // panel to become active would then fail.
    EditorPanel* open(const QString& path, const char* action = "edit.open", bool active = true) {
        EXPECT_TRUE(coordinator_->open(QString::fromLatin1(action), {path}, Rect(200, 400, 2, 2)));
        if (coordinator_->openPanels().empty()) return nullptr;
        EditorPanel* panel = coordinator_->openPanels().back();
        // A locked document's window gives the keyboard to its password alert at once.
        if (active) {
            EXPECT_TRUE(testing::showActive(panel));
        }
        return panel;
    }
    // Null when the panel holds something other than the editor view, as it does for a file that
    // can't be read as a PDF. Tests that expect a document use the result directly.
    static PDFEditorView* view(EditorPanel* panel) { return qobject_cast<PDFEditorView*>(panel->content()); }
    static PDFEditorActions* actions(EditorPanel* panel) { return panel->findChild<PDFEditorActions*>(); }

    // Polls the top-level windows until a message box is visible or the wait runs out. The wait's
    // result is dropped on purpose: a timeout leaves `box` null, and the callers assert on that.
    QMessageBox* question() {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMessageBox*>(top); found && found->isVisible()) box = found;
            return box != nullptr;
        });
        return box;
    }
    // Finds the button by its exact text, so a changed label fails the test as well. It returns
    // straight after the click, because the click may close the box whose buttons are being
    // walked.
    static void answer(QMessageBox* box, const QString& button) {
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        FAIL() << "no button " << button.toStdString();
    }

    QTemporaryDir dir_;
    FakeRunner runner_;
    // Declared after the runner it points to. Members are destroyed in reverse order, so the
    // coordinator would go first even without the reset in `TearDown`.
    std::unique_ptr<EditorCoordinator> coordinator_;
};

TEST_F(PDFEditorWindow, EachActionOpensItsModeAndTheTitleCountsPagesAndChanges) {
    const QString path = threePages();
    // `bar` is the text of a button that the mode's own bar must show; null means there is none to
    // look for.
    const struct {
        const char* action;
        Mode mode;
        bool wideSidebar;
        const char* bar;
    } cases[] = {{"edit.open", Mode::view, false, nullptr},
                 {"edit.crop", Mode::crop, false, "切り取る"},
                 {"edit.pages", Mode::pages, true, "削除"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        EditorPanel* panel = open(path, c.action);
        ASSERT_TRUE(panel);
        PDFEditorView* v = view(panel);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->model().mode(), c.mode);
        // The page mode must show the sidebar whatever the setting says. In the other two modes
        // its visibility follows the model's `sidebarVisible`, which the test doesn't presume.
        EXPECT_EQ(v->sidebar()->isVisibleTo(panel), c.wideSidebar || v->model().sidebarVisible());
        EXPECT_EQ(v->sidebar()->isWide(), c.wideSidebar);
        if (c.bar) {
            EXPECT_TRUE(testing::control<QAbstractButton>(panel, u8(c.bar))) << c.bar;
        }
        EXPECT_EQ(panel->title(), u8("Report.pdf — 3 ページ"));
        EXPECT_GE(panel->minimumWidth(), 800);
        for (const char* segment : {"表示", "マークアップ", "トリミング", "ページ"})
            EXPECT_TRUE(testing::control<QAbstractButton>(panel, u8(segment))) << segment;
        panel->closePanel();
        // Turning the event loop once lets the closed window go before the next case opens the
        // same file.
        QTest::qWait(0);
    }

    EditorPanel* panel = open(path, "edit.pages");
    PDFEditorView* v = view(panel);
    // With no page picked by the test, the button turns the first one. A rotation counts as a
    // change, so the title gains its edited mark while the page count stays at 3.
    testing::control<QAbstractButton>(panel, u8("右に回転"))->click();
    EXPECT_EQ(v->model().document().page(0)->rotation(), 90);
    EXPECT_EQ(panel->title(), u8("Report.pdf — 3 ページ ・ 編集済み"));
    v->sidebar()->waitForThumbnails();
    // At least three, not exactly three: the turned page may deliver a second thumbnail after its
    // first.
    EXPECT_GE(v->sidebar()->thumbnailsArrived(), 3);
}

TEST_F(PDFEditorWindow, TheMarkupModeShowsItsToolsInOrderAndTheirHints) {
    EditorPanel* panel = open(threePages());
    PDFEditorView* v = view(panel);
    // The mode is changed on the model, not through the segment button, so this also checks that
    // the window follows the model.
    v->model().setMode(Mode::annotate);
    for (PDFTool tool : PDFTools::allCases())
        EXPECT_TRUE(testing::control<QAbstractButton>(panel, PDFTools::label(tool))) << PDFTools::rawValue(tool).toStdString();
    v->model().setTool(PDFTool::redact);
    EXPECT_TRUE(testing::control<QLabel>(panel, u8("消したい範囲をドラッグ。保存するとそのページは画像になり、元の文字は残りません")));
    // The colour button has to be missing here and present again for the pen below. Together the
    // two checks show that the colours follow the tool and weren't just slow to appear.
    EXPECT_FALSE(testing::control<QAbstractButton>(panel, u8("黒"))) << "the redaction tool has no colours";
    v->model().setTool(PDFTool::pen);
    EXPECT_FALSE(v->model().hint());
    EXPECT_TRUE(testing::control<QAbstractButton>(panel, u8("黒")));
}

TEST_F(PDFEditorWindow, EveryControlIsNamedByItsLabelOrTooltipInEveryMode) {
    EditorPanel* panel = open(threePages());
    PDFEditorModel& model = view(panel)->model();
    for (Mode mode : {Mode::view, Mode::annotate, Mode::crop, Mode::pages}) {
        model.setMode(mode);
        // The pen brings the colour buttons on screen, so they are checked too. Under the
        // redaction tool they would be absent.
        if (mode == Mode::annotate) model.setTool(PDFTool::pen);
        for (QWidget* control : panel->findChildren<QWidget*>()) {
            // Counts what would show inside the panel, so controls belonging to other modes are
            // passed over. Labels and plain containers are passed over as well, being neither
            // buttons nor line edits.
            if (!control->isVisibleTo(panel) || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control)))
                continue;
            const auto* button = qobject_cast<QAbstractButton*>(control);
            // A button's text comes first and its tooltip stands in when it has none; a line edit
            // goes by its tooltip. A control with neither must still have a name, but there is
            // nothing to compare it with.
            const QString shown = button && !button->text().isEmpty() ? button->text() : control->toolTip();
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
            if (!shown.isEmpty()) {
                EXPECT_EQ(control->accessibleName(), shown);
            }
        }
    }
}

TEST_F(PDFEditorWindow, AFileThatIsNoPDFOpensAWindowThatSaysSo) {
    // The bytes have a PDF header but no objects behind it. The panel opens all the same, with a
    // message in place of the editor, which is why `view` gives null.
    EditorPanel* panel = open(file(QStringLiteral("broken.pdf"), "%PDF-1.4 nothing"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(testing::control<QLabel>(panel, PDFEditorModel::openFailedText()));
    EXPECT_FALSE(view(panel));
}

TEST_F(PDFEditorWindow, CopiesGetFreeNamesAndAnInPlaceSaveRewritesTheFile) {
    const QString path = threePages();
    // Read before the window opens, so the later comparison would show a change made by opening
    // the file or by saving a copy.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EditorPanel* panel = open(path, "edit.pages");
    PDFEditorActions* a = actions(panel);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->save(true, false));
    // The second copy finds the first one's name taken and moves on to the next, with a 2 after
    // it, instead of writing over it.
    EXPECT_TRUE(a->save(true, false));
    EXPECT_TRUE(QFile::exists(dir_.filePath(u8("Report (編集済み).pdf"))));
    EXPECT_TRUE(QFile::exists(dir_.filePath(u8("Report (編集済み) 2.pdf"))));
    ASSERT_GE(runner_.notices.size(), 2u);
    EXPECT_EQ(runner_.notices[0].title, u8("コピーとして保存しました"));
    EXPECT_EQ(runner_.notices[1].detail, std::optional<QString>(u8("Report (編集済み) 2.pdf")));
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before) << "a copy leaves the document's file alone";
    }

    // Removes the middle page, so the file must hold two pages after the save.
    PDFPageOperations::remove(view(panel)->model(), 1);
    ASSERT_TRUE(view(panel)->model().dirty());
    panel->onSave();
    EXPECT_FALSE(view(panel)->model().dirty());
    EXPECT_EQ(qpdfPages(path), 2);
    // The three files are the document and its two copies. Hidden files are counted too, so a
    // temporary or backup file with a leading dot would make it four.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no backup stays behind";
}

TEST_F(PDFEditorWindow, ClosingWithChangesAsksAndSaveWritesBeforeClosing) {
    const QString path = threePages();
    EditorPanel* panel = open(path, "edit.pages");
    PDFPageOperations::remove(view(panel)->model(), 0);
    // A closed window may be deleted while the test waits for it. The guarded pointer turns null
    // then, so the wait below accepts either a deleted or a hidden window.
    const QPointer<EditorPanel> watched(panel);
    // The call returns while the question is still on screen; otherwise the test could never get
    // to answer it.
    panel->performClose();
    QMessageBox* box = question();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), u8("「Report.pdf」への変更を保存しますか?"));
    answer(box, u8("保存"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }));
    EXPECT_EQ(qpdfPages(path), 2);
}

TEST_F(PDFEditorWindow, MarksAskBeforeAnInPlaceSaveAndThenLeaveNothingOfTheText) {
    const QString path = file(QStringLiteral("Tagged.pdf"), taggedSecret());
    // Makes sure the hand-built file opens at all, so that a mistake in it isn't taken for a
    // failed redaction.
    ASSERT_TRUE(PdfDocument::open(taggedSecret()));
    EditorPanel* panel = open(path);
    PDFEditorModel& model = view(panel)->model();
    // Hidden: the mark's own look would hide nothing; it still covers.
    mark(model, 0, Rect(60, 590, 140, 40), QStringLiteral("2"));
    panel->onSave();
    QMessageBox* alert = question();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), u8("墨消しを反映して保存します"));
    // Cancelling must write nothing: the document stays unsaved and the file on disk still gives
    // up the word.
    answer(alert, u8("キャンセル"));
    EXPECT_TRUE(model.dirty());
    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains(QStringLiteral("SECRET")));

    panel->onSave();
    alert = question();
    ASSERT_TRUE(alert);
    answer(alert, u8("上書き保存"));
    // The click answers a question that was left open, so the save is waited for rather than
    // expected at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.dirty(); }));
    // The document now holds the burnt-in page, and no step is left that would lead back to the
    // state with the mark.
    EXPECT_TRUE(model.undoStack().empty());
    EXPECT_FALSE(model.hasRedactions());

    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
    // Page 2 has no mark, so its text must still be text and not a picture.
    EXPECT_TRUE(text.contains(QStringLiteral("Second")));
    // Writes the file out with its streams unpacked and its objects in the open. A plain search of
    // the saved bytes would miss a word left in a compressed stream.
    const QString dump = run(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--decode-level=all"),
                                                      QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")});
    // An empty dump would pass the checks for missing words below without proving anything.
    ASSERT_FALSE(dump.isEmpty());
    EXPECT_FALSE(dump.contains(QStringLiteral("SECRET"), Qt::CaseInsensitive));
    EXPECT_FALSE(dump.contains(QStringLiteral("534543524554"), Qt::CaseInsensitive));
    // Page 2 may keep its /Annots for the form field, so that entry alone is no failure. Finding
    // it together with the redaction key is.
    EXPECT_FALSE(dump.contains(QStringLiteral("/Annots"), Qt::CaseSensitive) &&
                 dump.contains(QStringLiteral("ZelkRedact"))) << "the marks went with their page";
    EXPECT_TRUE(dump.contains(QStringLiteral("chapter"))) << "the rest of the outline title stays";
}

TEST_F(PDFEditorWindow, ACopyWithMarksNeverAsksAndLeavesTheOpenDocumentEditable) {
    const QString path = file(QStringLiteral("Tagged.pdf"), taggedSecret());
    EditorPanel* panel = open(path);
    PDFEditorModel& model = view(panel)->model();
    mark(model, 0, Rect(60, 590, 140, 40));
    // The marks are burnt into what is written, not into the open document. That loses nothing the
    // user still has open, so no question is put.
    EXPECT_TRUE(actions(panel)->save(true, false));
    EXPECT_FALSE(actions(panel)->redactionAlert());
    EXPECT_TRUE(model.hasRedactions());
    // Writing the copy counts as a save, although the document's own file still lacks the marks.
    EXPECT_FALSE(model.dirty());
    const QString copy = dir_.filePath(u8("Tagged (編集済み).pdf"));
    EXPECT_FALSE(run(QStringLiteral("pdftotext"), {copy, QStringLiteral("-")}).contains(QStringLiteral("SECRET")));
    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains(QStringLiteral("SECRET")));
}

// A burn-in or a write that fails leaves the open document as it was, marks and history
// included, and still unsaved.
TEST_F(PDFEditorWindow, AFailedRedactedSaveKeepsTheDocumentAsItWas) {
    // The first case fails while the picture is made: 20000 points at 300 dpi would be about 83333
    // pixels a side. The second fails at the write, and its detail isn't compared.
    const struct {
        const char* name;
        std::string page;
        bool fileTakenAway;
        const char* detail;
    } cases[] = {{"huge.pdf", "/MediaBox [0 0 20000 20000]", false, "ページが大きすぎて墨消しできません"},
                 {"gone.pdf", "/MediaBox [0 0 300 400]", true, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QString::fromLatin1(c.name), pdfOfPages({{c.page, "BT /F1 24 Tf 72 72 Td (SECRET) Tj ET"}}));
        EditorPanel* panel = open(path);
        PDFEditorModel& model = view(panel)->model();
        mark(model, 0, Rect(60, 60, 200, 40));
        // Counted after the mark was added, so the mark's own step must survive the failed save
        // too.
        const std::size_t records = model.undoStack().size();
        if (c.fileTakenAway) {
            // A folder now has the document's name, so no file can be put in its place. Removing
            // the file alone wouldn't do, as a save could simply create it again.
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir(dir_.path()).mkdir(QString::fromLatin1(c.name)));
        }
        runner_.notices.clear();
        // Saves in place with the question already settled, so the call returns the outcome
        // directly and no alert has to be answered.
        EXPECT_FALSE(actions(panel)->save(false, true));
        EXPECT_TRUE(model.dirty());
        EXPECT_TRUE(model.hasRedactions());
        EXPECT_EQ(model.undoStack().size(), records);
        EXPECT_TRUE(model.document().page(0)->text().contains(QStringLiteral("SECRET")));
        // One failure gives one notice. The list was emptied just before, so earlier notices can't
        // be counted here.
        ASSERT_EQ(runner_.notices.size(), 1u);
        EXPECT_FALSE(runner_.notices[0].done);
        EXPECT_EQ(runner_.notices[0].title, u8("保存できませんでした"));
        if (c.detail) {
            EXPECT_EQ(runner_.notices[0].detail, std::optional<QString>(u8(c.detail)));
        }
        panel->closePanel();
        QTest::qWait(0);
    }
}

TEST(PdfRedaction, PagesBecomePicturesAt300DpiAsTheyAreShownAndMarksAreBlack) {
    // The page is 72 by 144 points, one inch by two, so 300 dpi gives 300 by 600 pixels. Turned by
    // 90 degrees it is shown lying down, hence 600 by 300.
    const struct {
        int rotation;
        int width, height;
    } cases[] = {{0, 300, 600}, {90, 600, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        auto doc = PdfDocument::open(pdfOfPages({{"/MediaBox [0 0 72 144] /Rotate " + std::to_string(c.rotation), ""}}));
        // The path just gives the model a name; this test saves nothing.
        PDFEditorModel model(QStringLiteral("/tmp/x.pdf"), std::move(doc), Mode::annotate);
        // A transparent mark over the lower half of the page.
        mark(model, 0, Rect(0, 0, 72, 72));
        auto mk = PdfAnnotations::onPage(model.document(), 0)[0];
        mk.setEntry(QStringLiteral("/CA"), QStringLiteral("0"));
        // Returns a new document and leaves the model's own alone, which the last check of the
        // loop confirms.
        auto burnt = PdfRedaction::burnIn(model.document(), redactKey());
        ASSERT_TRUE(burnt);
        EXPECT_EQ(PdfRedaction::count(*burnt, redactKey()), 0);
        EXPECT_TRUE(PdfAnnotations::onPage(*burnt, 0).empty());
        const PdfPage page = *burnt->page(0);
        // The turn is part of the picture now. A rotation left on the page would turn it a second
        // time.
        EXPECT_EQ(page.rotation(), 0);
        // The size is in points, so 72 points times 300/72 gives 300 pixels. The picture has to
        // fill the page at exactly that density.
        EXPECT_NEAR(page.displaySize().width * 300 / 72, c.width, 0.5);
        EXPECT_NEAR(page.displaySize().height * 300 / 72, c.height, 0.5);
        const QString dump = QString::fromLatin1(burnt->data());
        const QRegularExpressionMatch w = QRegularExpression(QStringLiteral("/Width (\\d+)")).match(dump);
        const QRegularExpressionMatch h = QRegularExpression(QStringLiteral("/Height (\\d+)")).match(dump);
        ASSERT_TRUE(w.hasMatch() && h.hasMatch());
        EXPECT_EQ(w.captured(1).toInt(), c.width);
        EXPECT_EQ(h.captured(1).toInt(), c.height);
        // The mark covered page space y 0...72: shown at the bottom unturned, at the left turned.
        const QPoint covered = c.rotation == 0 ? QPoint(36, 108) : QPoint(36, 36);
        // At 72 dpi one pixel is one point, so the image is 72 by 144. Unturned, (36, 108) lies in
        // the covered lower half; turned clockwise, that half becomes the left one, x from 0 to
        // 72, where (36, 36) lies.
        const QImage shown = *page.render(72);
        const QPoint open = c.rotation == 0 ? QPoint(36, 36) : QPoint(108, 36);
        // The limits leave room for small differences in rendering: near black under the mark,
        // near white beside it.
        EXPECT_LT(qGray(shown.pixel(covered)), 40);
        EXPECT_GT(qGray(shown.pixel(open)), 200);
        EXPECT_TRUE(model.hasRedactions()) << "the open document is untouched";
    }
}

TEST_F(PDFEditorWindow, ALockedPDFAsksForItsPasswordAndAWrongOneClosesTheWindow) {
    const QString plain = threePages(QStringLiteral("plain.pdf"));
    const QString locked = dir_.filePath(QStringLiteral("Locked.pdf"));
    int code = -1;
    // The first password opens the document and the second is the owner's; 256 is the key length
    // in bits.
    run(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("pw"), QStringLiteral("owner"), QStringLiteral("256"),
                                 QStringLiteral("--"), plain, locked}, &code);
    ASSERT_EQ(code, 0);
    // The right password comes first and its turn rewrites the file, so the wrong one is then
    // tried on a file the editor saved itself.
    for (const char* typed : {"pw", "wrong"}) {
        SCOPED_TRACE(typed);
        EditorPanel* panel = open(locked, "edit.open", false);
        ASSERT_TRUE(panel);
        const QPointer<EditorPanel> watched(panel);
        QMessageBox* alert = question();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), u8("パスワードで保護された PDF です"));
        auto* field = alert->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        field->setText(QString::fromLatin1(typed));
        answer(alert, u8("開く"));
        if (QString::fromLatin1(typed) == QStringLiteral("pw")) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view(panel)->model().document().isLocked(); }));
            EXPECT_EQ(panel->title(), u8("Locked.pdf — 3 ページ"));
            PDFPageOperations::remove(view(panel)->model(), 0);
            panel->onSave();
            // The page count can be read with the old password, which shows that the saved file
            // still opens with it.
            EXPECT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--password=pw"), QStringLiteral("--show-npages"), locked})
                          .trimmed()
                          .toInt(),
                      2);
            // qpdf answers this question by its exit code, and 0 means encrypted. Starting at -1
            // keeps an unset value from passing for a yes.
            int encrypted = -1;
            run(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), locked}, &encrypted);
            EXPECT_EQ(encrypted, 0) << "the save keeps the password";
            panel->closePanel();
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }));
        }
        QTest::qWait(0);
    }
}

}  // namespace
}  // namespace zelk
