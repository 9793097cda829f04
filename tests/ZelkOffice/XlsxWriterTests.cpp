// The XLSX writer: package parts, sheet names, header styling, widths, shared strings,
// numbers and limits; read back through the archive and XML layers.
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"

#include "ZelkOffice/CellPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

using namespace zelk;

namespace {

using Row = std::vector<CellValue>;
// The bytes are decoded as UTF-8, so the Japanese and emoji literals in the tables below arrive as
// the characters they show.
CellValue T(const char* s) { return CellValue::text(QString::fromUtf8(s)); }
CellValue N(double v) { return CellValue::number(v); }
CellValue E() { return CellValue::empty(); }

// Opens the written bytes as an archive once and serves parts from it, so the tests judge the
// finished package and not the state of the writer.
struct Package {
    explicit Package(const QByteArray& bytes) : zip(bytes) {}
    ZipReader zip;
    // A missing part comes back as an empty array, not as an error: a comparison with expected
    // content then fails by itself, and xml() hands the empty bytes on to the parser.
    QByteArray raw(const QString& part) const {
        const auto entry = zip.entry(part);
        return entry ? zip.data(*entry) : QByteArray();
    }
    XNode xml(const QString& part) const { return XNode::parse(raw(part), part); }
};

Package write(std::vector<Sheet> sheets) { return Package(XlsxWriter::data(Workbook{std::move(sheets)})); }

// The cells of a worksheet as "ref=value/type/style" in document order.
QStringList cellsOf(const XNode& sheet) {
    QStringList out;
    // Absent pieces stay visible in the result: a cell without a value, type or style leaves that
    // field empty, and one without a reference shows "?". So "C1=2//" is a number with neither a t
    // nor an s attribute, and "C2=1/s/2" is shared string 1 in style 2.
    for (const XNode* c : sheet.descendants("x:c")) {
        const XNode* v = c->child("x:v");
        out << (*c)["r"].value_or("?") + "=" + (v ? v->text : QString()) + "/" + (*c)["t"].value_or("") + "/" +
                   (*c)["s"].value_or("");
    }
    return out;
}

}  // namespace

