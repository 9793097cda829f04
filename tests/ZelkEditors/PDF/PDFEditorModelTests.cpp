/*
 * Checks the state behind the PDF editor: the tool table, the undo history, redaction markers,
 * modes and opening files. Edits to annotations become entries on the undo stack, and the model is
 * clean exactly while the stack is as deep as savedDepth, with −1 for a saved state that undo can
 * no longer reach. Page operations follow a fixed order: snapshot() before the document changes,
 * pagesChanged() after it. Most tests build their model from bytes in memory, and the last one
 * goes through files.
 */
#include "ZelkEditors/PDF/PDFEditorModel.h"

#include "support/PdfFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelk;
using zelk::testing::pdfOfPages;
using zelk::testing::textPage;

namespace {

// Every page gets the same entries and so the same size, which the crop test relies on. The text
// counts pages from 1, while the model counts them from 0.
QByteArray pagesPdf(int count, const std::string& entries = "/MediaBox [0 0 300 400]") {
    std::vector<zelk::testing::PageSpec> pages;
    for (int i = 0; i < count; ++i) pages.push_back({entries, "BT /F1 12 Tf 20 20 Td (Page " + std::to_string(i + 1) + ") Tj ET"});
    return pdfOfPages(pages);
}

// Hands the model a document that is already parsed, so no file is needed at the path. Bytes that
// do not parse give a null pointer.
std::unique_ptr<PDFEditorModel> modelOf(const QByteArray& bytes, PDFEditorModel::Mode mode = PDFEditorModel::Mode::annotate) {
    std::unique_ptr<PdfDocument> doc = PdfDocument::open(bytes);
    if (!doc) return nullptr;
    return std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/x.pdf"), std::move(doc), mode);
}

// The annotation is made for the model's document but lies on no page until a test adds it.
// Different x values keep several boxes apart.
PdfAnnotation box(PDFEditorModel& model, double x = 10) {
    return *PdfAnnotation::make(model.document(), QStringLiteral("Square"), Rect(x, 10, 50, 40));
}

// Signed, so that it can be compared with savedDepth, which may be −1.
int depth(const PDFEditorModel& m) { return static_cast<int>(m.undoStack().size()); }

}  // namespace

TEST(PDFEditorModelTools, TableOfTheFourteenTools) {
    struct Row {
        PDFTool tool;
        const char* raw;
        const char* label;
        bool usesColor;
    };
    // The order of the rows is part of the test, since allCases() is compared by index. The labels
    // are the Japanese ones because the preferred language is set to ja-JP before the tests run.
    const Row rows[] = {
        {PDFTool::select, "select", "選択", false},
        {PDFTool::fixText, "fixText", "文字を修正", false},
        {PDFTool::text, "text", "文字を追加", true},
        {PDFTool::highlight, "highlight", "ハイライト", true},
        {PDFTool::underline, "underline", "下線", true},
        {PDFTool::strike, "strike", "取り消し線", true},
        {PDFTool::pen, "pen", "手書き", true},
        {PDFTool::rect, "rect", "四角", true},
        {PDFTool::oval, "oval", "丸", true},
        {PDFTool::arrow, "arrow", "矢印", true},
        {PDFTool::whiteout, "whiteout", "白塗り", false},
        {PDFTool::redact, "redact", "墨消し (保存時に画像化して元の文字を消す)", false},
        {PDFTool::note, "note", "付箋", true},
        {PDFTool::signature, "signature", "署名", false},
    };
    ASSERT_EQ(PDFTools::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(PDFTools::allCases()[i], rows[i].tool);
        EXPECT_EQ(PDFTools::rawValue(rows[i].tool), QString::fromLatin1(rows[i].raw));
        EXPECT_EQ(PDFTools::fromRawValue(QString::fromLatin1(rows[i].raw)), rows[i].tool);
        EXPECT_EQ(PDFTools::label(rows[i].tool), QString::fromUtf8(rows[i].label));
        EXPECT_EQ(PDFTools::usesColor(rows[i].tool), rows[i].usesColor);
        EXPECT_FALSE(PDFTools::symbol(rows[i].tool).isEmpty());
    }
    // Raw values are matched by exact case, and an empty one names no tool.
    EXPECT_EQ(PDFTools::fromRawValue(QStringLiteral("Select")), std::nullopt);
    EXPECT_EQ(PDFTools::fromRawValue(QString()), std::nullopt);
}

