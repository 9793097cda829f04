// Spreadsheet routes through the engine on real files: CSV and TSV to Excel, Excel to CSV
// (one file per sheet), both to the document formats, copying their text, and the answers for
// a file already in its format and for damaged or oversized workbooks.
#include "ZelkCore/Engine/Engine.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Formats/Internal/SheetDocument.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Csv/CSVCodec.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"
#include "ZelkShared/Localization/Localization.h"

#include "support/Cost.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QDateTime>
#include <QFileInfo>

#include <cmath>
#include <map>
#include <memory>

using namespace zelk;
using zelk::test::TempFolder;
namespace cost = zelk::cost;

namespace {

QString L8(const char* japanese) { return QString::fromStdString(L(japanese)); }
CellValue T(const char* s) { return CellValue::text(QString::fromUtf8(s)); }
CellValue N(double v) { return CellValue::number(v); }

QString failureText(const char* action, const QString& path) {
    try {
        Engine().run(action, {path});
    } catch (const std::exception& e) {
        return ErrorText::describe(e);
    }
    return "no error";
}

// The PDF the engine makes of a workbook.
std::unique_ptr<Poppler::Document> pdfOf(const QString& source) {
    const EngineResult result = Engine().run("to.pdf", {source});
    return Poppler::Document::loadFromData(TempFolder::read(result.outputs.at(0)));
}

}  // namespace

TEST(SheetRoutes, CsvBecomesExcelAndBackByteForByte) {
    TempFolder dir;
    const QByteArray csv =
        "\xEF\xBB\xBF"
        "名前,金額,メモ\r\n"
        "東京,1200,\"改行\n入り\"\r\n"
        "大阪,-3.5,=SUM(A1:A2)\r\n"
        "007,,\" 空白 \"\r\n";
    const QString source = dir.put("data.csv", csv);
    const EngineResult toExcel = Engine().run("to.xlsx", {source});
    ASSERT_EQ(toExcel.outputs, std::vector<QString>{dir.path("data.xlsx")});
    EXPECT_EQ(toExcel.message, trf("%@ に変換しました", QStringLiteral("Excel")));
    const Workbook book = XlsxReader::read(toExcel.outputs.front());
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, "data");
    EXPECT_EQ(book.sheets[0].rows[1], (std::vector<CellValue>{T("東京"), N(1200), T("改行\n入り")}));
    EXPECT_EQ(book.sheets[0].rows[2][2], T("=SUM(A1:A2)"));

    QFile::remove(source);
    const EngineResult back = Engine().run("to.csv", {toExcel.outputs.front()});
    ASSERT_EQ(back.outputs, std::vector<QString>{dir.path("data.csv")});
    EXPECT_EQ(TempFolder::read(back.outputs.front()), csv);
}

TEST(SheetRoutes, TsvUsesTabsWhateverItsFirstLineSays) {
    TempFolder dir;
    const QString source = dir.put("t.tsv", "sep=;\na;b\tc\n");
    const EngineResult result = Engine().run("to.xlsx", {source});
    const Workbook book = XlsxReader::read(result.outputs.at(0));
    EXPECT_EQ(book.sheets.at(0).rows, (std::vector<std::vector<CellValue>>{{T("a;b"), T("c")}}));
}

