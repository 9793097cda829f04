// Whole PDFs into documents and workbooks: the title and body font, the progress seen by the
// caller, and exports of LibreOffice (tests/fixtures/pdf) with the structure they must give.
#include "ZelkPDF/Reconstruction/PDFReconstructor.h"
#include "ZelkPDF/Reconstruction/PDFTableExtractor.h"
#include "ZelkPlatform/Base/PreferredLanguageTesting.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"
#include "support/DocDump.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>

namespace zelk {
namespace {

// Options for the full reconstruction, passed by position. The logo test turns four of the five
// flags' values to false or leaves them so, and empties the language list, to get a model without
// images.
PDFReconstructionOptions engineOptions() {
    return PDFReconstructionOptions(true, true, true, false, {QStringLiteral("ja-JP"), QStringLiteral("en-US")}, true);
}

// Gives null when the file cannot be opened and otherwise hands on whatever PdfDocument::open
// returns, so every caller asserts the pointer before dereferencing it. The macro is a string
// literal joined to the path at compile time; only the file name is added at run time.
std::unique_ptr<PdfDocument> fixture(const char* name) {
    QFile f(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/") + QString::fromUtf8(name));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    return PdfDocument::open(f.readAll());
}

// A flat copy of a heading block, so that a whole outline can be compared in one expectation. The
// defaulted equality needs both the level and the text to match.
struct Heading {
    std::int64_t level;
    QString text;
    bool operator==(const Heading&) const = default;
};

// Walks the top-level blocks in document order, so comparing the result checks the order of the
// headings as well as their texts. Blocks of another kind give a null pointer from as() and are
// passed over.
std::vector<Heading> headings(const DocModel& model) {
    std::vector<Heading> out;
    for (const DocBlock& b : model.blocks)
        if (const auto* h = b.as<DocBlock::Heading>()) out.push_back({h->level, h->paragraph.plainText()});
    return out;
}

// The pointers point into model.blocks: the model has to outlive them and stay unchanged while
// they are used, so never pass a temporary.
std::vector<const DocTable*> tables(const DocModel& model) {
    std::vector<const DocTable*> out;
    for (const DocBlock& b : model.blocks)
        if (const auto* t = b.as<DocTable>()) out.push_back(t);
    return out;
}

// Gives one inner vector per row with the cells as they are stored. A merged cell appears once and
// is not padded, so rows may differ in length: a label beside a value that spans three columns
// gives two entries, not four.
std::vector<std::vector<QString>> cells(const DocTable& table) {
    std::vector<std::vector<QString>> out;
    for (const auto& row : table.rows) {
        out.emplace_back();
        for (const DocTableCell& c : row) out.back().push_back(c.text());
    }
    return out;
}

// std::count_if returns a signed difference; the cast lets the result be compared with unsigned
// literals such as 3u without mixing signs.
std::size_t count(const DocModel& model, DocBlock::Kind kind) {
    return static_cast<std::size_t>(std::count_if(model.blocks.begin(), model.blocks.end(),
                                                  [kind](const DocBlock& b) { return b.kind() == kind; }));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Heading. Without it a failed comparison would print the raw bytes of each heading instead of its
// level and text.
void PrintTo(const Heading& h, std::ostream* os) { *os << h.level << " " << h.text.toStdString(); }

}  // namespace

// The rows with two application names fix how prefixes are removed: Word's goes together with a
// PowerPoint one behind it, while Excel's in front of Word's leaves Word's standing. Likewise only
// the last extension goes, so "Report.docx.pdf" keeps its ".docx".
TEST(DocumentTitle, TheTitleEntryIsCleanedOrDropped) {
    struct Case {
        const char* in;
        // Empty means that the title must be dropped. The loop tests whether a value is present,
        // so an expected empty string would still count as a title.
        std::optional<const char*> out;
    };
    const Case cases[] = {
        {"  Microsoft Word - 報告書.docx ", "報告書"},
        {"Microsoft Word - REPORT.PDF", "REPORT"},
        {"Report.docx.pdf", "Report.docx"},
        {"Microsoft Excel - Microsoft Word - X", "Microsoft Word - X"},
        {"Microsoft Word - Microsoft PowerPoint - Y", "Y"},
        {"Document1", "Document1"},
        {"Budget <2026> & \"plans\"", "Budget <2026> & \"plans\""},
        {"Untitled", std::nullopt},
        {"無題", std::nullopt},
        {"Slide 1", std::nullopt},
        {"スライド 1", std::nullopt},
        {"PowerPoint Presentation", std::nullopt},
        {"PDF", std::nullopt},
        {".pdf", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"C:\\Users\\me\\notes.txt", std::nullopt},
        {"texts/notes", std::nullopt},
        {"../../.bashrc", std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the input to any failure message in this round of the loop, since the expectations
        // alone do not tell which row failed.
        SCOPED_TRACE(c.in);
        const std::optional<QString> got = PDFReconstructor::documentTitle(QString::fromUtf8(c.in));
        if (c.out)
            EXPECT_EQ(got, QString::fromUtf8(*c.out));
        else
            EXPECT_EQ(got, std::nullopt);
    }
    // A PDF without a Title entry is a different input from one with an empty title; both must end
    // without a title.
    EXPECT_EQ(PDFReconstructor::documentTitle(std::nullopt), std::nullopt);
}

// The name in a PDF has no spaces, as in "LiberationSerif", while the installed family is
// "Liberation Serif". Only an exact match may be turned into the family name.
TEST(DocumentTitle, BodyFontsAreNamedByTheirFamilyWhenInstalledUnderThatName) {
    // The result depends on the fonts of the machine, so the test is skipped where the family is
    // missing instead of failing there. The skip leaves the function, so the checks below do not
    // run either.
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Serif")))
        GTEST_SKIP() << "Liberation Serif (fonts-liberation2) is not installed";
    EXPECT_EQ(PDFReconstructor::bodyFontName(QStringLiteral("LiberationSerif")), QStringLiteral("Liberation Serif"));
    // fontconfig matches case-insensitively; the name must be the font's own.
    EXPECT_EQ(PDFReconstructor::bodyFontName(QStringLiteral("liberationserif")), QStringLiteral("liberationserif"));
    // An unknown font keeps its name as given; no substitute family may take its place.
    EXPECT_EQ(PDFReconstructor::bodyFontName(QStringLiteral("NoSuchFont-Regular")),
              QStringLiteral("NoSuchFont-Regular"));
}

// The expected values fit an analysis that reports 0.1 at the start and then 0.3 more per page,
// scaled by 0.9: 0.1, 0.4, 0.7 and 1.0 become 0.09, 0.36, 0.63 and 0.9. The closing 1.0 is
// reported on its own. Another number of pages needs other values.
TEST(PdfReconstruction, ProgressIsTheAnalysisScaledThenTheEnd) {
    testing::QpdfPages pages;
    // Helvetica is one of the standard PDF fonts, so no font file has to be embedded. The one
    // object is shared by the three pages, each of which names it F1 in its resources.
    QPDFObjectHandle font =
        pages.object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int i = 0; i < 3; ++i)
        pages.addPage({"BT /F1 12 Tf 72 700 Td (Some text on a page) Tj ET",
                       testing::QpdfPages::dict({{"Font", testing::QpdfPages::dict({{"F1", font}})}})});
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(document);
    std::vector<double> seen;
    // The callback writes to a local vector that is read as soon as the call returns, so all
    // progress must have been reported by then.
    const DocModel model = PDFReconstructor::model(*document, engineOptions(), [&](double v) { seen.push_back(v); });
    const std::vector<double> expected = {0.09, 0.36, 0.63, 0.9, 1.0};
    // Has to stop the test on a mismatch, because the loop below indexes seen by the length of
    // expected.
    ASSERT_EQ(seen.size(), expected.size());
    // The scaled values are products of decimals that have no exact binary form, hence a tolerance
    // instead of equality.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << i;
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments. The same is done around the braced vectors in the other expectations.
    EXPECT_EQ(model.pageSize, (Size{612, 792}));
}

TEST(PdfReconstruction, JapaneseReportWithTableOfContentsTableAndFooters) {
    const auto document = fixture("jp-report.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    // The Title entry "Microsoft Word - 業務報告書.docx", cleaned.
    EXPECT_EQ(model.title, QStringLiteral("業務報告書"));
    // The page size is optional; the assertion guards the two dereferences that follow.
    ASSERT_TRUE(model.pageSize);
    // A4 in points: 210 mm is 210 / 25.4 * 72 = 595.28 and 297 mm is 841.89, so a tenth of a point
    // covers the rounding.
    EXPECT_NEAR(model.pageSize->width, 595.3, 0.1);
    EXPECT_NEAR(model.pageSize->height, 841.9, 0.1);
    // 10.5 has an exact binary form, so a plain comparison works; a size such as 10.4 would need a
    // tolerance.
    EXPECT_EQ(model.bodyFontSize, 10.5);
    EXPECT_EQ(model.bodyFontName, QStringLiteral("IPAexMincho"));

    // The title, then the chapters one level below it and their sections one further down.
    const std::vector<Heading> expected = {
        {1, QStringLiteral("業務報告書")},    {3, QStringLiteral("目次")},
        {2, QStringLiteral("1. はじめに")},   {3, QStringLiteral("1.1 目的と範囲")},
        {2, QStringLiteral("2. 調査の結果")}, {3, QStringLiteral("2.1 売上の推移")},
        {2, QStringLiteral("3. まとめ")},
    };
    // The heading of the contents is at level 3 directly below the level 1 title, so levels may
    // skip one and must not be closed up. The entries of the contents repeat the chapter names but
    // must not show up here as headings of their own.
    EXPECT_EQ(headings(model), expected);

    const std::vector<const DocTable*> found = tables(model);
    // Stops the test unless there is exactly one table, as the lines below read found[0].
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->headerRows, 1);
    // In the document a cell keeps its text as printed, "12,400" and "108%". The workbook test on
    // the same PDF expects the numbers 12400 and 1.08.
    EXPECT_EQ(cells(*found[0]), (std::vector<std::vector<QString>>{
                                    {QStringLiteral("支店"), QStringLiteral("売上"), QStringLiteral("前年比")},
                                    {QStringLiteral("東京"), QStringLiteral("12,400"), QStringLiteral("108%")},
                                    {QStringLiteral("大阪"), QStringLiteral("9,800"), QStringLiteral("105%")},
                                    {QStringLiteral("名古屋"), QStringLiteral("6,100"), QStringLiteral("97%")},
                                }));

    // The "- 3 -" footers are gone, the leaders of the contents became tabs, and the
    // paragraphs broken across lines are whole again.
    const QString text = model.plainText();
    // Each footer is looked for with and without inner spaces, since the gaps between its glyphs
    // could be read either way and neither form may be left.
    for (const char* footer : {"- 1 -", "-1-", "- 2 -", "- 3 -", "-3-"})
        EXPECT_FALSE(text.contains(QLatin1String(footer)));
    // A tab must stand directly between the entry and its page number, with no dots or spaces
    // around it. The next check makes sure that no run of dots survives elsewhere.
    EXPECT_TRUE(text.contains(QStringLiteral("はじめに\t2")));
    EXPECT_FALSE(text.contains(QStringLiteral("....")));
    // A Japanese sentence broken across lines has to be joined without a space; one inserted at
    // the break would make this search fail.
    EXPECT_TRUE(text.contains(QStringLiteral("各支店から集めた数字をもとに")));
}

TEST(PdfReconstruction, TwoColumnPaperIsReadColumnByColumnWithHyphensJoined) {
    const auto document = fixture("two-column.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    EXPECT_EQ(model.title, QStringLiteral("Reading Order in Two Columns"));
    EXPECT_EQ(model.bodyFontName, QStringLiteral("Liberation Serif"));
    std::vector<QString> titles;
    for (const Heading& h : headings(model)) titles.push_back(h.text);
    // The whole list is compared, so a body line taken for a heading fails the test just as a lost
    // or misplaced section does.
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Reading Order in Two Columns"),
                                            QStringLiteral("1 Introduction"), QStringLiteral("2 Related Work"),
                                            QStringLiteral("3 Method"), QStringLiteral("4 Results")}));
    // Each section holds its two paragraphs, whole.
    EXPECT_EQ(count(model, DocBlock::Kind::paragraph), 9u);
    const QString text = model.plainText();
    // Words cut at a line end are checked from both sides: the joined word must be found in its
    // sentence, and its first half with the hyphen, as in "configura-", must be gone.
    EXPECT_TRUE(text.contains(QStringLiteral("reading configuration interpretation measurements")));
    EXPECT_TRUE(text.contains(QStringLiteral("sample communication text")));
    EXPECT_FALSE(text.contains(QStringLiteral("configura-")));
    EXPECT_FALSE(text.contains(QStringLiteral("commu-")));
    // The first column ends before the second begins.
    EXPECT_LT(text.indexOf(QStringLiteral("2 Related Work")), text.indexOf(QStringLiteral("3 Method")));
}

TEST(PdfReconstruction, VerticalJapaneseIsReadDownEachColumnFromTheRight) {
    // LibreOffice sets each glyph of vertical writing upright, one under the other.
    const auto document = fixture("vertical.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    const QString text = model.plainText();
    // simplified() turns each run of spaces and line breaks into one space. The test therefore
    // fixes the order of the characters and where groups part, but not whether a line break or a
    // space parts them.
    EXPECT_EQ(text.simplified(), QString::fromUtf8("あいうえお 日本語 縦書きの文章を正しい順序で読む。")) << text.toStdString();
}

TEST(PdfReconstruction, ThreeColumnsWithHeadingsAreReadColumnByColumn) {
    // Justified columns 14 pt apart; a 12 pt heading of one column stands on the baseline of
    // a 10 pt line of the column before it, its gutter closer than 1.2 times its own size.
    const auto document = fixture("three-column.pdf");
    ASSERT_TRUE(document);
    // The expected text is taken from the document the PDF was exported from instead of being
    // copied here, so the two fixture files have to be changed together.
    QFile source(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/pdf/sources/three-column.fodt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString fodt = QString::fromUtf8(source.readAll());
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    const QString text = model.plainText().simplified();
    // Every paragraph of the source whole, in the source's order.
    static const QRegularExpression paragraph(QStringLiteral("<text:p [^>]*>([^<]*)</text:p>"));
    // Where the next search starts. It moves past each paragraph that is found, so one that comes
    // too early in the text is not found any more, and this is what checks the order.
    qsizetype at = 0;
    int count = 0;
    // The pattern takes only paragraphs that have attributes and hold plain text. One with an
    // element inside, such as a span, does not match and is neither searched for nor counted.
    for (const QRegularExpressionMatch& m : paragraph.globalMatch(fodt)) {
        // Both sides go through simplified(), so line breaks in the source or in the reconstructed
        // text do not matter, only the words and their order.
        const QString want = m.captured(1).simplified();
        const qsizetype found = text.indexOf(want, at);
        EXPECT_GE(found, 0) << want.toStdString();
        // After a miss the position stays where it was, so one lost paragraph does not make the
        // ones after it fail too.
        if (found >= 0) at = found + want.size();
        ++count;
    }
    // Guards against a loop that checks nothing: if the pattern stopped matching the source, no
    // expectation inside the loop would run and the test would pass.
    EXPECT_EQ(count, 19);
}

TEST(PdfReconstruction, ATitleOnTwoLinesIsOneHeadingAndItsAuthorsAreNone) {
    // 22 pt bold title over two lines, centred 12 pt authors and their university, 14 pt bold
    // section headings over 10 pt text.
    const auto document = fixture("title-authors.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    std::vector<QString> titles;
    for (const Heading& h : headings(model)) titles.push_back(h.text);
    // The two lines of the title must be joined by a single space into one heading. As the list is
    // exact, the larger centred author lines cannot be in it.
    EXPECT_EQ(titles,
              (std::vector<QString>{QStringLiteral("A Study of Reading Order in Documents Set in Several Columns on One Page"),
                                    QStringLiteral("1 Introduction"), QStringLiteral("2 Method")}));
    const QString text = model.plainText();
    // The authors must not be headings, but they must not be lost either.
    EXPECT_TRUE(text.contains(QStringLiteral("Aiko Sato, Ben Miller and Chen Wang")));
    EXPECT_TRUE(text.contains(QStringLiteral("University of Somewhere")));
}

TEST(PdfReconstruction, APaperWhoseRightColumnIsShortIsStillReadByColumns) {
    const auto document = fixture("tex-short-column.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    std::vector<QString> sections;
    // Only sections are collected; the title and headings of other levels are left out of this
    // comparison on purpose, so it says nothing about them.
    for (const Heading& h : headings(model))
        if (h.level == 2) sections.push_back(h.text);
    EXPECT_EQ(sections, (std::vector<QString>{QStringLiteral("1 Introduction"), QStringLiteral("2 Related Work"),
                                              QStringLiteral("3 Method"), QStringLiteral("4 Results")}));
    const QString text = model.plainText();
    // The left column's last paragraph ends before the right column's first begins, and
    // words broken at the ends of lines are whole.
    const qsizetype leftEnd = text.indexOf(QStringLiteral("throughout the document."));
    const qsizetype rightStart = text.indexOf(QStringLiteral("Evaluation on representative collections"));
    // indexOf gives -1 for a missing text, and -1 would pass the comparison below as if it came
    // first. If only the right column's text is missing, that comparison fails by itself, as no
    // position is below -1.
    ASSERT_GE(leftEnd, 0);
    EXPECT_LT(leftEnd, rightStart);
    EXPECT_TRUE(text.contains(QStringLiteral("printed representation is a longstanding problem")));
    EXPECT_TRUE(text.contains(QStringLiteral("the overwhelming majority of instances")));
    EXPECT_FALSE(text.contains(QStringLiteral("repre-")));
}

TEST(PdfReconstruction, ColumnsTenPointsApartAreReadOneAfterTheOther) {
    // At 10 pt the gutter is one size wide, at 12 pt less than that: both narrower than the
    // distance at which glyphs of a line are joined.
    for (const char* file : {"tex-two-column-10.pdf", "tex-two-column-12.pdf"}) {
        // Names the file in each failure, since both PDFs go through the same expectations.
        SCOPED_TRACE(file);
        const auto document = fixture(file);
        ASSERT_TRUE(document);
        const DocModel model = PDFReconstructor::model(*document, engineOptions());
        std::vector<QString> sections;
        for (const Heading& h : headings(model)) sections.push_back(h.text);
        // Here headings of every level are collected, so the five sections must be the only
        // headings, and the figure caption must not become one.
        EXPECT_EQ(sections, (std::vector<QString>{QStringLiteral("1 Introduction"), QStringLiteral("2 Related Work"),
                                                  QStringLiteral("3 Method"), QStringLiteral("4 Results"),
                                                  QStringLiteral("5 Conclusion")}));
        // Sentences that run over many lines of one column come out whole, broken words
        // joined; read line by line across the page they would be cut up by the other column.
        const QString text = model.plainText();
        // The hyphen of "single-column" belongs to the word and has to stay, while hyphens added
        // at line ends must go. The caption runs across both columns and must not be cut at the
        // gutter between them.
        for (const char* sentence :
             {"Reconstruction of documents from their printed representation is a longstanding problem.",
              "Interpretation of measurements requires that the reading order be preserved faithfully and that "
              "every hyphenated word be joined again without its hyphen.",
              "Previous approaches concentrated predominantly on single-column documents, disregarding the "
              "complications introduced by multicolumn typesetting.",
              "Additionally, headings are distinguished through their typographical prominence, namely their size "
              "and weight relative to the predominant body text, and assigned hierarchical levels accordingly "
              "throughout the document.",
              "Finally, the computational requirements remained modest, permitting interactive processing of "
              "documents comprising several hundred pages on conventional hardware without noticeable delays for "
              "the user.",
              "Hyphenation patterns differ between languages and typesetting systems.",
              "Figure 1: The three stages of the conversion, from the glyphs of a page to the paragraphs of the "
              "document, shown across the full width of the page."})
            EXPECT_TRUE(text.contains(QString::fromUtf8(sentence))) << sentence;
    }
}

TEST(PdfReconstruction, FacingPageHeadersAndRomanPageNumbersAreDropped) {
    // Five pages: "Harbour Office Annual Report" heads the two left pages, "Ships and Cranes"
    // the three right ones, and Roman numerals number them all.
    const auto document = fixture("facing-headers.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    std::vector<Heading> expected;
    // All eight sections are expected at level 1, in order. A running header taken for a heading
    // would add an entry and break the comparison.
    for (int i = 1; i <= 8; ++i) expected.push_back({1, QStringLiteral("Section %1 of the report").arg(i)});
    EXPECT_EQ(headings(model), expected);
    const QString text = model.plainText();
    EXPECT_FALSE(text.contains(QStringLiteral("Harbour Office Annual Report")));
    EXPECT_FALSE(text.contains(QStringLiteral("Ships and Cranes")));
    // Three forms of a leftover page number: a paragraph that is only a numeral ("iii"), one that
    // starts with it ("iv The") and one that ends with it ("harbour v"). Only small letters match,
    // so the capital "I" of a sentence does not count.
    const QRegularExpression roman(QStringLiteral("^\\s*[ivx]+\\s*$|^[ivx]+ |\\s[ivx]+$"));
    // The expression is not in multiline mode, so its anchors mean the ends of the whole string.
    // The text has to be split first for them to apply to each paragraph.
    for (const QString& paragraph : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_FALSE(roman.match(paragraph).hasMatch()) << paragraph.toStdString();
}

TEST(PdfReconstruction, SlideExportIsADeck) {
    const auto document = fixture("slides.pdf");
    ASSERT_TRUE(document);
    // The model does not tell whether the pages were taken for slides, so the analyzer is run
    // directly to see its flag. Its results are filled in by analyze() and may be read only after
    // that call.
    DocumentAnalyzer analyzer(engineOptions());
    analyzer.analyze(*document);
    EXPECT_TRUE(analyzer.isSlideDeck);
    EXPECT_EQ(analyzer.pages.size(), 3u);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    std::vector<QString> titles;
    for (const Heading& h : headings(model)) titles.push_back(h.text);
    // One heading per slide. The text of the bullets must not be among them; the bullet test below
    // reads the same file for its list items.
    EXPECT_EQ(titles,
              (std::vector<QString>{QStringLiteral("売上の報告"), QStringLiteral("概要"), QStringLiteral("次の一手")}));
    EXPECT_EQ(model.title, QStringLiteral("売上の報告"));
}

// Exports of Word-style and Impress lists draw their bullets with symbol fonts, whose text
// layer gives private-use codes: the items are list items, and no such code reaches the text.
TEST(PdfReconstruction, SymbolFontBulletsMakeListItems) {
    struct Case {
        const char* file;
        std::vector<const char*> items;
        // Levels of some items, by index.
        std::vector<std::pair<std::size_t, std::int64_t>> levels;
    };
    // Levels count from 0 for the outermost bullet. Items whose level is not listed, such as the
    // fourth and fifth of the Impress export, are still compared by text, but their level is left
    // open.
    const Case cases[] = {
        {"word-bullets.pdf",
         {"Pack the shared cupboard into labelled boxes", "Empty the refrigerator and clean it",
          "Throw away food that has expired", "Take the milk home", "Unplug every monitor and wrap the cables",
          "Return the visitor badges to reception", "The boxes carry the new room number", "Every desk has a chair",
          "The printer works on the new network"},
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 0}, {6, 0}, {7, 1}, {8, 2}}},
        {"impress-bullets.pdf",
         {"Sales grew in every region", "North up twelve per cent", "South up four per cent",
          "Two new customers signed", "Costs stayed within the budget", "Hire two engineers", "Open the Osaka office",
          "Sign the lease in May"},
         {{0, 0}, {1, 1}, {2, 1}, {5, 0}, {6, 0}, {7, 1}}},
        {"slides.pdf",
         {"売上は前年を上回った", "新しい顧客が増えた", "課題は名古屋支店", "顧客を売上につなげる", "支店の立て直し"},
         {{0, 0}, {4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto document = fixture(c.file);
        ASSERT_TRUE(document);
        const DocModel model = PDFReconstructor::model(*document, engineOptions());
        std::vector<QString> items, expected;
        std::vector<std::int64_t> levels;
        for (const DocBlock& b : model.blocks)
            if (const auto* item = b.as<DocListItem>()) {
                // A bullet must not be read as a number or letter, which would make the item part
                // of an ordered list.
                EXPECT_FALSE(item->ordered);
                items.push_back(item->paragraph.plainText());
                levels.push_back(item->level);
            }
        for (const char* t : c.items) expected.push_back(QString::fromUtf8(t));
        EXPECT_EQ(items, expected);
        const QString text = model.plainText();
        // The range is the private use area of the Basic Multilingual Plane. Its codes take a
        // single UTF-16 unit each, so looking at one QChar at a time finds them all.
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar ch) { return ch >= u'\uE000' && ch <= u'\uF8FF'; }))
            << text.toStdString();
        for (const auto& [index, level] : c.levels) {
            // A difference in the items above does not end the test, so the index has to be
            // checked before levels is read with it.
            ASSERT_LT(index, levels.size());
            EXPECT_EQ(levels[index], level) << index;
        }
    }
}

TEST(PdfReconstruction, ALogoOnEveryPageIsKeptOnce) {
    const auto document = fixture("logo-pages.pdf");
    ASSERT_TRUE(document);
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    ASSERT_EQ(count(model, DocBlock::Kind::image), 1u);
    // The single image that is kept must be the first block, ahead of the first heading. For a
    // block of another kind as() gives null, which the next line catches.
    const DocImage* logo = model.blocks.front().as<DocImage>();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pixelWidth, 160);
    EXPECT_EQ(logo->pixelHeight, 48);
    // The displayed width is in points and independent of the pixels: 113.4 pt is 40 mm on the
    // page, while the picture itself is 160 pixels wide.
    EXPECT_NEAR(logo->displayWidth, 113.4, 0.1);
    EXPECT_EQ(count(model, DocBlock::Kind::heading), 3u);
    // Without images the pages keep their text and nothing else.
    const DocModel text =
        PDFReconstructor::model(*document, PDFReconstructionOptions(false, false, true, false, {}, false));
    // Leaving the images out must not change how headings are found, so the same three are
    // expected in both models.
    EXPECT_EQ(count(text, DocBlock::Kind::image), 0u);
    EXPECT_EQ(count(text, DocBlock::Kind::heading), 3u);
}

TEST(PdfWorkbook, ABoxedFormBecomesItsCells) {
    const auto document = fixture("jp-form.pdf");
    ASSERT_TRUE(document);
    // The override stays in force until it is reset, and the name of the sheet depends on it.
    setPreferredLanguageForTesting("ja-JP");
    const Workbook book = PDFTableExtractor::workbook(*document, true, {});
    // Reset before the first assertion: a failing ASSERT returns from the test at once and would
    // leave the language set for the tests that run after it.
    setPreferredLanguageForTesting(std::nullopt);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("ページ1"));
    const auto T = [](const char* t) { return CellValue::text(QString::fromUtf8(t)); };
    // The title and the date, a blank row, then each row of the form cell by cell; a cell
    // merged over three columns stands in the first of them.
    const std::vector<std::vector<CellValue>> expected = {
        {T("会員登録申込書")},
        {T("申込日 2026 年 4 月 1 日")},
        {},
        {T("氏名"), T("山田 太郎"), T("フリガナ"), T("ヤマダ タロウ")},
        {T("住所"), T("東京都千代田区丸の内 1-2-3")},
        {T("電話番号"), T("03-1234-5678"), T("生年月日"), T("1990 年 4 月 1 日")},
        {T("会員種別"), T("一般"), T("年会費"), CellValue::number(5000)},
        {T("備考"), T("平日の午後に連絡を希望します。")},
    };
    // Only plain numbers are typed: the fee becomes 5000, while the phone number and the dates
    // stay text. The address fills three columns but its row ends after two cells, so no empty
    // cells are kept at the end of a row.
    EXPECT_EQ(book.sheets[0].rows, expected);

    // In the document the form is one ruled table with its merged cells.
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    const std::vector<const DocTable*> found = tables(model);
    ASSERT_EQ(found.size(), 1u);
    // The sheet has eight rows and the table five: the title, the date and the blank row stand
    // outside the ruled form.
    ASSERT_EQ(found[0]->rows.size(), 5u);
    EXPECT_EQ(found[0]->rows[1].size(), 2u);
    EXPECT_EQ(found[0]->rows[1][1].colSpan, 3);
    // Columns are counted with their spans: the address row holds two cells, one of width 1 and
    // one of width 3, which makes four.
    EXPECT_EQ(found[0]->columnCount(), 4);
}

// Values are sorted and compared with the first member of the current cluster, and each cluster
// gives its mean. With tolerance 8, 0 and 5 join, 10 is too far from 0 and starts a new cluster
// with 15: 2.5 and 12.5. Comparing with the last member would chain all four into one. A distance
// of exactly 8 still joins: 72 and 80 give 76.
TEST(PdfWorkbook, ClustersGrowFromTheirFirstMember) {
    struct Case {
        const char* name;
        std::vector<double> in;
        std::vector<double> out;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"spaced 5 apart", {15, 0, 10, 5}, {2.5, 12.5}},
        {"within the tolerance of the first", {72, 80, 200}, {76, 200}},
        {"just beyond it", {72, 80.5, 200}, {72, 80.5, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFTableExtractor::cluster(c.in, 8.0), c.out);
    }
}

TEST(PdfWorkbook, SheetNamesFollowThePagesAndTheLanguage) {
    // The number is used as given and counts from 1, so the sheet at index 1 is named for page 2.
    EXPECT_EQ(PDFTableExtractor::sheetName(3, true), QStringLiteral("ページ3"));
    EXPECT_EQ(PDFTableExtractor::sheetName(3, false), QStringLiteral("Page 3"));

    // Pages without text: a sheet each, without rows.
    testing::QpdfPages pages;
    // The content only fills a blue square, so the page has something drawn on it but no text.
    // Such a page must still get its sheet, or the sheets would no longer line up with the pages.
    for (int i = 0; i < 2; ++i) pages.addPage({"0 0 1 rg 100 100 50 50 re f"});
    const std::unique_ptr<PdfDocument> document = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(document);
    for (const bool japanese : {true, false}) {
        setPreferredLanguageForTesting(japanese ? "ja-JP" : "en-US");
        std::vector<double> seen;
        const Workbook book = PDFTableExtractor::workbook(*document, false, {}, [&](double v) { seen.push_back(v); });
        ASSERT_EQ(book.sheets.size(), 2u);
        EXPECT_EQ(book.sheets[1].name, japanese ? QStringLiteral("ページ2") : QStringLiteral("Page 2"));
        EXPECT_TRUE(book.sheets[0].rows.empty());
        EXPECT_TRUE(book.sheets[1].rows.empty());
        // With two pages the analysis gives 0.1, 0.55 and 1.0, here scaled by 0.95 where the
        // document uses 0.9: 0.095, 0.5225 and 0.95, then the final 1.0. The comparison is exact,
        // so the second value is written as a sum; the rounded decimal could differ in its last
        // bit.
        EXPECT_EQ(seen, (std::vector<double>{0.095, 0.095 + 0.45 * 0.95, 0.95, 1.0}));
    }
    setPreferredLanguageForTesting(std::nullopt);
}

TEST(PdfWorkbook, TheReportsTableBecomesRowsOfCells) {
    const auto document = fixture("jp-report.pdf");
    ASSERT_TRUE(document);
    setPreferredLanguageForTesting("en-US");
    const Workbook book = PDFTableExtractor::workbook(*document, false, {});
    setPreferredLanguageForTesting(std::nullopt);
    // One sheet per page, in page order; the table is on the third.
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[2].name, QStringLiteral("Page 3"));
    const auto& rows = book.sheets[2].rows;
    // The table stands between blank rows, its numbers and percentages typed.
    const auto header = std::find(
        rows.begin(), rows.end(),
        std::vector<CellValue>{CellValue::text(QStringLiteral("支店")), CellValue::text(QStringLiteral("売上")),
                               CellValue::text(QStringLiteral("前年比"))});
    ASSERT_NE(header, rows.end());
    // The header is followed by three rows of data, so header + 4 is the blank row after the table
    // and has to exist before it is read.
    ASSERT_LT(header + 4, rows.end());
    EXPECT_TRUE((header - 1)->empty());
    // The thousands separator is dropped and a percentage becomes a fraction: "12,400" is 12400
    // and "108%" is 1.08.
    EXPECT_EQ(*(header + 1), (std::vector<CellValue>{CellValue::text(QStringLiteral("東京")), CellValue::number(12400),
                                                     CellValue::number(1.08)}));
    EXPECT_EQ(*(header + 3), (std::vector<CellValue>{CellValue::text(QStringLiteral("名古屋")), CellValue::number(6100),
                                                     CellValue::number(0.97)}));
    EXPECT_TRUE((header + 4)->empty());
    // The footers are not rows.
    for (const Sheet& sheet : book.sheets)
        for (const auto& row : sheet.rows)
            for (const CellValue& cell : row) EXPECT_FALSE(cell.displayString().contains(QStringLiteral("-3-")));
}

TEST(PdfWorkbook, TextThatCalcClipsAtACellsEdgeStaysInItsCell) {
    // Item and supplier names too long for their columns, beside filled cells: Calc draws
    // them under a clip at the cell's edge, one point from the next cell's text.
    const auto document = fixture("calc-clipped.pdf");
    ASSERT_TRUE(document);
    // The names are expected as far as they are visible, "Nordic Water Suppl" for example. The
    // letters behind the clip must neither come back nor run into the next cell.
    const std::vector<std::vector<QString>> expected = {
        {"Item", "Supplier", "Quantity", "Price"},      {"Replacement filter", "Nordic Water Suppl", "12", "4.5"},
        {"Hose", "Garden Centre", "3", "9.25"},         {"Stainless steel kitc", "Mueller and Daugh", "40", "2.75"},
        {"Tap washer", "Plumbing World", "150", "0.3"},
    };
    const DocModel model = PDFReconstructor::model(*document, engineOptions());
    const std::vector<const DocTable*> found = tables(model);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(cells(*found[0]), expected);
    // In plain text the cells of a row are parted by tabs, so this also shows that the two
    // neighbouring names were not joined.
    EXPECT_TRUE(model.plainText().contains(QStringLiteral("Stainless steel kitc\tMueller and Daugh\t40\t2.75")));

    setPreferredLanguageForTesting("en-US");
    const Workbook book = PDFTableExtractor::workbook(*document, false, {});
    setPreferredLanguageForTesting(std::nullopt);
    ASSERT_EQ(book.sheets.size(), 1u);
    // The row is found by its first cell, as its index depends on what stands above it. Blank rows
    // have no first cell, so the test for emptiness must come first.
    const auto row = std::find_if(book.sheets[0].rows.begin(), book.sheets[0].rows.end(), [](const auto& r) {
        return !r.empty() && r.front() == CellValue::text(QStringLiteral("Stainless steel kitc"));
    });
    ASSERT_NE(row, book.sheets[0].rows.end());
    EXPECT_EQ(*row, (std::vector<CellValue>{CellValue::text(QStringLiteral("Stainless steel kitc")),
                                            CellValue::text(QStringLiteral("Mueller and Daugh")), CellValue::number(40),
                                            CellValue::number(2.75)}));
}

}  // namespace zelk