// One page needs no page list, so the sidebar starts hidden; from two pages on it starts visible.
TEST(PDFEditorModel, StartsCleanWithTheSidebarByPageCount) {
    auto one = modelOf(pagesPdf(1));
    auto two = modelOf(pagesPdf(2));
    ASSERT_TRUE(one && two);
    EXPECT_FALSE(one->sidebarVisible());
    EXPECT_TRUE(two->sidebarVisible());
    EXPECT_FALSE(one->dirty());
    EXPECT_EQ(one->savedDepth(), 0);
    EXPECT_EQ(one->tool(), PDFTool::select);
    EXPECT_EQ(one->color(), QColor(255, 204, 0));
}

TEST(PDFEditorModel, AddThenUndoIsCleanAgain) {
    auto m = modelOf(pagesPdf(1));
    const PdfAnnotation a = box(*m);
    m->add(a, 0);
    EXPECT_TRUE(m->dirty());
    EXPECT_EQ(PdfAnnotations::onPage(m->document(), 0).size(), 1u);
    // Back at depth 0, which equals the initial savedDepth, the model counts as unmodified without
    // any save.
    m->undo();
    EXPECT_FALSE(m->dirty());
    EXPECT_TRUE(PdfAnnotations::onPage(m->document(), 0).empty());
}

TEST(PDFEditorModel, OnlyTheDepthDecidesDirty) {
    auto m = modelOf(pagesPdf(1));
    // Saved at depth 3, then two undos and two new boxes lead through depths 1, 2 and 3. At 3 the
    // model is clean again although the last two boxes are at 80 and 90 instead of 11 and 12:
    // depth is compared, not content.
    for (int i = 0; i < 3; ++i) m->add(box(*m, 10 + i), 0);
    m->markSaved();
    EXPECT_EQ(m->savedDepth(), 3);
    EXPECT_FALSE(m->dirty());
    m->undo();
    m->undo();
    EXPECT_EQ(depth(*m), 1);
    EXPECT_TRUE(m->dirty());
    m->add(box(*m, 80), 0);
    EXPECT_EQ(depth(*m), 2);
    EXPECT_TRUE(m->dirty());
    m->add(box(*m, 90), 0);
    EXPECT_EQ(depth(*m), 3);
    EXPECT_FALSE(m->dirty());
}

TEST(PDFEditorModel, RemoveMoveAndUndoRestore) {
    auto m = modelOf(pagesPdf(1));
    const PdfAnnotation a = box(*m);
    m->add(a, 0);
    const Rect before = a.bounds();
    // A copy of a PdfAnnotation refers to the same annotation, so setting the bounds through
    // moving changes what a reports as well.
    PdfAnnotation moving = a;
    moving.setBounds(before.offsetBy(30, 5));
    // Called after the change, with the old bounds: they are what undo needs, while the new ones
    // are already in the annotation.
    m->moved(a, before);
    m->remove(a);
    EXPECT_TRUE(PdfAnnotations::onPage(m->document(), 0).empty());
    EXPECT_EQ(depth(*m), 3);
    // Undo runs backwards through the three steps. The first puts the annotation back on page 0
    // where it was when removed, at the moved position, and the second restores the original
    // bounds.
    m->undo();
    ASSERT_EQ(PdfAnnotations::pageOf(m->document(), a), 0);
    EXPECT_EQ(a.bounds(), before.offsetBy(30, 5));
    m->undo();
    EXPECT_EQ(a.bounds(), before);
    // The bytes that are drawn show the undone state too.
    auto reread = PdfDocument::open(m->document().data());
    ASSERT_TRUE(reread);
    EXPECT_EQ(PdfAnnotations::onPage(*reread, 0).at(0).bounds(), before);
}

TEST(PDFEditorModel, NothingIsRecordedForWhatCannotBeDone) {
    auto m = modelOf(pagesPdf(2));
    // Undo on an empty history must not even announce a change.
    QSignalSpy spy(m.get(), &PDFEditorModel::changed);
    m->undo();
    EXPECT_EQ(spy.count(), 0);
    // Removing an annotation that lies on no page.
    m->remove(box(*m));
    // Pages that do not exist.
    m->add(box(*m), 2);
    // With two pages the valid indexes are 0 and 1, so 2 and −1 are the nearest values outside on
    // either side.
    m->add(box(*m), -1);
    EXPECT_EQ(depth(*m), 0);
    EXPECT_FALSE(m->dirty());
    // Adding one annotation twice records it once.
    const PdfAnnotation a = box(*m);
    // The second call names another page but the same annotation, which already lies on page 0, so
    // it is ignored rather than moved.
    m->add(a, 0);
    m->add(a, 1);
    EXPECT_EQ(depth(*m), 1);
    // Page numbers outside the document are clamped to the first or last page, and selecting a
    // page is not an undo step.
    m->setSelectedPage(-1);
    EXPECT_EQ(m->selectedPage(), 0);
    m->setSelectedPage(7);
    EXPECT_EQ(m->selectedPage(), 1);
    EXPECT_EQ(depth(*m), 1);
}