// Each sheet becomes its own CSV file, named after the workbook and the sheet; names that
// would leave the folder, hide the file or carry control characters are made harmless.
TEST(SheetRoutes, EachSheetOfAWorkbookIsItsOwnCsvInTheSameFolder) {
    TempFolder dir;
    const QString longName = QString(100, u'長');
    Workbook workbook;
    for (const QString& name :
         {QStringLiteral("Sales"), QStringLiteral("../../escape"), QStringLiteral("a/b"), QStringLiteral(".hidden"),
          QStringLiteral("tab\there\x01"), longName, QStringLiteral("..")})
        workbook.sheets.push_back(Sheet{name, {{CellValue::text(name.left(3))}}});
    // Our writer repairs sheet names, so the package gets the hostile ones back in a workbook
    // part written here; the reader keeps names as written.
    XlsxWriter::write(workbook, dir.path("book.xlsx"));
    const QByteArray bytes = TempFolder::read(dir.path("book.xlsx"));
    {
        QString names;
        for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
            names += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\" r:id=\"rId%2\"/>")
                         .arg(QString(workbook.sheets[i].name).replace("\t", "&#9;").replace("\x01", ""))
                         .arg(i + 1);
        ZipReader zip(bytes);
        ZipWriter out(QDateTime::currentDateTime());
        for (const QString& entry : zip.entryNames()) {
            QByteArray data = zip.data(*zip.entry(entry));
            if (entry == "xl/workbook.xml")
                data = ("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
                        names + "</sheets></workbook>")
                           .toUtf8();
            out.add(entry, data, true);
        }
        TempFolder::putAt(dir.path("book.xlsx"), out.finalize());
    }

    const EngineResult result = Engine().run("to.csv", {dir.path("book.xlsx")});
    ASSERT_EQ(result.outputs.size(), workbook.sheets.size());
    QStringList names;
    for (const QString& output : result.outputs) {
        EXPECT_EQ(QFileInfo(output).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        names << QFileInfo(output).fileName();
    }
    EXPECT_EQ(names[0], "book (Sales).csv");
    EXPECT_EQ(names[1], "book (_.._escape).csv");
    EXPECT_EQ(names[2], "book (a_b).csv");
    EXPECT_EQ(names[3], "book (hidden).csv");
    EXPECT_EQ(names[4], "book (tab_here).csv");
    EXPECT_EQ(names[5], "book (" + QString(64, u'長') + ").csv");
    EXPECT_EQ(names[6], "book (7).csv");
    EXPECT_EQ(TempFolder::read(result.outputs[0]), "\xEF\xBB\xBFSal\r\n");
    EXPECT_EQ(result.detail, trf("%d 個のファイル", 7));
    EXPECT_EQ(dir.entries().size(), 8);
}

TEST(SheetRoutes, SheetsBecomeTablesOfTheDocumentFormats) {
    TempFolder dir;
    Workbook workbook{{Sheet{"売上", {{T("品名"), T("数量")}, {T("りんご"), N(3)}}},
                       Sheet{"Second", {{}, {T("x"), CellValue::boolean(true)}}}}};
    XlsxWriter::write(workbook, dir.path("book.xlsx"));
    const QString source = dir.path("book.xlsx");

    const EngineResult md = Engine().run("to.md", {source});
    const QString markdown = QString::fromUtf8(TempFolder::read(md.outputs.at(0)));
    EXPECT_TRUE(markdown.contains("# 売上")) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("| りんご | 3 |")) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("TRUE")) << markdown.toStdString();

    const EngineResult html = Engine().run("to.html", {source});
    const QString page = QString::fromUtf8(TempFolder::read(html.outputs.at(0)));
    EXPECT_TRUE(page.contains("<th>品名</th>")) << page.toStdString();

    const EngineResult docx = Engine().run("to.docx", {source});
    EXPECT_TRUE(DocxReader::modelFromData(TempFolder::read(docx.outputs.at(0))).plainText().contains("りんご"));

    const EngineResult text = Engine().run("to.txt", {dir.put("c.csv", "a,b\n1,2\n")});
    EXPECT_EQ(QString::fromUtf8(TempFolder::read(text.outputs.at(0))).trimmed(), "a\tb\n1\t2");

    const EngineResult pdf = Engine().run("to.pdf", {dir.put("d.csv", "a,b\n1,2\n")});
    EXPECT_TRUE(TempFolder::read(pdf.outputs.at(0)).startsWith("%PDF"));

    const EngineResult copied = Engine().run("util.copytext", {dir.put("e.tsv", "x\ty\n")});
    EXPECT_EQ(copied.clipboardText, "x\ty");
}

// A workbook of another program shows its cells in every document as the spreadsheet shows
// them (the texts LibreOffice Calc shows for the same file); its CSV keeps the values.
TEST(SheetRoutes, DocumentsShowCellsUnderTheirNumberFormats) {
    TempFolder dir;
    const QString source = dir.path("formats.xlsx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/xlsx/formats.xlsx"), source));
    const QStringList shown{"$1,000",  "¥1.00",  "5.00%",  "2024/1/1",   "6:30 PM", "741",
                            "-$1,235", "¥19.90", "12.35%", "2024/12/31", "9:05 AM", "1,234,568"};
    const auto textOf = [&](const char* action) {
        const EngineResult result = Engine().run(action, {source});
        const QByteArray bytes = TempFolder::read(result.outputs.at(0));
        if (QByteArray(action) == "to.docx") return DocxReader::modelFromData(bytes).plainText();
        if (QByteArray(action) == "to.pdf") {
            const auto pdf = PdfDocument::open(bytes);
            return pdf ? pdf->page(0)->text() : QString();
        }
        return QString::fromUtf8(bytes);
    };
    for (const char* action : {"to.md", "to.html", "to.docx", "to.pdf", "to.txt"}) {
        SCOPED_TRACE(action);
        const QString text = textOf(action);
        for (const QString& cell : shown) EXPECT_TRUE(text.contains(cell)) << cell.toStdString();
        EXPECT_FALSE(text.contains("741.2")) << text.toStdString();
        EXPECT_FALSE(text.contains("2024-01-01")) << text.toStdString();
    }
    const QString csv = textOf("to.csv");
    EXPECT_TRUE(csv.contains("りんご,1000,1,0.05,2024-01-01,18:30,741.2000000000007")) << csv.toStdString();
}

