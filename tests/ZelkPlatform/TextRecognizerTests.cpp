/*
 * Runs the tesseract recogniser and layout detector on pictures drawn at test time, and compares
 * the text, boxes, confidences, rotation and script they report with what was drawn. Tests that
 * need the system's language or orientation data ask for a recogniser or detector first and skip
 * with a reason if there is none; the language listing test works on temporary folders with
 * made-up data files instead. A nullopt means that no result was produced, while an empty list of
 * lines is a proper result.
 */
#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <random>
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
    // A listed language is no promise that its data loads, so a null recogniser gets a reason of
    // its own.
    auto recognizer = OcrService::standard().makeRecognizer({QStringLiteral("ja-JP"), QStringLiteral("en-US")});
    if (!recognizer) whyNot = "skipped: tesseract cannot load its language data";
    return recognizer;
}

QString joined(const std::vector<RecognizedLine>& lines) {
    QStringList texts;
    for (const RecognizedLine& line : lines) texts << line.text;
    return texts.join(QLatin1Char('\n'));
}

// A failed ASSERT returns from this helper alone: the test is marked as failed, but the caller
// goes on. The file is flushed and closed when the QFile goes out of scope, so the data is on disk
// once the helper returns.
void putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Linux shows each thread of a process as a folder below /proc/self/task, so the number of folders
// is the number of live threads.
int threadsOfThisProcess() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

// Tesseract's OpenMP threads fight each other across parallel recognisers: while a
// recognition runs, the process holds no thread but the one recognising.
TEST(TextRecognizer, RecognitionStartsNoOpenMpThreads) {
    std::string whyNot;
    // The recogniser made here is a probe and is destroyed at once; the one measured is made on
    // the worker thread.
    if (!realRecognizer(whyNot)) GTEST_SKIP() << whyNot;
    const auto scan =
        scanOf({{"Threads of the process", 60, 80, 16}, {"日本語の行もあります", 60, 120, 16}}, 150, 595, 200);
    // Counted before the worker exists, which is why the expected peak is this number plus one.
    const int before = threadsOfThisProcess();
    // Needs no atomic: the worker writes it, and this thread reads it after the join.
    int most = 0;
    std::thread worker([&] {
        const auto recognizer =
            OcrService::standard().makeRecognizer({QStringLiteral("ja-JP"), QStringLiteral("en-US")});
        // A failure here leaves the lambda but not the test. The peak then stays 0, so the final
        // comparison fails as well.
        ASSERT_TRUE(recognizer);
        // Asked again and again while the engine works, on this thread.
        ASSERT_TRUE(recognizer->recognize(scan.image, [&] {
            most = std::max(most, threadsOfThisProcess());
            return false;
        }));
    });
    worker.join();
    // The equality also catches a recognition that never called back, because the peak would still
    // be 0.
    EXPECT_EQ(most, before + 1);
}

TEST(TextRecognizer, LanguagesAreTheDataFilesThatAreThere) {
    QTemporaryDir folder;
    for (const char* name : {"jpn", "eng", "jpn_vert", "xyz", "deu"})
        putFile(folder.filePath(QString::fromLatin1(name) + ".traineddata"), "not a model");
    putFile(folder.filePath("fra.traineddata"), "");  // empty: no data
    const auto service = OcrService::tesseract(folder.path());
    // jpn_vert and xyz have files but give no tag, and fra is left out because its file is empty.
    // The files' content is not looked at here, so "not a model" is enough to be listed. The order
    // is not the one in which the files were written.
    EXPECT_EQ(service->supportedLanguages(), (std::vector<QString>{"en-US", "de-DE", "ja-JP"}));

    // Data that cannot be loaded, and tags that match no data, give no recogniser.
    EXPECT_EQ(service->makeRecognizer({"ja-JP"}), nullptr);
    // French has an empty file and Dutch has none, so no requested tag is left to load.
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
    // Must stop the test on a wrong count, since the checks below index both lines. They also rely
    // on the upper line coming first.
    ASSERT_EQ(lines->size(), 2u) << joined(*lines).toStdString();
    EXPECT_GE(characterRecall("日本語の文字を認識します", (*lines)[0].text), 0.9) << (*lines)[0].text.toStdString();
    EXPECT_GE(characterRecall("Searchable text layer 2024", (*lines)[1].text), 0.9) << (*lines)[1].text.toStdString();
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Rect& box = (*lines)[i].box;
        const QRectF& drawn = scan.boxes[i];
        // The ink lies within the drawn line box, give or take a few pixels.
        EXPECT_NEAR(box.minX(), drawn.left(), 8);
        // The ink of a line need not fill its drawn box, so the centre may be off by a third of
        // the box height: 10 pixels for a box 30 high.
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
    // Shows that the nullopt came after the callback was asked, not from a failure before
    // recognition got that far.
    EXPECT_GT(asked.load(), 0);
    // The recogniser stays usable afterwards.
    const auto lines = recognizer->recognize(scan.image, [] { return false; });
    ASSERT_TRUE(lines);
    // Finding the whole line again shows that the cancelled run left no partial result behind.
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_GE(characterRecall("Cancelled before it ends", lines->front().text), 0.9);
}