TEST(PDFEditorModel, TheEleventhSnapshotTrimsTheHistory) {
    auto m = modelOf(pagesPdf(1));
    m->add(box(*m), 0);
    // One add and eleven snapshots would make twelve entries. The history keeps at most ten
    // snapshots, so the oldest goes, together with the add beneath it, and ten entries remain.
    for (int i = 0; i < 11; ++i) {
        m->snapshot();
        m->pagesChanged();
    }
    int snapshots = 0;
    for (const PDFEditorModel::Op& op : m->undoStack()) snapshots += std::holds_alternative<PDFEditorModel::SnapshotOp>(op);
    EXPECT_EQ(snapshots, 10);
    EXPECT_EQ(depth(*m), 10);
    // The saved state was at depth 0, below the part that was cut off. No number of undos leads
    // back to it, so the model must stay dirty.
    EXPECT_EQ(m->savedDepth(), -1);
    EXPECT_TRUE(m->dirty());
    EXPECT_EQ(m->pageVersion(), 11);
}

TEST(PDFEditorModel, SnapshotSizeLimitIsInclusive) {
    EXPECT_EQ(PDFEditorModel::kSnapshotByteLimit, 80'000'000);
    const QByteArray bytes = pagesPdf(1);
    struct Case {
        const char* name;
        qsizetype limitBelowSize;
        bool recorded;
    };
    for (const Case& c : {Case{"exactly the limit", 0, true}, Case{"one byte over", 1, false}}) {
        SCOPED_TRACE(c.name);
        auto m = modelOf(bytes);
        // Measured on the document as it is written out, which need not be as long as the bytes it
        // was opened from.
        const qsizetype size = m->document().data().size();
        // Lowering the limit to the document's size tests the boundary without a document of 80
        // million bytes: a limit equal to the size still records, one byte less does not.
        m->setSnapshotByteLimitForTesting(size - c.limitBelowSize);
        m->snapshot();
        m->pagesChanged();
        EXPECT_EQ(depth(*m), c.recorded ? 1 : 0);
        // Without a snapshot the pages have changed with no way back, so the saved depth is given
        // up. Left at 0 it would equal the empty stack, and the changed document would pass for
        // saved.
        EXPECT_EQ(m->savedDepth(), c.recorded ? 0 : -1);
        EXPECT_TRUE(m->dirty());
        if (!c.recorded) {
            m->undo();
            EXPECT_TRUE(m->dirty());
        }
    }
}

TEST(PDFEditorModel, UndoOfASnapshotRestoresAndEndsTheHistory) {
    auto m = modelOf(pagesPdf(3));
    m->add(box(*m), 0);
    m->setSelectedPage(2);
    m->snapshot();
    // What a page operation does: it changes the document behind the history's back.
    PdfAnnotations::add(m->document(), 1, box(*m, 120));
    // Moves the selection away from page 2 so that the check below can tell whether the snapshot
    // brings it back.
    m->setSelectedPage(0);
    m->pagesChanged();
    const int version = m->pageVersion();
    m->undo();
    // Restoring replaces the whole document, so the earlier add entry leaves the history along
    // with the snapshot. With savedDepth at −1 the empty stack does not count as clean, and the
    // page version rises once more because the pages have changed again.
    EXPECT_TRUE(m->undoStack().empty());
    EXPECT_EQ(m->savedDepth(), -1);
    EXPECT_TRUE(m->dirty());
    EXPECT_EQ(m->selectedPage(), 2);
    EXPECT_EQ(m->pageVersion(), version + 1);
    EXPECT_TRUE(PdfAnnotations::onPage(m->document(), 1).empty());
    // The annotation added before the snapshot is part of the restored document and stays.
    EXPECT_EQ(PdfAnnotations::onPage(m->document(), 0).size(), 1u);
    // The history has ended, so a further undo does nothing and the first box stays.
    m->undo();
    EXPECT_EQ(PdfAnnotations::onPage(m->document(), 0).size(), 1u);
}

