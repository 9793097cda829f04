#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace zelk;
using zelk::testing::characterRecall;
using zelk::testing::scanOf;

namespace {

// The system's recogniser for Japanese and English, or the reason it cannot run here.
std::unique_ptr<TextRecognizer> realRecognizer(std::string& whyNot) {
    const std::vector<QString> have = OcrService::standard().supportedLanguages();
    for (const char* tag : {"ja-JP", "en-US"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end()) {
            whyNot = std::string("skipped: no tesseract language data for ") + tag +
                     " (tesseract-ocr-jpn, tesseract-ocr-eng)";
            return nullptr;
        }
    auto recognizer = OcrService::standard().makeRecognizer({QStringLiteral("ja-JP"), QStringLiteral("en-US")});
    if (!recognizer) whyNot = "skipped: tesseract cannot load its language data";
    return recognizer;
}

QString joined(const std::vector<RecognizedLine>& lines) {
    QStringList texts;
    for (const RecognizedLine& line : lines) texts << line.text;
    return texts.join(QLatin1Char('\n'));
}

void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int threadsOfThisProcess() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

// Tesseract's OpenMP threads fight each other across parallel recognisers: while a
// recognition runs, the process holds no thread but the one recognising.
TEST(TextRecognizer, RecognitionStartsNoOpenMpThreads) {
    std::string whyNot;
    if (!realRecognizer(whyNot)) GTEST_SKIP() << whyNot;
    const auto scan =
        scanOf({{"Threads of the process", 60, 80, 16}, {"日本語の行もあります", 60, 120, 16}}, 150, 595, 200);
    const int before = threadsOfThisProcess();
    int most = 0;
    std::thread worker([&] {
        const auto recognizer =
            OcrService::standard().makeRecognizer({QStringLiteral("ja-JP"), QStringLiteral("en-US")});
        ASSERT_TRUE(recognizer);
        // Asked again and again while the engine works, on this thread.
        ASSERT_TRUE(recognizer->recognize(scan.image, [&] {
            most = std::max(most, threadsOfThisProcess());
            return false;
        }));
    });
    worker.join();
    EXPECT_EQ(most, before + 1);
}

TEST(TextRecognizer, LanguagesAreTheDataFilesThatAreThere) {
    QTemporaryDir folder;
    for (const char* name : {"jpn", "eng", "jpn_vert", "xyz", "deu"})
        putFile(folder.filePath(QString::fromLatin1(name) + ".traineddata"), "not a model");
    putFile(folder.filePath("fra.traineddata"), "");  // empty: no data
    const auto service = OcrService::tesseract(folder.path());
    EXPECT_EQ(service->supportedLanguages(), (std::vector<QString>{"en-US", "de-DE", "ja-JP"}));

    // Data that cannot be loaded, and tags that match no data, give no recogniser.
    EXPECT_EQ(service->makeRecognizer({"ja-JP"}), nullptr);
    EXPECT_EQ(service->makeRecognizer({"fr-FR", "nl-NL"}), nullptr);
    EXPECT_EQ(service->makeRecognizer({}), nullptr);

    QTemporaryDir empty;
    const auto none = OcrService::tesseract(empty.path());
    EXPECT_TRUE(none->supportedLanguages().empty());
    EXPECT_EQ(none->makeRecognizer({"ja-JP", "en-US"}), nullptr);
}

TEST(TextRecognizer, ReadsJapaneseAndEnglishLinesWithTheirBoxes) {
    std::string whyNot;
    const auto recognizer = realRecognizer(whyNot);
    if (!recognizer) GTEST_SKIP() << whyNot;
    const auto scan =
        scanOf({{"日本語の文字を認識します", 60, 80, 16}, {"Searchable text layer 2024", 60, 160, 16}}, 150, 595, 260);
    const std::optional<std::vector<RecognizedLine>> lines = recognizer->recognize(scan.image);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u) << joined(*lines).toStdString();
    EXPECT_GE(characterRecall("日本語の文字を認識します", (*lines)[0].text), 0.9) << (*lines)[0].text.toStdString();
    EXPECT_GE(characterRecall("Searchable text layer 2024", (*lines)[1].text), 0.9) << (*lines)[1].text.toStdString();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Rect& box = (*lines)[i].box;
        const QRectF& drawn = scan.boxes[i];
        // The ink lies within the drawn line box, give or take a few pixels.
        EXPECT_NEAR(box.minX(), drawn.left(), 8);
        EXPECT_NEAR(box.midY(), drawn.center().y(), drawn.height() / 3);
        EXPECT_LE(box.height(), drawn.height() + 6);
        EXPECT_GT((*lines)[i].confidence, 0.5f);
        EXPECT_LE((*lines)[i].confidence, 1.0f);
    }

    // A blank picture holds no lines; a picture without pixels cannot be recognised.
    QImage blank(400, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(recognizer->recognize(blank), std::vector<RecognizedLine>{});
    EXPECT_EQ(recognizer->recognize(QImage()), std::nullopt);
}

TEST(TextRecognizer, CancelStopsARecognition) {
    std::string whyNot;
    const auto recognizer = realRecognizer(whyNot);
    if (!recognizer) GTEST_SKIP() << whyNot;
    const auto scan = scanOf({{"Cancelled before it ends", 60, 80, 16}}, 150, 595, 200);
    std::atomic<int> asked = 0;
    EXPECT_EQ(recognizer->recognize(scan.image,
                                    [&] {
                                        ++asked;
                                        return true;
                                    }),
              std::nullopt);
    EXPECT_GT(asked.load(), 0);
    // The recogniser stays usable afterwards.
    const auto lines = recognizer->recognize(scan.image, [] { return false; });
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_GE(characterRecall("Cancelled before it ends", lines->front().text), 0.9);
}
