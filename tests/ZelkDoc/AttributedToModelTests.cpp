// Attributed text back into the model: the round trip of every kind of block, and the
// inference rules on text that no writer of ours made.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>

namespace zelk {
namespace {

// Captureless lambdas convert to the plain function pointer taken here, so a case can style its
// run in place; with no function the run keeps default formatting and carries only text.
DocRun run(const QString& text, void (*set)(DocRun&) = nullptr) {
    DocRun r(text);
    if (set) set(r);
    return r;
}

DocParagraph para(std::vector<DocRun> runs) { return DocParagraph(std::move(runs)); }

QByteArray png(int w, int h) {
    // The format has an alpha channel because the fill is half transparent (alpha 128); a format
    // without one would drop that before the encoder sees it.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 20, 20, 128));
    return *ImageCodec::encode(image, DocImageFormat::png, 1);
}

// Pictures are re-encoded on the way back; they compare by format and sizes.
std::vector<DocBlock> comparable(std::vector<DocBlock> blocks) {
    // Works on its own copy of the blocks, so the models under test stay as they were. The dump
    // prints the byte count of a picture, and that can change when the picture is encoded again; a
    // one-digit placeholder on both sides takes it out of the comparison, while format, pixel size
    // and display size still count.
    for (DocBlock& b : blocks)
        if (auto* image = b.as<DocImage>()) image->data = QByteArray::number(image->data.isEmpty());
    return blocks;
}

// The lower part of a cell spanning rows.
DocTableCell continuation() {
    // Holds no paragraphs, since the text belongs to the cell above. It joins that cell only when
    // both begin at the same column and have the same span, so in the vocabulary it stands
    // directly under "a".
    DocTableCell cell;
    cell.continuesAbove = true;
    return cell;
}

// The values are picked so that a default can't pass for a kept one. The first list item starts at
// 3, so its number has to be carried and not counted from 1. The picture of 40 by 20 pixels is
// shown at 30 by 15, where the default of half the pixels would give 20 by 10. The code holds
// leading blanks and several lines, and the table has a cell over two columns as well as one over
// two rows.
DocModel vocabulary() {
    DocModel m;
    m.title = QStringLiteral("語彙");
    m.bodyFontSize = 12;
    m.bodyFontName = QStringLiteral("DejaVu Sans");
    m.blocks = {
        DocBlock::heading(1, para({run("見出し一")})),
        DocBlock::paragraph(
            para({run("本文 "), run("太字", [](DocRun& r) { r.bold = true; }), run(" と "),
                  run("斜体", [](DocRun& r) { r.italic = true; }), run(" "),
                  run("下線", [](DocRun& r) { r.underline = true; }), run(" "),
                  run("取消", [](DocRun& r) { r.strikethrough = true; }), run(" "),
                  run("link", [](DocRun& r) { r.link = QStringLiteral("https://example.org/a"); }), run(" "),
                  run("赤",
                      [](DocRun& r) {
                          // The dump writes colours as hex digits, so a component need only come
                          // back to the same step of 255, not to the same double.
                          r.color = DocColor{0.8, 0.1, 0.1, 1};
                      }),
                  run(" "), run("大", [](DocRun& r) { r.fontSize = 16; }), run("。")})),
        DocBlock::heading(2, para({run("Heading two")})),
        DocBlock::listItem({true, 0, 3, para({run("三番目")})}),
        DocBlock::listItem({true, 1, 1, para({run("入れ子")})}),
        DocBlock::listItem({false, 0, std::nullopt, para({run("点")})}),
        DocBlock::listItem({false, 1, std::nullopt, para({run("白丸")})}),
        DocBlock::quote(para({run("引用の文")})),
        DocBlock::code(QStringLiteral("int main() {\n    return 0;\n}")),
        DocBlock::heading(3, para({run("表")})),
        DocBlock::table(DocTable{{{DocTableCell({para({run("頭一", [](DocRun& r) { r.bold = true; })})}, 2)},
                                  {DocTableCell::fromText("a"), DocTableCell::fromText("b")},
                                  {continuation(), DocTableCell::fromText("c")}},
                                 1,
                                 std::nullopt}),
        DocBlock::pageBreak(),
        DocBlock::paragraph(para({run("次のページ")})),
        DocBlock::image(DocImage::make(png(40, 20), DocImageFormat::png, 40, 20, 30, 15)),
    };
    return m;
}

TEST(AttributedToModel, RoundTripKeepsEveryBlockOfTheVocabulary) {
    const DocModel source = vocabulary();
    AttributedConverter::Style style;
    // Matches the body size of the vocabulary. On the way back the size is inferred from the text,
    // and runs differing from it get a size of their own, as the run at 16 must.
    style.bodySize = 12;
    style.contentWidth = 480;
    style.contentHeight = 720;
    const auto text = AttributedConverter::attributedString(source, style);
    // The title is passed beside the text, so the check on it shows only that the argument reaches
    // the model. The body size and font name are not passed and have to come out of the text.
    const DocModel back = AttributedConverter::model(*text, source.title);
    EXPECT_EQ(back.title, source.title);
    EXPECT_EQ(back.bodyFontSize, 12);
    EXPECT_EQ(back.bodyFontName, source.bodyFontName);
    // Comparing dumps instead of blocks makes a failure print readable lines, one for each block.
    // The expected side goes through the same helper, so both hold the same kind of placeholder.
    EXPECT_EQ(docdump::blocks(comparable(back.blocks)).toStdString(),
              docdump::blocks(comparable(source.blocks)).toStdString());
}

// Text built by hand, as a reader other than ours would: sizes, weights, lists and tables.
class Built {
public:
    Built() : cursor_(&doc_) {}

