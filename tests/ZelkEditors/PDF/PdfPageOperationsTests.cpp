// The page operations of the PDF editor on real documents: turning, deleting, the five move
// cases, blank pages, duplicates whose marks are their own, pages inserted from files, and the
// crop boxes of plain and turned pages.
#include "ZelkEditors/PDF/PDFCrop.h"
#include "ZelkEditors/PDF/PDFEditorModel.h"
#include "ZelkEditors/PDF/PDFPageOperations.h"
#include "ZelkPDF/Editing/PdfPages.h"

#include "support/PdfFixtures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using testing::pdfOfPages;
using testing::textPage;
using Mode = PDFEditorModel::Mode;

// Pages told apart by their width: page i is 100 + i points wide.
std::unique_ptr<PDFEditorModel> lettered(int count, Mode mode = Mode::pages) {
    std::vector<testing::PageSpec> pages;
    for (int i = 0; i < count; ++i) pages.push_back(textPage(100 + i, 200, "P"));
    auto doc = PdfDocument::open(pdfOfPages(pages));
    return std::make_unique<PDFEditorModel>(QStringLiteral("/tmp/x.pdf"), std::move(doc), mode);
}

// Turns each width back into its letter: 102 points give 'A' + 102 - 100, a 'C'. The media box is
// read because turning or cropping a page leaves it alone. Only pages from lettered() give
// sensible letters.
std::string order(const PDFEditorModel& model) {
    std::string out;
    for (int i = 0; i < model.document().pageCount(); ++i)
        out += static_cast<char>('A' + static_cast<int>(model.document().page(i)->mediaBox().width()) - 100);
    return out;
}

// The destination is a gap counted in the order before the move, from 0 to the page count. For
// pages 1 and 3 going to 3, A, C and E remain; one moved page lay before the gap, so B and D go in
// at 3 - 1 = 2 and the result is ACBDE. The moved pages keep their order among themselves.
TEST(PdfPageOperations, MovesFollowTheFiveCases) {
    const struct {
        std::set<int> sources;
        int destination;
        const char* expected;
    } cases[] = {{{1, 3}, 0, "BDACE"}, {{1, 3}, 3, "ACBDE"}, {{0}, 3, "BCADE"}, {{0, 1}, 5, "CDEAB"}, {{4}, 0, "EABCD"}};
    for (const auto& c : cases) {
        auto model = lettered(5);
        PDFPageOperations::move(*model, c.sources, c.destination);
        EXPECT_EQ(order(*model), c.expected) << c.destination;
        EXPECT_TRUE(model->dirty());
        // The moved pages survive a write and a read.
        auto again = PdfDocument::open(model->document().data());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->pageCount(), 5);
        // Comes after the document has been written, so writing must not disturb what undo needs.
        model->undo();
        EXPECT_EQ(order(*model), "ABCDE");
    }
}

// The sum is brought into the range from 0 to below 360, also when it is negative: 180 - 450 =
// -270 becomes 90. A plain % would not do, as it keeps the sign in C++ and leaves -90 at -90.
TEST(PdfPageOperations, RotationStaysWithinAFullTurn) {
    const struct {
        int start, by, expected;
    } cases[] = {{0, -90, 270}, {270, 90, 0}, {90, 90, 180}, {0, 450, 90}, {180, -450, 90}};
    for (const auto& c : cases) EXPECT_EQ(PdfPages::normalizedRotation(c.start, c.by), c.expected) << c.start << c.by;
    auto model = lettered(2);
    PDFPageOperations::rotate(*model, 0, -90);
    EXPECT_EQ(model->document().page(0)->rotation(), 270);
    PDFPageOperations::rotate(*model, 0, 90);
    EXPECT_EQ(model->document().page(0)->rotation(), 0);
    const std::size_t records = model->undoStack().size();
    const int version = model->pageVersion();
    // The document has two pages, so 7 is out of range. The call has to return without a record
    // and without a new page version.
    PDFPageOperations::rotate(*model, 7, 90);
    EXPECT_EQ(model->undoStack().size(), records) << "a page that is not there records nothing";
    EXPECT_EQ(model->pageVersion(), version);
}