// Numbers typed from CSV text show as they were written; texts that no number holds exactly
// stay text, in every output.
TEST(SheetRoutes, CsvNumbersShowAsWritten) {
    TempFolder dir;
    const QString source = dir.put("ids.csv",
                                   "id,rate,price,code,when\n12345678901234567890,5%,19.90,007,2024/01/05\n"
                                   "1,\"1,000\",$3.50,0042,2024-1-5\n");
    const EngineResult md = Engine().run("to.md", {source});
    const QString markdown = QString::fromUtf8(TempFolder::read(md.outputs.at(0)));
    for (const char* cell :
         {"12345678901234567890", "5%", "19.90", "007", "2024/01/05", "1,000", "$3.50", "0042", "2024-1-5"})
        EXPECT_TRUE(markdown.contains(QStringLiteral("| %1 |").arg(QString::fromUtf8(cell))))
            << cell << " in " << markdown.toStdString();

    // The workbook keeps the numbers the text stands for, and the identifier as text.
    const EngineResult xlsx = Engine().run("to.xlsx", {source});
    const Workbook book = XlsxReader::read(xlsx.outputs.at(0));
    EXPECT_EQ(book.sheets.at(0).rows.at(1),
              (std::vector<CellValue>{T("12345678901234567890"), N(0.05), N(19.9), T("007"), T("2024/01/05")}));
}

// A long sheet's column headers stand again at the top of every page, and a title alone in
// its row runs across the sheet instead of wrapping in the first column.
TEST(SheetRoutes, PagesRepeatTheHeaderAndTitlesRunAcross) {
    TempFolder dir;
    QByteArray csv = "number,name,city\n";
    for (int i = 0; i < 150; ++i) csv += QByteArray::number(i) + ",Name " + QByteArray::number(i) + ",Boston\n";
    const EngineResult pdf = Engine().run("to.pdf", {dir.put("long.csv", csv)});
    const auto doc = PdfDocument::open(TempFolder::read(pdf.outputs.at(0)));
    ASSERT_TRUE(doc);
    ASSERT_GE(doc->pageCount(), 2);
    for (int page = 0; page < doc->pageCount(); ++page) {
        const QString text = doc->page(page)->text().simplified();
        EXPECT_TRUE(text.startsWith("number name city")) << page << ": " << text.left(80).toStdString();
    }

    Workbook workbook{{Sheet{"s",
                             {{T("Quarterly report of the regional sales department")},
                              {},
                              {T("Region"), T("Units"), T("Price")},
                              {T("East"), N(3), N(4.5)}}}}};
    const QString source = dir.path("titled.xlsx");
    XlsxWriter::write(workbook, source);
    const EngineResult html = Engine().run("to.html", {source});
    const QString page = QString::fromUtf8(TempFolder::read(html.outputs.at(0)));
    EXPECT_TRUE(page.contains("colspan=\"3\">Quarterly report of the regional sales department<"))
        << page.toStdString();
}

