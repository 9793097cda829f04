// "vantrel --render-docx": a Word file laid out page by page into a picture of its first
// pages and a report on standard output, run as the built program.
#include "support/WordPackage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace zelk {
namespace {

// `count` paragraphs of exactly 24 points a line: 29 lines fill the text area of an A4 page
// with margins of one inch.
QString paragraphs(int count) {
    QString body;
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"480\" "
                               "w:lineRule=\"exact\"/></w:pPr><w:r><w:t>段落 %1 の本文</w:t></w:r></w:p>")
                    .arg(i);
    return body + QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
                                 "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
                                 "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>");
}

struct Rendered {
    QStringList lines;
    bool pictureWritten = false;
    QSize picture;
};

Rendered render(const QByteArray& file) {
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("入力.docx"));
    const QString output = dir.filePath(QStringLiteral("out.png"));
    QFile in(input);
    EXPECT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(file);
    in.close();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VANTREL_BINARY), {QStringLiteral("--render-docx"), input, output});
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    Rendered run;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    EXPECT_EQ(run.lines.takeLast(), QString());  // every line ends with a line feed
    run.pictureWritten = QFile::exists(output);
    if (run.pictureWritten) run.picture = QImageReader(output).size();
    if (run.lines.size() > 1) {
        EXPECT_EQ(run.lines.first(), QStringLiteral("pages %1 -> %2").arg(run.lines.size() - 1).arg(output));
    }
    return run;
}

TEST(RenderDocx, PicturesOfTheFirstPagesAndOneLinePerPage) {
    // A4 is 841.9 points high; the picture is (h + 28) * min(n, 2) + 28 points at 2 pixels a point.
    struct Case {
        const char* name;
        int paragraphs;
        int pages;
        int height;
    } cases[] = {{"one page", 10, 1, 2 * (842 + 56)}, {"five pages", 130, 5, 2 * (2 * (842 + 28) + 28)}};
    const QRegularExpression pageLine(QStringLiteral(
        R"(^  page (\d+): frame \((108\.0), ([0-9.]+), ([0-9.]+), ([0-9.]+)\) chars \{(\d+), (\d+)\} used \(([-0-9.e]+), ([-0-9.e]+), ([0-9.e]+), ([0-9.e]+)\)$)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WordPackage package;
        package.body = paragraphs(c.paragraphs);
        const Rendered run = render(package.build());
        ASSERT_EQ(run.lines.size(), c.pages + 1) << run.lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(run.pictureWritten);
        EXPECT_EQ(run.picture.height(), c.height);
        EXPECT_EQ(run.picture.width(), 1335);  // 595.3 + 72 points, rounded up
        int next = 0;
        for (int i = 0; i < c.pages; ++i) {
            const QString& line = run.lines[i + 1];
            SCOPED_TRACE(line.toStdString());
            const QRegularExpressionMatch m = pageLine.match(line);
            ASSERT_TRUE(m.hasMatch());
            EXPECT_EQ(m.captured(1).toInt(), i);
            EXPECT_NEAR(m.captured(3).toDouble(), 28 + i * (841.9 + 28) + 72, 0.05);
            EXPECT_NEAR(m.captured(4).toDouble(), 595.3 - 144, 0.01);
            EXPECT_EQ(m.captured(6).toInt(), next);  // the pages follow on, character by character
            next += m.captured(7).toInt();
        }
    }
}

// A paragraph that begins a page and a page break run each start a new page.
TEST(RenderDocx, PageBreaksStartNewPages) {
    test::WordPackage package;
    package.body = QStringLiteral(
        "<w:p><w:r><w:t>一</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>二</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>三</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>"
        "<w:p><w:r><w:t>四</w:t></w:r></w:p>");
    const Rendered run = render(package.build());
    ASSERT_EQ(run.lines.size(), 4) << run.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.lines[1].contains(QStringLiteral("chars {0, 2}"))) << run.lines[1].toStdString();
}

TEST(RenderDocx, AFileThatIsNoWordDocumentWritesNothing) {
    const Rendered run = render(QByteArrayLiteral("これは Word の文書ではありません\n"));
    EXPECT_EQ(run.lines, QStringList{QStringLiteral("cannot open")});
    EXPECT_FALSE(run.pictureWritten);
}

}  // namespace
}  // namespace zelk
