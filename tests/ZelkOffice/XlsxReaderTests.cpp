// The XLSX reader on packages built from a few XML strings: cell values and dates, cell
// references and positions, shared strings, date systems, Strict packages, bounds and errors.
#include "ZelkOffice/Xlsx/Internal/XlsxReaderParts.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include "ZelkOffice/CellPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace zelk;

namespace {

using Row = std::vector<CellValue>;
using Rows = std::vector<Row>;
// T decodes UTF-8, so Japanese literals in the tables compare as the characters they show and not
// as single bytes.
CellValue T(const char* s) { return CellValue::text(QString::fromUtf8(s)); }
CellValue N(double v) { return CellValue::number(v); }
CellValue B(bool v) { return CellValue::boolean(v); }
CellValue E() { return CellValue::empty(); }

// Transitional and Strict packages differ in both the main and the relationship namespace.
// Book::bytes picks the two as a pair, because relationship types are built from the second.
const QString mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QString relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QString strictMainNS = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const QString strictRelNS = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// Describes a small workbook package that bytes() turns into a ZIP in memory. The strings are
// pasted into the XML as they stand, so a test can put in malformed markup, and names must already
// be escaped for an attribute.
struct Book {
    // Sheet data (the inside of sheetData) per sheet; a sheet's name, or nothing for none.
    std::vector<std::pair<std::optional<QString>, QString>> sheets;
    QString shared;       // the si elements; no part when empty
    QString styles;       // the inside of styleSheet; no part when empty
    QString workbookPr;   // an element put before sheets
    bool strict = false;  // Strict namespaces and relationship types
    bool packageRels = true;
    // Relationship and sheet entry are separate so that a test can break the link between them,
    // for instance with an entry whose id has no relationship. Ids must differ from rId1, rId2 and
    // so on, and from rS and rT, which bytes() hands out itself.
    QString extraSheetRel;  // more relationships and sheet elements
    QString extraSheetEntry;