// A sheet of many columns is set on pages lying across, where its words keep whole: upright,
// nine columns of nine characters each broke every word.
TEST(SheetRoutes, WideSheetsLieAcrossThePage) {
    const auto line = [](int columns, const char* word) {
        QByteArray text;
        for (int c = 0; c < columns; ++c) text += (c ? "," : "") + QByteArray(word) + QByteArray::number(c);
        return text + "\n";
    };
    struct Case {
        int columns;
        bool across;
    };
    for (const Case c : {Case{7, false}, Case{8, true}, Case{9, true}}) {
        SCOPED_TRACE(c.columns);
        TempFolder dir;
        const QString source = dir.put("wide.csv", line(c.columns, "Identify") + line(c.columns, "Measured"));
        const EngineResult pdf = Engine().run("to.pdf", {source});
        ASSERT_EQ(pdf.outputs.size(), 1u);
        const auto doc = PdfDocument::open(TempFolder::read(pdf.outputs.front()));
        ASSERT_TRUE(doc);
        const Size size = doc->page(0)->displaySize();
        EXPECT_EQ(size.width > size.height, c.across) << size.width << " x " << size.height;
        if (!c.across) continue;
        const QString text = doc->page(0)->text();
        for (int k = 0; k < c.columns; ++k)
            for (const char* word : {"Identify", "Measured"}) {
                const QString whole = QString::fromLatin1(word) + QString::number(k);
                EXPECT_TRUE(text.contains(whole)) << whole.toStdString() << " in " << text.toStdString();
            }
    }
}

TEST(SheetRoutes, RefusalsSayWhy) {
    TempFolder dir;
    XlsxWriter::write(Workbook{{Sheet{"s", {{T("a")}}}}}, dir.path("same.xlsx"));
    QString far;
    for (std::uint64_t r = 1; r <= OfficeLimits::maxWorkbookCells / 16384 + 2; ++r)
        far += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(r);
    // Our own writer will not write such a sheet; replace the sheet part of a small package.
    const QByteArray small = TempFolder::read(dir.path("same.xlsx"));
    ZipReader zip(small);
    ZipWriter out(QDateTime::currentDateTime());
    for (const QString& entry : zip.entryNames()) {
        QByteArray data = zip.data(*zip.entry(entry));
        if (entry == "xl/worksheets/sheet1.xml")
            data = ("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + far +
                    "</sheetData></worksheet>")
                       .toUtf8();
        out.add(entry, data, true);
    }
    struct Case {
        const char* name;
        QString file;
        const char* action;
        QString expected;
    };
    const Case cases[] = {
        {"workbook to its own format", dir.path("same.xlsx"), "to.xlsx", L8("すでにこの形式です")},
        {"CSV to its own format", dir.put("same.csv", "a"), "to.csv", L8("すでにこの形式です")},
        {"not a workbook", dir.put("fake.xlsx", "plain text"), "to.csv",
         L8("ファイルが壊れているか、対応していない形式です")},
        {"far-apart cells", dir.put("far.xlsx", out.finalize()), "to.csv", L8("ファイルが大きすぎます")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText(c.action, c.file), c.expected);
    }
    EXPECT_EQ(dir.entries(), (QStringList{"fake.xlsx", "far.xlsx", "same.csv", "same.xlsx"}));
}

