// A written picture deck opened by other readers: our own PPTX reader, the archive checker
// of the system and LibreOffice, which must lay it out as one PDF page per slide.
#include "ZelkOffice/Pptx/Internal/PptxFiles.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "ZelkOffice/Pptx/PptxWriter.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace zelk {
namespace {

// Only the bytes and the alt text are set. The format stays at its default, so the formats checked
// after reading back are not ones set here.
DocImage picture(int width, int height, const char* format, std::optional<QString> alt = {}) {
    DocImage out;
    out.data = testpictures::encoded(testpictures::filled(width, height, Qt::darkGreen), format);
    out.altText = std::move(alt);
    return out;
}

// Every test gets its own folder and a freshly written deck. The folder goes with dir_, along with
// the deck and whatever a test puts beside it.
class PptxWriterInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works on a path in a
        // folder that was never made.
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("pictures.pptx"));
        slides_ = {picture(1940, 1080, "PNG", QStringLiteral("wide")), picture(108, 192, "JPEG"),
                   picture(40, 30, "BMP")};
        // Three slides but two notes entries: the first is empty and the third is absent, so only
        // slide 2 gets notes.
        PptxWriter::write(slides_, {960, 540}, {QString(), QStringLiteral("二枚目のメモ\nsecond line")},
                          QStringLiteral("写真"), path_);
    }

    QTemporaryDir dir_;
    QString path_;
    std::vector<DocImage> slides_;
};

TEST_F(PptxWriterInterop, ReadsBackThroughOurReader) {
    const DocModel model = PptxReader::read(path_, true);
    EXPECT_EQ(model.title, QStringLiteral("写真"));
    std::vector<DocBlock::Kind> kinds;
    for (const DocBlock& block : model.blocks) kinds.push_back(block.kind());
    using K = DocBlock::Kind;
    // A rule stands between slides, and each line of the notes comes back as a quote of its own
    // after the picture. This must stop the test on a mismatch, since the lines below index the
    // blocks and dereference as() by these kinds.
    ASSERT_EQ(kinds,
              (std::vector<K>{K::image, K::horizontalRule, K::image, K::quote, K::quote, K::horizontalRule, K::image}));
    const DocImage& wide = *model.blocks[0].as<DocImage>();
    EXPECT_EQ(wide.data, slides_[0].data);
    EXPECT_EQ(wide.altText, QStringLiteral("wide"));
    // 1.03% short of the slide's height: fitted, not stretched onto the slide.
    EXPECT_EQ(wide.displayWidth, 960);
    // The width is the limit: 960 * 1080 / 1940 = 534.433.
    EXPECT_NEAR(wide.displayHeight, 534.433, 0.001);
    const DocImage& tall = *model.blocks[2].as<DocImage>();
    EXPECT_EQ(tall.format, DocImageFormat::jpeg);
    // Here the height is the limit: 540 * 108 / 192 = 303.75.
    EXPECT_NEAR(tall.displayWidth, 303.75, 0.001);
    EXPECT_EQ(tall.displayHeight, 540);
    EXPECT_EQ(model.blocks[3].as<DocBlock::Quote>()->paragraph.plainText(), QStringLiteral("二枚目のメモ"));
    // The BMP went in as the third picture and comes back as PNG.
    EXPECT_EQ(model.blocks[6].as<DocImage>()->format, DocImageFormat::png);
}

TEST_F(PptxWriterInterop, ArchiveCheckerFindsNoErrors) {
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip is not installed";
    QProcess process;
    // With -t, unzip reads every entry and checks its CRC without extracting anything.
    process.start(unzip, {QStringLiteral("-t"), path_});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray output = process.readAllStandardOutput();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("No errors detected"));
}

TEST_F(PptxWriterInterop, LibreOfficeMakesOnePdfPagePerSlide) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    // Both tools are looked up before the conversion, so a missing pdfinfo skips the test without
    // the slow step.
    if (pdfinfo.isEmpty()) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    // A profile of its own, so that no running office instance takes the job.
    const QString profile = QUrl::fromLocalFile(dir_.filePath(QStringLiteral("profile"))).toString();
    QProcess convert;
    // The PDF takes the base name of the deck, so pictures.pptx must give pictures.pdf in the same
    // temporary folder.
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                            dir_.path(), path_});
    ASSERT_TRUE(convert.waitForFinished(120000));
    const QString pdf = dir_.filePath(QStringLiteral("pictures.pdf"));
    // Success is judged by the file being there, not by the exit code; the error output explains a
    // missing one.
    ASSERT_TRUE(QFile::exists(pdf)) << convert.readAllStandardError().toStdString();

    QProcess info;
    info.start(pdfinfo, {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(text);
    ASSERT_TRUE(pages.hasMatch()) << text.toStdString();
    EXPECT_EQ(pages.captured(1).toInt(), 3);
    // The page is the slide: 960 x 540 points.
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(text);
    // Without a match the captures would be empty and read as 0, hiding the real output.
    ASSERT_TRUE(size.hasMatch()) << text.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 960, 1);
    EXPECT_NEAR(size.captured(2).toDouble(), 540, 1);
}

}  // namespace
}  // namespace zelk
