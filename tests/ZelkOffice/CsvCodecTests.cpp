// Delimited text in and out: encodings, "sep=" lines, delimiter detection, the quote state
// machine, typing of fields, and the writer's quoting.
#include "ZelkOffice/Csv/CSVCodec.h"

#include "ZelkOffice/Csv/Internal/CSVFiles.h"
#include "ZelkOffice/Package/OfficeError.h"

#include "ZelkOffice/CellPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zelk;

namespace {

using Row = std::vector<CellValue>;
// Short forms for the tables below. T reads its literal as UTF-8, so Japanese and emoji text comes
// through whole.
CellValue T(const char* s) { return CellValue::text(QString::fromUtf8(s)); }
CellValue N(double v) { return CellValue::number(v); }
CellValue E() { return CellValue::empty(); }

// Writes the code units without a byte order mark; a case that needs one puts it in front. A
// character beyond the BMP goes out as its two surrogates, since the loop runs over code units.
QByteArray utf16(const QString& text, bool littleEndian) {
    QByteArray out;
    for (QChar ch : text) {
        // The unit is split by value, so the bytes do not depend on the byte order of the machine:
        // U+6771 gives lo 0x71 and hi 0x67.
        const char lo = char(ch.unicode() & 0xFF);
        const char hi = char(ch.unicode() >> 8);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    }
    return out;
}

// Delimited text has no place for a sheet name, so one fixed name serves the writer tests.
Sheet sheetOf(std::vector<Row> rows) { return Sheet{QStringLiteral("s"), std::move(rows)}; }

}  // namespace

