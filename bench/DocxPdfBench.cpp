// Word to PDF of a document built like a long contract: Japanese and Cyrillic prose with
// footnotes, and estimate tables of 60 grid columns with horizontal and vertical merges,
// centred and right-aligned cells and grid widths. Times every stage of "to.pdf" at 100, 200
// and 400 pages and prints how each stage grows with the page count (about 1.0 is linear).
//   bench_DocxPdfBench                          the stage table at 100, 200 and 400 pages
//   bench_DocxPdfBench --pages 100,400          the stage table at these sizes
//   bench_DocxPdfBench --runs 3                 the median of 3 runs for each stage (default 3)
//   bench_DocxPdfBench --kind prose|tables      only prose pages, or only estimate pages
//   bench_DocxPdfBench --generate PAGES FILE    writes the document of about PAGES A4 pages
// Whole process against soffice: bench/run-peers docx-pdf-large.

#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkOffice/Docx/DocxReader.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "ZelkPDF/Pagination/PdfFixup.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// The leading space lets this text go straight after an element name, as in "<w:styles%1>".
// Without it the first attribute would run into the tag.
const char* const kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The prose goes through run(), which does not escape XML, so these texts must stay free of "&"
// and "<". They are read with QString::fromUtf8, so the source has to be compiled with UTF-8
// literals.
const char* const kJapanese =
    "本契約は、甲と乙との間において、業務の委託に関する基本的な事項を定めるものとし、"
    "乙は善良なる管理者の注意をもって委託業務を遂行するものとする。甲は乙に対し、"
    "別紙見積書に定める金額を、検収の完了した月の翌月末日までに支払うものとする。";
const char* const kCyrillic =
    "Настоящий договор определяет порядок выполнения работ, сроки их сдачи и приёмки, "
    "а также ответственность сторон за неисполнение обязательств. Стоимость работ "
    "указывается в приложении и может быть изменена только письменным соглашением сторон.";

// Wraps the text in one run. The text goes in as it is, so a caller must pass text that is already
// valid XML. rPr holds the inner elements of the run properties, and an empty one leaves the
// wrapper out. The xml:space attribute keeps spaces at the ends, such as the one in "Latin and ",
// which a reader may otherwise drop.
QString run(const QString& text, const QString& rPr = {}) {
    return QStringLiteral("<w:r>") + (rPr.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + rPr + "</w:rPr>") +
           QStringLiteral("<w:t xml:space=\"preserve\">") + text + QStringLiteral("</w:t></w:r>");
}

// Builds the mark in the body text that points at a note. The id must be one that addNote in
// document() has written, or the mark refers to nothing.
QString footnoteReference(int id) {
    return QStringLiteral(
               "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
               "<w:footnoteReference w:id=\"%1\"/></w:r>")
        .arg(id);
}

// Joins finished runs into a paragraph. The properties come before the runs because
// WordprocessingML expects w:pPr as the first child of w:p.
QString paragraph(const QString& runs, const QString& pPr = {}) {
    return QStringLiteral("<w:p>") + (pPr.isEmpty() ? QString() : QStringLiteral("<w:pPr>") + pPr + "</w:pPr>") + runs +
           QStringLiteral("</w:p>");
}

// One cell: its grid span, its width in twips, a vertical merge ("restart", "continue" or
// none), the alignment of its paragraph and its text.
QString cell(int span, int twips, const QString& vMerge, const QString& jc, const QString& text,
             const QString& rPr = {}) {
    // The cell properties are appended in the order the schema gives them: width, grid span, then
    // vertical merge. Keep that order when adding another.
    QString tcPr = QStringLiteral("<w:tcW w:w=\"%1\" w:type=\"dxa\"/>").arg(twips);
    // A span of 1 is the default of the format, so it is not written.
    if (span > 1) tcPr += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(span);
    if (vMerge == QLatin1String("restart")) tcPr += QStringLiteral("<w:vMerge w:val=\"restart\"/>");
    // A w:vMerge with no value means "continue": the cell joins the one above it in the same grid
    // columns.
    if (vMerge == QLatin1String("continue")) tcPr += QStringLiteral("<w:vMerge/>");
    // The zero spacing overrides the 120 twips after each paragraph that the document defaults
    // set. Without it every table row would be taller and an estimate would no longer be about one
    // page.
    const QString pPr = QStringLiteral("<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>") +
                        (jc.isEmpty() ? QString() : QStringLiteral("<w:jc w:val=\"%1\"/>").arg(jc));
    // A continuing cell loses its text even when the caller passes some, since the restart cell
    // above shows the content of the merge. The empty paragraph is still written, because a cell
    // must hold at least one.
    const QString content = vMerge == QLatin1String("continue") || text.isEmpty() ? QString() : run(text, rPr);
    return QStringLiteral("<w:tc><w:tcPr>") + tcPr + QStringLiteral("</w:tcPr>") + paragraph(content, pPr) +
           QStringLiteral("</w:tc>");
}