    // Writes the sheet parts first while gathering their relationships and sheet entries, then the
    // optional tables, and last the two workbook parts that need the gathered text.
    QByteArray bytes() const {
        const QString ns = strict ? strictMainNS : mainNS;
        const QString rns = strict ? strictRelNS : relNS;
        // A fixed time keeps the clock out of the package.
        ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        // The type list is empty for all packages built here, so what the tests read is found
        // through relationships or the usual part name and not through content types.
        zip.addText("[Content_Types].xml",
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>", true);
        // Leaving this part out removes the pointer to the workbook, which is how the fallback to
        // xl/workbook.xml is reached.
        if (packageRels)
            zip.addText("_rels/.rels",
                        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" +
                            rns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
                        true);
        QString rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        QString list;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            // One number ties the three places together: sheets[0] becomes rId1, sheetId 1 and
            // worksheets/sheet1.xml.
            const QString n = QString::number(i + 1);
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rns + "/worksheet\" Target=\"worksheets/sheet" + n +
                    ".xml\"/>";
            // A sheet without a name gets no name attribute at all, which is a different input
            // from an empty name.
            list += "<sheet" + (sheets[i].first ? " name=\"" + *sheets[i].first + "\"" : QString()) + " sheetId=\"" +
                    n + "\" r:id=\"rId" + n + "\"/>";
            zip.addText("xl/worksheets/sheet" + n + ".xml",
                        "<worksheet xmlns=\"" + ns + "\"><sheetData>" + sheets[i].second + "</sheetData></worksheet>",
                        true);
        }
        // An empty string leaves out both the part and its relationship, so the reader sees a
        // workbook that has no shared strings and not one with a broken link.
        if (!shared.isEmpty()) {
            rels += "<Relationship Id=\"rS\" Type=\"" + rns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
            zip.addText("xl/sharedStrings.xml", "<sst xmlns=\"" + ns + "\">" + shared + "</sst>", true);
        }
        if (!styles.isEmpty()) {
            rels += "<Relationship Id=\"rT\" Type=\"" + rns + "/styles\" Target=\"styles.xml\"/>";
            zip.addText("xl/styles.xml", "<styleSheet xmlns=\"" + ns + "\">" + styles + "</styleSheet>", true);
        }
        // The list can be closed only here, since the sheets, the shared strings and the styles
        // have all added to it above.
        rels += extraSheetRel + "</Relationships>";
        zip.addText("xl/_rels/workbook.xml.rels", rels, true);
        // The r prefix must be bound to the namespace of the chosen variant, because the r:id
        // attributes in the sheet entries, the extra ones included, resolve through it.
        zip.addText("xl/workbook.xml",
                    "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rns + "\">" + workbookPr + "<sheets>" + list +
                        extraSheetEntry + "</sheets></workbook>",
                    true);
        return zip.finalize();
    }
};

// Reads one sheet through the whole package path, from ZIP to cells. A read that yields no sheet
// ends in the exception of at(0) and not in an empty result that could match an expectation.
Rows rowsOf(const QString& sheetData, const QString& shared = {}, const QString& styles = {}) {
    Book book;
    book.sheets = {{"s", sheetData}};
    book.shared = shared;
    book.styles = styles;
    return XlsxReader::readData(book.bytes()).sheets.at(0).rows;
}

// A style table whose cell style i has the number format id given.
QString stylesWith(std::initializer_list<int> formatIds, const QString& numFmts = {}) {
    // The position in the list is what a cell names in its s attribute: stylesWith({0, 14}) gives
    // s="1" the built-in date format 14 and leaves s="0" as General.
    QString xfs;
    for (int id : formatIds) xfs += QStringLiteral("<xf numFmtId=\"%1\"/>").arg(id);
    return numFmts + "<cellXfs>" + xfs + "</cellXfs>";
}

// Returns the error so that callers can compare kind, part and detail. When the read succeeds, the
// failure is recorded and an io error is returned, so a caller that expects another kind fails as
// well. Exceptions of other types pass through to the test framework.
OfficeError failureOf(const QByteArray& bytes) {
    try {
        XlsxReader::readData(bytes);
    } catch (const OfficeError& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return OfficeError::io("none");
}

}  // namespace

TEST(XlsxReaderValues, CellTypes) {
    // Index 1 is an empty string on purpose: a cell naming it must come out as an empty cell and
    // not as empty text.
    const std::vector<QString> shared = {"x", "", QString::fromUtf8("漢字")};
    struct Case {
        const char* name;
        const char* type;
        const char* value;
        const char* inlineText;
        CellValue expected;
    };
    // Blanks are dropped around indexes, booleans and numbers but kept in formula strings: " 2 "
    // finds the third shared string, while " r " stays as it is. Bad indexes give an empty cell,
    // whereas number text that does not parse is kept as text.
    const Case cases[] = {
        {"shared string", "s", " 2 ", "", T("漢字")},
        {"empty shared string", "s", "1", "", E()},
        {"shared index out of range", "s", "3", "", E()},
        {"shared index not an integer", "s", "0.0", "", E()},
        {"negative shared index", "s", "-1", "", E()},
        {"inline string with an escape", "inlineStr", "", "a_x000A_b", T("a\nb")},
        {"inline string from the value", "inlineStr", "v", "", T("v")},
        {"formula string keeps blanks", "str", " r ", "", T(" r ")},
        {"error code", "e", "#N/A", "", T("#N/A")},
        {"boolean TRUE", "b", "TRUE", "", B(true)},
        {"boolean 1", "b", " 1 ", "", B(true)},
        {"boolean 0", "b", "0", "", B(false)},
        {"boolean empty", "b", "", "", E()},
        {"ISO date at midnight", "d", "2024-03-05T00:00:00Z", "", T("2024-03-05")},
        {"ISO date and time", "d", "2024-03-05T08:30:00", "", T("2024-03-05 08:30:00")},
        {"number", "n", " 42.5 ", "", N(42.5)},
        {"number with exponent", "n", "1E-3", "", N(0.001)},
        {"number that is text", "n", "abc", "", T("abc")},
        {"blank number", "n", "  ", "", E()},
        {"unknown type reads as number", "zz", "7", "", N(7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two arguments are the date kind of the cell's format and the 1904 switch. With
        // no date kind, a number remains a number.
        EXPECT_EQ(XlsxReader::cellValue(QString::fromUtf8(c.type), QString::fromUtf8(c.value),
                                        QString::fromUtf8(c.inlineText), shared, std::nullopt, false),
                  c.expected);
    }
    // The same numeric type turns into date text once the format is a date. A serial without a
    // date, such as -1, falls back to the plain number so that the value is not lost.
    EXPECT_EQ(XlsxReader::cellValue(u"n", "45292", {}, shared, XlsxReader::DateKind::date, false), T("2024-01-01"));
    EXPECT_EQ(XlsxReader::cellValue(u"n", "-1", {}, shared, XlsxReader::DateKind::date, false), N(-1));
}

TEST(XlsxReaderValues, SerialDates) {
    using K = XlsxReader::DateKind;
    struct Case {
        double serial;
        K kind;
        bool date1904;
        std::optional<QString> expected;
    };
    // In the 1900 system serial 60 is 1900-02-29, a day that never existed but that the
    // spreadsheet calendar counts, so 61 is March 1. Times are rounded to whole seconds, and the
    // rounding can carry into the date: 0.999999999 of a day is 86399.9999 seconds, which becomes
    // the midnight after 1899-12-31. Elapsed time does not wrap at 24 hours, so 1.5 gives 36:00.
    const Case cases[] = {
        {45292, K::date, false, "2024-01-01"},
        {45292.5, K::dateTime, false, "2024-01-01 12:00"},
        {45292.25, K::dateTime, false, "2024-01-01 06:00"},
        {0.75, K::time, false, "18:00"},
        {1.5, K::elapsed, false, "36:00"},
        {1.25, K::elapsed, false, "30:00"},
        {0.5000115740740741, K::time, false, "12:00:01"},
        {2.0000115740740741, K::elapsed, false, "48:00:01"},
        {0.999999999, K::dateTime, false, "1900-01-01 00:00"},
        {60, K::date, false, "1900-02-29"},
        {59, K::date, false, "1900-02-28"},
        {61, K::date, false, "1900-03-01"},
        {1, K::date, false, "1900-01-01"},
        {0, K::date, false, "1899-12-31"},
        {0, K::date, true, "1904-01-01"},
        {45292, K::date, true, "2028-01-02"},
        {2958465, K::date, false, "9999-12-31"},
        {-1, K::date, false, std::nullopt},
        {2958466, K::date, false, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), K::date, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(XlsxReader::formatSerial(c.serial, c.kind, c.date1904), c.expected);
    }
    // civil counts days from 1970-01-01, not from a spreadsheet epoch. 2024-01-01 is day 19723,
    // and 59 days later comes February 29, which covers the leap day; -1 covers the step below
    // zero.
    EXPECT_EQ(NumberFormat::civil(0), (NumberFormat::CivilDate{1970, 1, 1}));
    EXPECT_EQ(NumberFormat::civil(-1), (NumberFormat::CivilDate{1969, 12, 31}));
    EXPECT_EQ(NumberFormat::civil(19'782), (NumberFormat::CivilDate{2024, 2, 29}));
}

TEST(XlsxReaderValues, FormatCodes) {
    using K = XlsxReader::DateKind;
    struct Case {
        const char* code;
        std::optional<K> expected;
    };
    // Letters count as date parts only outside quotes, backslash escapes and colour brackets, and
    // only in the first section, so 0;[Red]yyyy is no date. An unclosed quote swallows the rest of
    // the code. Hours or minutes in brackets, as in [h] or [mm], mean elapsed time.
    const Case cases[] = {
        {"yyyy/m/d", K::date},
        {"h:mm", K::time},
        {"[h]:mm:ss", K::elapsed},
        {"yyyy-mm-dd hh:mm", K::dateTime},
        {"mmm", K::date},
        {"#,##0", std::nullopt},
        {"0.00\"h\"", std::nullopt},
        {"[Red]0.00", std::nullopt},
        {"h:mm AM/PM", K::time},
        {"General", std::nullopt},
        {"@", std::nullopt},
        {"0;[Red]yyyy", std::nullopt},
        {"[$-411]ggge\"年\"m\"月\"d\"日\"", K::date},
        {"\\d0", std::nullopt},
        {"[mm]:ss", K::elapsed},
        {"\"unclosed yyyy", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(XlsxReader::dateKind(QString::fromUtf8(c.code)), c.expected);
    }
}

TEST(XlsxReaderValues, CellReferencesAndEscapes) {
    using R = XlsxReader::CellRef;
    struct Case {
        const char* ref;
        std::optional<R> expected;
    };
    // Columns count from 0 and rows from 1. AA is 1 * 26 + 1 = 27th, hence 26, and XFD is 24 * 676
    // + 6 * 26 + 4 = 16384th, hence 16383. One step beyond either limit gives no reference, as do
    // ranges and incomplete references.
    const Case cases[] = {
        {"AA10", R{26, 10}}, {"b2", R{1, 2}},  {"$B$7", R{1, 7}}, {"XFD1048576", R{16383, 1048576}},
        {"XFE1", {}},        {"A1048577", {}}, {"A0", {}},        {"B", {}},
        {"12", {}},          {"A1B", {}},      {"A1:B2", {}},     {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(XlsxReader::parseRef(QString::fromUtf8(c.ref)), c.expected);
    }
    struct Escape {
        const char* in;
        const char* out;
    };
    // Decoding is a single pass: _x005F_ gives an underscore, and the x0041_ after it is not
    // looked at again together with that underscore. A lone surrogate such as D800 stays as
    // written, since it is no character by itself.
    for (const Escape& e : {Escape{"_x000D_", "\r"}, Escape{"_x005F_x0041_", "_x0041_"}, Escape{"_xD800_", "_xD800_"},
                            Escape{"a_x0041_b_x004_", "aAb_x004_"}, Escape{"_x+041_", "A"},
                            Escape{"_x-041_", "_x-041_"}, Escape{"plain_x", "plain_x"}}) {
        SCOPED_TRACE(e.in);
        EXPECT_EQ(XlsxReader::decodeEscapes(QString::fromUtf8(e.in)), QString::fromUtf8(e.out));
    }
}

TEST(XlsxReaderSheets, CellsLandWhereTheFileSaysAndNowhereElse) {
    struct Case {
        const char* name;
        QString sheetData;
        Rows expected;
    };
    // A cell without a reference takes the column after the previous one, so after D5 comes E5,
    // and a row without a number follows the last row. Skipped positions are filled with empty
    // cells and empty rows, and trailing ones are not added. Cells outside the format's limits are
    // dropped without disturbing the cells after them.
    const Case cases[] = {
        {"reference C3 with gaps", "<row r=\"3\"><c r=\"C3\" t=\"s\"><v>0</v></c></row>", {{}, {}, {E(), E(), T("x")}}},
        {"cells without references fill in order",
         "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>",
         {{N(1), N(2), N(3)}}},
        {"a cell without reference after D5",
         "<row r=\"5\"><c r=\"D5\"><v>1</v></c><c><v>2</v></c></row>",
         {{}, {}, {}, {}, {E(), E(), E(), N(1), N(2)}}},
        {"rows without numbers follow the last",
         "<row r=\"2\"><c><v>1</v></c></row><row><c><v>2</v></c></row>",
         {{}, {N(1)}, {N(2)}}},
        {"beyond column XFD is dropped",
         "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>",
         {{E(), N(2)}}},
        {"beyond the last row is dropped",
         "<row r=\"1048577\"><c><v>1</v></c></row><row r=\"1\"><c><v>2</v></c></row>",
         {{N(2)}}},
        {"the later value wins, an empty one changes nothing",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c><c r=\"A1\"><v></v></c></row>",
         {{N(2)}}},
        {"formula cells give their cached value", "<row r=\"1\"><c r=\"A1\"><f>1+2</f><v>3</v></c></row>", {{N(3)}}},
        {"a cell before any row is in row 1", "<c r=\"B1\" t=\"inlineStr\"><is><t>i</t></is></c>", {{E(), T("i")}}},
        {"inline rich text without its reading",
         "<row><c t=\"inlineStr\"><is><r><t>漢</t></r><r><t>字</t></r><rPh><t>かんじ</t></rPh></is></c></row>",
         {{T("漢字")}}},
        {"value of an empty sheet", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases get the same one-entry string table, though only the first refers to it.
        EXPECT_EQ(rowsOf(c.sheetData, "<si><t>x</t></si>"), c.expected);
    }
    // The last cell of the format makes the sheet as long as the format allows.
    const Rows far = rowsOf("<row r=\"1048576\"><c r=\"XFD1048576\"><v>9</v></c></row>");
    // The rows before the last stay empty vectors. Only the last row is padded to full width, so
    // the sheet costs a million small rows and not 16384 times as many cells.
    ASSERT_EQ(far.size(), 1048576u);
    EXPECT_TRUE(far.front().empty());
    EXPECT_EQ(far.back().size(), 16384u);
    EXPECT_EQ(far.back().back(), N(9));
}

TEST(XlsxReaderSheets, SharedStringsAndDateStyles) {
    // Phonetic readings are left out, formatted runs are joined with their blanks, and an empty si
    // still takes up index 2, so the escaped string is index 3.
    const QString shared =
        "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh></si>"
        "<si><r><t>a</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">b </t></r></si>"
        "<si/>"
        "<si><t>_x005F_x0041_</t></si>";
    // Cell styles 0 to 4 stand for the formats 0, 14, 22, 164 and 165. The first custom format is
    // an elapsed time and the second a plain number, so a custom id alone must not make a date.
    const QString styles = stylesWith({0, 14, 22, 164, 165},
                                      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/>"
                                      "<numFmt numFmtId=\"165\" formatCode=\"0.00\"/></numFmts>");
    // The second row puts nearly the same serial under different styles. Style 9 lies beyond the
    // table, and its cell must stay the number 45292 like those with a number format.
    const Rows rows = rowsOf(
        "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
        "<c t=\"s\"><v>3</v></c></row>"
        "<row r=\"2\"><c s=\"1\"><v>45292</v></c><c s=\"2\"><v>45292.25</v></c>"
        "<c s=\"3\"><v>1.25</v></c><c s=\"0\"><v>45292</v></c><c s=\"4\"><v>45292</v></c>"
        "<c s=\"9\"><v>45292</v></c></row>",
        shared, styles);
    EXPECT_EQ(rows, (Rows{{T("漢字"), T("ab "), E(), T("_x0041_")},
                          {T("2024-01-01"), T("2024-01-01 06:00"), T("30:00"), N(45292), N(45292), N(45292)}}));

    // Reads the table by itself, because the sheet tests cannot tell an empty string from a
    // missing one. The empty item must keep its place, or later indexes would shift.
    const QByteArray sst = ("<sst xmlns=\"" + mainNS + "\"><si><t>a</t></si><si></si><si><t>b</t></si></sst>").toUtf8();
    EXPECT_EQ(XlsxReader::sharedStrings(sst, "xl/sharedStrings.xml"), (std::vector<QString>{"a", "", "b"}));
}

// Cells keep their values; what they show under their number formats comes beside them,
// for the cells whose text would read otherwise.
TEST(XlsxReaderValues, CellsShowTheirNumberFormats) {
    Book book;
    // Covers a rounded number, a currency, a date, a percentage, text under a text section and a
    // negative under a second section. Style 99 does not exist, and the boolean carries a number
    // format that must not change it.
    book.sheets = {{"s",
                    "<row r=\"1\"><c s=\"1\"><v>741.2000000000007</v></c><c s=\"2\"><v>1000</v></c>"
                    "<c s=\"3\"><v>1</v></c><c s=\"4\"><v>45292</v></c><c s=\"5\"><v>0.05</v></c>"
                    "<c s=\"6\" t=\"s\"><v>0</v></c><c s=\"0\"><v>2.5</v></c><c s=\"1\"><v>12</v></c></row>"
                    "<row r=\"3\"><c r=\"B3\" s=\"7\"><v>-3</v></c><c r=\"C3\" s=\"1\" t=\"b\"><v>1</v></c>"
                    "<c r=\"D3\" s=\"99\"><v>7.5</v></c></row>"}};
    book.shared = "<si><t>Ann</t></si>";
    // Cell style 1 is format 3, style 2 is 164, and so on up to style 7, which is 167. Format 166
    // has four sections, and the fourth applies to text, so "Ann" shows as "Name: Ann".
    book.styles = stylesWith({0, 3, 164, 165, 14, 9, 166, 167},
                             "<numFmts><numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot;#,##0\"/>"
                             "<numFmt numFmtId=\"165\" formatCode=\"[$¥-411]#,##0.00\"/>"
                             "<numFmt numFmtId=\"166\" formatCode=\"0;-0;0;&quot;Name: &quot;@\"/>"
                             "<numFmt numFmtId=\"167\" formatCode=\"0;(0)\"/></numFmts>");
    const Sheet sheet = XlsxReader::readData(book.bytes(), XlsxReader::Purpose::document).sheets.at(0);
    // Rounding belongs to the shown text alone: the first cell keeps 741.2000000000007 although it
    // shows 741. The date cell is text in the reader's own form here and shows as 2024/1/1 below.
    EXPECT_EQ(sheet.rows, (Rows{{N(741.2000000000007), N(1000), N(1), T("2024-01-01"), N(0.05), T("Ann"), N(2.5), N(12)},
                                {},
                                {E(), N(-3), B(true), N(7.5)}}));
    // Puts the texts of all rows in one list. The empty second row adds nothing, so the ninth
    // entry is A3. shownText also answers for cells without a stored text, such as 2.5.
    QStringList shown;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) shown << sheet.shownText(r, c);
    EXPECT_EQ(shown, (QStringList{"741", "$1,000", "¥1.00", "2024/1/1", "5%", "Name: Ann", "2.5", "12", "", "(3)",
                                  "TRUE", "7.5"}));
    // Cells that show their own text form take no room beside them.
    ASSERT_EQ(sheet.shown.size(), 3u);
    // The first row has eight cells, but the last two show their own form, 2.5 and 12, so the list
    // ends after the sixth.
    EXPECT_EQ(sheet.shown[0].size(), 6u);
    EXPECT_TRUE(sheet.shown[1].empty());

    // Dates of the 1904 system show the day they stand for.
    Book mac;
    // Day 0 of this system is 1904-01-01, so serial 1 is January 2.
    mac.sheets = {{"s", "<row><c s=\"1\"><v>1</v></c></row>"}};
    mac.styles = stylesWith({0, 14});
    mac.workbookPr = "<workbookPr date1904=\"1\"/>";
    EXPECT_EQ(XlsxReader::readData(mac.bytes(), XlsxReader::Purpose::document).sheets.at(0).shownText(0, 0), "1904/1/2");
}

TEST(XlsxReaderPackages, DateSystemsNamesAndSkippedSheets) {
    struct System {
        const char* pr;
        const char* expected;
    };
    // A missing element and a missing attribute both mean the 1900 system, and "OFF" is understood
    // in capitals. An attribute that is present but empty switches the 1904 system on.
    for (const System& s :
         {System{"", "1900-01-01"}, System{"<workbookPr date1904=\"1\"/>", "1904-01-02"},
          System{"<workbookPr date1904=\"true\"/>", "1904-01-02"},
          System{"<workbookPr date1904=\"OFF\"/>", "1900-01-01"}, System{"<workbookPr/>", "1900-01-01"},
          System{"<workbookPr date1904=\"\"/>", "1904-01-02"}}) {
        SCOPED_TRACE(s.pr);
        Book book;
        book.sheets = {{"s", "<row><c s=\"1\"><v>1</v></c></row>"}};
        book.styles = stylesWith({0, 14});
        book.workbookPr = s.pr;
        EXPECT_EQ(XlsxReader::readData(book.bytes()).sheets.at(0).rows, (Rows{{T(s.expected)}}));
    }

    // Equal names are kept as they are, and the nameless third sheet is named after its position.
    Book book;
    book.sheets = {{"Data", "<row><c><v>1</v></c></row>"}, {"Data", ""}, {std::nullopt, ""}};
    // One relationship leads to a chart sheet and the other to a worksheet part that is not in the
    // package.
    book.extraSheetRel = "<Relationship Id=\"rC\" Type=\"" + relNS +
                         "/chartsheet\" Target=\"chartsheets/c.xml\"/>"
                         "<Relationship Id=\"rM\" Type=\"" +
                         relNS + "/worksheet\" Target=\"worksheets/gone.xml\"/>";
    // Together with the two relationships these entries give four ways to have no readable
    // worksheet: wrong type, absent part, no id, and an id without a relationship. They are
    // skipped, and the read must not fail.
    book.extraSheetEntry =
        "<sheet name=\"Chart\" sheetId=\"9\" r:id=\"rC\"/><sheet name=\"Missing\" r:id=\"rM\"/>"
        "<sheet name=\"NoId\"/><sheet name=\"Unknown\" r:id=\"rX\"/>";
    const Workbook workbook = XlsxReader::readData(book.bytes());
    QStringList names;
    for (const Sheet& sheet : workbook.sheets) names << sheet.name;
    EXPECT_EQ(names, (QStringList{"Data", "Data", "Sheet3"}));

    // Without package relationships the usual workbook part is read.
    Book fallback;
    fallback.sheets = {{"s", "<row><c><v>5</v></c></row>"}};
    fallback.packageRels = false;
    EXPECT_EQ(XlsxReader::readData(fallback.bytes()).sheets.at(0).rows, (Rows{{N(5)}}));

    // A Strict package reads with the same names.
    Book strict;
    // The flag changes the namespaces of the parts and the relationship types at once. The shared
    // string and the date style prove that the two side tables are found under the Strict types
    // too.
    strict.strict = true;
    strict.sheets = {{"s", "<row><c t=\"s\"><v>0</v></c><c s=\"1\"><v>45292</v></c></row>"}};
    strict.shared = "<si><t>strict</t></si>";
    strict.styles = stylesWith({0, 14});
    strict.workbookPr = "<workbookPr/>";
    EXPECT_EQ(XlsxReader::readData(strict.bytes()).sheets.at(0).rows, (Rows{{T("strict"), T("2024-01-01")}}));
}

// A few far-apart references in a tiny part must not ask for billions of cells: the rows and
// cells a workbook gives out are bounded, and reaching the bound fails the read.
TEST(XlsxReaderPackages, PaddedCellsAreBoundedPerWorkbook) {
    QString dense;
    // A row whose only cell is in column XFD is padded to 16384 cells. The division drops its
    // remainder, so one more row reaches or passes the bound and the second adds a margin.
    const std::uint64_t rowsNeeded = OfficeLimits::maxWorkbookCells / 16384 + 2;
    for (std::uint64_t r = 1; r <= rowsNeeded; ++r)
        dense += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(r);
    struct Case {
        const char* name;
        std::vector<std::pair<std::optional<QString>, QString>> sheets;
    };
    const QString half = dense.left(dense.size() / 2 + 40);
    // The cut at half the length may fall inside a row, so the text is taken back to the last row
    // start to stay well-formed. Three such sheets hold about one and a half times the rows of the
    // full one, so the count must run across sheets.
    const QString halfClosed = half.left(half.lastIndexOf("<row"));
    const Case cases[] = {
        {"one sheet", {{"s", dense}}},
        {"spread over three sheets", {{"a", halfClosed}, {"b", halfClosed}, {"c", halfClosed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        book.sheets = c.sheets;
        const QByteArray bytes = book.bytes();
        // Shows that the package itself is small, so the refusal must come from the padded cells
        // and not from the size of the input.
        EXPECT_LT(bytes.size(), 200'000);
        EXPECT_EQ(failureOf(bytes).kind(), OfficeError::Kind::tooLarge);
    }
}

TEST(XlsxReaderPackages, DamagedPackagesFailWithTheirKind) {
    Book notWorkbook;
    notWorkbook.sheets = {{"s", ""}};
    QByteArray bytes = notWorkbook.bytes();
    struct Case {
        const char* name;
        QByteArray bytes;
        OfficeError::Kind kind;
        QString detail;
    };
    // Damage inside a sheet needs an otherwise whole package, so that the reader gets as far as
    // the sheet.
    const auto bookWith = [](const QString& sheetData) {
        Book b;
        b.sheets = {{"s", sheetData}};
        return b.bytes();
    };
    ZipWriter empty(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    empty.addText("word/document.xml", "<x/>", true);
    // The namespace is right and only the element name is wrong, so the root check must look at
    // both.
    ZipWriter wrongRoot(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    wrongRoot.addText("xl/workbook.xml", "<document xmlns=\"" + mainNS + "\"/>", true);
    const Case cases[] = {
        {"not a ZIP", "plain text, not an archive", OfficeError::Kind::notAZip, {}},
        {"no workbook part", empty.finalize(), OfficeError::Kind::missingPart, "xl/workbook.xml"},
        {"wrong root", wrongRoot.finalize(), OfficeError::Kind::invalidDocument,
         "xl/workbook.xml is not an Excel workbook"},
        {"malformed sheet", bookWith("<row><c>"), OfficeError::Kind::malformedXML, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OfficeError e = failureOf(c.bytes);
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        // An empty detail in the table means that the wording is not fixed by this test, as for
        // messages that come from the ZIP or XML layer.
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(e.detail(), c.detail);
        }
    }
    // This goes straight to sheetRows without a package. The document would be well-formed XML, so
    // the refusal is a rule of the reader and not a parse failure.
    const QByteArray doctype =
        QByteArray("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><worksheet xmlns=\"") + mainNS.toUtf8() +
        "\"/>";
    try {
        XlsxReader::sheetRows(doctype, "xl/worksheets/sheet1.xml", {}, {}, false);
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::malformedXML);
        EXPECT_EQ(e.detail(), "DOCTYPE is not allowed");
    }
}

// A large shared-string table is read while the first sheet is gathered, and a large sheet is
// inflated while it is read: the cells are those of the same parts read one after the other,
// whatever the cells name and however they come.
TEST(XlsxReaderSheets, LargePartsGiveTheCellsOfSmallOnes) {
    // The strings the cases name, then enough more for a table of over a megabyte.
    QString shared = "<si><t>a</t></si><si/><si><t>b</t></si><si><t>長い文字列</t></si>";
    // The fillers start at index 4 and end at 40003, which leaves 999999 out of range even in this
    // large table.
    for (int i = 0; i < 40'000; ++i) shared += QStringLiteral("<si><t>filler %1</t></si>").arg(i);
    struct Case {
        const char* name;
        QString sheetData;
        Rows expected;
    };
    // Empty and missing strings must leave no trace in the shape of the result. In the far cells
    // case AZ1 names the empty string, so the row ends at Z with 26 cells, and the second Z1 does
    // not erase "b". The padded index starts with an ideographic space, which is trimmed like a
    // plain blank.
    const Case cases[] = {
        {"present, missing, negative, empty and padded indexes",
         "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>999999</v></c>"
         "<c t=\"s\"><v>-1</v></c><c t=\"s\"><v>\u3000 2 </v></c><c t=\"s\"><v>3</v></c><c t=\"s\"><v>x</v></c></row>",
         {{T("a"), E(), E(), E(), T("b"), T("長い文字列")}}},
        {"a row of missing strings is no row, nor are they its width",
         "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>999999</v></c></row>",
         {{T("a")}}},
        {"the later value wins, a missing string changes nothing",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"A1\" t=\"s\"><v>999999</v></c>"
         "<c r=\"B1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>",
         {{T("a"), T("b")}}},
        {"far cells of one column",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"Z1\" t=\"s\"><v>2</v></c>"
         "<c r=\"Z1\" t=\"s\"><v>1</v></c><c r=\"AZ1\" t=\"s\"><v>1</v></c></row>",
         {{N(1), E(), E(), E(), E(), E(), E(), E(), E(), E(), E(), E(), E(),
           E(),  E(), E(), E(), E(), E(), E(), E(), E(), E(), E(), E(), T("b")}}},
        {"rows out of order and again",
         "<row r=\"3\"><c t=\"s\"><v>2</v></c></row><row r=\"1\"><c t=\"s\"><v>0</v></c></row>"
         "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>3</v></c></row>",
         {{T("a")}, {}, {T("b"), T("長い文字列")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        // The second sheet is read once the table is complete.
        book.sheets = {{"first", c.sheetData}, {"second", c.sheetData}};
        book.shared = shared;
        const QByteArray bytes = book.bytes();
        const Workbook cells = XlsxReader::readData(bytes);
        // As a document, the table is read before the sheets.
        const Workbook document = XlsxReader::readData(bytes, XlsxReader::Purpose::document);
        // The count is checked first because the lines below index both sheets.
        ASSERT_EQ(cells.sheets.size(), 2u);
        EXPECT_EQ(cells.sheets[0].rows, c.expected);
        EXPECT_EQ(cells.sheets[1].rows, c.expected);
        EXPECT_EQ(document.sheets[0].rows, c.expected);
    }

    // Sheets of several megabytes, against the same parts read from memory: however their rows
    // are written, and wherever a cut between two stretches of the part would fall.
    const std::vector<QString> table = XlsxReader::sharedStrings(
        ("<sst xmlns=\"" + mainNS + "\">" + shared + "</sst>").toUtf8(), "xl/sharedStrings.xml");
    // Hides the helper of the same name within this test. %1 is the row number and %2 runs from 0
    // to 4, so the string cells cover the four named strings and the first filler.
    const auto rowsOf = [](const char* form) {
        QString rows;
        for (int r = 1; r <= 100'000; ++r) rows += QString::fromUtf8(form).arg(r).arg(r % 5);
        return rows;
    };
    const QString numbered = "<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c><c r=\"B%1\" t=\"s\"><v>%2</v></c></row>";
    const struct {
        const char* name;
        QString rows;
    } sheets[] = {
        {"numbered rows", rowsOf(numbered.toUtf8())},
        {"rows without numbers", rowsOf("<row><c><v>%1</v></c><c t=\"s\"><v>%2</v></c></row>")},
        {"a row again at the end", rowsOf(numbered.toUtf8()) + "<row r=\"5\"><c r=\"C5\"><v>7</v></c></row>"},
        {"a cell of an earlier row", rowsOf(numbered.toUtf8()) + "<row r=\"100001\"><c r=\"D9\"><v>7</v></c></row>"},
        {"rows in comments", rowsOf("<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row><!-- ><row r=\"%2\"> -->")},
        {"lines between rows", rowsOf("<row r=\"%1\"><c r=\"A%1\"><v>%1</v></c></row>\n<row r=\"%1\"/>%2")},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        Book large;
        large.sheets = {{"s", sheet.rows}};
        large.shared = shared;
        const Rows read = XlsxReader::readData(large.bytes()).sheets.at(0).rows;
        // Must match the wrapper that Book::bytes puts around the sheet data, since both reads are
        // meant to see the same part.
        const QByteArray part =
            ("<worksheet xmlns=\"" + mainNS + "\"><sheetData>" + sheet.rows + "</sheetData></worksheet>").toUtf8();
        // Keeps the case honest if the rows are ever shortened: a small part would no longer test
        // the reading of large ones.
        ASSERT_GT(part.size(), 4 << 20);
        EXPECT_EQ(read, XlsxReader::sheetRows(part, "xl/worksheets/sheet1.xml", table, {}, false));
        // Two results that are both empty would be equal, so the number of rows is checked as
        // well.
        EXPECT_GE(read.size(), 100'000u);
    }
}

// What a large part's readers throw comes out as when the parts are read in turn: the
// table's error before the sheet's, a cell's refusal while the sheet is still being inflated.
TEST(XlsxReaderPackages, LargePartsFailAsSmallOnes) {
    QString filler;
    for (int i = 0; i < 40'000; ++i) filler += QStringLiteral("<si><t>filler %1</t></si>").arg(i);
    Book brokenTable;
    // The sheet is malformed too. Whichever part fails first in time, the error that comes out
    // must name the shared strings.
    brokenTable.sheets = {{"s", "<row><c>"}};
    brokenTable.shared = filler + "<si><t>";
    const OfficeError table = failureOf(brokenTable.bytes());
    EXPECT_EQ(table.kind(), OfficeError::Kind::malformedXML);
    EXPECT_EQ(table.part(), "xl/sharedStrings.xml");

    // A string of a mebibyte in 200 cells of a second sheet of several megabytes.
    QString many;
    for (int r = 1; r <= 120'000; ++r)
        many +=
            QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>0</v></c><c r=\"B%1\"><v>%1</v></c></row>").arg(r);
    Book longString;
    longString.sheets = {{"a", "<row><c><v>1</v></c></row>"}, {"b", many}};
    // The string is stored once but named by 120,000 cells, so a small package could ask for a
    // vast amount of text.
    longString.shared = "<si><t>" + QString(1 << 20, u'x') + "</t></si>";
    EXPECT_EQ(failureOf(longString.bytes()).kind(), OfficeError::Kind::tooLarge);
    // With the large sheet first, its cells are gathered while the string table may still be in
    // the making. The refusal must be of the same kind in both orders.
    std::swap(longString.sheets[0], longString.sheets[1]);
    EXPECT_EQ(failureOf(longString.bytes()).kind(), OfficeError::Kind::tooLarge);
}