TEST(PDFEditorModel, UnreadableSnapshotBytesAreDropped) {
    auto m = modelOf(pagesPdf(1));
    m->snapshot();
    ASSERT_EQ(depth(*m), 1);
    // The stack is only readable from outside, hence the cast. Bytes that are no PDF make the
    // restore fail at undo: the entry is used up, and the current document stays in place.
    std::get<PDFEditorModel::SnapshotOp>(const_cast<PDFEditorModel::Op&>(m->undoStack().back())).bytes = "garbage";
    m->undo();
    EXPECT_EQ(depth(*m), 0);
    EXPECT_EQ(m->document().pageCount(), 1);
}

TEST(PDFEditorModel, RedactionMarkerWithAnyValue) {
    struct Case {
        const char* name;
        std::optional<QString> value;
        bool marked;
    };
    // The presence of the key decides, not its value or the look of the box. The annotation goes
    // on the second page so that a search of the first page alone would fail.
    for (const Case& c : {Case{"marker 1", QStringLiteral("1"), true}, Case{"marker yes", QStringLiteral("yes"), true},
                          Case{"black box without marker", std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        auto m = modelOf(pagesPdf(2));
        PdfAnnotation a = box(*m);
        a.setColor(Qt::black);
        if (c.value) a.setString(redactKey(), *c.value);
        m->add(a, 1);
        EXPECT_EQ(m->hasRedactions(), c.marked);
    }
    // A marker written by another program, as a number.
    auto m = modelOf(pagesPdf(1));
    PdfAnnotation a = box(*m);
    // setEntry writes the value as a bare PDF number instead of a string. Even 0 counts as marked,
    // and it is added past the model and reread so that the marker comes from the file.
    a.setEntry(redactKey(), QStringLiteral("0"));
    PdfAnnotations::add(m->document(), 0, a);
    auto reread = modelOf(m->document().data());
    EXPECT_TRUE(reread->hasRedactions());
}

TEST(PDFEditorModel, ModeChangeResetsItsState) {
    std::vector<zelk::testing::PageSpec> mixed = {textPage(300, 400, "a"), textPage(400, 300, "b")};
    // The pages are 300 by 400 and 400 by 300. With unequal sizes, crop mode does not start out
    // applying one rectangle to all pages.
    auto m = modelOf(pdfOfPages(mixed), PDFEditorModel::Mode::crop);
    EXPECT_FALSE(m->applyToAll());
    m->setCropRect(Rect(1, 2, 3, 4));
    m->setHint(QStringLiteral("x"));
    m->setTool(PDFTool::pen);
    // Leaving a mode drops its crop rectangle and hint, while the chosen tool carries over.
    m->setMode(PDFEditorModel::Mode::view);
    EXPECT_EQ(m->cropRect(), std::nullopt);
    EXPECT_EQ(m->hint(), std::nullopt);
    EXPECT_EQ(m->tool(), PDFTool::pen);
    // Pages of equal size turn the option on, but only on entering crop mode; in the default mode
    // it is still off.
    auto same = modelOf(pagesPdf(2));
    EXPECT_FALSE(same->applyToAll());
    same->setMode(PDFEditorModel::Mode::crop);
    EXPECT_TRUE(same->applyToAll());
}

TEST(PDFEditorModel, OpenRefusesWhatIsNoReadablePdf) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
    };
    const Case cases[] = {
        {"a real document", pagesPdf(2), true},
        {"text", "hello, no PDF here", false},
        {"empty file", QByteArray(), false},
        {"truncated header", pagesPdf(2).left(40), false},
        // qpdf rebuilds the cross-reference table and finds both pages.
        {"cross-reference offset wrong", [] {
             QByteArray b = pagesPdf(2);
             // The 10 is the length of "startxref\n", so everything up to the number is kept and
             // the offset alone becomes 12, which does not point at the table.
             const qsizetype at = b.lastIndexOf("startxref\n") + 10;
             return b.left(at) + "12\n%%EOF\n";
         }(), true},
        {"page tree without pages", pdfOfPages({}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        // Closed before opening it through the model, so that the buffered bytes are on disk.
        f.close();
        auto m = PDFEditorModel::open(path, PDFEditorModel::Mode::view);
        EXPECT_EQ(m != nullptr, c.opens);
    }
    // A missing file and a directory are refused with a null pointer too, just like unreadable
    // content.
    EXPECT_EQ(PDFEditorModel::open(dir.filePath(QStringLiteral("missing.pdf")), PDFEditorModel::Mode::view), nullptr);
    EXPECT_EQ(PDFEditorModel::open(dir.path(), PDFEditorModel::Mode::view), nullptr);
    EXPECT_EQ(PDFEditorModel::openFailedText(), QString::fromUtf8("PDF を開けませんでした"));
}
