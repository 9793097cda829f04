/*
 * Checks plain text import in two stages and then export. PlainTextReader::decode turns bytes into
 * a string, PlainTextReader::model turns a string into blocks, and PlainTextWriter::string turns a
 * model back into text. The model cases start from ready strings, not bytes, so a failure there
 * can't come from the decoding. shape() flattens a model into short tags, which lets a whole block
 * list be compared in one step.
 */
#include "ZelkDoc/PlainText/PlainTextReader.h"
#include "ZelkDoc/PlainText/PlainTextWriter.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using namespace zelk;

// "P:<text>" per paragraph, "PB" per page break.
QStringList shape(const DocModel& model) {
    QStringList out;
    for (const DocBlock& block : model.blocks) {
        if (const auto* p = block.as<DocBlock::Paragraph>()) {
            // A non-fatal check, because ASSERT_EQ needs a function that returns void. A paragraph
            // split into several runs fails here even when its joined text is right.
            EXPECT_EQ(p->paragraph.runs.size(), 1u);
            out << QStringLiteral("P:") + p->paragraph.plainText();
        } else if (block.kind() == DocBlock::Kind::pageBreak) {
            out << QStringLiteral("PB");
        } else {
            // No expected list contains this tag, so a block of another kind fails the comparison
            // instead of being passed over.
            out << QStringLiteral("?");
        }
    }
    return out;
}

TEST(PlainTextDecode, ByteOrderMarksAndFallbacks) {
    struct Case {
        const char* name;
        QByteArray input;
        QString expected;
    };
    // Inputs holding a zero byte pass their length, since QByteArray would otherwise stop at the
    // first zero. Some literals are split because a hex escape takes in all hex digits after it:
    // "\xBFabc" would be a single escape.
    const Case cases[] = {
        {"empty", QByteArray(), QString()},
        {"utf-8 mark dropped",
         QByteArray("\xEF\xBB\xBF"
                    "abc"),
         QStringLiteral("abc")},
        {"utf-8 mark then a bad byte", QByteArray("\xEF\xBB\xBF\xFF"), QStringLiteral("\uFFFD")},
        {"utf-16 little-endian mark", QByteArray("\xFF\xFE\x41\x00", 4), QStringLiteral("A")},
        {"utf-16 big-endian mark", QByteArray("\xFE\xFF\x00\x41", 4), QStringLiteral("A")},
        // A mark followed by bad data keeps its text: the bad unit becomes U+FFFD.
        {"utf-16 mark with a lone surrogate keeps its text", QByteArray("\xFF\xFE\x41\x00\x00\xDC\x42\x00", 8),
         QStringLiteral("A\uFFFDB")},
        {"utf-16 mark with an odd final byte keeps its text", QByteArray("\xFF\xFE\x41\x00\x42", 5),
         QStringLiteral("A\uFFFD")},
        // EF BB is no mark and happens to be a valid Shift-JIS pair.
        {"incomplete utf-8 mark is no mark", QByteArray("\xEF\xBB"), QStringLiteral("\u93E4")},
        {"valid utf-8",
         QByteArray("\xE3\x81\x82"
                    "a"),
         QStringLiteral("あa")},
        {"shift-jis without mark", QByteArray("\x93\xFA\x96\x7B\x8C\xEA"), QStringLiteral("日本語")},
        {"euc-jp without mark", QByteArray("\xC6\xFC\xCB\xDC\xB8\xEC"), QStringLiteral("日本語")},
        {"nothing decodes: lenient utf-8", QByteArray("a\x80\xFF"), QStringLiteral("a\uFFFD\uFFFD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlainTextReader::decode(c.input), c.expected);
    }
}

TEST(PlainTextDecode, ShiftJISWithTruncatedFinalByteIsNotCutSilently) {
    // "日本" then a lone lead byte: no strict decoder accepts it, so the lead byte shows up
    // as a replacement character instead of vanishing.
    const QString text = PlainTextReader::decode(QByteArray("\x93\xFA\x96\x7B\x93"));
    // Only the presence of U+FFFD is asked for, not its place or number, as a lenient UTF-8
    // reading also replaces bytes of the two whole characters.
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
}

TEST(PlainTextModel, ParagraphsAndPageBreaks) {
    struct Case {
        const char* name;
        QString text;
        QStringList expected;
    };
    // A single line end stays in the paragraph as a line feed, while two or more separate
    // paragraphs. A form feed counts only once there is content before it: "a\f\fb" keeps both
    // breaks, " \f\n\fa" keeps none.
    const Case cases[] = {
        {"empty text", QString(), {}},
        {"crlf inside a paragraph", QStringLiteral("a\r\nb"), {QStringLiteral("P:a\nb")}},
        {"lone cr inside a paragraph", QStringLiteral("a\rb"), {QStringLiteral("P:a\nb")}},
        {"two line feeds", QStringLiteral("a\n\nb"), {QStringLiteral("P:a"), QStringLiteral("P:b")}},
        {"three line feeds", QStringLiteral("a\n\n\nb"), {QStringLiteral("P:a"), QStringLiteral("P:b")}},
        {"blank piece skipped", QStringLiteral("a\n\n \t \n\nb"), {QStringLiteral("P:a"), QStringLiteral("P:b")}},
        {"outer blanks stay", QStringLiteral(" b "), {QStringLiteral("P: b ")}},
        {"form feed between",
         QStringLiteral("a\fb"),
         {QStringLiteral("P:a"), QStringLiteral("PB"), QStringLiteral("P:b")}},
        {"form feed first", QStringLiteral("\fb"), {QStringLiteral("P:b")}},
        {"two form feeds",
         QStringLiteral("a\f\fb"),
         {QStringLiteral("P:a"), QStringLiteral("PB"), QStringLiteral("PB"), QStringLiteral("P:b")}},
        {"form feed last", QStringLiteral("a\f"), {QStringLiteral("P:a"), QStringLiteral("PB")}},
        {"blank pages before content", QStringLiteral(" \f\n\fa"), {QStringLiteral("P:a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocModel model = PlainTextReader::model(c.text);
        EXPECT_EQ(shape(model), c.expected);
        EXPECT_FALSE(model.title);
        EXPECT_EQ(model.bodyFontSize, 11);
    }
}

TEST(PlainTextModel, RunsCarryNoFormatting) {
    const DocModel model = PlainTextReader::model(QStringLiteral("x"));
    ASSERT_EQ(model.blocks.size(), 1u);
    // Compared as a whole block, since shape() looks only at the text and would not show a style
    // set on the run.
    EXPECT_EQ(model.blocks[0], DocBlock::paragraph(DocParagraph::fromText(QStringLiteral("x"))));
}

TEST(PlainTextWriter, AppendsOneLineFeedToThePlainText) {
    const DocModel model = PlainTextReader::model(QStringLiteral("a\n\nb\fc"));
    EXPECT_EQ(PlainTextWriter::string(model), model.plainText() + u'\n');
    // The line feed is added to a model without blocks too, so the result is never an empty
    // string.
    EXPECT_EQ(PlainTextWriter::string(DocModel{}), QStringLiteral("\n"));
}

}  // namespace
