// A deck saved by LibreOffice Impress (tests/fixtures/pptx/impress.pptx), read into the
// model: a title slide with notes, a body of bullets, a link and numbered steps, a hidden
// slide, and a table with merged cells beside a picture.
#include "ZelkOffice/Pptx/Internal/PptxFiles.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

QString fixture(const char* name) {
    return QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pptx/") + QLatin1String(name);
}

TEST(PptxReaderFixture, ImpressDeckWithNotes) {
    const DocModel model = PptxReader::read(fixture("impress.pptx"), true);
    // Impress names Arial on every run it writes. The table (at 108 pt) and the picture
    // (at 109 pt) share a row; the hidden third slide is left out.
    EXPECT_EQ(docdump::model(model),
              QString::fromUtf8(
                  "model title=\"四半期の報告\" bodySize=11\n"
                  "heading 2: [font=\"Arial\"]\"四半期の報告\"\n"
                  "paragraph: [font=\"Arial\"]\"Sales \" [b font=\"Arial\"]\"team\"\n"
                  "quote: [font=\"Arial\"]\"First note line\"\n"
                  "quote: [font=\"Arial\"]\"二行目のメモ\"\n"
                  "horizontalRule\n"
                  "heading 2: [font=\"Arial\"]\"Agenda\"\n"
                  "listItem bullet level=0: [font=\"Arial\"]\"Results\" [i font=\"Arial\" color=FF0000]\" red\"\n"
                  "listItem bullet level=1: [font=\"Arial\"]\"Second level\"\n"
                  "paragraph: [font=\"Arial\"]\"See \" [font=\"Arial\" link=\"https://example.org/report\"]\"the "
                  "report\"\n"
                  "listItem ordered level=0 number=1: [font=\"Arial\"]\"Step one\"\n"
                  "listItem ordered level=0 number=2: [font=\"Arial\"]\"Step two\"\n"
                  "paragraph: [font=\"Arial\"]\"Plain closing words\"\n"
                  "horizontalRule\n"
                  "heading 2: [font=\"Arial\"]\"Numbers\"\n"
                  "table headerRows=0 widths=[914400,914400]: | span=2 [font=\"Arial\"]\"Merged head\" || "
                  "[font=\"Arial\"]\"a\" | [font=\"Arial\"]\"b\" ||  | [font=\"Arial\"]\"c\" |\n"
                  "image png 40x20 display=39.968503937007874x19.984251968503937 bytes=93 alt=\"red box\"\n"));
}

TEST(PptxReaderFixture, ImpressDeckWithoutNotesAndItsMedia) {
    const DocModel model = PptxReader::read(fixture("impress.pptx"), false);
    for (const DocBlock& block : model.blocks) EXPECT_NE(block.kind(), DocBlock::Kind::quote);
    const auto media = PptxReader::mediaImages(fixture("impress.pptx"));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].first, QStringLiteral("image1.png"));
    EXPECT_EQ(media[0].second.size(), 93);
}

}  // namespace
}  // namespace zelk
