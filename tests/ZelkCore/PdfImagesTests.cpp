// "pdf.extractimages" of a PDF through the engine: the pictures in a new folder beside the
// file, named in page order; nothing written when there are none or the run is cancelled.
#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkShared/Localization/Localization.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

// Expected messages and names are looked up through L as well, so the comparisons do not depend on
// Japanese being the language in use.
QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

QByteArray fixture(const char* name) {
    return TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QString::fromUtf8(name));
}

TEST(PdfImages, PicturesGoIntoAFolderBesideTheFileInPageOrder) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("export.pdf"), fixture("libreoffice.pdf"));
    const EngineResult result = Engine().run("pdf.extractimages", {source});
    EXPECT_EQ(result.message, text("画像を取り出しました"));
    const QString folder = dir.path(QStringLiteral("export (") + text("画像") + QLatin1Char(')'));
    // The one output reported is the folder, not the pictures inside it. The listing below relies
    // on this path, hence the ASSERT.
    ASSERT_EQ(result.outputs, std::vector<QString>{folder});
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    // The number goes in after the lookup, so a translation may put %d anywhere. For page 1 the
    // Japanese text gives "ページ 1", and the two pictures on it become "ページ 1-1.png" and "ページ
    // 1-2.png".
    const QString page = text("ページ %d").replace(QStringLiteral("%d"), QStringLiteral("1"));
    EXPECT_EQ(names, QStringList({page + QStringLiteral("-1.png"), page + QStringLiteral("-2.png")}));
    const QImage first(folder + QLatin1Char('/') + names[0]);
    EXPECT_EQ(first.size(), QSize(64, 48));
    EXPECT_TRUE(first.hasAlphaChannel());
    EXPECT_EQ(QImage(folder + QLatin1Char('/') + names[1]).size(), QSize(40, 30));
}

TEST(PdfImages, ScansComeOutAndAFileWithoutImagesGetsNothing) {
    TempFolder dir;
    const QString scan = dir.put(QStringLiteral("scan.pdf"), fixture("ccitt-g4.pdf"));
    const EngineResult found = Engine().run("pdf.extractimages", {scan});
    ASSERT_EQ(found.outputs.size(), 1u);
    EXPECT_EQ(QDir(found.outputs[0]).entryList(QDir::Files).size(), 1);

    // The folder still holds the scan and its pictures, so the check at the end looks only for a
    // name beginning "text (".
    const QString plain = dir.put(QStringLiteral("text.pdf"), fixture("ligatures.pdf"));
    const EngineResult none = Engine().run("pdf.extractimages", {plain});
    EXPECT_EQ(none.message, text("画像が見つかりませんでした"));
    EXPECT_TRUE(none.outputs.empty());
    EXPECT_FALSE(dir.entries().join(u'|').contains(QStringLiteral("text (")));
}

TEST(PdfImages, CancelledExtractionLeavesNoFolder) {
    TempFolder dir;
    const QString source = dir.put(QStringLiteral("export.pdf"), fixture("libreoffice.pdf"));
    int polls = 0;
    // The first three polls answer false and the fourth true, so the run is cancelled after it has
    // begun. A run that polled less than four times would finish and fail the test.
    EXPECT_THROW(Engine().run("pdf.extractimages", {source}, {}, [&] { return ++polls > 3; }), EngineError);
    EXPECT_EQ(dir.entries(), QStringList{QStringLiteral("export.pdf")});
}

}  // namespace
