// Workbooks of other programs read by ours, and ours read by them: a workbook saved by
// LibreOffice Calc (tests/fixtures/xlsx, made from calc-saved.fods beside it), and the
// spreadsheet library of Debian's own Python (python3-openpyxl) in both directions.
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"

#include "ZelkOffice/CellPrint.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace zelk;

namespace {

using Rows = std::vector<std::vector<CellValue>>;
CellValue T(const char* s) { return CellValue::text(QString::fromUtf8(s)); }
CellValue N(double v) { return CellValue::number(v); }
CellValue B(bool v) { return CellValue::boolean(v); }
CellValue E() { return CellValue::empty(); }

// Debian's own interpreter: the python3 first on PATH may not see Debian's packages.
const QString python = QStringLiteral("/usr/bin/python3");

// Why openpyxl cannot be used here, or nothing when it can.
std::optional<QString> openpyxlMissing() {
    if (!QFileInfo(python).isExecutable()) return QStringLiteral("/usr/bin/python3 is not installed");
    QProcess probe;
    probe.start(python, {"-c", "import openpyxl"});
    if (!probe.waitForFinished(30'000) || probe.exitCode() != 0)
        return QStringLiteral("python3-openpyxl is not installed");
    return std::nullopt;
}

// Runs a script with arguments; its standard output, or a failure recorded.
QByteArray runPython(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.start(python, QStringList{"-c", script} + arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
        ADD_FAILURE() << process.readAllStandardError().toStdString();
        return {};
    }
    return process.readAllStandardOutput();
}

}  // namespace

TEST(XlsxInterop, WorkbookSavedByLibreOfficeCalc) {
    const Workbook book = XlsxReader::read(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/xlsx/calc-saved.xlsx"));
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "売上");
    // Calc saves the booleans of this book as the plain numbers 1 and 0 in the General format.
    EXPECT_EQ(book.sheets[0].rows, (Rows{
                                       {T("品名"), T("数量"), T("日付"), T("時刻"), T("確定")},
                                       {T("りんご"), N(3), T("2024-01-05"), T("13:30"), N(1)},
                                       {T("みかん 大"), N(7.5), T("2024-02-29 06:15"), E(), N(0)},
                                       {E(), E(), E(), T("=not a formula")},
                                   }));
    EXPECT_EQ(book.sheets[1].name, "Notes");
    EXPECT_EQ(book.sheets[1].rows, (Rows{{E(), T("line one\nline two")}, {T("#DIV/0!"), T("_x0041_")}}));
}

TEST(XlsxInterop, WorkbookWrittenByOpenpyxl) {
    if (auto missing = openpyxlMissing()) GTEST_SKIP() << missing->toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath("py.xlsx");
    runPython(R"py(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "データ"
ws.append(["名前", "値", "日時", "真偽"])
ws.append(["東京", 1.5, datetime.datetime(2024, 1, 1, 12, 0), True])
ws.append(["_x0041_", -0.0, datetime.date(1900, 3, 1), False])
ws["F5"] = "far"
ws["A4"] = "=SUM(B2:B3)"
ws2 = wb.create_sheet("Second")
ws2["B2"] = 1e15
wb.save(sys.argv[1])
)py",
              {path});
    const Workbook book = XlsxReader::read(path);
    ASSERT_EQ(book.sheets.size(), 2u);
    EXPECT_EQ(book.sheets[0].name, "データ");
    const Rows& rows = book.sheets[0].rows;
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<CellValue>{T("名前"), T("値"), T("日時"), T("真偽")}));
    EXPECT_EQ(rows[1], (std::vector<CellValue>{T("東京"), N(1.5), T("2024-01-01 12:00"), B(true)}));
    // openpyxl writes "_x0041_" unprotected, which in the file means "A".
    EXPECT_EQ(rows[2], (std::vector<CellValue>{T("A"), N(0), T("1900-03-01"), B(false)}));
    // openpyxl stores a formula without a cached value: nothing to read.
    EXPECT_TRUE(rows[3].empty()) << ::testing::PrintToString(rows[3]);
    EXPECT_EQ(rows[4], (std::vector<CellValue>{E(), E(), E(), E(), E(), T("far")}));
    EXPECT_EQ(book.sheets[1].rows, (Rows{{}, {E(), N(1e15)}}));
}

TEST(XlsxInterop, OurWorkbookReadsBackInOpenpyxl) {
    if (auto missing = openpyxlMissing()) GTEST_SKIP() << missing->toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath("ours.xlsx");
    const Workbook book{{
        Sheet{"売上",
              {{T("品名"), T("数量"), T("メモ")},
               {T("りんご"), N(3), T("=1+1")},
               {T("_x0041_"), N(0.1), T("a\nb")},
               {T("大"), N(1e15), B(true)}}},
        Sheet{"a/b", {{N(1), E(), N(2)}}},
    }};
    XlsxWriter::write(book, path);
    const QByteArray out = runPython(R"py(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
result = []
for ws in wb.worksheets:
    rows = [[c.value for c in row] for row in ws.iter_rows()]
    result.append({"name": ws.title, "freeze": ws.freeze_panes, "rows": rows,
                   "bold": [c.font.b for c in ws[1]], "width": ws.column_dimensions["A"].width})
print(json.dumps(result, ensure_ascii=False))
)py",
                                     {path});
    const QJsonArray sheets = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(sheets.size(), 2);
    const QJsonObject first = sheets[0].toObject();
    EXPECT_EQ(first["name"].toString(), "売上");
    EXPECT_EQ(first["freeze"].toString(), "A2");
    EXPECT_EQ(first["bold"].toArray(), (QJsonArray{true, true, true}));
    EXPECT_DOUBLE_EQ(first["width"].toDouble(), 9.0);
    const QJsonArray rows = first["rows"].toArray();
    EXPECT_EQ(rows[1].toArray(), (QJsonArray{"りんご", 3, "=1+1"}));
    // openpyxl gives a text cell starting with "=" as the formula it looks like; the file
    // holds it as a shared string, which is what Excel shows as text.
    EXPECT_EQ(rows[2].toArray(), (QJsonArray{"_x0041_", 0.1, "a\nb"}));
    EXPECT_EQ(rows[3].toArray(), (QJsonArray{"大", 1e15, true}));
    const QJsonObject second = sheets[1].toObject();
    EXPECT_EQ(second["name"].toString(), "a_b");
    EXPECT_TRUE(second["freeze"].isNull());
    EXPECT_EQ(second["rows"].toArray()[0].toArray(), (QJsonArray{1, QJsonValue(), 2}));
}