    // A new QTextDocument already holds one empty block. The first call therefore formats that
    // block instead of inserting another, which would leave an empty paragraph in front and shift
    // the block indexes the tests use.
    Built& line(const QString& text, double size, bool bold = false, const QTextBlockFormat& block = {}) {
        QTextCharFormat f;
        f.setFontFamilies({QStringLiteral("DejaVu Sans")});
        f.setFontPointSize(size);
        if (bold) f.setFontWeight(QFont::Bold);
        if (first_) {
            cursor_.setBlockFormat(block);
            first_ = false;
        } else {
            cursor_.insertBlock(block);
        }
        cursor_.insertText(text, f);
        return *this;
    }
    // Inserts a block on each call and leaves first_ alone, so a line() has to come before it;
    // otherwise the document's initial block would stay empty ahead of the text. An empty text
    // gives an empty block.
    Built& mono(const QString& text, const QString& family) {
        QTextCharFormat f;
        f.setFontFamilies({family});
        f.setFontPointSize(11);
        cursor_.insertBlock();
        cursor_.insertText(text, f);
        return *this;
    }
    QTextCursor& cursor() { return cursor_; }
    DocModel model() { return AttributedConverter::model(doc_, std::nullopt); }

private:
    // Must stay declared before cursor_: members are built in this order, and the cursor is
    // constructed on the document.
    QTextDocument doc_;
    QTextCursor cursor_;
    bool first_ = true;
};

TEST(AttributedToModel, BodySizeIsTheCommonestSizeToTheNearestHalfPoint) {
    Built b;
    b.line(QStringLiteral("a long line of body text in 10.8 points"), 10.8);
    const DocModel m = b.model();
    // 10.8 is 21.6 half points, which rounds to 22 and so to 11.
    EXPECT_EQ(m.bodyFontSize, 11);
    ASSERT_EQ(m.blocks.size(), 1u);
    // The run's own 10.8 counts as the body size after rounding, so no explicit size is stored on
    // it.
    EXPECT_FALSE(m.blocks[0].as<DocBlock::Paragraph>()->paragraph.runs[0].fontSize);
    // Even an empty QTextDocument has one block, yet the model gets none. With no text to measure,
    // the body size falls back to 12.
    EXPECT_TRUE(AttributedConverter::model(QTextDocument(), QStringLiteral("t")).blocks.empty());
    EXPECT_EQ(AttributedConverter::model(QTextDocument(), std::nullopt).bodyFontSize, 12);
}

TEST(AttributedToModel, HeadingsFromSizeAndWeight) {
    struct Case {
        const char* name;
        QString text;
        double size;
        bool bold;
        std::optional<std::int64_t> level;
    };
    // Exactly at the limit for bold text in the body size; one more character makes it a
    // paragraph.
    const QString thirty(30, u'x');
    const Case cases[] = {
        {"18 pt is heading 1 over 11", "Title", 18, false, 1},
        {"14.5 pt is heading 2", "Title", 14.5, false, 2},
        {"12.5 pt is heading 3", "Title", 12.5, false, 3},
        {"12 pt is no heading", "Title", 12, false, std::nullopt},
        {"bold at 30 characters is heading 3", thirty, 11, true, 3},
        {"bold at 31 characters is a paragraph", thirty + u'x', 11, true, std::nullopt},
        {"ending in a full stop", "Title.", 22, false, std::nullopt},
        {"ending in a Japanese full stop", QStringLiteral("題。"), 22, false, std::nullopt},
        {"81 characters", QString(81, u'y'), 22, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        // The 200 characters at 11 outnumber even the longest candidate of 81, so 11 stays the
        // commonest size. Without them the candidate would set the body size itself and would not
        // stand out. Over 11, the size 12.5 is about 1.14 times the body and makes a heading,
        // while 12 is about 1.09 times and does not.
        b.line(QString(200, u'b'), 11).line(c.text, c.size, c.bold);
        const DocModel m = b.model();
        ASSERT_EQ(m.blocks.size(), 2u);
        const auto* heading = m.blocks[1].as<DocBlock::Heading>();
        EXPECT_EQ(heading ? std::optional<std::int64_t>(heading->level) : std::nullopt, c.level);
        if (heading) {
            // The level already says what size and weight said, so neither stays on the run.
            EXPECT_FALSE(heading->paragraph.runs[0].bold);
            EXPECT_FALSE(heading->paragraph.runs[0].fontSize);
        }
    }
    Built levelled;
    QTextBlockFormat f;
    f.setHeadingLevel(2);
    // A heading level set on the block wins over inference: this text has 121 characters, ends in
    // a full stop and is neither large nor bold, so each of the inferred rules would refuse it.
    levelled.line(QString(200, u'b'), 11).line(QString(120, u'l') + u'.', 11, false, f);
    EXPECT_EQ(levelled.model().blocks[1].as<DocBlock::Heading>()->level, 2);
}

TEST(AttributedToModel, ListMarkersBecomeNumbersAndLeaveTheText) {
    struct Case {
        const char* name;
        QTextListFormat::Style style;
        QString text;
        bool ordered;
        std::optional<std::int64_t> number;
        QString rest;
    };
    const Case cases[] = {
        {"decimal", QTextListFormat::ListDecimal, QStringLiteral("\t3.\tthird"), true, 3, "third"},
        {"disc", QTextListFormat::ListDisc, QStringLiteral("\t\u2022\tdot"), false, std::nullopt, "dot"},
        {"lower alpha", QTextListFormat::ListLowerAlpha, QStringLiteral("\t(a)\tfirst"), true, std::nullopt, "first"},
        // Only the leading tab matches as an empty marker; the long one stays.
        {"marker too long", QTextListFormat::ListDecimal, QStringLiteral("\t123456789\tx"), true, std::nullopt,
         QStringLiteral("123456789\tx")},
        {"no marker", QTextListFormat::ListDecimal, QStringLiteral("plain"), true, std::nullopt, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built b;
        b.line(c.text, 11);
        QTextListFormat lf;
        lf.setStyle(c.style);
        // Turns the current block into a list item, so the text must already be in place. The
        // list's style decides whether the item is ordered, while the number is read from the
        // marker in the text: "\t3.\tthird" gives 3 and "third". The letter marker is removed too
        // but yields no number.
        b.cursor().createList(lf);
        const DocModel m = b.model();
        ASSERT_EQ(m.blocks.size(), 1u);
        const auto* item = m.blocks[0].as<DocListItem>();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ordered, c.ordered);
        EXPECT_EQ(item->number, c.number);
        EXPECT_EQ(item->paragraph.plainText(), c.rest);
    }
}

TEST(AttributedToModel, CodeByFamilyMergedAcrossAnEmptyLine) {
    Built b;
    // The three calls become one code block although the families differ. The empty block neither
    // splits the code nor adds a line of its own: the result is "a\nb", not "a\n\nb".
    b.line(QString(100, u'b'), 11).mono("a", "DejaVu Sans Mono").mono("", "DejaVu Sans Mono").mono("b", "Courier New");
    b.mono(QStringLiteral("等幅"), QStringLiteral("Noto Sans Mono CJK JP"));
    const DocModel m = b.model();
    ASSERT_EQ(m.blocks.size(), 3u) << docdump::blocks(m.blocks).toStdString();
    EXPECT_EQ(m.blocks[1].as<DocBlock::Code>()->text, "a\nb");
    // A CJK monospaced family is no code and keeps its name.
    const auto* cjk = m.blocks[2].as<DocBlock::Paragraph>();
    ASSERT_NE(cjk, nullptr);
    EXPECT_EQ(cjk->paragraph.runs[0].fontName, QStringLiteral("Noto Sans Mono CJK JP"));
}

TEST(AttributedToModel, TablesKeepSpansHeaderAndEmptyCells) {
    Built b;
    b.line(QStringLiteral("before"), 11);
    QTextTable* table = b.cursor().insertTable(2, 3);
    // Cells are addressed by grid position from here on, while the model lists only real cells.
    // The cell at grid column 2 of the first row is therefore the second cell of the model's row,
    // which has two entries for three columns.
    table->mergeCells(0, 0, 1, 2);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("head"), bold);
    table->cellAt(0, 2).firstCursorPosition().insertText(QStringLiteral("plain"));
    // A line separator breaks the line inside one paragraph; the cell's text shows it as a line
    // feed.
    table->cellAt(1, 0).firstCursorPosition().insertText(QStringLiteral("a") + QChar(QChar::LineSeparator) + "b");
    // A picture in a cell (as RTF and ODT tables hold them) leaves no object replacement
    // character behind.
    QTextCursor picture = table->cellAt(1, 2).firstCursorPosition();
    picture.insertText(QStringLiteral("photo"));
    QTextImageFormat image;
    image.setName(QStringLiteral("missing-picture"));
    picture.insertImage(image);
    const DocModel m = b.model();
    // Only "before" and the table count. The empty block that Qt keeps after a table adds no
    // paragraph.
    ASSERT_EQ(m.blocks.size(), 2u);
    const auto* t = m.blocks[1].as<DocTable>();
    ASSERT_NE(t, nullptr);
    // One bold cell is enough here: "head" is bold and "plain" is not, and the row still counts as
    // a header.
    EXPECT_EQ(t->headerRows, 1);
    ASSERT_EQ(t->rows.size(), 2u);
    EXPECT_EQ(t->rows[0].size(), 2u);
    EXPECT_EQ(t->rows[0][0].colSpan, 2);
    EXPECT_EQ(t->rows[1][0].text(), "a\nb");
    // An empty cell keeps one paragraph without runs, so it still takes its place in the row.
    ASSERT_EQ(t->rows[1][1].paragraphs.size(), 1u);
    EXPECT_TRUE(t->rows[1][1].paragraphs[0].runs.empty());
    EXPECT_EQ(t->rows[1][2].text(), "photo");
}

}  // namespace
}  // namespace zelk