TEST(XlsxWriter, EmptyWorkbookIsOneEmptySheet) {
    const Package p = write({});
    // The lists are compared element by element, so the order of the entries in the archive is
    // fixed here as well as their names.
    EXPECT_EQ(p.zip.entryNames(), (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml",
                                               "docProps/app.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                               "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"}));
    // The raw bytes are compared because the declaration and the line break after it do not show
    // in the parsed tree.
    EXPECT_TRUE(p.raw("xl/worksheets/sheet1.xml")
                    .startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet"));
    const XNode sheet = p.xml("xl/worksheets/sheet1.xml");
    // A sheet without cells still states a dimension, and it is the single cell A1; the column
    // list, in contrast, is left out altogether.
    EXPECT_EQ(sheet.child("x:dimension")->attrs.value("ref"), "A1");
    EXPECT_EQ(sheet.child("x:cols"), nullptr);
    EXPECT_TRUE(sheet.child("x:sheetData")->children.empty());
    EXPECT_EQ(sheet.firstDescendant("x:sheetView")->attrs.value("tabSelected"), "1");
    const XNode sst = p.xml("xl/sharedStrings.xml");
    EXPECT_EQ(sst["count"], "0");
    EXPECT_EQ(sst["uniqueCount"], "0");
    const XNode workbook = p.xml("xl/workbook.xml");
    EXPECT_EQ(workbook.firstDescendant("x:sheet")->attrs.value("name"), "Sheet1");
    EXPECT_EQ(workbook.child("x:workbookPr"), nullptr);
}

TEST(XlsxWriter, SheetNamesAreRepaired) {
    // Both names begin with the same 31 letters and differ only after them, so they become equal
    // once they are cut to the length Excel allows for a sheet name.
    const QString forty = QString(40, u'n');
    const QString fortyOther = QString(35, u'n') + QStringLiteral("xxxxx");
    struct Case {
        const char* name;
        std::vector<QString> in;
        std::vector<QString> out;
    };
    // A replacement name takes its number from the position in the list: the third name gives
    // "Sheet3" even though it is the first empty one. A suffix is tested against the names already
    // given out, so "DATA (2)" meets the one made for "DATA" and becomes "DATA (2) (2)". The
    // suffix counts towards the limit: 27 letters and the 4 characters of " (2)" make 31. An emoji
    // is two UTF-16 units, so after 30 letters a cut at 31 would halve it, and it is dropped
    // whole.
    const Case cases[] = {
        {"duplicates, empty, slash", {"Data", "data", "", "a/b"}, {"Data", "data (2)", "Sheet3", "a_b"}},
        {"case-insensitive numbering", {"Data", "DATA", "DATA (2)"}, {"Data", "DATA (2)", "DATA (2) (2)"}},
        {"cut to 31, duplicate keeps the suffix within 31",
         {forty, fortyOther},
         {QString(31, u'n'), QString(27, u'n') + QStringLiteral(" (2)")}},
        {"apostrophes and the reserved name", {"'quoted'", " History ", "''"}, {"quoted", "History_", "Sheet3"}},
        {"forbidden characters", {"a[b]c:d*e?f\\g\th"}, {"a_b_c_d_e_f_g_h"}},
        {"Unicode blanks trimmed", {QString::fromUtf8("\u3000表\u3000")}, {QString::fromUtf8("表")}},
        {"no character is split", {QString(30, u'x') + QString::fromUtf8("😀")}, {QString(30, u'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XlsxWriter::sanitizedSheetNames(c.in), c.out);
    }
    // The workbook part carries the repaired names; the limit errors keep the given ones.
    const Package p = write({Sheet{"a/b", {}}, Sheet{"A_B", {}}});
    // Repair comes before the search for duplicates: "a/b" first turns into "a_b", and that is
    // what "A_B" then collides with, case being ignored.
    QStringList names;
    const XNode workbook = p.xml("xl/workbook.xml");
    for (const XNode* s : workbook.descendants("x:sheet")) names << s->attrs.value("name").value();
    EXPECT_EQ(names, (QStringList{"a_b", "A_B (2)"}));
}

TEST(XlsxWriter, HeaderRowIsBoldFrozenAndWider) {
    // The styling and the frozen pane are expected separately because they can differ: with an
    // empty second row the labels are styled but nothing is frozen.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool header;
        bool pane;
    };
    // One unsuitable cell in the first row is enough to refuse it as a header. Labels are compared
    // trimmed and without regard to case, so "name " repeats "Name"; a label of blanks counts as
    // blank, and 61 characters are one too many. A single row is no header since nothing stands
    // below it. An empty cell neither helps nor harms, so {empty, "Name"} still passes.
    const Case cases[] = {
        {"labels over data", {{T("Name"), T("Age")}, {T("Ann"), N(30)}}, true, true},
        {"repeated label", {{T("Name"), T("name ")}, {T("Ann"), N(30)}}, false, false},
        {"number in the first row", {{T("Name"), N(3)}, {T("Ann"), N(30)}}, false, false},
        {"blank label", {{T("Name"), T("  ")}, {T("Ann"), N(30)}}, false, false},
        {"label over 60 characters", {{T("Name"), CellValue::text(QString(61, u'x'))}, {T("a")}}, false, false},
        {"one row only", {{T("Name"), T("Age")}}, false, false},
        {"empty second row: styled, no pane", {{T("Name"), T("Age")}, {}}, true, false},
        {"empty cells are skipped", {{E(), T("Name")}, {N(1), N(2)}}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decision is checked twice, directly here and below through the written sheet, so a
        // writer that stopped asking looksLikeHeader would show up too.
        EXPECT_EQ(XlsxWriter::looksLikeHeader(c.rows), c.header);
        const Package p = write({Sheet{"s", c.rows}});
        const XNode sheet = p.xml("xl/worksheets/sheet1.xml");
        const XNode* pane = sheet.firstDescendant("x:pane");
        EXPECT_EQ(pane != nullptr, c.pane);
        if (pane) {
            // One row lies above the split, so the scrolling area has to begin at A2; the two
            // values must agree.
            EXPECT_EQ(pane->attrs.value("ySplit"), "1");
            EXPECT_EQ(pane->attrs.value("topLeftCell"), "A2");
            EXPECT_EQ(pane->attrs.value("state"), "frozen");
        }
        // This is the first cell that was written, not necessarily A1: in the last case the empty
        // cell is left out and B1 comes first. Each case has a filled cell in its first row, so
        // the pointers are not null.
        const XNode* firstCell = sheet.firstDescendant("x:row")->firstDescendant("x:c");
        // Without a header the s attribute must be missing entirely; an explicit "0" would fail
        // here.
        EXPECT_EQ((*firstCell)["s"], c.header ? std::optional<QString>("1") : std::nullopt);
    }
}

TEST(XlsxWriter, CellsKeepTheirPlacesAndKinds) {
    // Each row holds one group of rules: a gap between cells, booleans and a line break, special
    // numbers, and finally two rows without content, one with no cells and one with two empty
    // ones.
    const Package p =
        write({Sheet{"s",
                     {
                         {T("a"), E(), N(2)},
                         {CellValue::boolean(true), CellValue::boolean(false), T("x\ny")},
                         {N(std::numeric_limits<double>::infinity()), N(-0.0), N(1e15 - 1), N(1e15), N(0.5), N(3.0)},
                         {},
                         {E(), E()},
                     }}});
    const XNode sheet = p.xml("xl/worksheets/sheet1.xml");
    // The empty B1 is skipped while C1 keeps its reference. Infinity has no number form in a cell,
    // so A3 becomes the text "∞", shared string 2 after "a" and "x\ny". Negative zero loses its
    // sign, and 1e15 is the first whole number to take the exponent form.
    EXPECT_EQ(cellsOf(sheet), (QStringList{"A1=0/s/", "C1=2//", "A2=1/b/", "B2=0/b/", "C2=1/s/2", "A3=2/s/", "B3=0//",
                                           "C3=999999999999999//", "D3=1e+15//", "E3=0.5//", "F3=3//"}));
    // Trailing empty rows are neither written nor part of the dimension.
    EXPECT_EQ(sheet.child("x:dimension")->attrs.value("ref"), "A1:F3");
    EXPECT_EQ(sheet.descendants("x:row").size(), 3u);
    QStringList strings;
    const XNode sst = p.xml("xl/sharedStrings.xml");
    // The order of the strings matters because the cells refer to them by position: index 0 is
    // "a", index 1 "x\ny".
    for (const XNode* t : sst.descendants("x:t")) strings << t->text;
    EXPECT_EQ(strings, (QStringList{"a", "x\ny", QString::fromUtf8("∞")}));
}

TEST(XlsxWriter, SharedStringsAreStoredOnceAndProtectEscapes) {
    // The totals below come from these rows: 1000 equal texts and four more make a count of 1004.
    // The two "badchars" rows end up as one string, so the distinct ones are "same", the
    // underscore text, "badchars" and the long text, 4 in all.
    std::vector<Row> rows(1000, Row{T("same")});
    rows.push_back({T("_x0041_")});
    // U+0001 and U+FFFE are not allowed in XML 1.0, not even as character references, so they have
    // to be dropped before the text is looked up in the table.
    rows.push_back({CellValue::text(QStringLiteral("bad\x01") + QChar(0xFFFE) + QStringLiteral("chars"))});
    rows.push_back({T("badchars")});
    rows.push_back({CellValue::text(QString(40000, u'z'))});
    const Package p = write({Sheet{"s", rows}});
    const XNode sst = p.xml("xl/sharedStrings.xml");
    EXPECT_EQ(sst["count"], "1004");
    EXPECT_EQ(sst["uniqueCount"], "4");
    QStringList strings;
    for (const XNode* t : sst.descendants("x:t")) strings << t->text;
    ASSERT_EQ(strings.size(), 4);
    // In a cell text "_x0041_" is the escape for "A". Escaping its first underscore as "_x005F_"
    // keeps the seven characters literal.
    EXPECT_EQ(strings[1], "_x005F_x0041_");
    EXPECT_EQ(strings[2], "badchars");
    // Excel holds at most 32767 characters in a cell, so the 40000 are cut to that.
    EXPECT_EQ(strings[3].size(), 32767);
    // An underscore is escaped only before a small x, four hexadecimal digits and a closing
    // underscore. "_x00zz_" has the wrong digits and "_X0041_" a capital X, so both stay; only
    // "_x1234_" is changed.
    EXPECT_EQ(XlsxWriter::SharedStrings::escapeUnderscores("a_x00zz_b_X0041__x1234_5"),
              "a_x00zz_b_X0041__x005F_x1234_5");
    // The reader gives the literal back.
    const Workbook back = XlsxReader::readData(XlsxWriter::data(Workbook{{Sheet{"s", {{T("_x0041_")}}}}}));
    EXPECT_EQ(back.sheets.at(0).rows, (std::vector<Row>{{T("_x0041_")}}));

    // Texts are told apart by content, however their storage is reused: temporaries made one
    // after another, whose storage the allocator hands out again, keep their own indexes.
    XlsxWriter::SharedStrings table;
    EXPECT_EQ(table.index(QString::fromLatin1("one")), 0);
    EXPECT_EQ(table.index(QString::fromLatin1("two")), 1);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(table.index(QString::fromLatin1("one")), 0) << i;
        EXPECT_EQ(table.index(QString::fromLatin1("two")), 1) << i;
    }
    // The count grows with each call of index, repeated text or not: 2 calls before the loop and 2
    // times 50 in it give 102.
    EXPECT_EQ(table.count(), 102);
}

TEST(XlsxWriter, NumbersColumnsAndWidths) {
    struct Number {
        double value;
        const char* text;
    };
    // Whole numbers below 1e15 are written as plain digits, and anything else in the shortest form
    // that reads back the same.
    for (const Number& n : {Number{3.0, "3"}, Number{-0.0, "0"}, Number{1e15 - 1, "999999999999999"},
                            Number{1e15, "1e+15"}, Number{0.5, "0.5"}, Number{0.1, "0.1"}, Number{-42, "-42"},
                            Number{2.5, "2.5"}, Number{1.0 / 3, "0.3333333333333333"}}) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(XlsxWriter::numberString(n.value), n.text);
        // Negative zero passes this check although its text is "0", since the two zeros compare
        // equal.
        EXPECT_EQ(QString::fromLatin1(n.text).toDouble(), n.value);
    }
    // Fractions of every common kind, random bit patterns and the edges of the short form:
    // always the standard shortest text that reads back the same.
    std::mt19937_64 random(7);
    std::vector<double> values = {0.01,
                                  -0.01,
                                  0.0099999,
                                  0.001,
                                  0.005,
                                  0.015,
                                  999999999.5,
                                  1e9 + 0.5,
                                  0.1 + 0.2,
                                  1.005,
                                  2.675,
                                  123456.78901,
                                  5e-324,
                                  1.7976931348623157e308,
                                  0.30000000000000004};
    for (int i = 0; i < 20000; ++i) {
        // Quotients of numbers within about a billion of zero, with five decimals, by divisors
        // from 1 to 1000: many have long fractions. The next line adds values from -500 to
        // 499.9999 with at most four decimals; the conversion to a signed type must come before
        // the subtraction, or small numbers would wrap around.
        const double whole = double(random() % 2'000'000'000) - 1e9;
        values.push_back((whole + double(random() % 100'000) / 1e5) / double(1 + random() % 1000));
        values.push_back(double(std::int64_t(random() % 10'000'000) - 5'000'000) / 10'000.0);
        const std::uint64_t bits = random();
        double any = 0;
        // Copying the bits reaches the whole range of double, very small and very large exponents
        // included. Infinities and NaN are sorted out, as they have no decimal text to compare.
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
    }
    for (double v : values) {
        char expected[64];
        // The bound also keeps the conversion to std::int64_t within range. Negative zero counts
        // as integral and so gives "0" without a sign.
        const bool integral = v == std::round(v) && std::fabs(v) < 1e15;
        const char* end = integral ? std::to_chars(expected, expected + 64, std::int64_t(v)).ptr
                                   : std::to_chars(expected, expected + 64, v).ptr;
        // to_chars writes no terminating zero, so the length is passed along. ASSERT ends the test
        // at the first difference instead of reporting thousands.
        ASSERT_EQ(XlsxWriter::numberString(v), QString::fromLatin1(expected, end - expected)) << v;
    }

    struct Column {
        std::int64_t index;
        const char* name;
    };
    // Letters count without a zero digit: 26 one-letter names end at index 25, and 26 times 26
    // two-letter names end at 701, so 702 starts the third letter. 16383 is the last column, and a
    // negative index gives an empty name.
    for (const Column& c : {Column{0, "A"}, Column{25, "Z"}, Column{26, "AA"}, Column{701, "ZZ"}, Column{702, "AAA"},
                            Column{16383, "XFD"}, Column{-1, ""}})
        EXPECT_EQ(XlsxWriter::columnName(c.index), c.name) << c.index;

    const std::vector<Row> rows = {
        {T("Name"), T("Description"), T("Total"), T("日本語")},
        {CellValue::text(QString(20, u'x')), E(), N(12345), CellValue::text(QString(50, QChar(0x65E5)))},
        {T("a\nbb"), E(), CellValue::boolean(false)},
    };
    // The 20 letters in A take 20 plus 2, which outweighs the lines "a" and "bb" counted apart.
    // "Description", 11 characters, gets 15 as a heading, more than that padding alone. "Total"
    // and 12345 stay at the minimum of 8.43. The 50 Japanese characters reach 80, which one unit
    // for each (52) could not.
    EXPECT_EQ(XlsxWriter::columnWidths(rows, 4, true), (std::vector<double>{22.0, 15.0, 8.43, 80.0}));
    // The longest line decides, "wide line" with 9 characters plus 2; neither the carriage return
    // nor the line before it adds to the width.
    EXPECT_EQ(XlsxWriter::columnWidths({{T("a\r\nwide line")}}, 1, false), (std::vector<double>{11.0}));
    // The writer has to recognise the header by itself here, as no flag is passed; B would
    // otherwise be narrower than 15.
    const XNode sheet = write({Sheet{"s", rows}}).xml("xl/worksheets/sheet1.xml");
    QStringList widths;
    for (const XNode* col : sheet.descendants("x:col")) widths << col->attrs.value("width").value();
    EXPECT_EQ(widths, (QStringList{"22.00", "15.00", "8.43", "80.00"}));
}

TEST(XlsxWriter, FontFollowsTheTextOfTheCells) {
    struct Case {
        const char* name;
        Sheet sheet;
        const char* font;
        bool cjk;
    };
    // Cell texts alone decide: a Japanese sheet name over numbers leaves the Latin font, while a
    // single emoji is enough for the Japanese one.
    const Case cases[] = {
        {"Japanese text", Sheet{"s", {{T("価格")}}}, "Yu Gothic", true},
        {"Latin text", Sheet{"s", {{T("Price")}}}, "Arial", false},
        {"Japanese sheet name, numbers only", Sheet{"価格", {{N(1)}}}, "Arial", false},
        {"emoji beyond the BMP", Sheet{"s", {{T("ok 😀")}}}, "Yu Gothic", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const XNode styles = write({c.sheet}).xml("xl/styles.xml");
        const XNode* font = styles.firstDescendant("x:font");
        EXPECT_EQ(font->child("x:name")->attrs.value("val"), c.font);
        EXPECT_EQ(font->child("x:family")->attrs.value("val"), c.cjk ? "3" : "2");
        EXPECT_EQ(font->child("x:charset") != nullptr, c.cjk);
        // The number of cell formats does not depend on the font, so the style indexes in the
        // cells mean an existing format in either case.
        EXPECT_EQ(styles.child("x:cellXfs")->children.size(), 4u);
    }
}

TEST(XlsxWriter, LimitsAreCheckedBeforeAnythingIsBuilt) {
    Workbook book{{Sheet{"fine", {{T("x")}}}, Sheet{"tall", std::vector<Row>(std::size_t(XlsxWriter::maxRows))}}};
    // The very last row is filled to the last column because trailing empty rows are dropped; left
    // empty, it would not stretch the dimension to XFD1048576.
    book.sheets[1].rows.back() = Row(std::size_t(XlsxWriter::maxColumns), N(1));
    const Package p(XlsxWriter::data(book));
    const XNode sheet = p.xml("xl/worksheets/sheet2.xml");
    EXPECT_EQ(sheet.child("x:dimension")->attrs.value("ref"), "A1:XFD1048576");

    // Returns the detail of the error, or "no error" when nothing was thrown, so that a missing
    // failure appears as a plain difference between texts.
    const auto failure = [](const Workbook& workbook) {
        try {
            XlsxWriter::data(workbook);
        } catch (const OfficeError& e) {
            EXPECT_EQ(e.kind(), OfficeError::Kind::tooLarge);
            return e.detail();
        }
        return QStringLiteral("no error");
    };
    // One more empty row is already too many, although it would not be written: the limit counts
    // the rows given.
    book.sheets[1].rows.emplace_back();
    EXPECT_EQ(failure(book), "sheet \"tall\" has 1048577 rows; Excel allows 1048576");
    EXPECT_EQ(failure(Workbook{{Sheet{"fine", {}}, Sheet{"wide", {Row(std::size_t(XlsxWriter::maxColumns + 1))}}}}),
              "sheet \"wide\" has 16385 columns; Excel allows 16384");
}

TEST(XlsxWriter, WriteIsAtomicAndNamesTheFileOnFailure) {
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xlsx");
    XlsxWriter::write(Workbook{{Sheet{"s", {{T("a")}}}}}, path);
    const Workbook back = XlsxReader::read(path);
    EXPECT_EQ(back.sheets.at(0).rows, (std::vector<Row>{{T("a")}}));
    try {
        // The directory "none" does not exist, so the file cannot be created. The message is
        // expected to start with the bare file name, without its directory.
        XlsxWriter::write(Workbook{}, dir.filePath("none/book.xlsx"));
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::io);
        EXPECT_TRUE(e.detail().startsWith("book.xlsx: ")) << e.what();
    }
    // Hidden entries are listed too, so a temporary file left behind by either write would be
    // found, whatever its name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"book.xlsx"});
}

// Rows handed one at a time are held to the same limits as the row they arrive in, and the
// sheets and rows already written do not hide the failure.
TEST(XlsxWriter, StreamedRowsAreCheckedAsTheyArrive) {
    // finish() belongs inside the try block, so a limit that is noticed only when the stream is
    // closed counts as well.
    const auto failure = [](const std::function<void(XlsxWriter::Stream&)>& feed) {
        XlsxWriter::Stream stream;
        try {
            feed(stream);
            stream.finish();
        } catch (const OfficeError& e) {
            EXPECT_EQ(e.kind(), OfficeError::Kind::tooLarge);
            return e.detail();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(failure([](XlsxWriter::Stream& s) {
                  s.sheet("fine");
                  s.row({T("x")});
                  s.sheet("tall");
                  // The comparison with <= makes one row more than allowed, and the last one must
                  // fail. The stream cannot know how many would follow, so its message says "more
                  // than" where the check of a whole workbook gives the number.
                  for (std::int64_t r = 0; r <= XlsxWriter::maxRows; ++r) s.row({});
              }),
              "sheet \"tall\" has more than 1048576 rows; Excel allows 1048576");
    EXPECT_EQ(failure([](XlsxWriter::Stream& s) {
                  s.sheet("wide");
                  // A row of exactly the greatest width has to pass first; the error must come
                  // from the next one, which has one cell more.
                  s.row(Row(std::size_t(XlsxWriter::maxColumns), N(1)));
                  s.row(Row(std::size_t(XlsxWriter::maxColumns + 1)));
              }),
              "sheet \"wide\" has 16385 columns; Excel allows 16384");
}