// An estimate of about one page: 60 grid columns of 160 twips; a header row of merged
// column groups, then item rows whose description spans 13 columns and whose month cells
// span 4, with every third item's number cell merged down over two rows.
QString estimate(int page) {
    // The spans of each row have to add up to this count: 3 + 13 + 11 * 4 = 60. At 160 twips each
    // the table is 9600 twips wide, which fits the 9638 twips between the page margins (11906 - 2
    // * 1134).
    constexpr int kColumns = 60;
    constexpr int kCol = 160;
    QString t = QStringLiteral(
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
        "<w:tblLayout w:type=\"fixed\"/><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\"/>"
        "<w:left w:val=\"single\" w:sz=\"4\"/><w:bottom w:val=\"single\" w:sz=\"4\"/>"
        "<w:right w:val=\"single\" w:sz=\"4\"/><w:insideH w:val=\"single\" w:sz=\"4\"/>"
        "<w:insideV w:val=\"single\" w:sz=\"4\"/></w:tblBorders></w:tblPr><w:tblGrid>");
    for (int c = 0; c < kColumns; ++c) t += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(kCol);
    t += QStringLiteral("</w:tblGrid>");

    // Sizes are in half-points, so 14 is 7 pt. w:szCs sets the same size for complex scripts.
    const QString small = QStringLiteral("<w:sz w:val=\"14\"/><w:szCs w:val=\"14\"/>");
    // w:tblHeader marks the row to be repeated at the top of each further page if the table breaks
    // across pages.
    QString header = QStringLiteral("<w:tr><w:trPr><w:tblHeader/></w:trPr>");
    header += cell(3, 3 * kCol, {}, QStringLiteral("center"), QStringLiteral("No."), "<w:b/>" + small);
    header += cell(13, 13 * kCol, {}, QStringLiteral("center"), QStringLiteral("品名・仕様"), "<w:b/>" + small);
    for (int g = 0; g < 11; ++g)
        header += cell(4, 4 * kCol, {}, QStringLiteral("center"), QStringLiteral("%1月").arg(g + 1), "<w:b/>" + small);
    t += header + QStringLiteral("</w:tr>");

    for (int item = 0; item < 24; ++item) {
        QString row = QStringLiteral("<w:tr>");
        // Items go in groups of three: item 0 starts a merge, item 1 continues it and item 2
        // stands alone. With 24 items the last group is complete, so no merge is left open at the
        // end of the table.
        const QString merge = item % 3 == 0   ? QStringLiteral("restart")
                              : item % 3 == 1 ? QStringLiteral("continue")
                                              : QString();
        // Numbers differ between pages because a page has fewer than 100 items: page 1 runs from
        // 101 to 124. The number of a continuing row is passed too, but cell() drops it, so 102
        // does not appear.
        row += cell(3, 3 * kCol, merge, QStringLiteral("center"), QString::number(page * 100 + item + 1), small);
        row += cell(13, 13 * kCol, {}, {},
                    item % 2 ? QStringLiteral("設計・構築作業 %1").arg(item + 1)
                             : QStringLiteral("Поставка оборудования %1").arg(item + 1),
                    small);
        for (int g = 0; g < 11; ++g) {
            // Gives varied amounts that are the same on each run. The operators apply from left to
            // right: for page 1, item 0 and g 0 it is 8 * 3 * 11 = 264, 264 % 97 = 70, then 70 *
            // 1000 + 250 = 70250. Results lie between 250 and 96250.
            const int amount = ((page + 7) * (item + 3) * (g + 11)) % 97 * 1000 + 250;
            row += cell(4, 4 * kCol, {}, QStringLiteral("right"), QString::number(amount), small);
        }
        t += row + QStringLiteral("</w:tr>");
    }
    return t + QStringLiteral("</w:tbl>");
}

// The finished package and the number of its notes. The count leaves out the two separator entries
// that the notes part also holds.
struct Package {
    QByteArray bytes;
    int footnotes = 0;
};