// The only page of a document cannot be removed, and the refused call leaves no undo record and
// does not mark the document as changed.
TEST(PdfPageOperations, DeletingKeepsAPageAndTheSelectionInRange) {
    auto one = lettered(1);
    PDFPageOperations::remove(*one, 0);
    EXPECT_EQ(one->document().pageCount(), 1);
    EXPECT_TRUE(one->undoStack().empty());
    EXPECT_FALSE(one->dirty());

    auto ten = lettered(10);
    ten->setSelectedPage(5);
    PDFPageOperations::remove(*ten, 2);
    // The selection is an index, not a page: it stays at 5 although the pages behind the removed
    // one have moved up.
    EXPECT_EQ(ten->selectedPage(), 5);
    EXPECT_EQ(order(*ten), "ABDEFGHIJ");
    // Nine pages are left, so 8 is the last one. Removing another leaves 0 to 7, and the selection
    // has to come down with it.
    ten->setSelectedPage(8);
    PDFPageOperations::remove(*ten, 0);
    EXPECT_EQ(ten->selectedPage(), 7) << "the selection follows the new last page";
}

// The neighbour is the page before the gap. Its media box [50 60 350 460] measures 300 x 400; the
// blank page takes that size, but neither the offset nor the turn.
TEST(PdfPageOperations, ABlankPageTakesItsNeighboursSizeAtTheOrigin) {
    auto doc = PdfDocument::open(pdfOfPages({{"/MediaBox [50 60 350 460] /Rotate 90", ""}, textPage(200, 300, "B")}));
    PDFEditorModel model(QStringLiteral("/tmp/x.pdf"), std::move(doc), Mode::pages);
    PDFPageOperations::insertBlank(model, 1);
    ASSERT_EQ(model.document().pageCount(), 3);
    const PdfPage blank = *model.document().page(1);
    EXPECT_EQ(blank.mediaBox().minX(), 0);
    EXPECT_EQ(blank.mediaBox().minY(), 0);
    EXPECT_EQ(blank.mediaBox().width(), 300);
    EXPECT_EQ(blank.mediaBox().height(), 400);
    EXPECT_EQ(blank.rotation(), 0);
    // No page lies before position 0, so the size comes from the page that is there now.
    PDFPageOperations::insertBlank(model, 0);
    EXPECT_EQ(model.document().page(0)->mediaBox().width(), 300) << "at 0 the first page is the neighbour";
}

// The mark has to be added before the page is duplicated, since the test is about what happens to
// marks that come along with the copy.
TEST(PdfPageOperations, ADuplicateOwnsItsMarks) {
    auto model = lettered(2);
    auto mark = PdfAnnotation::make(model->document(), QStringLiteral("Square"), Rect(10, 10, 20, 20));
    ASSERT_TRUE(mark);
    model->add(*mark, 0);
    PDFPageOperations::duplicate(*model, 0);
    ASSERT_EQ(order(*model), "AAB");
    const auto originals = PdfAnnotations::onPage(model->document(), 0);
    const auto copies = PdfAnnotations::onPage(model->document(), 1);
    ASSERT_EQ(originals.size(), 1u);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(originals[0] == copies[0]) << "the copy's mark is another object";
    PdfAnnotation copy = copies[0];
    // Moves the copy's mark and reads the original again. If both pages shared one annotation, the
    // original would now be at 100 instead of 10.
    copy.setBounds(Rect(100, 100, 5, 5));
    EXPECT_EQ(PdfAnnotations::onPage(model->document(), 0)[0].bounds().minX(), 10);
    // The copied mark also has to be found on the new page and not on the one it was copied from.
    EXPECT_EQ(PdfAnnotations::pageOf(model->document(), copy), std::optional<int>(1));
}