// The orientation and script detection on real pictures: a page turned by a quarter or half
// turn, a page in another script, a page in columns.
TEST(TextRecognizer, TheLayoutDetectorFindsTurnsScriptsAndColumns) {
    const std::unique_ptr<LayoutDetector> detector = OcrService::standard().makeLayoutDetector();
    if (!detector) GTEST_SKIP() << "skipped: no tesseract orientation data (tesseract-ocr-osd)";
    const std::vector<zelk::testing::ScanLine> english = {
        {"The quick brown fox jumps over the lazy dog", 60, 80, 14},
        {"near the river bank. Every morning the baker", 60, 110, 14},
        {"opens his shop and sells fresh bread to all", 60, 140, 14},
        {"the people who live in the little village.", 60, 170, 14}};
    const QImage upright = scanOf(english, 180, 595, 260).image;
    const QImage russian = scanOf({{"Просим заполнить эту форму разборчиво", 60, 80, 14},
                                   {"и полностью. Фамилия, имя и отчество", 60, 110, 14},
                                   {"заявителя указываются в первой строке,", 60, 140, 14},
                                   {"адрес места жительства во второй.", 60, 170, 14}},
                                  180, 595, 260)
                               .image;
    const QImage columns = zelk::testing::verticalScanOf(
                               {"縦書きの日本語の文章です。", "吾輩は猫である。名前はまだ無い。",
                                "どこで生れたかとんと見当がつかぬ。", "何でも薄暗いじめじめした所で",
                                "泣いていた事だけは記憶している。"},
                               16, 180, 595, 500)
                               .image;
    struct Case {
        const char* name;
        QImage image;
        int rotation;
        const char* script;
        bool vertical;
    };
    // The rotation is how far the page has been turned clockwise, not the turn that would right
    // it. A page turned with rotate(270) is expected as 270, although another 90 would bring it
    // upright. The script and the vertical flag describe the text itself, so they stay the same
    // when the page is turned.
    const Case cases[] = {
        {"upright", upright, 0, "Latin", false},
        {"upside down", upright.transformed(QTransform().rotate(180)), 180, "Latin", false},
        {"turned clockwise", upright.transformed(QTransform().rotate(90)), 90, "Latin", false},
        {"turned counter-clockwise", upright.transformed(QTransform().rotate(270)), 270, "Latin", false},
        {"Russian", russian, 0, "Cyrillic", false},
        {"vertical Japanese", columns, 0, "Japanese", true},
        {"vertical Japanese upside down", columns.transformed(QTransform().rotate(180)), 180, "Japanese", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TextLayout> layout = detector->detect(c.image);
        // Leaves the test on a missing layout, as the lines below dereference it.
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->rotation, c.rotation);
        EXPECT_GE(layout->rotationConfidence, 2.0f);
        EXPECT_EQ(layout->script, QString::fromLatin1(c.script));
        EXPECT_GE(layout->scriptConfidence, 1.0f);
        EXPECT_EQ(layout->vertical, c.vertical);
    }

    // A blank page holds too little text to tell.
    QImage blank(800, 600, QImage::Format_Grayscale8);
    blank.fill(255);
    EXPECT_EQ(detector->detect(blank), std::nullopt);
    EXPECT_EQ(detector->detect(QImage()), std::nullopt);
    // Slivers and noise: an answer or none, and the detector goes on working.
    std::mt19937 random(7);
    for (const QSize size : {QSize(1, 1), QSize(3, 3000), QSize(3000, 2), QSize(640, 480)}) {
        // Packs both sides into one number for the failure message: 640 by 480 shows as 6400480,
        // and 3 by 3000 as 33000.
        SCOPED_TRACE(size.width() * 10000 + size.height());
        QImage noise(size, QImage::Format_Grayscale8);
        // Pixels go in through scanLine because QImage pads its rows to four bytes: the picture 3
        // wide has rows of 4 bytes, so one running index would drift. The generator has a fixed
        // seed and is drawn row by row, so the noise is the same on every run.
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) noise.scanLine(y)[x] = random() % 2 ? uchar(0) : uchar(255);
        const std::optional<TextLayout> layout = detector->detect(noise);
        if (layout) {
            EXPECT_TRUE(layout->rotation % 90 == 0 && layout->rotation < 360);
        }
    }
    // Uses the same detector that just saw the noise, to show that nothing from those pictures
    // sticks to it.
    const std::optional<TextLayout> again = detector->detect(upright);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->script, QStringLiteral("Latin"));
}