// Mixed puts prose on the even page indexes and estimates on the odd ones; the other two use one
// sort of page throughout.
enum class Kind { mixed, prose, tables };

// About `pages` A4 pages: prose pages and estimate pages in turn.
Package document(int pages, Kind kind = Kind::mixed) {
    QString body;
    // The separators take the ids -1 and 0, so the ids of real notes can start at 1.
    QString notes = QStringLiteral(
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
        "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/></w:r>"
        "</w:p></w:footnote>");
    int note = 0;
    // Keeps both halves of a footnote in step: it takes the next id, appends the note's content to
    // the notes part and returns the reference run for the body. Each call changes note and notes,
    // so call it once per reference and use the result.
    const auto addNote = [&](const QString& text) {
        ++note;
        notes += QStringLiteral("<w:footnote w:id=\"%1\">").arg(note) +
                 paragraph(QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr>"
                                          "<w:footnoteRef/></w:r>") +
                               run(QStringLiteral(" ") + text),
                           QStringLiteral("<w:pStyle w:val=\"FootnoteText\"/>")) +
                 QStringLiteral("</w:footnote>");
        return footnoteReference(note);
    };
    for (int page = 0; page < pages; ++page) {
        if (kind == Kind::prose || (kind == Kind::mixed && page % 2 == 0)) {
            // Both places marked %1 get the same number. In a mixed document page indexes 0 and 2
            // become articles 1 and 2.
            body += paragraph(run(QStringLiteral("第%1条 (業務の範囲) Статья %1").arg(page / 2 + 1)),
                              QStringLiteral("<w:pStyle w:val=\"Heading1\"/>"));
            // Each round writes two paragraphs with one note each, so a prose page has 6 notes. A
            // mixed document of 100 pages has 50 prose pages and therefore 300 notes.
            for (int p = 0; p < 3; ++p) {
                // note + 1 is worked out before addNote raises the counter, so the text names the
                // very id that the note is about to get. With two addNote calls in one expression
                // this would depend on the order of evaluation.
                body += paragraph(
                    run(QString::fromUtf8(kJapanese)) + addNote(QStringLiteral("別紙%1を参照。").arg(note + 1)) +
                        run(QStringLiteral("Latin and "), QStringLiteral("<w:i/>")) + run(QString::fromUtf8(kJapanese)),
                    QStringLiteral("<w:jc w:val=\"both\"/>"));
                body += paragraph(
                    run(QString::fromUtf8(kCyrillic)) + run(QStringLiteral(" Важно."), QStringLiteral("<w:b/>")) +
                    addNote(QStringLiteral("См. приложение %1.").arg(note + 1)) + run(QString::fromUtf8(kCyrillic)));
            }
        } else {
            body += paragraph(run(QStringLiteral("見積書 %1").arg(page / 2 + 1), QStringLiteral("<w:b/>")),
                              QStringLiteral("<w:jc w:val=\"center\"/>"));
            body += estimate(page);
            // Only estimate pages end with a forced break. Prose flows on, so the page count of
            // the PDF depends on fonts and layout and can differ from the count asked for.
            body += paragraph(QStringLiteral("<w:r><w:br w:type=\"page\"/></w:r>"));
        }
    }
    // The section properties must be the last child of w:body. The page is A4 in twips, and a
    // margin of 1134 twips is about 20 mm.
    body += QStringLiteral(
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
        "w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/></w:sectPr>");

    // The defaults give separate fonts for Latin and East Asian text, so a mixed paragraph needs
    // more than one font. Size 21 is 10.5 pt. The style ids here must match those used in the body
    // and notes: Heading1, FootnoteText, FootnoteReference and TableGrid.
    const QString styles = QStringLiteral(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\" "
        "w:eastAsia=\"MS Mincho\" w:cs=\"Times New Roman\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/>"
        "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:pPrDefault>"
        "</w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/>"
        "<w:sz w:val=\"28\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"FootnoteText\"><w:name w:val=\"footnote text\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:rPr><w:sz w:val=\"18\"/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"FootnoteReference\"><w:name w:val=\"footnote reference\"/>"
        "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"TableGrid\"><w:name w:val=\"Table Grid\"/></w:style>");

    // The date is fixed, so the generator takes nothing from the clock.
    ZipWriter zip(QDateTime(QDate(2024, 4, 1), QTime(9, 0)));
    // Each part below needs its content type here: relationship parts get theirs from the
    // extension, the others from an override by name.
    zip.addText(
        QStringLiteral("[Content_Types].xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                       "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                       "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
                       "officedocument.wordprocessingml.document.main+xml\"/>"
                       "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-"
                       "officedocument.wordprocessingml.styles+xml\"/>"
                       "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/vnd.openxmlformats-"
                       "officedocument.wordprocessingml.footnotes+xml\"/></Types>"),
        true);
    zip.addText(QStringLiteral("_rels/.rels"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                               "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                               "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>"
                               "</Relationships>"),
                true);
    // The body reaches its styles and notes through these relationships. A new part that belongs
    // to the document needs an entry here as well as a content type.
    zip.addText(QStringLiteral("word/_rels/document.xml.rels"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                               "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                               "officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                               "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                               "2006/relationships/footnotes\" Target=\"footnotes.xml\"/></Relationships>"),
                true);
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    // The call to arg with two values fills both places in one pass, so a "%1" inside the inserted
    // text would stay as it is. Two chained calls would search the inserted text again.
    zip.addText(QStringLiteral("word/styles.xml"),
                head + QStringLiteral("<w:styles%1>%2</w:styles>").arg(QLatin1String(kNamespaces), styles), true);
    zip.addText(QStringLiteral("word/footnotes.xml"),
                head + QStringLiteral("<w:footnotes%1>%2</w:footnotes>").arg(QLatin1String(kNamespaces), notes), true);
    zip.addText(
        QStringLiteral("word/document.xml"),
        head + QStringLiteral("<w:document%1><w:body>%2</w:body></w:document>").arg(QLatin1String(kNamespaces), body),
        true);
    // Since ids start at 1 and rise by one, the last id is also the number of notes.
    return {zip.finalize(), note};
}