TEST(CsvDecode, FindsTheEncodingOfTheBytes) {
    const QString japanese = QString::fromUtf8("名前,値\n東京,1\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        CSVCodec::Encoding encoding;
        QString text;
    };
    // The two UTF-16 cases without a mark are well-formed UTF-8 too, because NUL is a valid byte
    // there, so a passed UTF-8 check alone cannot settle them. In Shift-JIS 0xFE is neither a lead
    // nor a trail byte, which leaves the next case to EUC-JP. Windows-1252 and ISO-8859-1 both
    // report latin1: 0x80 becomes € under the first, and 0x81 is kept as U+0081 under the second.
    const Case cases[] = {
        {"empty file", QByteArray(), CSVCodec::Encoding::utf8, QString()},
        {"only a UTF-8 mark", QByteArray("\xEF\xBB\xBF"), CSVCodec::Encoding::utf8BOM, QString()},
        {"mark with a broken sequence",
         QByteArray("\xEF\xBB\xBF"
                    "a\xFF"
                    "b"),
         CSVCodec::Encoding::utf8BOM,
         QString::fromUtf8("a\xEF\xBF\xBD"
                           "b")},
        {"strict UTF-8", japanese.toUtf8(), CSVCodec::Encoding::utf8, japanese},
        {"UTF-16LE with mark", QByteArray("\xFF\xFE") + utf16(japanese, true), CSVCodec::Encoding::utf16LE, japanese},
        {"UTF-16BE with mark", QByteArray("\xFE\xFF") + utf16(japanese, false), CSVCodec::Encoding::utf16BE, japanese},
        {"UTF-16LE without mark", utf16(QStringLiteral("a,b\r\n1,2\r\n"), true), CSVCodec::Encoding::utf16LE,
         QStringLiteral("a,b\r\n1,2\r\n")},
        {"UTF-16BE without mark", utf16(QStringLiteral("a,b\r\n1,2\r\n"), false), CSVCodec::Encoding::utf16BE,
         QStringLiteral("a,b\r\n1,2\r\n")},
        // 東京 in code page 932 is not UTF-8, and Shift-JIS comes before EUC-JP.
        {"Shift-JIS", QByteArray("\x93\x8C\x8B\x9E,1"), CSVCodec::Encoding::shiftJIS, QString::fromUtf8("東京,1")},
        {"EUC-JP", QByteArray("\xC5\xEC\xB5\xFE,1\xA4\xA2"), CSVCodec::Encoding::eucJP, QString::fromUtf8("東京,1あ")},
        {"Windows-1252", QByteArray("caf\xE9 \x80"), CSVCodec::Encoding::latin1, QString::fromUtf8("café €")},
        // 0x81 is undefined in Windows-1252 and no lead byte would follow it validly elsewhere.
        {"ISO-8859-1 fallback", QByteArray("\xFF\x81"), CSVCodec::Encoding::latin1, QString::fromUtf8("ÿ\xC2\x81")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSVCodec::Decoded decoded = CSVCodec::decode(c.bytes);
        // Compared by raw value, so that a failure shows the name of the encoding.
        EXPECT_EQ(CSVCodec::rawValue(decoded.encoding), CSVCodec::rawValue(c.encoding));
        EXPECT_EQ(decoded.text, c.text);
    }
}

// Decoders that let odd byte counts, lone surrogates or a cut-off lead byte through as text
// of the encoding would corrupt the cells; each such input falls through to a later encoding.
TEST(CsvDecode, BrokenInputIsNeverTakenForTheEncodingItResembles) {
    struct Case {
        const char* name;
        QByteArray bytes;
        CSVCodec::Encoding notThis;
    };
    QByteArray oddLE = utf16(QStringLiteral("ab,cd\r\n12,34"), true);
    // Twelve characters make 24 bytes; the 23 left over end in half a code unit.
    oddLE.chop(1);
    QByteArray loneSurrogate = utf16(QStringLiteral("ab,cd\r\n12,34"), true);
    // Bytes 2 and 3 are the second code unit, the "b". They become U+D800 in little-endian order,
    // and the comma after it is no low surrogate. The length is given because the NUL would
    // otherwise end the literal.
    loneSurrogate.replace(2, 2, QByteArray("\x00\xD8", 2));
    // The rows state what the result must not be and leave open where the bytes land instead; the
    // marked input is pinned down after the loop.
    const Case cases[] = {
        {"odd byte count after a UTF-16 mark",
         QByteArray("\xFF\xFE"
                    "a\x00"
                    "b",
                    5),
         CSVCodec::Encoding::utf16LE},
        {"odd byte count without a mark", oddLE, CSVCodec::Encoding::utf16LE},
        {"lone surrogate without a mark", loneSurrogate, CSVCodec::Encoding::utf16LE},
        {"Shift-JIS lead byte at the end", QByteArray("abc,\x93"), CSVCodec::Encoding::shiftJIS},
        {"three bytes are never UTF-16",
         QByteArray("a\x00"
                    "b",
                    3),
         CSVCodec::Encoding::utf16LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(CSVCodec::decode(c.bytes).encoding, c.notThis);
    }
    // 0xFF occurs in neither UTF-8, Shift-JIS nor EUC-JP, so once the odd count rules out UTF-16
    // this input has to end at latin1.
    EXPECT_EQ(CSVCodec::decode(QByteArray("\xFF\xFE"
                                          "a\x00"
                                          "b",
                                          5))
                  .encoding,
              CSVCodec::Encoding::latin1);
}

// Strict UTF-8 takes every sequence length up to its bounds and nothing past them:
// over-long forms, surrogates, scalars past U+10FFFF, stray and missing continuation bytes.
TEST(CsvDecode, StrictUtf8TakesWellFormedSequencesOnly) {
    // Both ends of the valid ranges: U+0080 and U+07FF in two bytes, U+0800 and U+FFFF in three,
    // with U+D7FF and U+E000 on either side of the surrogates, then U+10000 and U+10FFFF in four.
    const char* wellFormed[] = {"\xC2\x80",     "\xDF\xBF",     "\xE0\xA0\x80",     "\xED\x9F\xBF",
                                "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    for (const char* sequence : wellFormed) {
        SCOPED_TRACE(QByteArray(sequence).toHex().toStdString());
        // ASCII on both sides makes the check enter the sequence from plain text and find its way
        // back afterwards.
        const QByteArray bytes = QByteArray("abcdefghij,") + sequence + ",k";
        const CSVCodec::Decoded decoded = CSVCodec::decode(bytes);
        EXPECT_EQ(decoded.encoding, CSVCodec::Encoding::utf8);
        EXPECT_EQ(decoded.text, QString::fromUtf8(bytes));
    }
    // Each entry breaks one rule. E0 9F BF would be U+07FF in three bytes and F0 8F BF BF would be
    // U+FFFF in four, both over-long; ED A0 80 is the surrogate U+D800; F4 90 80 80 would be
    // U+110000; F5 never starts a sequence. The last two lack a continuation byte, once before a
    // comma and once before whatever follows.
    const char* illFormed[] = {"\xC0\x80",         "\xC1\xBF",     "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
                               "\xF4\x90\x80\x80", "\xF5\x80\x80", "\x80",         "\xE3\x81,",    "\xF0\x9F\x98"};
    for (const char* sequence : illFormed) {
        SCOPED_TRACE(QByteArray(sequence).toHex().toStdString());
        EXPECT_NE(CSVCodec::decode(QByteArray("abcdefghij,") + sequence + "k").encoding, CSVCodec::Encoding::utf8);
        // Cut off by the end of the file.
        EXPECT_NE(CSVCodec::decode(QByteArray("abcdefghij,") + sequence).encoding, CSVCodec::Encoding::utf8);
    }
}

TEST(CsvDecode, RawValuesNameTheCases) {
    EXPECT_EQ(CSVCodec::encodingFromRawValue(u"eucJP"), CSVCodec::Encoding::eucJP);
    EXPECT_EQ(CSVCodec::encodingFromRawValue(u"utf8BOM"), CSVCodec::Encoding::utf8BOM);
    // Names are matched with their case, and an unknown one gives nullopt instead of a default
    // encoding.
    EXPECT_EQ(CSVCodec::encodingFromRawValue(u"UTF8"), std::nullopt);
}

TEST(CsvDelimiter, ScoresTheFirstTwentyLines) {
    struct Case {
        const char* name;
        QString text;
        char32_t expected;
    };
    QString late = QStringLiteral("a\n").repeated(20) + QStringLiteral("x;y;z\n");
    // A tie goes to the tab before the comma and to the comma before the semicolon. Quotes are
    // followed while counting: in the row "a;b;c",d the two semicolons are inside the quotes, so
    // the single comma outside them wins.
    const Case cases[] = {
        {"semicolons", QStringLiteral("a;b;c\r\n1;2;3\r\n"), U';'},
        {"comma before semicolon on a tie", QStringLiteral("a,b;c\n"), U','},
        {"title line before comma rows", QStringLiteral("title\na,b\nc,d\n"), U','},
        {"tabs", QStringLiteral("a\tb\n1\t2\n"), U'\t'},
        {"tab wins a tie", QStringLiteral("a\tb,c\n"), U'\t'},
        {"none at all", QStringLiteral("abc\ndef\n"), U','},
        {"inside quotes does not count", QStringLiteral("\"a;b;c\",d\n\"e;f;g\",h\n"), U','},
        {"line breaks inside quotes are no lines", QStringLiteral("\"x\n\n\n\";a;b\n1;2;3\n"), U';'},
        {"after twenty lines nothing counts", late, U','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSVCodec::detectDelimiter(c.text), c.expected);
    }
}

TEST(CsvParse, QuoteStateMachine) {
    using F = CSVCodec::Field;
    // The flag says that the field opened with a quote, not that it contains one. Reading depends
    // on it: quoted blanks stay text, while bare blanks become an empty cell.
    const auto f = [](const char* s, bool q = false) { return F{QString::fromUtf8(s), q}; };
    struct Case {
        const char* name;
        QString text;
        char32_t delimiter;
        CSVCodec::Records expected;
    };
    // Inside quotes a doubled quote adds one quote and the field goes on. After the closing quote,
    // further characters are still appended, so "ab"cd gives abcd with the flag set. An empty line
    // is a record with one empty field, whereas a final line break or an empty text opens no
    // record. The delimiter is one char32_t even where QString stores two code units, so the emoji
    // has to match as a pair.
    const Case cases[] = {
        {"CR LF, final break adds nothing",
         QStringLiteral("a,b\r\n1,2\r\n"),
         U',',
         {{f("a"), f("b")}, {f("1"), f("2")}}},
        {"CR only line ends", QStringLiteral("a,b\r1,2"), U',', {{f("a"), f("b")}, {f("1"), f("2")}}},
        {"doubled quote", QStringLiteral("\"a\"\"b\",c"), U',', {{f("a\"b", true), f("c")}}},
        {"quoted line break", QStringLiteral("\"x\ny\",z"), U',', {{f("x\ny", true), f("z")}}},
        {"character after the closing quote", QStringLiteral("\"ab\"cd"), U',', {{f("abcd", true)}}},
        {"quote inside a field is ordinary", QStringLiteral(" \"a\""), U',', {{f(" \"a\"")}}},
        {"final delimiter adds an empty field", QStringLiteral("a,b,"), U',', {{f("a"), f("b"), f("")}}},
        {"empty line in the middle", QStringLiteral("a\n\nb\n"), U',', {{f("a")}, {f("")}, {f("b")}}},
        {"empty text", QString(), U',', {}},
        {"unclosed quote takes the rest", QStringLiteral("\"ab,c\nd"), U',', {{f("ab,c\nd", true)}}},
        {"quoted empty field at the end", QStringLiteral("a,\"\""), U',', {{f("a"), f("", true)}}},
        {"closing quote then CR LF", QStringLiteral("\"a\"\r\nb"), U',', {{f("a", true)}, {f("b")}}},
        {"semicolon delimiter keeps commas", QStringLiteral("1,5;2"), U';', {{f("1,5"), f("2")}}},
        {"astral delimiter", QString::fromUtf8("a😀b"), U'😀', {{f("a"), f("b")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSVCodec::parse(c.text, c.delimiter), c.expected);
    }
}

TEST(CsvRead, TypesFieldsAndHonoursSepLines) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<char32_t> delimiter;
        std::vector<Row> expected;
    };
    // A sep line needs its line break to count: "sep=;" alone is split by the detected semicolon
    // into "sep=" and an empty cell. A delimiter passed by the caller overrides the announced one,
    // but the line is still dropped. Quoting does not stop a field from becoming a number, so " 12
    // " gives 12, while the leading zeros of 007 keep it text. Percent signs and brackets are
    // worked out: 12% is 0.12 and (5) is -5.
    const Case cases[] = {
        {"sep line announces the delimiter", "sep=;\na;b", std::nullopt, {{T("a"), T("b")}}},
        {"given delimiter wins, sep line still removed", "sep=;\na;b", U'\t', {{T("a;b")}}},
        {"sep line without a break is data", "sep=;", std::nullopt, {{T("sep="), E()}}},
        {"sep line in capitals, CR LF", "SEP=|\r\na|b\r\n", std::nullopt, {{T("a"), T("b")}}},
        {"sep line without a character", "sep=\na,b", std::nullopt, {{T("a"), T("b")}}},
        {"leading zeros stay text", "007,12", std::nullopt, {{T("007"), N(12)}}},
        {"quoted padded number is a number", "\" 12 \",x", std::nullopt, {{N(12), T("x")}}},
        {"quoted blanks stay text, bare blanks are empty", "\"  \",  ,", std::nullopt, {{T("  "), E(), E()}}},
        {"text keeps its blanks", " a b ,c", std::nullopt, {{T(" a b "), T("c")}}},
        {"formulas are data", "=1+2,=HYPERLINK(\"x\")", std::nullopt, {{T("=1+2"), T("=HYPERLINK(\"x\")")}}},
        {"numbers through the guess", "\"1,234\",12%,(5)", std::nullopt, {{N(1234), N(0.12), N(-5)}}},
        {"only a mark", "\xEF\xBB\xBF", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sheet sheet = CSVCodec::read(c.bytes, c.delimiter, QStringLiteral("n"));
        EXPECT_EQ(sheet.rows, c.expected);
        EXPECT_EQ(sheet.name, "n");
        // The same rows one at a time.
        std::vector<Row> handed;
        // readRows has to hand over the rows that read collects, so both entry points are held to
        // the same expectation.
        CSVCodec::readRows(c.bytes, c.delimiter, [&](const Row& row) { handed.push_back(row); });
        EXPECT_EQ(handed, c.expected);
    }
    // Rows of gaps, quoted line breaks and rows of different widths, handed over as read.
    const QByteArray mixed = "a,b\r\n\r\n\"x\ny\",1,,\n\n,,,z\n2";
    std::vector<Row> handed;
    CSVCodec::readRows(mixed, std::nullopt, [&](const Row& row) { handed.push_back(row); });
    EXPECT_EQ(handed, CSVCodec::read(mixed, std::nullopt, QStringLiteral("n")).rows);
    // The rows are a,b; an empty line; the quoted field with 1 and two gaps; another empty line;
    // three gaps and z; and 2, which counts although no line break ends it. The break inside the
    // quotes starts no row.
    EXPECT_EQ(handed.size(), 6u);
}

// A number typed from text shows as it was written where its own text form would read
// otherwise; plain integers take no room beside the cells.
TEST(CsvRead, NumbersKeepTheTextTheyWereWrittenAs) {
    // Five of these numbers differ from their own text form: 5% from 0.05, 19.90 from 19.9, 1,000
    // from 1000, 1e3 from 1000 and (5) from -5.
    const Sheet sheet = CSVCodec::read("5%,19.90,\" 1,000 \",12,-3,x\n1e3,0.5,(5)\n\n7\n", std::nullopt, "n");
    EXPECT_EQ(sheet.rows, (std::vector<Row>{{N(0.05), N(19.9), N(1000), N(12), N(-3), T("x")},
                                            {N(1000), N(0.5), N(-5)},
                                            {E()},
                                            {N(7)}}));
    // One flat list, row by row: 6 + 3 + 1 + 1 entries, with an empty string for the single cell
    // of the blank line.
    QStringList shown;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
        for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) shown << sheet.shownText(r, c);
    EXPECT_EQ(shown, (QStringList{"5%", "19.90", "1,000", "12", "-3", "x", "1e3", "0.5", "(5)", "", "7"}));
    // Two entries for four rows: the numbers with a written form of their own are in the first two
    // rows, and the blank line and the plain 7 after them add nothing.
    EXPECT_EQ(sheet.shown.size(), 2u);
    // Writing keeps the values.
    EXPECT_EQ(CSVCodec::encode(sheet, U',', false), "0.05,19.9,1000,12,-3,x\r\n1000,0.5,-5\r\n\r\n7\r\n");
}

TEST(CsvRead, FileExtensionDecidesTabsAndNameGivesTheSheet) {
    QTemporaryDir dir;
    // The file is closed when f goes out of scope, so the bytes are on disk before the returned
    // path is read. A failed open is reported with EXPECT, since ASSERT cannot leave a lambda that
    // returns a value.
    const auto put = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    };
    Sheet csv = CSVCodec::read(put("data.csv", "sep=;\na;b"));
    EXPECT_EQ(csv.rows, (std::vector<Row>{{T("a"), T("b")}}));
    EXPECT_EQ(csv.name, "data");
    // The extension is matched without regard to case and fixes the tab. The sep line is removed
    // but its semicolon is not used, so "a;b" stays one cell.
    Sheet tsv = CSVCodec::read(put("data.TSV", "sep=;\na;b"));
    EXPECT_EQ(tsv.rows, (std::vector<Row>{{T("a;b")}}));
    Sheet tab = CSVCodec::read(put("x.y.tab", "a\tb,c"));
    EXPECT_EQ(tab.rows, (std::vector<Row>{{T("a"), T("b,c")}}));
    // The name loses its last extension and no more.
    EXPECT_EQ(tab.name, "x.y");
    // Nothing stands before the extension, so the sheet gets the default name.
    EXPECT_EQ(CSVCodec::read(put(".csv", "1")).name, "Sheet1");

    try {
        CSVCodec::read(dir.filePath("missing.csv"));
        // Reached when the read returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::io);
        EXPECT_TRUE(e.detail().startsWith("missing.csv: ")) << e.what();
    }
}

TEST(CsvEncode, QuotesOnlyWhatNeedsIt) {
    // Empty cells at the end of a row are dropped, so a row of nothing else becomes a bare line
    // break, while the gap before the 2 is kept. Text is quoted for a delimiter, a quote, a line
    // break or a blank at either end; the formula holds none of these and goes out bare. Negative
    // zero is written as 0, and 1e15 switches to the exponent form where 999999999999999 still has
    // its digits.
    const Sheet sheet = sheetOf({
        {T("a,b"), T(" lead"), T("trail "), T("say \"hi\""), T("abc"), N(3), E(), E()},
        {E(), E()},
        {T("x\ny"), T("r\rs"), CellValue::boolean(true), N(-0.0), N(0.5), N(1e15), N(999999999999999)},
        {T("=SUM(A1:A2)"), E(), N(2)},
    });
    const QByteArray expected =
        "\"a,b\",\" lead\",\"trail \",\"say \"\"hi\"\"\",abc,3\r\n"
        "\r\n"
        "\"x\ny\",\"r\rs\",TRUE,0,0.5,1e+15,999999999999999\r\n"
        "=SUM(A1:A2),,2\r\n";
    EXPECT_EQ(CSVCodec::encode(sheet, U',', false), expected);
    EXPECT_EQ(CSVCodec::encode(sheet, U',', true), "\xEF\xBB\xBF" + expected);
    // What needs quotes follows the delimiter in use: with a tab the comma is ordinary and the tab
    // inside the field is not.
    EXPECT_EQ(CSVCodec::encode(sheetOf({{T("a,b"), T("c\td")}}), U'\t', false), "a,b\t\"c\td\"\r\n");
    EXPECT_EQ(CSVCodec::encode(sheetOf({}), U',', true), "\xEF\xBB\xBF");
    // A delimiter that can stand inside a number's text quotes that number.
    EXPECT_EQ(CSVCodec::encode(sheetOf({{N(1e15), N(2.5), N(7)}}), U'e', false), "\"1e+15\"e2.5e7\r\n");
    EXPECT_EQ(CSVCodec::encode(sheetOf({{N(-1), N(2)}}), U'-', false), "\"-1\"-2\r\n");
    // Characters beyond the BMP take four bytes, a lone surrogate is written as U+FFFD, and a
    // delimiter outside ASCII quotes the fields that hold it.
    const Sheet wide = sheetOf({{T("😀x"), T("a；b"), CellValue::text(QString(QChar(0xD800)) + u'z'), T("é")}});
    EXPECT_EQ(CSVCodec::encode(wide, U'；', false), "😀x；\"a；b\"；\xEF\xBF\xBDz；é\r\n");
    // With the emoji as delimiter the roles swap: the first field is now quoted and the one with
    // the wide semicolon is bare.
    EXPECT_EQ(CSVCodec::encode(wide, U'😀', false), "\"😀x\"😀a；b😀\xEF\xBF\xBDz😀é\r\n");
}

TEST(CsvWrite, ExtensionPicksTheDelimiterAndFailuresNameTheFile) {
    QTemporaryDir dir;
    const Sheet sheet = sheetOf({{T("a"), T("b")}});
    struct Case {
        const char* file;
        QByteArray expected;
    };
    // On writing, .tab gets commas like .csv; .tsv in either case gets tabs.
    for (const Case& c :
         {Case{"x.tsv", "a\tb\r\n"}, Case{"x.TSV", "a\tb\r\n"}, Case{"x.tab", "a,b\r\n"}, Case{"x.csv", "a,b\r\n"}}) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromUtf8(c.file));
        CSVCodec::write(sheet, path, std::nullopt, false);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.expected);
        // The folder has to be empty again for the check at the end of the test.
        QFile::remove(path);
    }
    try {
        CSVCodec::write(sheet, dir.filePath("no/such/folder.csv"), std::nullopt, true);
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::io);
        EXPECT_TRUE(e.detail().startsWith("folder.csv: ")) << e.what();
    }
    // A failed write leaves neither a partial file nor a new folder behind. Hidden entries are
    // listed too, so a temporary file whose name starts with a dot would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Reading what was written gives the same cells back, and writing them again the same bytes.
TEST(CsvRoundTrip, WrittenTextReadsBackToTheSameCells) {
    // These cells can survive the trip: no row ends in an empty cell, which the writer would drop,
    // 007 is read as text because of its zeros, and "=A1" is plain data both ways.
    const Sheet sheet = sheetOf({
        {T("名前"), T("説明"), T("値")},
        {T("東京"), T("\"quoted\", with comma"), N(1.25)},
        {T("  padded  "), T("line\r\nbreak"), N(-3)},
        {T("007"), E(), T("=A1")},
    });
    const QByteArray bytes = CSVCodec::encode(sheet, U',', true);
    // The mark has to be removed while decoding, or the first cell would start with U+FEFF and
    // differ.
    const Sheet back = CSVCodec::read(bytes, std::nullopt, QStringLiteral("s"));
    EXPECT_EQ(back.rows, sheet.rows);
    EXPECT_EQ(CSVCodec::encode(back, U',', true), bytes);
}
