// What a small document may cost: tables counted as they are laid out, pictures decoded once
// at the size they are drawn within a budget, and paragraphs of megabytes set so that their
// layout stays linear.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/Image/PictureDecoder.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "support/PictureBombs.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFragment>

#include <functional>
#include <optional>
#include <set>

namespace zelk {
namespace {

// Turns the outcome of a read into one comparable value: the kind of the DocIOError it threw, or
// nothing if it returned. An exception of another type passes through and fails the test, so a
// refusal for an unrelated reason is not mistaken for the expected one.
std::optional<DocIOError::Kind> failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const DocIOError& e) {
        return e.kind();
    }
    return std::nullopt;
}

// Writes a header row of `columns` cells, the delimiter row that makes it a table, and `rows` body
// rows below them. The header is not counted in `rows`, unlike in htmlTable. `prefix` has to open
// each line, the delimiter row included, for the table to stay inside one quote.
QByteArray markdownTable(int columns, int rows, const char* prefix = "") {
    QByteArray text = QByteArray(prefix) + "|";
    for (int c = 0; c < columns; ++c) text += "h|";
    text += "\n" + QByteArray(prefix) + "|";
    for (int c = 0; c < columns; ++c) text += "-|";
    text += "\n";
    // The body rows hold a single cell whatever the width, so the text grows with columns plus
    // rows while the laid-out grid grows with columns times rows.
    for (int r = 0; r < rows; ++r) text += QByteArray(prefix) + "|x\n";
    return text;
}

// Here `rows` includes the first, wide row: htmlTable(3, 4) has one row of three cells and three
// rows of one. Cells and rows are left unclosed, as HTML allows, which keeps the source short and
// leaves it to the parser to end them.
QByteArray htmlTable(int columns, int rows) {
    QByteArray text = "<table><tr>";
    for (int c = 0; c < columns; ++c) text += "<td>h";
    for (int r = 1; r < rows; ++r) text += "<tr><td>x";
    return text + "</table>";
}

