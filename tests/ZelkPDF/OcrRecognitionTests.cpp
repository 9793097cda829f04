// Page pictures for recognition, the language choice, the lines as the recogniser gives them
// (trimmed, CJK blanks removed, boxes turned) and their place on the page; each picture read
// upright, in its script's languages and its direction.
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPDF/Ocr/PageReading.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "support/FakeOcr.h"
#include "support/PdfFixtures.h"
#include "support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTransform>

namespace zelk {
namespace {

using namespace PDFOCR;
using testing::FakeLine;
using testing::FakeOcr;

// The tags returned are those of the request, not the supported ones they matched: "en-GB" matches
// "en-US" by "en" and comes back as "en-GB". An empty tag must match nothing, although as a prefix
// it would fit every language.
TEST(OcrRecognition, LanguagesAreChosenByTagOrTheirFirstTwoLetters) {
    const std::vector<QString> both = {"ja-JP", "en-US"};
    struct Case {
        const char* name;
        std::vector<QString> requested;
        std::vector<QString> supported;
        std::vector<QString> chosen;
    };
    const Case cases[] = {
        {"both supported", {"ja-JP", "en-US"}, both, {"ja-JP", "en-US"}},
        {"request order kept", {"en-US", "ja-JP"}, both, {"en-US", "ja-JP"}},
        {"British English by its letters, as asked", {"en-GB"}, {"en-US"}, {"en-GB"}},
        {"a bare language", {"ja"}, both, {"ja"}},
        {"no match is left out", {"fr-FR", "ja-JP"}, both, {"ja-JP"}},
        {"nothing supported", {"ja-JP", "en-US"}, {}, {}},
        {"duplicates stay", {"ja-JP", "ja-JP"}, both, {"ja-JP", "ja-JP"}},
        {"an empty tag", {""}, both, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseLanguages(c.requested, c.supported), c.chosen);
    }
}

// One character can be the neighbour of two blanks: in "日 本 語" the middle one closes the first gap
// and opens the second, and both blanks must go. Neighbours are whole characters, so a surrogate
// pair counts as one CJK character rather than two unknown units.
TEST(OcrRecognition, SingleBlanksBetweenCJKCharactersGo) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"Japanese as the recogniser spells it", "日 本 語 の 文 字", "日本語の文字"},
        {"kana and punctuation", "こ れ は 、 テ ス ト 。", "これは、テスト。"},
        {"full-width letters", "Ｐ Ｄ Ｆ", "ＰＤＦ"},
        {"between CJK and Latin the blank stays", "日本 PDF 文書", "日本 PDF 文書"},
        {"Latin words keep theirs", "Searchable text layer", "Searchable text layer"},
        {"two blanks stay", "日  本", "日  本"},
        {"a tab is no blank", "日\t本", "日\t本"},
        {"beyond the basic plane", QString::fromUcs4(U"\U00020B9F \U00020B9F"),
         QString::fromUcs4(U"\U00020B9F\U00020B9F")},
        {"at the ends", " 日 ", " 日 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutCJKBlanks(c.text), c.expected);
    }
}

TEST(OcrRecognition, LinesAreTrimmedJoinedAndTurnedUpsideUp) {
    FakeOcr ocr;
    // Boxes are x, y, width and height as fractions of the picture, measured from its top left
    // corner. Of the six lines two are dropped, the blank one and the speck, which leaves the four
    // checked below.
    ocr.lines = {
        {"  abc ", {0.1, 0.1, 0.5, 0.05}},       {"\t\u3000 ", {0.1, 0.2, 0.5, 0.05}},  // only blanks
        {"日 本 語", {0.1, 0.3, 0.3, 0.05}},     {"speck", {0.1, 0.5, 0.1, 0.003}},  // lower than 0.4 % of the height
        {"tall enough", {0.1, 0.6, 0.1, 0.004}}, {"line\nbreak ", {0.0, 0.75, 1.0, 0.25}},
    };
    // The size turns the fractions into pixels. At 2000 high the limit of 0.4 % is 8 pixels: the
    // speck has 6 and goes, "tall enough" has exactly 8 and stays.
    QImage image(1000, 2000, QImage::Format_Grayscale8);
    image.fill(255);
    const auto recognizer = ocr.makeRecognizer({"ja-JP"});
    // An empty optional means that the recognition failed or was cancelled; a picture without text
    // would be an empty list instead.
    const std::optional<std::vector<OCRLine>> lines = recognize(*recognizer, image);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ((*lines)[0].text, "abc");
    EXPECT_EQ((*lines)[1].text, "日本語");
    EXPECT_EQ((*lines)[2].text, "tall enough");
    // Only the ends are trimmed, so the line break inside the text survives while the blank after
    // it goes.
    EXPECT_EQ((*lines)[3].text, "line\nbreak");
    // Origin at the lower left: a box at the top of the picture has a high y.
    EXPECT_EQ((*lines)[0].boundingBox, Rect(100, 1700, 500, 100));
    // The box ends at 0.75 + 0.25 = 1 of the height, the lower edge of the picture, so its y is 0
    // after the flip.
    EXPECT_EQ((*lines)[3].boundingBox, Rect(0, 0, 1000, 500));
    EXPECT_FLOAT_EQ((*lines)[0].confidence, 0.9f);

    // A recognition that fails gives nothing, a cancelled one too.
    ocr.failWidth = 1000;
    // The picture is 1000 wide, the width set to fail.
    EXPECT_FALSE(recognize(*recognizer, image));
    // No picture has this width, so the empty result below comes from the cancel callback alone.
    ocr.failWidth = -1;
    EXPECT_FALSE(recognize(*recognizer, image, [] { return true; }));
}