// A line of a million fields, the last one filled, is a table of a million cells, refused before a cell of
// it is laid out, and a workbook of a million columns, more than Excel takes.
TEST(SheetRoutes, AMillionColumnsAreRefusedBeforeTheyAreLaidOut) {
    TempFolder dir;
    const QString source = dir.put("wide.csv", QByteArray(999'999, ',') + "x\r\na\r\n");
    for (const char* action : {"to.pdf", "to.docx", "to.xlsx"}) {
        SCOPED_TRACE(action);
        QString text;
        const cost::Spent spent = cost::of([&] { text = failureText(action, source); });
        EXPECT_EQ(text, L8("ファイルが大きすぎます"));
        EXPECT_LT(spent.memoryMB, 150);
        EXPECT_LT(spent.seconds, 10);
    }
    EXPECT_EQ(dir.entries(), QStringList{"wide.csv"});
}

// Columns are as wide as the sheet makes them, in the sheet's proportions, and a hidden column
// is left out, as the sheet shows it (column-widths.xlsx, made with openpyxl: 40, hidden, 34, 14
// and 12 characters). Long names stay on one line where every column was as wide as the next.
TEST(SheetRoutes, ColumnsTakeTheSheetsOwnWidths) {
    TempFolder dir;
    const QString source = dir.put(
        "widths.xlsx", TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/xlsx/column-widths.xlsx")));
    const std::unique_ptr<Poppler::Document> pdf = pdfOf(source);
    ASSERT_TRUE(pdf);
    std::map<QString, QRectF> first;  // each word's first place on page 1
    QString text;
    for (const std::unique_ptr<Poppler::TextBox>& box : pdf->page(0)->textList()) {
        first.emplace(box->text(), box->boundingBox());
        text += box->text() + (box->hasSpaceAfter() ? QStringLiteral(" ") : QStringLiteral("\n"));
    }
    EXPECT_FALSE(first.contains(QStringLiteral("Hidden")));
    EXPECT_TRUE(text.contains(QStringLiteral("Democratic Republic of the Congo"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1,012,345"))) << text.toStdString();
    ASSERT_TRUE(first.contains(QStringLiteral("Code")) && first.contains(QStringLiteral("Country")) &&
                first.contains(QStringLiteral("Population")));
    const double code = first[QStringLiteral("Code")].left();
    const double country = first[QStringLiteral("Country")].left();
    const double population = first[QStringLiteral("Population")].left();
    // Column C over column A: 34 digits over 40, each with the cell's room beside the text.
    EXPECT_NEAR((population - country) / (country - code), 0.855, 0.05) << code << " " << country << " " << population;
}

// Numbers under General in columns the sheet makes narrow are rounded to fit them, as the
// sheet shows them, instead of wrapping all their digits; CSV keeps the values.
TEST(SheetRoutes, GeneralNumbersAreRoundedToTheirColumnsWidth) {
    TempFolder dir;
    const QString source = dir.put(
        "general.xlsx", TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/xlsx/general-widths.xlsx")));
    const std::unique_ptr<Poppler::Document> pdf = pdfOf(source);
    ASSERT_TRUE(pdf);
    // Each cell is one word on one line: its rows, top to bottom, column by column.
    std::map<double, QStringList> columns;
    for (const std::unique_ptr<Poppler::TextBox>& box : pdf->page(0)->textList())
        columns[std::round(box->boundingBox().left() / 10)] << box->text();
    QStringList shown;
    for (const auto& [right, words] : columns) shown << words.join(u' ');
    // The columns as LibreOffice prints them, within what a narrower font lets one more digit
    // or an exponent form fit in: never wrapped, so five words to each.
    ASSERT_EQ(shown.size(), 3) << shown.join(u'|').toStdString();
    for (const auto& [right, words] : columns) EXPECT_EQ(words.size(), 5) << words.join(u' ').toStdString();
    EXPECT_TRUE(shown[0].startsWith("0.1234568 1.235E+14 1234.5679 -0.000123")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith("0.123 ")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith(" 1235 0 0.5")) << shown[1].toStdString();
    EXPECT_EQ(shown[2], "0.123456789012345 123456789012345 1234.56789012345 -0.000123456789012 0.5");
    const EngineResult csv = Engine().run("to.csv", {source});
    EXPECT_TRUE(TempFolder::read(csv.outputs.at(0)).contains("0.123456789012345,0.123456789012345,0.123456789012345"));
}

// A sheet longer than one table may hold is laid out as tables one after the other, each
// within the table bound and under the sheet's header row, each going on from the one before,
// instead of being refused: 23,000 rows of seven columns (LibreOffice prints them on 434
// pages). A single row wider than a table may hold is still refused.
TEST(SheetRoutes, LongSheetsBecomeTablesWithinTheBound) {
    Sheet sheet{"s", {{T("year"), T("state"), T("district"), T("candidate"), T("party"), T("votes"), T("share")}}};
    for (int i = 0; i < 23'000; ++i)
        sheet.rows.push_back({N(1976 + i % 40), T("Alaska"), N(i % 53), T("Candidate"), T("Green"), N(i), N(0.5)});
    const DocModel model = SheetDocument::model(Workbook{{sheet}}, QString());
    EXPECT_TRUE(DocLimits::withinLimits(model));
    std::size_t rows = 0;
    std::size_t tables = 0;
    for (const DocBlock& block : model.blocks) {
        const DocTable* table = block.as<DocTable>();
        ASSERT_TRUE(table);
        ++tables;
        EXPECT_LE(DocLimits::cells(*table), DocLimits::maxTableCells);
        EXPECT_EQ(table->rows.front().front().text(), "year");
        EXPECT_EQ(table->headerRows, 1);
        // The tables after the first go on from it, their header its copy.
        EXPECT_EQ(table->continuesTable, tables > 1);
        rows += table->rows.size() - 1;
    }
    EXPECT_EQ(tables, 2u);
    EXPECT_EQ(rows, 23'000u);

    Sheet wide{"w", {std::vector<CellValue>(std::size_t(DocLimits::maxTableCells) + 1, N(1))}};
    EXPECT_THROW(SheetDocument::model(Workbook{{wide}}, QString()), OfficeError);
}

namespace {

// A small package of our own writer with its sheet part replaced, for sheets that our writer
// would not write.
QByteArray withSheetData(const QString& sheetData) {
    TempFolder dir;
    XlsxWriter::write(Workbook{{Sheet{"s", {{T("a")}}}}}, dir.path("small.xlsx"));
    ZipReader zip(TempFolder::read(dir.path("small.xlsx")));
    ZipWriter out(QDateTime::currentDateTime());
    for (const QString& entry : zip.entryNames()) {
        QByteArray data = zip.data(*zip.entry(entry));
        if (entry == "xl/worksheets/sheet1.xml")
            data = ("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                    sheetData + "</sheetData></worksheet>")
                       .toUtf8();
        out.add(entry, data, true);
    }
    return out.finalize();
}

}  // namespace

// A workbook becomes CSV a row at a time as its sheets are read: far-apart cells within the
// workbook's bound cost their output, not a whole sheet of empty cells in memory, and Cancel
// is heard between rows.
TEST(SheetRoutes, FarApartCellsBecomeTheirCsvARowAtATime) {
    TempFolder dir;
    QString far = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>top</t></is></c></row>");
    for (int r = 3; r <= 1000; ++r) far += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>%1</v></c></row>").arg(r);
    const QString source = dir.put("far.xlsx", withSheetData(far));
    EngineResult result;
    const cost::Spent spent = cost::of([&] { result = Engine().run("to.csv", {source}); });
    EXPECT_LT(spent.memoryMB, 150);
    ASSERT_EQ(result.outputs.size(), 1u);
    QByteArray expected = "\xEF\xBB\xBFtop\r\n\r\n";
    for (int r = 3; r <= 1000; ++r) expected += QByteArray(16383, ',') + QByteArray::number(r) + "\r\n";
    EXPECT_TRUE(TempFolder::read(result.outputs[0]) == expected);

    // Asked as the rows are written, beside the engine's own questions between steps.
    int asks = 0;
    const QString small = dir.put("small.xlsx", withSheetData("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    Engine().run("to.csv", {small}, {}, [&] { return ++asks < 0; });
    const int between = asks;
    asks = 0;
    Engine().run("to.csv", {source}, {}, [&] { return ++asks < 0; });
    EXPECT_GE(asks, between + 30);
    const int stopAt = asks - 2;
    asks = 0;
    EXPECT_THROW(Engine().run("to.csv", {source}, {}, [&] { return ++asks >= stopAt; }), EngineError);
    EXPECT_EQ(dir.entries(), (QStringList{"far 2.csv", "far.csv", "far.xlsx", "small.csv", "small.xlsx"}));
}

// What the rows give is what the whole workbook gives, byte for byte, on workbooks that
// LibreOffice and openpyxl saved (numbers, dates, texts that need quotes, gaps, several sheets).
TEST(SheetRoutes, CsvARowAtATimeIsTheWholeWorkbooksCsv) {
    for (const char* name :
         {"xlsx/calc-saved.xlsx", "xlsx/formats.xlsx", "xlsx/column-widths.xlsx", "sweep/sales.xlsx"}) {
        SCOPED_TRACE(name);
        TempFolder dir;
        const QByteArray bytes = TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + name);
        ASSERT_FALSE(bytes.isEmpty());
        const QString source = dir.put("book.xlsx", bytes);
        const Workbook whole = XlsxReader::readData(bytes);
        const EngineResult result = Engine().run("to.csv", {source});
        ASSERT_EQ(result.outputs.size(), std::max<std::size_t>(whole.sheets.size(), 1));
        for (std::size_t i = 0; i < whole.sheets.size(); ++i)
            EXPECT_TRUE(TempFolder::read(result.outputs[i]) == CSVCodec::encode(whole.sheets[i], U',', true)) << i;
    }
}

namespace {

// The cells of a workbook that are not empty, as "sheet!column,row=text" read a row at a time,
// so that far-apart cells cost no dense model.
QStringList filledCells(const QByteArray& xlsx) {
    QStringList out;
    QString sheet;
    int row = 0;
    XlsxReader::readRows(xlsx, {
                                   .sheet =
                                       [&](const QString& name) {
                                           sheet = name;
                                           row = 0;
                                       },
                                   .row =
                                       [&](const std::vector<CellValue>& cells) {
                                           ++row;
                                           for (std::size_t c = 0; c < cells.size(); ++c)
                                               if (cells[c].kind() != CellValue::Kind::empty)
                                                   out << QStringLiteral("%1!%2,%3=%4").arg(sheet).arg(c).arg(row).arg(
                                                       cells[c].displayString());
                                       },
                               });
    return out;
}

// The parts of a package but its time stamps.
std::map<QString, QByteArray> partsOf(const QByteArray& package) {
    ZipReader zip(package);
    std::map<QString, QByteArray> out;
    for (const QString& entry : zip.entryNames())
        if (entry != "docProps/core.xml") out[entry] = zip.data(*zip.entry(entry));
    return out;
}

}  // namespace

// A macro workbook becomes Excel a row at a time as its sheets are read: far-apart cells cost
// the cells written, not a whole sheet of empty cells, and Cancel is heard between rows,
// leaving no output behind.
TEST(SheetRoutes, FarApartCellsBecomeExcelARowAtATime) {
    TempFolder dir;
    QString far = QStringLiteral("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>top</t></is></c></row>");
    for (int r = 3; r <= 1000; ++r) far += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>%1</v></c></row>").arg(r);
    const QByteArray bytes = withSheetData(far);
    const QString source = dir.put("far.xlsm", bytes);
    EngineResult result;
    const cost::Spent spent = cost::of([&] { result = Engine().run("to.xlsx", {source}); });
    EXPECT_LT(spent.memoryMB, 150);
    ASSERT_EQ(result.outputs.size(), 1u);
    const QStringList cells = filledCells(TempFolder::read(result.outputs[0]));
    EXPECT_EQ(cells.size(), 999);
    EXPECT_EQ(cells, filledCells(bytes));

    int asks = 0;
    const QString small = dir.put("small.xlsm", withSheetData("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    Engine().run("to.xlsx", {small}, {}, [&] { return ++asks < 0; });
    const int between = asks;
    asks = 0;
    Engine().run("to.xlsx", {source}, {}, [&] { return ++asks < 0; });
    EXPECT_GE(asks, between + 30);
    const int stopAt = asks - 2;
    asks = 0;
    EXPECT_THROW(Engine().run("to.xlsx", {source}, {}, [&] { return ++asks >= stopAt; }), EngineError);
    EXPECT_EQ(dir.entries(), (QStringList{"far 2.xlsx", "far.xlsm", "far.xlsx", "small.xlsm", "small.xlsx"}));

    // A CSV file's rows are written as they are parsed, with the same questions between them.
    QByteArray csv = "名前,数量\r\n";
    for (int r = 0; r < 1000; ++r) csv += "品目" + QByteArray::number(r) + "," + QByteArray::number(r) + "\r\n";
    const QString table = dir.put("table.csv", csv);
    asks = 0;
    Engine().run("to.xlsx", {table}, {}, [&] { return ++asks < 0; });
    EXPECT_GE(asks, between + 30);
}

// What the rows give is what the whole workbook gives, part for part: CSV files with a header,
// Japanese text, gaps and line breaks, and macro workbooks that LibreOffice saved (several
// sheets, numbers, dates, texts).
TEST(SheetRoutes, ExcelARowAtATimeIsTheWholeWorkbooksExcel) {
    TempFolder dir;
    const QByteArray csv =
        "名前,数量,メモ\r\nりんご,3,\"二行\r\nの説明\"\r\n\r\nみかん,-1.25,TRUE\r\n,,,_x0041_\r\n";
    const QString table = dir.put("table.csv", csv);
    EXPECT_EQ(partsOf(TempFolder::read(Engine().run("to.xlsx", {table}).outputs.at(0))),
              partsOf(XlsxWriter::data(Workbook{{CSVCodec::read(csv, std::nullopt, "table")}})));
    for (const char* name : {"xlsx/calc-saved.xlsx", "xlsx/formats.xlsx", "sweep/sales.xlsx"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = TempFolder::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + name);
        ASSERT_FALSE(bytes.isEmpty());
        const QString source = dir.put("book.xlsm", bytes);
        const EngineResult result = Engine().run("to.xlsx", {source});
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(partsOf(TempFolder::read(result.outputs[0])), partsOf(XlsxWriter::data(XlsxReader::readData(bytes))));
        QFile::remove(result.outputs[0]);
    }
}
