// "to.pptx" of a PDF: one picture slide per page, read back through our PPTX reader and
// the package's own slide size.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>

using namespace zelk;
using zelk::test::TempFolder;
using zelk::testing::PageSpec;
using zelk::testing::pdfOfPages;
using zelk::testing::textPage;

namespace {

TEST(PdfSlides, EachPageBecomesAPictureSlideOfTheFirstPagesSize) {
    TempFolder dir;
    // Three page shapes: a wide page with its left half painted black, a page of 300 by 400 that
    // its rotation turns into 400 by 300, and an upright one of 612 by 792.
    const QString source = dir.put(QStringLiteral("talk.pdf"), pdfOfPages({
                                                                   {"/MediaBox [0 0 960 540]", "0 g 0 0 480 540 re f"},
                                                                   {"/MediaBox [0 0 300 400] /Rotate 90", ""},
                                                                   {"/MediaBox [0 0 612 792]", ""},
                                                               }));
    EngineOptions options;
    options.imageDPI = 72;
    Engine engine(options);
    const EngineResult result = engine.run("to.pptx", {source});
    EXPECT_EQ(result.message, QString::fromStdString(formatString(L("%@ に変換しました"), {FormatArg("PowerPoint")})));
    ASSERT_EQ(result.outputs, std::vector<QString>{dir.path(QStringLiteral("talk.pptx"))});

    const QByteArray deck = TempFolder::read(result.outputs.front());
    const ZipReader zip(deck);
    const XNode presentation =
        XNode::parse(zip.data(*zip.entry(QStringLiteral("ppt/presentation.xml"))), QStringLiteral("presentation"));
    const XNode* size = presentation.child(QStringLiteral("p:sldSz"));
    ASSERT_NE(size, nullptr);
    // Slide sizes are stored in EMU, 12700 to the point: 960 x 12700 = 12192000 and 540 x 12700 =
    // 6858000. The first page sets the size for the whole deck.
    EXPECT_EQ((*size)[QStringLiteral("cx")], QStringLiteral("12192000"));
    EXPECT_EQ((*size)[QStringLiteral("cy")], QStringLiteral("6858000"));
    // Slides made from pages have no speaker notes, so the package must not contain a notes
    // master.
    EXPECT_FALSE(zip.entry(QStringLiteral("ppt/notesMasters/notesMaster1.xml")));

    const DocModel model = PptxReader::readData(deck, true);
    EXPECT_FALSE(model.title);
    struct Expected {
        std::int64_t pixelWidth, pixelHeight;
        double width, height;
    };
    // At 72 dpi a page's pixels are its points; each picture is fitted into 960 x 540.
    const std::vector<Expected> expected = {{960, 540, 960, 540}, {400, 300, 720, 540}, {612, 792, 417.27, 540}};
    std::vector<const DocImage*> pictures;
    for (const DocBlock& block : model.blocks)
        if (const auto* image = block.as<DocImage>()) pictures.push_back(image);
    // With three pictures this leaves room for exactly two other blocks, so a stray title or
    // caption on a slide would be noticed.
    ASSERT_EQ(model.blocks.size(), 5u);
    ASSERT_EQ(pictures.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i]->pixelWidth, expected[i].pixelWidth);
        EXPECT_EQ(pictures[i]->pixelHeight, expected[i].pixelHeight);
        EXPECT_NEAR(pictures[i]->displayWidth, expected[i].width, 0.01);
        EXPECT_NEAR(pictures[i]->displayHeight, expected[i].height, 0.01);
    }
    // The first page's left half is black, its right half white: the page itself is drawn.
    const QImage first = QImage::fromData(pictures[0]->data);
    ASSERT_FALSE(first.isNull());
    // The black half ends at x = 480, so both samples lie far from the edge, at half height. The
    // limits leave some room for slight changes of colour in the stored picture.
    EXPECT_LT(qGray(first.pixel(100, 270)), 40);
    EXPECT_GT(qGray(first.pixel(860, 270)), 215);
}

TEST(PdfSlides, BadOrCancelledInputWritesNothing) {
    TempFolder dir;
    const QString broken = dir.put(QStringLiteral("broken.pdf"), "%PDF-1.7 not really");
    try {
        Engine().run("to.pptx", {broken});
        // Reached only when the run returns normally; without it a conversion that accepts the
        // broken file would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(ErrorText::describe(e), ErrorText::describe(DocIOError::unreadable(QStringLiteral("broken.pdf"))));
    }

    // Thirty pages leave plenty of work undone when the cancellation comes, so the run cannot
    // simply finish first.
    std::vector<PageSpec> pages(30, textPage(200, 100, "page"));
    const QString many = dir.put(QStringLiteral("many.pdf"), pdfOfPages(pages));
    // Atomic, so that the callback may be asked from several threads at once without a data race
    // on the counter.
    std::atomic<int> polls{0};
    try {
        // The fourth question is the first to be answered with yes, and the answer stays yes from
        // then on.
        Engine().run("to.pptx", {many}, {}, [&polls] { return ++polls > 3; });
        ADD_FAILURE() << "not cancelled";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.kind(), EngineError::Kind::cancelled);
    }
    // Covers both failures at once: neither the unreadable file nor the cancelled run may leave a
    // deck, whole or partial.
    EXPECT_EQ(dir.entries(), (QStringList{QStringLiteral("broken.pdf"), QStringLiteral("many.pdf")}));
}

}  // namespace