// The boxes are flipped back here, because recognised lines measure from the bottom and display
// lines from the top. The scale is 400 / 1000 = 0.4, and "low" starts (2000 - 100 - 100) × 0.4 =
// 720 from the top.
TEST(OcrRecognition, DisplayLinesArePagePointsFromTheTop) {
    // The top half of a 1000 × 2000 picture of a 400 × 800 point page.
    const std::vector<DisplayLine> lines =
        displayLines({{"top half", Rect(0, 1000, 1000, 1000), 0.5f}, {"low", Rect(250, 100, 500, 100), 1.0f}},
                     {1000, 2000}, {400, 800});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (DisplayLine{"top half", Rect(0, 0, 400, 400), 0.5f}));
    EXPECT_EQ(lines[1].rect, Rect(100, 720, 200, 40));
}

TEST(OcrRecognition, PagesAreDrawnInGreyAt180Dpi) {
    using testing::PageSpec;
    // The table further down refers to these pages by index, so their order matters.
    const QByteArray pdf = testing::pdfOfPages({
        {"/MediaBox [0 0 612 792]", "0 0 0 rg 100 600 200 100 re f"},
        {"/MediaBox [0 0 0 0.2]", ""},
        {"/MediaBox [0 0 10000 8000] /UserUnit 1", ""},
        {"/MediaBox [0 0 200 100] /Rotate 90", ""},
    });
    const auto document = PdfDocument::open(pdf);
    ASSERT_TRUE(document);

    // 180 dots per inch over 72 points per inch is 2.5 pixels per point, which makes a letter page
    // 612 × 2.5 = 1530 by 792 × 2.5 = 1980.
    const std::optional<QImage> letter = render(*document->page(0), kRenderScale);
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(letter->size(), QSize(1530, 1980));
    // QImage keeps its resolution as a whole number of dots per metre, so turning it back into
    // dots per inch is not exact.
    EXPECT_NEAR(letter->dotsPerMeterX() * 0.0254, 180, 0.5);
    // The black box spans 100 to 300 pt across and 92 to 192 pt from the top.
    EXPECT_EQ(qGray(letter->pixel(300, 300)), 0);
    // 500 / 2.5 = 200 points from the top, just below the box, which ends at 192. A picture drawn
    // upside down would fail here or at the point above.
    EXPECT_EQ(qGray(letter->pixel(300, 500)), 255);
    // 200 / 2.5 = 80 points from the left, before the box begins at 100.
    EXPECT_EQ(qGray(letter->pixel(200, 300)), 255);

    struct Case {
        const char* name;
        int page;
        // Empty when the page would need too many pixels to be drawn.
        std::optional<Size> size;
    };
    const Case cases[] = {
        {"letter", 0, Size{1530, 1980}},
        // A page of (almost) no size is one point each way at least.
        {"a sliver", 1, Size{3, 3}},
        // 25,000 × 20,000 pixels is beyond 200 million.
        {"too large", 2, std::nullopt},
        {"turned", 3, Size{250, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sizes come out in whole pixels, after the page's rotation: the sliver's one point is 2.5
        // pixels and becomes 3, and the page of 200 × 100 turned by 90 degrees gives 250 × 500.
        EXPECT_EQ(renderSize(*document->page(c.page), kRenderScale), c.size);
    }
    // Drawing keeps to the same limit as renderSize and returns nothing instead of a smaller
    // picture.
    EXPECT_FALSE(render(*document->page(2), kRenderScale));
}

// Turn, languages and direction are decided separately. An unsure turn (1.5) is ignored while the
// script still counts, and a script without data leaves the languages empty and is named in the
// reading, yet the turn of 180 is kept.
TEST(OcrRecognition, EachPictureIsReadInTheLanguagesOfItsScriptAndItsDirection) {
    using Dir = WritingMode;
    const std::vector<QString> jaEn = {"ja-JP", "en-US"};
    // Russian stands before Ukrainian here, so the row asking for "uk-UA" shows that a requested
    // language of the script wins over the first supported one.
    const std::vector<QString> all = {"en-US", "fr-FR", "zh-Hans", "ko-KR", "ja-JP", "ru-RU", "uk-UA"};
    // Has no Korean either, which the vertical Korean row relies on.
    const std::vector<QString> noCyrillic = {"en-US", "ja-JP"};
    // Wraps the layout in an optional, so that these rows and the one with nothing detected share
    // a field type.
    const auto layout = [](int rotation, float rotationConfidence, const char* script, float scriptConfidence,
                           bool vertical = false) {
        return std::optional<TextLayout>(
            TextLayout{rotation, rotationConfidence, QString::fromLatin1(script), scriptConfidence, vertical});
    };
    struct Case {
        const char* name;
        std::optional<TextLayout> layout;
        std::vector<QString> requested;
        std::vector<QString> supported;
        // In order: the turn in degrees, the languages to read in, the direction, and the script
        // that has no data, empty if there is none.
        Reading reading;
    };
    // A script that none of the requested languages covers brings in its own language, followed by
    // English: Cyrillic turns Japanese and English into Russian and English. Han fits both Chinese
    // and Japanese, so the request settles it. Vertical reading needs a script written in columns,
    // hence the Latin page stays horizontal in spite of its flag.
    const Case cases[] = {
        {"nothing detected: as asked", std::nullopt, jaEn, all, {0, jaEn, Dir::horizontal, {}}},
        {"an upright English page", layout(0, 12, "Latin", 29), jaEn, all, {0, jaEn, Dir::horizontal, {}}},
        {"upside down", layout(180, 11, "Latin", 29), jaEn, all, {180, jaEn, Dir::horizontal, {}}},
        {"sideways", layout(270, 12, "Latin", 28), jaEn, all, {270, jaEn, Dir::horizontal, {}}},
        {"a turn the detection is unsure of", layout(90, 1.5f, "Latin", 29), jaEn, all,
         {0, jaEn, Dir::horizontal, {}}},
        {"Russian, asked for Japanese and English", layout(0, 17, "Cyrillic", 9), jaEn, all,
         {0, {"ru-RU", "en-US"}, Dir::horizontal, {}}},
        {"Ukrainian asked for", layout(0, 17, "Cyrillic", 9), {"uk-UA"}, all, {0, {"uk-UA"}, Dir::horizontal, {}}},
        {"Cyrillic without its data", layout(180, 17, "Cyrillic", 9), jaEn, noCyrillic,
         {180, {}, Dir::horizontal, "Cyrillic"}},
        {"a script the detection is unsure of", layout(0, 17, "Cyrillic", 0.5f), jaEn, noCyrillic,
         {0, jaEn, Dir::horizontal, {}}},
        {"vertical Japanese", layout(0, 11, "Japanese", 1.6f, true), jaEn, all, {0, jaEn, Dir::vertical, {}}},
        {"columns of a script not written so", layout(0, 11, "Latin", 29, true), jaEn, all,
         {0, jaEn, Dir::horizontal, {}}},
        {"kanji alone, Japanese asked for", layout(0, 11, "Han", 2, true), jaEn, all, {0, jaEn, Dir::vertical, {}}},
        {"Chinese, English asked for", layout(0, 11, "Han", 2), {"en-US"}, all,
         {0, {"zh-Hans", "en-US"}, Dir::horizontal, {}}},
        {"vertical Korean without its data", layout(0, 11, "Korean", 2, true), jaEn, noCyrillic,
         {0, {}, Dir::horizontal, "Korean"}},
        {"Greek: no data here", layout(0, 11, "Greek", 5), jaEn, all, {0, {}, Dir::horizontal, "Greek"}},
        {"a script the table does not know", layout(0, 11, "Common", 5), jaEn, all,
         {0, jaEn, Dir::horizontal, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseReading(c.layout, c.requested, c.supported), c.reading);
    }
    // Compares the characters, whereas the next check compares the pointer: a script outside the
    // table has no name, and callers must expect null.
    EXPECT_STREQ(scriptName("Cyrillic"), "キリル文字");
    EXPECT_EQ(scriptName("Common"), nullptr);
}

// Real scans through the system's engine: turned, in Russian, in columns, and in a script
// there is no data for.
TEST(OcrRecognition, TurnedForeignAndVerticalScansAreReadAsWritten) {
    // This is the engine installed on the machine, not the fake, so the test depends on its
    // language data and skips itself when some is missing.
    const OcrService& ocr = OcrService::standard();
    const std::vector<QString> have = ocr.supportedLanguages();
    for (const char* tag : {"ja-JP", "en-US", "ru-RU"})
        if (std::find(have.begin(), have.end(), QString::fromLatin1(tag)) == have.end())
            GTEST_SKIP() << "skipped: no tesseract language data for " << tag;
    // With no layout detected a picture is read unturned and in the languages asked for, so the
    // turned and Russian rows could not pass.
    if (!ocr.makeLayoutDetector()) GTEST_SKIP() << "skipped: no tesseract orientation data (tesseract-ocr-osd)";

    const QStringList english = {"The quick brown fox jumps over the lazy dog", "near the river bank. Every morning",
                                 "the baker opens his shop and sells bread"};
    const QStringList russian = {"Просим заполнить эту форму разборчиво", "и полностью. Фамилия, имя и отчество",
                                 "заявителя указываются в первой строке"};
    const std::vector<QString> japanese = {"縦書きの日本語の文章です。", "吾輩は猫である。名前はまだ無い。",
                                           "どこで生れたかとんと見当がつかぬ。", "何でも薄暗いじめじめした所で"};
    const QStringList greek = {"Η γρήγορη καφέ αλεπού πηδάει πάνω", "από τον τεμπέλη σκύλο δίπλα στο ποτάμι",
                               "κάθε πρωί ο φούρναρης ανοίγει"};
    // Sets the texts one below the other, 30 apart: three of them stand at 80, 110 and 140.
    const auto lines = [](const QStringList& texts) {
        std::vector<testing::ScanLine> out;
        for (qsizetype i = 0; i < texts.size(); ++i) out.push_back({texts[i], 60, 80 + 30 * double(i), 14});
        return out;
    };
    // Kept as a whole scan because its picture is turned three ways below and its boxes are needed
    // again for the last check.
    const testing::Scan latin = testing::scanOf(lines(english), 180, 595, 220);
    struct Case {
        const char* name;
        QImage image;
        // Left empty where no line at all may come back; missingScript then says why.
        QString expected;
        QString missingScript;
    };
    // QTransform turns clockwise for positive angles, as y runs downwards in a picture. The texts
    // are joined without a separator because the lines read are strung together in the same way.
    const Case cases[] = {
        {"upside down", latin.image.transformed(QTransform().rotate(180)), english.join(""), {}},
        {"turned clockwise", latin.image.transformed(QTransform().rotate(90)), english.join(""), {}},
        {"turned counter-clockwise", latin.image.transformed(QTransform().rotate(270)), english.join(""), {}},
        {"a Russian form", testing::scanOf(lines(russian), 180, 595, 220).image, russian.join(""), {}},
        {"vertical Japanese", testing::verticalScanOf(japanese, 16, 180, 595, 460).image,
         QStringList(japanese.begin(), japanese.end()).join(""), {}},
        {"Greek, which has no data here", testing::scanOf(lines(greek), 180, 595, 220).image, {}, "Greek"},
    };
    // One reader takes all the pictures in turn, so nothing chosen for one may leak into the next.
    // It is asked for Japanese and English only; Russian has to come from the script detected.
    PageReader reader(ocr, {"ja-JP", "en-US"});
    ASSERT_TRUE(reader.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageReader::Result read = reader.read(c.image);
        // A script without data is no failure: the Greek row still gets a list, an empty one.
        ASSERT_TRUE(read.lines);
        EXPECT_EQ(read.missingScript, c.missingScript);
        QString text;
        for (const OCRLine& line : *read.lines) text += line.text;
        // A real engine may misread a few characters, so the rows with text ask for a recall of
        // 0.9 instead of equal strings.
        if (c.expected.isEmpty())
            EXPECT_TRUE(read.lines->empty()) << text.toStdString();
        else
            EXPECT_GE(testing::characterRecall(c.expected, text), 0.9) << text.toStdString();
    }

    // The boxes are in the picture as it was given: upside down, the first line is at the
    // bottom right, where its ink is.
    const PageReader::Result turned = reader.read(latin.image.transformed(QTransform().rotate(180)));
    ASSERT_TRUE(turned.lines);
    // Calling front() on an empty vector is undefined, so the test has to stop here.
    ASSERT_FALSE(turned.lines->empty());
    const Rect& box = turned.lines->front().boundingBox;
    // Measured from the top left of the upright page. The half turn mirrors x, so the line's left
    // edge becomes its right edge, at the width less drawn.left().
    const QRectF drawn = latin.boxes.front();
    // Origin at the lower left: the line drawn at the top of the upright page.
    EXPECT_NEAR(box.maxX(), latin.image.width() - drawn.left(), 10);
    // The half turn mirrors y and the origin at the bottom mirrors it back, so both heights
    // compare directly, without the picture's height.
    EXPECT_NEAR(box.midY(), drawn.center().y(), drawn.height() / 2);
}

}  // namespace
}  // namespace zelk
