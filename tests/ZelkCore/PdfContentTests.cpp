// The engine's PDF operations on page content, read back through poppler.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkShared/Localization/Localization.h"
#include "support/PdfFixtures.h"

#include <gtest/gtest.h>

#include <poppler-qt6.h>

#include <QRegularExpression>

using namespace zelk;
using zelk::test::TempFolder;
using zelk::testing::pdfOfPages;
using zelk::testing::PageSpec;
using zelk::testing::textPage;

namespace {

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

struct Word {
    QString text;
    QRectF box;
};

// The words poppler reads on page `index`, with their boxes in the shown page (points, from
// the top left).
std::vector<Word> words(const QByteArray& pdf, int index) {
    std::vector<Word> out;
    auto doc = Poppler::Document::loadFromData(pdf);
    if (!doc) return out;
    auto page = doc->page(index);
    if (!page) return out;
    for (const auto& box : page->textList()) out.push_back({box->text(), box->boundingBox()});
    return out;
}

class PdfContent : public ::testing::Test {
protected:
    EngineResult run(std::string_view action, const QString& file, EngineOptions options = {}) {
        return Engine(std::move(options)).run(action, {file});
    }
    QString failure(std::string_view action, const QString& file, EngineOptions options = {}) {
        try {
            run(action, file, std::move(options));
        } catch (const std::exception& e) {
            return ErrorText::describe(e);
        }
        return QStringLiteral("(no failure)");
    }
    TempFolder dir;
};

}  // namespace

// Each page shows its own number, upright and centred near the bottom of the page as shown,
// also on sideways pages and on a crop box away from the media box; what the page's own
// content leaves in its graphics state does not reach the number.
TEST_F(PdfContent, PageNumbersReadBackUprightOnEveryPage) {
    const std::vector<PageSpec> pages = {
        {"/MediaBox [0 0 612 792]", "BT /F1 12 Tf 72 700 Td (Body) Tj ET"},
        {"/MediaBox [0 0 612 792] /Rotate 90", ""},
        {"/MediaBox [0 0 612 792] /Rotate 270", ""},
        {"/MediaBox [0 0 600 800] /CropBox [100 200 400 600]", ""},
        // Leaves a huge scale and white fill behind, unbalanced.
        {"/MediaBox [0 0 300 300] /Rotate 180", "q 1 1 1 rg 5 0 0 5 0 0 cm"},
    };
    const QString source = dir.put("doc.pdf", pdfOfPages(pages));
    const EngineResult result = run("pdf.pagenumbers", source);
    EXPECT_EQ(result.message, text("ページ番号を付けました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    const QByteArray out = TempFolder::read(result.outputs.front());
    auto doc = PdfDocument::open(out);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Size shown = doc->page(i)->displaySize();
        QString number;
        QRectF box;
        for (const Word& w : words(out, i))
            if (w.box.top() > shown.height / 2) {
                number += w.text + QLatin1Char(' ');
                box = box.isNull() ? w.box : box.united(w.box);
            }
        EXPECT_EQ(number.trimmed(), QStringLiteral("%1 / 5").arg(i + 1));
        // Upright: a line wider than high, centred, its middle 31 pt above the bottom edge.
        EXPECT_GT(box.width(), box.height());
        EXPECT_NEAR(box.center().x(), shown.width / 2, 2.0);
        EXPECT_NEAR(shown.height - box.center().y(), 31, 3.0);
        // Rendered: the number is grey on white, not hidden under the page's own state.
        const auto image = doc->page(i)->render(72);
        ASSERT_TRUE(image);
        int grey = 0;
        for (int y = static_cast<int>(box.top()); y < static_cast<int>(box.bottom()); ++y)
            for (int x = static_cast<int>(box.left()); x < static_cast<int>(box.right()); ++x)
                grey += qGray(image->pixel(x, y)) < 200;
        EXPECT_GT(grey, 5);
    }
    EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("Body")));
}

TEST_F(PdfContent, WatermarkExtractsAsTypedAndIsSharedByEveryPage) {
    const QString source = dir.put("doc.pdf", pdfOfPages({textPage(612, 792, "Body"),
                                                          {"/MediaBox [0 0 792 612] /Rotate 90", ""},
                                                          {"/MediaBox [0 0 600 800] /CropBox [50 50 350 450]", ""}}));
    EXPECT_EQ(failure("pdf.watermark", source), text("透かしの文字が空です"));
    EngineOptions empty;
    empty.watermarkText = QString();
    EXPECT_EQ(failure("pdf.watermark", source, empty), text("透かしの文字が空です"));
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("doc.pdf")});

    EngineOptions options;
    options.watermarkText = QStringLiteral("社外秘 見本");
    const EngineResult result = run("pdf.watermark", source, options);
    EXPECT_EQ(result.message, text("透かしを入れました"));
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(QFileInfo(result.outputs.front()).fileName().contains(text("透かし")));
    const QByteArray out = TempFolder::read(result.outputs.front());
    auto doc = PdfDocument::open(out);
    ASSERT_TRUE(doc);
    for (int i = 0; i < doc->pageCount(); ++i) {
        SCOPED_TRACE(i);
        // Diagonal text comes out a character a line; poppler leaves out the blank.
        QString all = doc->page(i)->text();
        all.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_TRUE(all.contains(QStringLiteral("社外秘見本"))) << all.toStdString();
        // Faint: the middle of the page is light grey at most.
        const auto image = doc->page(i)->render(36);
        ASSERT_TRUE(image);
        int darkest = 255;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) darkest = std::min(darkest, qGray(image->pixel(x, y)));
        if (i > 0) {
            EXPECT_GT(darkest, 150);
        }
        EXPECT_LT(darkest, 250);
    }
    EXPECT_TRUE(doc->page(0)->text().contains(QStringLiteral("Body")));
    // One form for all pages: the file holds the drawn text once.
    EXPECT_EQ(out.count("/ZelkWatermark"), 3);
    EXPECT_LE(out.count("/Subtype /Form"), 1 + out.count("/Subtype/Form"));
}