TEST(TableBounds, TablesAreCountedAsTheyAreLaidOut) {
    struct Case {
        const char* name;
        std::function<void()> read;
        bool refused;
    };
    const Case cases[] = {
        // 18 KB of Markdown that the parser would pad to nine million cells.
        {"Markdown: 3000 columns over 3000 one-cell rows",
         [] { (void)MarkdownReader::model(QString::fromUtf8(markdownTable(3000, 3000)), std::nullopt); }, true},
        {"Markdown: the same inside a quote",
         [] { (void)MarkdownReader::model(QString::fromUtf8(markdownTable(3000, 3000, "> ")), std::nullopt); }, true},
        {"Markdown: a small table",
         [] { (void)MarkdownReader::model(QString::fromUtf8(markdownTable(3, 4)), std::nullopt); }, false},
        {"Markdown: dashes that are no table",
         [] {
             QByteArray text;
             // Dashes under a line of text make a heading, but they also resemble the delimiter
             // row of a one-column table. Two thousand of them must not add up to a refusal.
             for (int i = 0; i < 2000; ++i) text += "Heading\n---\n\n";
             (void)MarkdownReader::model(QString::fromUtf8(text), std::nullopt);
         },
         false},
        // A first row of 1000 cells over 1000 short rows: a million cells once laid out.
        {"HTML: 1000 columns over 1000 one-cell rows", [] { (void)HTMLReader::model(htmlTable(1000, 1000), {}); },
         true},
        {"HTML: a small table", [] { (void)HTMLReader::model(htmlTable(3, 4), {}); }, false},
        {"HTML: tables within the bound of one, beyond that of the document",
         [] {
             QByteArray text;
             // Each table lays out to 1000 × 90 = 90,000 cells, below the 100,000 allowed for one.
             // Eleven make 990,000 and the twelfth brings 1,080,000, past the million allowed for
             // the document, so the sum has to be kept across tables.
             for (int i = 0; i < 12; ++i) text += htmlTable(1000, 90);
             (void)HTMLReader::model(text, {});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kind is compared, not just the fact of a failure: a refused case must report
        // tooLarge, and an accepted one must not throw a DocIOError of any kind.
        EXPECT_EQ(failureOf(c.read), c.refused ? std::optional(DocIOError::Kind::tooLarge) : std::nullopt);
    }
}

TEST(TableBounds, ModelsAreCheckedTableByTableAndAsAWhole) {
    const auto table = [](int columns, int rows) {
        DocTable t;
        // Only the first row is full and the others hold one cell, so the stored cells are far
        // fewer than the counted ones: table(1000, 100) stores 1000 + 99 = 1099 cells but counts
        // as 100,000.
        t.rows.push_back(std::vector<DocTableCell>(static_cast<std::size_t>(columns), DocTableCell::fromText("h")));
        for (int r = 1; r < rows; ++r) t.rows.push_back({DocTableCell::fromText("x")});
        return DocBlock::table(std::move(t));
    };
    // `count` copies of `each`, then `last`.
    const auto tables = [](int count, const DocBlock& each, DocBlock last) {
        std::vector<DocBlock> blocks(static_cast<std::size_t>(count), each);
        blocks.push_back(std::move(last));
        return blocks;
    };
    struct Case {
        const char* name;
        std::vector<DocBlock> blocks;
        bool within;
    };
    // Both bounds are inclusive. One table may reach 1000 × 100 = 100,000 cells, and 101 rows are
    // refused. Ten such tables make exactly 1,000,000, after which a further table is too much
    // even with a single cell, although that table is tiny by itself.
    const Case cases[] = {
        {"exactly the bound of a table", {table(1000, 100)}, true},
        {"one row beyond it", {table(1000, 101)}, false},
        {"exactly the bound of a document", tables(9, table(1000, 100), table(1000, 100)), true},
        {"one row beyond it", tables(10, table(1000, 100), table(1000, 1)), false},
        {"one cell beyond it", tables(10, table(1000, 100), table(1, 1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel model;
        model.blocks = c.blocks;
        EXPECT_EQ(DocLimits::withinLimits(model), c.within);
    }
    // The product of 2^62 and 8 is 2^65, which 64 bits cannot hold. The count has to stop at the
    // largest value, because a wrapped product would be 0 and pass every bound.
    EXPECT_EQ(DocLimits::cells(std::int64_t(1) << 62, 8), std::numeric_limits<std::int64_t>::max());
}

// ---- pictures

using zelk::testpictures::encoded;

// Left half `left`, right half `right`, in the given format.
QImage halves(int w, int h, QColor left, QColor right, QImage::Format format) {
    // Painted in a direct-colour format first and converted at the end, because setPixelColor does
    // not work on the one-bit and palette formats. With an odd width the middle column belongs to
    // the right half.
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, x < w / 2 ? left : right);
    return image.convertToFormat(format);
}

// Allows a difference of up to 7 in each channel, alpha included, which leaves room for rounding
// when colours are averaged, converted or premultiplied but still tells the halves of a picture
// apart.
bool close(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8 && std::abs(a.alpha() - b.alpha()) < 8;
}

TEST(PictureDecoder, EveryKindOfPngIsAveragedDownToTheWantedSize) {
    struct Case {
        const char* name;
        QImage::Format format;
        QColor left, right;
    };
    const Case cases[] = {
        {"8-bit RGB", QImage::Format_RGB32, Qt::red, Qt::blue},
        {"8-bit RGBA", QImage::Format_ARGB32, QColor(255, 0, 0, 255), QColor(0, 0, 255, 128)},
        {"16-bit RGBA", QImage::Format_RGBA64, Qt::red, Qt::blue},
        {"grey", QImage::Format_Grayscale8, Qt::black, Qt::white},
        {"one bit", QImage::Format_Mono, Qt::black, Qt::white},
        {"palette", QImage::Format_Indexed8, Qt::green, Qt::magenta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray png = encoded(halves(400, 200, c.left, c.right, c.format));
        // The declared size is checked before decoding, so a fixture that was not written as
        // intended stops here and does not show up as a scaling error.
        ASSERT_EQ(PictureDecoder::declaredSize(png), QSize(400, 200));
        const std::optional<QImage> small = PictureDecoder::decodeToFit(png, QSize(100, 100));
        ASSERT_TRUE(small);
        // The wanted size is a box to fit into, with the proportions kept: 400 × 200 in 100 × 100
        // is scaled by a quarter to 100 × 50. The points sampled below, at x = 10 and x = 90, lie
        // far from the seam at x = 50, where the two colours may mix.
        EXPECT_EQ(small->size(), QSize(100, 50));
        EXPECT_TRUE(close(small->pixelColor(10, 25), c.left))
            << small->pixelColor(10, 25).name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(close(small->pixelColor(90, 25), c.right))
            << small->pixelColor(90, 25).name(QColor::HexArgb).toStdString();
        // Never enlarged.
        EXPECT_EQ(PictureDecoder::decodeToFit(png, QSize(1000, 1000))->size(), QSize(400, 200));
    }
    // Bytes that are no picture, and a readable picture with an invalid wanted size (a default
    // QSize is -1 × -1), both give an empty result and no exception.
    EXPECT_FALSE(PictureDecoder::decodeToFit(QByteArray("not a picture"), QSize(10, 10)));
    EXPECT_FALSE(PictureDecoder::decodeToFit(encoded(halves(4, 4, Qt::red, Qt::red, QImage::Format_RGB32)), QSize()));
}

// TIFFs of the common layouts are read a scanline at a time: with no room for a whole
// decode they still come out, averaged down like a PNG.
TEST(PictureDecoder, CommonKindsOfTiffAreReadAScanlineAtATime) {
    struct Case {
        const char* name;
        QImage::Format format;
        QColor left, right;
    };
    // The premultiplied case stores green 255 at alpha 64 as green 64. If the reader took that for
    // a plain colour, the result would be a dark green and fail the comparison, so this row checks
    // that the kind of alpha is respected.
    const Case cases[] = {
        {"8-bit RGB", QImage::Format_RGB32, Qt::red, Qt::blue},
        {"8-bit RGBA", QImage::Format_ARGB32, QColor(255, 0, 0, 255), QColor(0, 0, 255, 128)},
        {"premultiplied RGBA", QImage::Format_ARGB32_Premultiplied, QColor(0, 255, 0, 64), QColor(0, 0, 255, 255)},
        {"grey", QImage::Format_Grayscale8, Qt::black, Qt::white},
        {"one bit", QImage::Format_Mono, Qt::black, Qt::white},
        {"palette", QImage::Format_Indexed8, Qt::green, Qt::magenta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray tiff = encoded(halves(400, 200, c.left, c.right, c.format), "TIFF");
        ASSERT_EQ(PictureDecoder::declaredSize(tiff), QSize(400, 200));
        // The last argument is the number of pixels that may be decoded whole. With 0, a result
        // can only come from reading by scanlines; a larger value would let a whole decode hide a
        // layout that is no longer handled.
        const std::optional<QImage> small = PictureDecoder::decodeToFit(tiff, QSize(100, 100), 0);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->size(), QSize(100, 50));
        EXPECT_TRUE(close(small->pixelColor(10, 25), c.left))
            << small->pixelColor(10, 25).name(QColor::HexArgb).toStdString();
        EXPECT_TRUE(close(small->pixelColor(90, 25), c.right))
            << small->pixelColor(90, 25).name(QColor::HexArgb).toStdString();
    }
    // Deflated, with every strip sharing its few bytes: 4000 × 4000 in 32 KB.
    const QByteArray bomb = picturebombs::deflatedTiff(4000, 4000);
    // Guards the fixture: the case means something only while sixteen million declared pixels come
    // from a file of a few kilobytes.
    ASSERT_LT(bomb.size(), 40'000);
    const std::optional<QImage> small = PictureDecoder::decodeToFit(bomb, QSize(200, 200), 0);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(200, 200));
    EXPECT_EQ(small->pixelColor(100, 100), QColor(Qt::black));
}

// An uncompressed little-endian TIFF, one strip, 8 bits a sample, whose last sample is
// declared unassociated alpha; every pixel is `pixel`.
QByteArray tiffWithAlpha(quint32 width, quint32 height, quint32 photometric, const QByteArray& pixel) {
    using namespace picturebombs;
    const auto samples = quint32(pixel.size());
    // Has to equal the number of entry() calls below, because the offsets of the sample sizes and
    // the pixels are computed from it before the directory is written. Adding a tag means raising
    // it, and the tags must stay in ascending order, as TIFF requires.
    constexpr quint32 entries = 11;
    const quint32 bitsAt = tiffAfterDirectory(entries);
    // The table of sample sizes takes two bytes a sample and is written even when the entry
    // already holds the values, so this offset is right for every number of samples.
    const quint32 dataAt = bitsAt + 2 * samples;
    QByteArray out = tiffHeader(entries);
    const auto entry = [&](quint32 tag, quint32 type, quint32 count, quint32 value) {
        tiffEntry(out, tag, type, count, value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    // Two shorts or fewer stand in the entry itself.
    entry(258, 3, samples, samples <= 2 ? (samples == 2 ? 8u | (8u << 16) : 8u) : bitsAt);
    entry(259, 3, 1, 1);  // no compression
    entry(262, 3, 1, photometric);
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, samples);
    entry(278, 4, 1, height);
    entry(279, 4, 1, width * height * samples);
    entry(284, 3, 1, 1);
    entry(338, 3, 1, 2);  // ExtraSamples: unassociated alpha
    // A next-directory offset of zero ends the chain: the file holds one picture.
    putLE(out, 0, 4);
    for (quint32 i = 0; i < samples; ++i) putLE(out, 8, 2);
    for (quint32 i = 0; i < width * height; ++i) out += pixel;
    return out;
}

// The alpha a TIFF declares is read where it is; a file that declares one its pixels have no
// room for is not read a scanline at a time.
TEST(PictureDecoder, TiffAlphaIsReadOnlyWhereThePixelHoldsIt) {
    // Two bytes a pixel, grey 0xC8 = 200 and alpha 0x64 = 100. Fitting 64 × 4 into 16 × 16 divides
    // both sides by four and leaves a single row, which is why the pixel is read at y = 0.
    const std::optional<QImage> grey =
        PictureDecoder::decodeToFit(tiffWithAlpha(64, 4, 1, QByteArray("\xC8\x64", 2)), QSize(16, 16), 0);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->size(), QSize(16, 1));
    EXPECT_TRUE(close(grey->pixelColor(8, 0), QColor(200, 200, 200, 100)))
        << grey->pixelColor(8, 0).name(QColor::HexArgb).toStdString();

    struct Case {
        const char* name;
        quint32 photometric;
        QByteArray pixel;
    };
    // In both rows the colour already uses up the samples: grey needs one of one and RGB three of
    // three, so the declared alpha has no byte of its own. Reading it anyway would take a colour
    // sample, or the next pixel, for alpha.
    const Case missing[] = {
        {"grey of one sample", 1, QByteArray("\xC8", 1)},
        {"RGB of three samples", 2, QByteArray("\xC8\x10\x20", 3)},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        const QByteArray tiff = tiffWithAlpha(64, 4, c.photometric, c.pixel);
        ASSERT_EQ(PictureDecoder::declaredSize(tiff), QSize(64, 4));
        // The header is still readable, as the size above shows. Only the scanline path declines,
        // and with room 0 there is no whole decode to fall back on, so the result is empty.
        EXPECT_FALSE(PictureDecoder::decodeToFit(tiff, QSize(16, 16), 0));
    }
}

// A picture that Qt can only decode whole is decoded only within the room given for it.
TEST(PictureDecoder, WholeDecodesStayWithinTheirRoom) {
    const QByteArray bomb = picturebombs::runLengthBmp(9000, 9000);
    ASSERT_EQ(PictureDecoder::declaredSize(bomb), QSize(9000, 9000));
    // The bitmap declares 81 million pixels, more than maxKeptPicturePixels, so it has to be
    // refused by its declared size although the file is well formed.
    EXPECT_FALSE(PictureDecoder::decodeToFit(bomb, QSize(100, 100), DocLimits::maxKeptPicturePixels));

    const QByteArray bmp = encoded(halves(400, 200, Qt::red, Qt::blue, QImage::Format_RGB32), "BMP");
    // The room is inclusive: 400 × 200 = 80,000 pixels decode with a room of exactly 80,000 and
    // are refused with 79,999.
    EXPECT_FALSE(PictureDecoder::decodeToFit(bmp, QSize(100, 100), 400 * 200 - 1));
    const std::optional<QImage> small = PictureDecoder::decodeToFit(bmp, QSize(100, 100), 400 * 200);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(100, 50));
    // Kept at its own size it needs no more room than it takes.
    EXPECT_TRUE(PictureDecoder::decodeToFit(bmp, QSize(400, 200), 0));
    // A JPEG is decoded at a reduced scale, never whole.
    const QByteArray jpeg = encoded(halves(400, 200, Qt::red, Qt::blue, QImage::Format_RGB32), "JPEG");
    EXPECT_TRUE(PictureDecoder::decodeToFit(jpeg, QSize(100, 100), 0));
}

using AttributedConverter::PictureReport;
using AttributedConverter::Style;

// Lays out the blocks with one fixed style, so that the sizes expected in the tests below hold for
// all of them. `report` may be null when a test does not look at the pictures.
std::unique_ptr<QTextDocument> render(const std::vector<DocBlock>& blocks, PictureReport* report) {
    DocModel model;
    model.blocks = blocks;
    return AttributedConverter::attributedString(model, Style{11, 480, 720, std::nullopt}, report);
}

// Makes a square picture: `pixels` is the side the file is said to have and `display` the side it
// is drawn at, in points. The format is given as PNG, so `bytes` should be PNG data.
DocBlock picture(const QByteArray& bytes, int pixels, double display) {
    return DocBlock::image(DocImage::make(bytes, DocImageFormat::png, pixels, pixels, display, display));
}

// The names of the picture resources the text draws, in order.
QStringList drawnPictures(const QTextDocument& doc) {
    QStringList names;
    // Pictures are found by the character format of the fragments, block after block, so a
    // resource drawn in several blocks is listed once for each. The tests rely on this to tell
    // references from distinct pictures.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

// A large picture shown many times is decoded once, at the size it is drawn, and every
// reference draws that one decoded copy.
TEST(PictureBounds, APictureShownManyTimesIsDecodedOnceAtItsDrawnSize) {
    const int side = 3000;
    const QByteArray png = encoded(halves(side, side, Qt::black, Qt::white, QImage::Format_Mono));
    // Twelve copies of one block with the same bytes. The budget tests further down copy the bytes
    // for each picture instead, so that nothing is shared there.
    std::vector<DocBlock> blocks(12, picture(png, side, 240));
    PictureReport report;
    const auto doc = render(blocks, &report);

    const QStringList drawn = drawnPictures(*doc);
    ASSERT_EQ(drawn.size(), 12);
    EXPECT_EQ(QSet<QString>(drawn.begin(), drawn.end()).size(), 1);
    const QImage kept = doc->resource(QTextDocument::ImageResource, QUrl(drawn.front())).value<QImage>();
    // 240 points at 300 dots an inch.
    EXPECT_EQ(kept.size(), QSize(1000, 1000));
    EXPECT_EQ(report.decoded, 1);
    // Decoding is charged by the stored size, 3000 × 3000 = 9,000,000 pixels, while keeping is
    // charged by the drawn size, 1,000,000. Both are charged once and not twelve times.
    EXPECT_EQ(report.decodedPixels, std::int64_t(side) * side);
    EXPECT_EQ(report.keptPixels, 1000 * 1000);
    EXPECT_EQ(report.leftOut, 0);
}

// Pixels read: pictures whose stored sizes would pass the budget are left out, however
// little they would be drawn (these declare 17,000 × 17,000 and hold nothing).
TEST(PictureBounds, PicturesBeyondTheDecodingBudgetAreLeftOut) {
    const auto be32 = [](quint32 v) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    // The length is given explicitly because the bytes contain zeros, and a plain C string would
    // end at the first of them.
    const QByteArray header = QByteArray("IHDR") + be32(17000) + be32(17000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // The 13 is the length of the header data: two sides of four bytes and five single bytes.
    // Nothing follows the header, so the size can be read but no pixels can.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + header + be32(0);
    std::vector<DocBlock> blocks;
    // Every picture gets its own copy of the bytes. Passing `png` itself would share one buffer,
    // and the four could then count as one picture.
    for (int i = 0; i < 4; ++i) blocks.push_back(picture(QByteArray(png.constData(), png.size()), 17000, 100));
    PictureReport report;
    const auto doc = render(blocks, &report);
    // One picture declares 289,000,000 pixels. Three come to 867,000,000; a fourth would make
    // 1,156,000,000 and is left out. The charge is made by the declared size even though the
    // decode then yields nothing, and leftOut counts only the picture the budget refused, not the
    // three that failed.
    EXPECT_EQ(report.decodedPixels, 3 * std::int64_t(17000) * 17000);
    EXPECT_LE(report.decodedPixels, DocLimits::maxDecodedPicturePixels);
    EXPECT_EQ(report.leftOut, 1);
    EXPECT_TRUE(drawnPictures(*doc).isEmpty());
}

// Pixels kept: once the budget would be passed, pictures are kept at a lower density, and
// left out below one pixel a point.
TEST(PictureBounds, PicturesKeptForDrawingStayWithinTheirBudget) {
    const QByteArray large = encoded(halves(2000, 2000, Qt::red, Qt::blue, QImage::Format_RGB32));
    const QByteArray small = encoded(halves(1000, 1000, Qt::red, Qt::blue, QImage::Format_RGB32));
    const auto copy = [](const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); };
    std::vector<DocBlock> blocks;
    // 480 points at 300 dots an inch are 2000 pixels: each one keeps four million.
    for (int i = 0; i < 15; ++i) blocks.push_back(picture(copy(large), 2000, 480));
    // At 300 dots an inch this one could use 2000 pixels too, but it has only 1000 and is never
    // enlarged. It keeps one million pixels, bringing the sum to 61 million, and does not count as
    // reduced.
    blocks.push_back(picture(copy(small), 1000, 480));
    // At full density this picture would bring the sum to 65 million, past the budget, so it is
    // kept smaller. The one after it would fall below one pixel a point in what remains and is
    // left out, which gives 17 decoded and drawn out of 18.
    blocks.push_back(picture(copy(large), 2000, 480));
    blocks.push_back(picture(copy(large), 2000, 480));
    PictureReport report;
    const auto doc = render(blocks, &report);
    EXPECT_EQ(report.decoded, 17);
    EXPECT_EQ(report.reduced, 1);
    EXPECT_EQ(report.leftOut, 1);
    EXPECT_LE(report.keptPixels, DocLimits::maxKeptPicturePixels);
    const QStringList drawn = drawnPictures(*doc);
    ASSERT_EQ(drawn.size(), 17);
    // The last name drawn belongs to the seventeenth picture, since the eighteenth is not in the
    // text. Its width has to lie between 480, one pixel a point, and the full 2000.
    const QImage reduced = doc->resource(QTextDocument::ImageResource, QUrl(drawn.back())).value<QImage>();
    EXPECT_LT(reduced.width(), 2000);
    EXPECT_GE(reduced.width(), 480);
}

// ---- long paragraphs

// The longest stretch of the text without a line break opportunity.
qsizetype longestUnbroken(const QString& text) {
    // Measures the gaps between successive line break opportunities. The end of the text is a
    // boundary as well, so the last stretch is counted, and the finder returns -1 once it is past
    // it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0, last = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        longest = std::max(longest, at - last);
        last = at;
    }
    return longest;
}

// A page showing one large local picture many times reads and decodes its file once, however
// the references spell it; each document reads it for itself.
TEST(PictureBounds, ALocalPictureIsReadOncePerDocument) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A temporary folder may lie behind a symbolic link. With the resolved path, the absolute
    // spelling below and the relative ones name the file in the same way.
    const QString folder = QFileInfo(root.path()).canonicalFilePath();
    // The folder has to exist for the spelling that goes through `sub/..` to resolve on disk.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
    const QImage big = halves(600, 400, Qt::red, Qt::blue, QImage::Format_RGB32);
    ASSERT_TRUE(big.save(folder + QStringLiteral("/big.png"), "PNG"));
    // The same picture under another name: its bytes are equal, so only sharing by file, not by
    // content, keeps it apart from big.png.
    ASSERT_TRUE(big.save(folder + QStringLiteral("/other.png"), "PNG"));

    const QStringList spellings = {QStringLiteral("big.png"), QStringLiteral("./big.png"),
                                   QStringLiteral("sub/../big.png"), QStringLiteral("big.png?v=2"),
                                   folder + QStringLiteral("/big.png")};
    QString markdown, html;
    for (const QString& name : spellings) {
        markdown += QStringLiteral("![p](%1)\n\n").arg(name);
        html += QStringLiteral("<p><img src=\"%1\"></p>").arg(name);
    }
    markdown += QStringLiteral("![p](other.png)\n");
    html += QStringLiteral("<img src=\"other.png\">");

    const auto pictures = [](const DocModel& model) {
        // Collects the addresses of the bytes, not the bytes: equal addresses show that two blocks
        // share one buffer. They are meaningful only while the model is alive.
        std::vector<const char*> data;
        for (const DocBlock& block : model.blocks)
            if (const auto* image = block.as<DocImage>()) data.push_back(image->data.constData());
        return data;
    };
    struct Case {
        const char* name;
        std::function<DocModel()> read;
    };
    const Case cases[] = {
        {"Markdown", [&] { return MarkdownReader::model(markdown, folder); }},
        {"HTML", [&] { return HTMLReader::model(html.toUtf8(), folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = c.read();
        const std::vector<const char*> data = pictures(model);
        ASSERT_EQ(data.size(), std::size_t(spellings.size()) + 1);
        // The last entry is other.png and is excluded here; the five spellings before it have to
        // share a single buffer.
        EXPECT_EQ(std::set<const char*>(data.begin(), data.end() - 1).size(), 1u);
        EXPECT_NE(data.front(), data.back());
        // The first model is still alive at this point, so its buffer cannot have been freed and
        // reused, and a different address proves a second read.
        const DocModel again = c.read();
        EXPECT_NE(pictures(again).front(), data.front());
    }
}

TEST(LongParagraphs, AreSetSoThatTheirLayoutStaysLinear) {
    struct Case {
        const char* name;
        QString text;
        std::size_t blocks;
    };
    QString words;
    while (words.size() < 12000) words += QStringLiteral("word text ");
    const Case cases[] = {
        {"a short paragraph stays one block as written", QStringLiteral("a few words"), 1},
        {"12,000 characters of words become three blocks", words, 3},
        {"12,000 letters without a blank become three blocks", QString(12000, u'a'), 3},
        {"Japanese text breaks between its characters", QString(12000, QChar(0x3042)), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = render({DocBlock::paragraph(DocParagraph::fromText(c.text))}, nullptr);
        QString joined;
        std::size_t count = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            ++count;
            // Five thousand characters of text and at most one separator for each thousand of
            // them. Two such blocks hold 10,000 characters, so 12,000 need a third.
            EXPECT_LE(b.text().size(), 5000 + 5);
            // A thousand characters and the separator that ends them.
            EXPECT_LE(longestUnbroken(b.text()), 1001);
            if (count > 1) {
                // Later blocks continue the same paragraph; a top margin would show as a gap in
                // the middle of it.
                EXPECT_EQ(b.blockFormat().topMargin(), 0);
            }
            joined += b.text();
        }
        EXPECT_EQ(count, c.blocks);
        // The separators are the only characters the layout may add. Without them the joined
        // blocks must equal the input, which shows that no character was lost or doubled at a cut.
        joined.remove(QChar(QChar::LineSeparator));
        EXPECT_EQ(joined, c.text);
    }
}

}  // namespace
}  // namespace zelk