// One measurement, with the stages in seconds. total() is the sum of the five stages, so work done
// between them is not part of it.
struct Times {
    int pages = 0;  // pages of our PDF
    double read = 0, build = 0, layout = 0, draw = 0, fixup = 0;
    double total() const { return read + build + layout + draw + fixup; }
};

// Reads the clock without stopping or restarting it; the caller restarts it where the next stage
// begins.
double seconds(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// One "to.pdf" of the package, stage by stage, as the converter runs it.
Times measure(const QByteArray& bytes) {
    Times t;
    QElapsedTimer clock;
    clock.start();
    // The package is already in memory, so this stage has no file access in it.
    const DocModel model = DocxReader::modelFromData(bytes);
    t.read = seconds(clock);
    // The page setup and style are prepared after the read time is taken and before the clock
    // restarts, so they count towards no stage.
    const PDFRenderer::PageSetup page = PDFRenderer::defaultSetup(model);
    AttributedConverter::Style style;
    style.bodySize = model.bodyFontSize;
    // The text is built for the content box of the same page setup that pdfData receives below.
    // Change both together, or text and page no longer agree.
    style.contentWidth = page.contentSize().width;
    style.contentHeight = page.contentSize().height;
    clock.restart();
    const std::unique_ptr<QTextDocument> text = AttributedConverter::attributedString(model, style);
    t.build = seconds(clock);
    // pdfData fills the report and the stage times through pointers. Layout, drawing and fix-up
    // happen inside that one call, so this function's own clock cannot tell them apart.
    PDFRenderer::Report report;
    PDFRenderer::detail::StageTimes stages;
    const QByteArray pdf = PDFRenderer::detail::pdfData(*text, page, model.title, false, &report,
                                                        PDFRenderer::kMaxPagesPerPiece, {}, &stages);
    // An empty result is only reported; the times are returned all the same, and the message on
    // stderr leaves the table on stdout intact.
    if (pdf.isEmpty()) std::fprintf(stderr, "no PDF\n");
    t.pages = static_cast<int>(report.pageCount);
    t.layout = stages.layout;
    t.draw = stages.draw;
    t.fixup = stages.fixup;
    return t;
}

// Sorts its own copy, so the caller's order is kept. An odd count gives the middle value and an
// even one the mean of the middle two: {1, 2, 3, 10} gives 2.5. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of each stage over `runs` runs.
Times medianTimes(const QByteArray& bytes, int runs) {
    // runs must be at least 1, because front() below needs an element. main() raises smaller
    // values to 1.
    std::vector<Times> all;
    for (int i = 0; i < runs; ++i) all.push_back(measure(bytes));
    Times m;
    m.pages = all.front().pages;
    // Takes a pointer to a member, so one piece of code collects any of the stages from all runs.
    const auto of = [&](double Times::*stage) {
        std::vector<double> v;
        for (const Times& t : all) v.push_back(t.*stage);
        return median(v);
    };
    // Each stage gets its own median, perhaps from different runs, so total() of the result is a
    // sum of medians and not the median total. With read and build of (1, 5), (2, 4) and (3, 9)
    // the totals are 6, 6 and 12, yet the sum here is 2 + 5 = 7.
    m.read = of(&Times::read);
    m.build = of(&Times::build);
    m.layout = of(&Times::layout);
    m.draw = of(&Times::draw);
    m.fixup = of(&Times::fixup);
    return m;
}

int stageTable(const std::vector<int>& sizes, int runs, Kind kind) {
    // The map sorts by requested size, so the growth figures run from the smallest to the largest
    // whatever the order on the command line. A size given twice is measured twice but kept once.
    std::map<int, Times> results;
    std::printf("%8s %6s %6s | %9s %9s %9s %9s %9s | %9s %8s\n", "pages", "ours", "notes", "read", "build", "layout",
                "draw", "fix-up", "total", "ms/page");
    for (int size : sizes) {
        // The document is generated once per size and outside the timed stages.
        const Package package = document(size, kind);
        const Times t = medianTimes(package.bytes, runs);
        results[size] = t;
        // The time per page uses the pages of the PDF, not the size asked for; max() avoids
        // dividing by zero when there are none.
        std::printf("%8d %6d %6d | %9.3f %9.3f %9.3f %9.3f %9.3f | %9.3f %8.2f\n", size, t.pages, package.footnotes,
                    t.read, t.build, t.layout, t.draw, t.fixup, t.total(), 1000 * t.total() / std::max(t.pages, 1));
        // Shows each row as soon as it is done, even when the output goes to a pipe, as larger
        // sizes can take long.
        std::fflush(stdout);
    }
    // Growth needs two different sizes.
    if (results.size() >= 2) {
        const Times& a = results.begin()->second;
        const Times& b = results.rbegin()->second;
        const double factor = static_cast<double>(b.pages) / std::max(a.pages, 1);
        // Compares the time with what linear growth would give. From 100 to 400 pages the factor
        // is 4, so a stage going from 2 s to 10 s yields 10 / (4 * 2) = 1.25. A stage with no
        // measured time yields 0.
        const auto growth = [&](double x, double y) { return x > 0 ? y / (factor * x) : 0.0; };
        std::printf("\ngrowth from %d to %d pages, per page (1.0 is linear):\n", a.pages, b.pages);
        std::printf("  read %.2f  build %.2f  layout %.2f  draw %.2f  fix-up %.2f  total %.2f\n",
                    growth(a.read, b.read), growth(a.build, b.build), growth(a.layout, b.layout),
                    growth(a.draw, b.draw), growth(a.fixup, b.fixup), growth(a.total(), b.total()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // This must come before the application object, which picks its platform plugin when
    // constructed. The offscreen plugin needs no display; a value already set in the environment
    // wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Fonts and text layout in Qt need a QGuiApplication, so it has to exist before any document
    // is measured.
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--generate") {
        // atoi gives 0 for text that is not a number, which becomes 1 page. The kind is left at
        // its default, so the file is a mixed document.
        const Package package = document(std::max(1, std::atoi(argv[2])));
        QFile file(QString::fromLocal8Bit(argv[3]));
        // A write that stores fewer bytes than the package holds counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) || file.write(package.bytes) != package.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::vector<int> sizes = {100, 200, 400};
    int runs = 3;
    Kind kind = Kind::mixed;
    // Options are read in pairs of name and value. A last name without a value is ignored, and an
    // unknown name is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pages") {
            sizes.clear();
            // Empty parts are dropped, so "100,,400" gives two sizes. A part that is not a number
            // becomes 1.
            for (const QString& part : QString::fromLocal8Bit(argv[i + 1]).split(u',', Qt::SkipEmptyParts))
                sizes.push_back(std::max(1, part.toInt()));
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--kind") {
            const std::string value = argv[i + 1];
            // Any other value falls back to mixed.
            kind = value == "prose" ? Kind::prose : value == "tables" ? Kind::tables : Kind::mixed;
        }
    }
    return stageTable(sizes, runs, kind);
}