TEST(PdfPageOperations, FilesAreInsertedInOrderAndOneUndoTakesThemOut) {
    QTemporaryDir dir;
    // The file is closed when `f` goes out of scope, which flushes the bytes before anything else
    // opens it. The returned name is the full path inside the temporary directory.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString three = write(QStringLiteral("three.pdf"),
                                pdfOfPages({textPage(300, 100, "X"), textPage(301, 100, "Y"), textPage(302, 100, "Z")}));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString image = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(picture.save(image));
    const QString broken = write(QStringLiteral("broken.pdf"), "not a pdf");
    const QString note = write(QStringLiteral("note.txt"), "text");

    auto model = lettered(4);
    // The PDF brings three pages and the picture one; the broken file and the text file bring none
    // and do not stop the rest, so 4 + 4 = 8. The order becomes A, B, X, Y, Z, the picture, C, D,
    // which puts the old page C, 102 points wide, at 6.
    PDFPageOperations::insertFiles(*model, {three, image, broken, note}, 2);
    ASSERT_EQ(model->document().pageCount(), 8);
    EXPECT_EQ(model->document().page(2)->mediaBox().width(), 300);
    EXPECT_EQ(model->document().page(4)->mediaBox().width(), 302);
    EXPECT_EQ(model->document().page(6)->mediaBox().width(), 102);
    // The inserted pages are written with their content although the sources were closed here.
    auto written = PdfDocument::open(model->document().data());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->page(3)->text().contains(QLatin1Char('Y')));
    // All the files went in as one step, so a single undo has to bring back the four pages.
    model->undo();
    EXPECT_EQ(order(*model), "ABCD");

    auto empty = lettered(4);
    const int version = empty->pageVersion();
    // An empty list still counts as a change: the page version goes up by one and the document
    // becomes dirty.
    PDFPageOperations::insertFiles(*empty, {}, 1);
    EXPECT_EQ(empty->pageVersion(), version + 1);
    EXPECT_TRUE(empty->dirty());
}

// The frame is given in page space, so both turns must end with the same crop box. Only the shown
// size differs: at 90 degrees the box's height of 200 becomes the width on the screen.
TEST(PdfPageOperations, CropBoxesOnPlainAndTurnedPages) {
    for (int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        auto doc = PdfDocument::open(pdfOfPages({{"/MediaBox [0 0 300 400] /Rotate " + std::to_string(rotation), ""},
                                                 {"/MediaBox [0 0 300 400] /Rotate " + std::to_string(rotation), ""}}));
        PDFEditorModel model(QStringLiteral("/tmp/x.pdf"), std::move(doc), Mode::crop);
        // Not set by the test: the model, created in crop mode, chooses it from the page sizes.
        EXPECT_TRUE(model.applyToAll()) << "pages of one size crop together";
        model.setCropRect(Rect(10, 20, 100, 200));
        PDFCrop::applyCrop(model);
        EXPECT_EQ(model.mode(), Mode::view);
        for (int p = 0; p < 2; ++p) {
            const Rect box = model.document().page(p)->cropBox();
            EXPECT_EQ(box.minX(), 10);
            EXPECT_EQ(box.minY(), 20);
            EXPECT_EQ(box.width(), 100);
            EXPECT_EQ(box.height(), 200);
        }
        const Size shown = model.document().page(0)->displaySize();
        EXPECT_EQ(shown.width, rotation == 90 ? 200 : 100);
        EXPECT_TRUE(PDFCrop::hasCrops(model));
        PDFCrop::resetCrop(model);
        EXPECT_FALSE(PDFCrop::hasCrops(model));
        // Looks at page 1 to show that the reset reaches every page, not only the selected one.
        EXPECT_EQ(model.document().page(1)->cropBox().width(), 300);
    }
}

}  // namespace
}  // namespace zelk
