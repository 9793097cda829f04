// The fix-up pass over PDFs drawn with QPdfWriter, checked through poppler.
#include "ZelkPDF/Pagination/PdfFixup.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <functional>
#include <memory>

namespace zelk {
namespace {

struct Drawn {
    QByteArray pdf;
    std::vector<std::vector<PdfFixup::DrawnItem>> items;
};

// One page per entry of `texts`, each line drawn at 72 points from the top-left corner, once
// on the writer and once on the recorder.
Drawn draw(const QStringList& texts, QSizeF pagePoints = {300, 300}, const QString& writerTitle = "Qt title") {
    Drawn out;
    QBuffer buffer(&out.pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setTitle(writerTitle);
    writer.setPageSize(QPageSize(pagePoints, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    PdfFixup::TextRecorder recorder(writer);
    QPainter painter(&writer);
    QPainter recording(&recorder);
    QFont font("Noto Sans CJK JP");
    font.setPointSizeF(12);
    auto page = [&](QPainter& p, const QString& text) {
        p.setFont(font);
        p.drawText(QPointF(72, 72 + 12), text);
    };
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) writer.newPage();
        page(recording, texts[i]);
        out.items.push_back(recorder.takeItems());
        page(painter, texts[i]);
    }
    painter.end();
    return out;
}

std::unique_ptr<Poppler::Document> load(const QByteArray& pdf) { return Poppler::Document::loadFromData(pdf); }

QString text(const Poppler::Document& doc, int page) { return doc.page(page)->text(QRectF()).trimmed(); }

const QString kSample = QString::fromUtf8("見る日、高い山・𠮟る 𩸽 first office");

TEST(PdfFixupText, RecordedTextComesBackUnchanged) {
    const Drawn drawn = draw({kSample, QString::fromUtf8("二頁目の見出し ⾒")});
    ASSERT_EQ(drawn.items.size(), 2u);

    // As Qt wrote it: radicals, a hyphenation point, no supplementary characters.
    auto before = load(drawn.pdf);
    ASSERT_TRUE(before);
    EXPECT_NE(text(*before, 0), kSample);

    PdfFixup::Options options;
    options.drawnText = drawn.items;
    const std::optional<QByteArray> fixed = PdfFixup::apply(drawn.pdf, options);
    ASSERT_TRUE(fixed);
    auto after = load(*fixed);
    ASSERT_TRUE(after);
    EXPECT_EQ(text(*after, 0), kSample);
    // One glyph for 見 and the radical ⾒: the first text drawn with it wins.
    EXPECT_EQ(text(*after, 1), QString::fromUtf8("二頁目の見出し 見"));
}

// U+222F is not in the Japanese sans: QPainter hands the engine one item per font.
TEST(PdfFixupText, FallbackFontsWithinOneLine) {
    const QString line = QString::fromUtf8("𠮟∯見・日");
    const Drawn drawn = draw({line});
    PdfFixup::Options options;
    options.drawnText = drawn.items;
    auto doc = load(*PdfFixup::apply(drawn.pdf, options));
    ASSERT_TRUE(doc);
    EXPECT_EQ(text(*doc, 0), line);
    EXPECT_GE(doc->fonts().size(), 2);
}

TEST(PdfFixupText, WithoutRecordRadicalsAndLigaturesStillReadBack) {
    const Drawn drawn = draw({QString::fromUtf8("見日高 office")});
    const std::optional<QByteArray> fixed = PdfFixup::apply(drawn.pdf, {});
    ASSERT_TRUE(fixed);
    auto doc = load(*fixed);
    ASSERT_TRUE(doc);
    EXPECT_EQ(text(*doc, 0), QString::fromUtf8("見日高 office"));
}

// A page whose shown text does not add up to the record is left as the radical repair has it
// rather than mapped from the wrong characters.
TEST(PdfFixupText, MismatchedRecordIsNotApplied) {
    const Drawn drawn = draw({QString::fromUtf8("見日")});
    PdfFixup::Options options;
    options.drawnText = {{{QString::fromUtf8("AB"), {}}, {QString::fromUtf8("C"), {}}}};
    auto doc = load(*PdfFixup::apply(drawn.pdf, options));
    ASSERT_TRUE(doc);
    EXPECT_EQ(text(*doc, 0), QString::fromUtf8("見日"));
}

TEST(PdfFixupText, RecorderKeepsItemsInDrawingOrder) {
    const Drawn drawn = draw({QStringLiteral("abc")});
    ASSERT_EQ(drawn.items.size(), 1u);
    ASSERT_EQ(drawn.items[0].size(), 1u);
    EXPECT_EQ(drawn.items[0][0].text, "abc");
    EXPECT_EQ(drawn.items[0][0].glyphs, (std::vector<QString>{"a", "b", "c"}));
}

// Carlito joins "fi", "ft" and "tti" into single glyphs, two of them without a character of
// their own: the record gives each glyph its letters.
TEST(PdfFixupText, RecorderGivesLigaturesAllTheirLetters) {
    QImage image(400, 100, QImage::Format_RGB32);
    PdfFixup::TextRecorder recorder(image);
    QPainter painter(&recorder);
    QFont font(QStringLiteral("Carlito"));
    font.setPointSizeF(12);
    painter.setFont(font);
    painter.drawText(QPointF(10, 50), QStringLiteral("fifty attic"));
    painter.end();
    const std::vector<PdfFixup::DrawnItem> items = recorder.takeItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].glyphs, (std::vector<QString>{"fi", "ft", "y", " ", "a", "tti", "c"}));
}

TEST(PdfFixupInfo, OnlyCreatorAndTheGivenTitle) {
    struct Case {
        const char* name;
        std::optional<QString> title;
        QStringList keys;
    };
    const Case cases[] = {
        {"no title", std::nullopt, {"Creator"}},
        {"title", QString::fromUtf8("題名"), {"Creator", "Title"}},
        {"empty title", QString(), {"Creator", "Title"}},
    };
    const Drawn drawn = draw({"x"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFixup::Options options;
        options.title = c.title;
        auto doc = load(*PdfFixup::apply(drawn.pdf, options));
        ASSERT_TRUE(doc);
        QStringList keys = doc->infoKeys();
        keys.sort();
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(doc->info("Creator"), "Vantrel");
        EXPECT_EQ(doc->info("Title"), c.title.value_or(QString()));
    }
}

TEST(PdfFixupPages, ExactPageSizeKeepsContentBelowTheTop) {
    const Drawn drawn = draw({"Top"}, QSizeF(595.28, 841.89));
    auto rounded = load(drawn.pdf);
    ASSERT_TRUE(rounded);
    const QRectF before = rounded->page(0)->textList().front()->boundingBox();

    PdfFixup::Options options;
    options.pageSize = Size{595.28, 841.89};
    auto doc = load(*PdfFixup::apply(drawn.pdf, options));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->page(0)->pageSizeF(), QSizeF(595.28, 841.89));
    const QRectF after = doc->page(0)->textList().front()->boundingBox();
    EXPECT_NEAR(after.top(), before.top(), 0.01);
    EXPECT_NEAR(after.left(), before.left(), 0.01);
}

TEST(PdfFixupErrors, BytesThatAreNoPdf) {
    EXPECT_FALSE(PdfFixup::apply(QByteArray("not a pdf at all"), {}));
    EXPECT_FALSE(PdfFixup::apply(QByteArray(), {}));
}

}  // namespace
}  // namespace zelk
