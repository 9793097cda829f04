// Pagination checked through the produced PDF as poppler reads it: pages, sizes, text with
// per-character boxes, document information and links.
#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/Attributed/AttributedText.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "support/Cost.h"

#include <gtest/gtest.h>
#include <poppler-qt6.h>

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace zelk {
namespace {

using PDFRenderer::PageSetup;

std::unique_ptr<Poppler::Document> load(const QByteArray& pdf) {
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (doc) doc->setRenderHint(Poppler::Document::TextAntialiasing);
    return doc;
}

QString pageText(const Poppler::Document& doc, int page) {
    std::unique_ptr<Poppler::Page> p = doc.page(page);
    return p ? p->text(QRectF()) : QString();
}

QString allText(const Poppler::Document& doc) {
    QString text;
    for (int i = 0; i < doc.numPages(); ++i) text += pageText(doc, i) + u'\n';
    return text;
}

DocBlock para(const QString& text) { return DocBlock::paragraph(DocParagraph::fromText(text)); }

DocModel model(std::vector<DocBlock> blocks, double body = 11) {
    DocModel m;
    m.bodyFontSize = body;
    m.blocks = std::move(blocks);
    return m;
}

// A text of plain paragraphs; those whose index is listed carry the page-break key.
std::unique_ptr<QTextDocument> paragraphs(const QStringList& texts, const std::vector<int>& marked) {
    auto doc = std::make_unique<QTextDocument>();
    QTextCursor c(doc.get());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) c.insertBlock();
        QTextBlockFormat f;
        if (std::find(marked.begin(), marked.end(), i) != marked.end()) f.setProperty(AttributedText::kPageBreak, true);
        c.setBlockFormat(f);
        c.insertText(texts[i]);
    }
    return doc;
}

PageSetup setup(double w, double h, double margin = 36) { return {{w, h}, {margin, margin, margin, margin}}; }

QByteArray redPng(int w, int h) {
    QImage red(w, h, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    return png;
}

// Where a page drawn at 72 dpi shows red.
QRect redBox(const QImage& page) {
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

TEST(PDFRendererSplit, PiecesStartAtMarkedParagraphs) {
    auto abcd = paragraphs({"A", "B", "C", "D"}, {1, 3});
    EXPECT_EQ(PDFRenderer::split(*abcd), (std::vector<PDFRenderer::Piece>{{0, 2}, {2, 4}, {6, 1}}));

    auto first = paragraphs({"A", "B"}, {0});
    EXPECT_EQ(PDFRenderer::split(*first), (std::vector<PDFRenderer::Piece>{{0, 3}}));

    // Neighbouring marked paragraphs each begin a piece.
    auto both = paragraphs({"A", "B", "C"}, {1, 2});
    EXPECT_EQ(PDFRenderer::split(*both), (std::vector<PDFRenderer::Piece>{{0, 2}, {2, 2}, {4, 1}}));

    QTextDocument empty;
    EXPECT_TRUE(PDFRenderer::split(empty).empty());
}

TEST(PDFRendererPages, BreaksAndBlankDocuments) {
    {
        QTextDocument empty;
        auto pdf = load(PDFRenderer::pdfData(empty, setup(300, 400), std::nullopt, true));
        ASSERT_TRUE(pdf);
        ASSERT_EQ(pdf->numPages(), 1);
        EXPECT_EQ(pdf->page(0)->pageSizeF(), QSizeF(300, 400));
        EXPECT_TRUE(pageText(*pdf, 0).trimmed().isEmpty());
    }
    {
        auto text = paragraphs({"A", "B", "C", "D"}, {1, 3});
        PDFRenderer::Report report;
        auto pdf = load(PDFRenderer::pdfData(*text, setup(300, 400), std::nullopt, false, &report));
        ASSERT_TRUE(pdf);
        ASSERT_EQ(pdf->numPages(), 3);
        EXPECT_EQ(report, (PDFRenderer::Report{3, false}));
        EXPECT_EQ(pageText(*pdf, 0).trimmed(), "A");
        EXPECT_EQ(pageText(*pdf, 1).simplified(), "B C");
        EXPECT_EQ(pageText(*pdf, 2).trimmed(), "D");
    }
    {
        auto text = paragraphs({"A", "B"}, {0});
        auto pdf = load(PDFRenderer::pdfData(*text, setup(300, 400), std::nullopt, false));
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->numPages(), 1);
        EXPECT_EQ(pageText(*pdf, 0).simplified(), "A B");
    }
}

TEST(PDFRendererPages, ModelPageBreakBeforeTableStartsNewPage) {
    DocTable table;
    table.rows = {{DocTableCell::fromText("cell")}};
    auto pdf = load(PDFRenderer::pdfData(model({para("before"), DocBlock::pageBreak(), DocBlock::table(table)}),
                                         std::nullopt, false));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 2);
    EXPECT_EQ(pageText(*pdf, 0).trimmed(), "before");
    EXPECT_EQ(pageText(*pdf, 1).trimmed(), "cell");
}

// Text that runs over many pages comes out exactly once: a paragraph that starts a page is
// not also drawn, clipped, at the foot of the page before.
TEST(PDFRendererPages, EveryParagraphOnceAcrossPageBoundaries) {
    std::vector<DocBlock> blocks;
    for (int i = 0; i < 120; ++i) blocks.push_back(para(QStringLiteral("line%1 end").arg(i)));
    PDFRenderer::Report report;
    auto pdf = load(PDFRenderer::pdfData(model(blocks), setup(200, 200, 20), false, &report));
    ASSERT_TRUE(pdf);
    ASSERT_GT(pdf->numPages(), 5);
    EXPECT_EQ(report.pageCount, pdf->numPages());
    const QString text = allText(*pdf);
    for (int i = 0; i < 120; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text.count(QStringLiteral("line%1 end").arg(i)), 1);
    }
}

// The page as poppler draws it, one pixel a point.
QImage pagePicture(const Poppler::Document& doc, int page) {
    std::unique_ptr<Poppler::Page> p = doc.page(page);
    return p ? p->renderToImage(72, 72) : QImage();
}

// Whether a band of rows of the picture holds anything but white.
bool inked(const QImage& picture, int fromRow, int toRow) {
    for (int y = std::max(fromRow, 0); y < std::min(toRow, picture.height()); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) < 250) return true;
    return false;
}

// A table whose rows run over page ends: each row's text comes out once, on one page, and
// neither text nor the table's lines reach into the margins above or below the text area.
TEST(PDFRendererPages, TableRowsOverPageEndsStayInTheTextArea) {
    DocTable table;
    for (int r = 0; r < 24; ++r) {
        // Wrapped over several lines in its narrow column.
        const QString tall = QStringLiteral("r%1a r%1b r%1c r%1d r%1e r%1f").arg(r);
        table.rows.push_back({DocTableCell::fromText(QStringLiteral("row%1.").arg(r)), DocTableCell::fromText(tall)});
    }
    auto pdf = load(PDFRenderer::pdfData(model({para("before"), DocBlock::table(table)}), setup(200, 300, 40), false));
    ASSERT_TRUE(pdf);
    ASSERT_GE(pdf->numPages(), 3);
    const QString text = allText(*pdf);
    for (int r = 0; r < 24; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(text.count(QStringLiteral("row%1.").arg(r)), 1);
        for (const char* line : {"a", "b", "c", "d", "e", "f"})
            EXPECT_EQ(text.count(QStringLiteral("r%1%2").arg(r).arg(line)), 1);
    }
    for (int n = 0; n < pdf->numPages(); ++n) {
        SCOPED_TRACE(n);
        const QImage picture = pagePicture(*pdf, n);
        ASSERT_FALSE(picture.isNull());
        EXPECT_FALSE(inked(picture, 0, 39));
        EXPECT_FALSE(inked(picture, 261, 300));
        if (n > 0) {
            EXPECT_TRUE(inked(picture, 40, 260));
        }
    }
}

// A table longer than Qt lays out at once is set in parts that read as one table: every row
// once, in order, the rows at a part's end as far apart as any other two, the columns where
// they were, and a repeated header at the top of every page.
TEST(PDFRendererPages, ALongTableReadsAsOneTable) {
    struct Case {
        const char* name;
        bool sized;
        bool header;
    };
    for (const Case& c :
         {Case{"the document's widths", true, false}, Case{"widths from the text, a header", false, true}}) {
        SCOPED_TRACE(c.name);
        DocTable table;
        if (c.header) {
            table.headerRows = 1;
            table.repeatHeader = true;
            table.rows.push_back({DocTableCell::fromText("Ha"), DocTableCell::fromText("Hb"),
                                  DocTableCell::fromText("Hc"), DocTableCell::fromText("Hd")});
        }
        for (int r = 1; r < 2400; ++r)
            table.rows.push_back({DocTableCell::fromText(QStringLiteral("a%1").arg(r)),
                                  DocTableCell::fromText(QStringLiteral("b%1").arg(r)),
                                  DocTableCell::fromText(QStringLiteral("c%1 long").arg(r)),
                                  DocTableCell::fromText(QStringLiteral("d%1").arg(r))});
        if (c.sized) table.columnWidths = std::vector<double>{60, 80, 120, 90};
        auto pdf = load(PDFRenderer::pdfData(model({DocBlock::table(table)}), std::nullopt, false));
        ASSERT_TRUE(pdf);
        std::map<QString, QRectF> at;  // word -> box, moved down by 10,000 a page
        for (int n = 0; n < pdf->numPages(); ++n) {
            std::unique_ptr<Poppler::Page> page = pdf->page(n);
            const auto words = page->textList();
            ASSERT_FALSE(words.empty());
            if (c.header) {
                EXPECT_EQ(words.front()->text(), "Ha") << "page " << n;
            }
            for (const auto& word : words) at[word->text()] = word->boundingBox().translated(0, n * 10'000.0);
        }
        double pitch = 0;
        for (int r = 1; r < 2400; ++r) {
            SCOPED_TRACE(r);
            for (const char* column : {"a", "b", "c", "d"})
                ASSERT_TRUE(at.count(QStringLiteral("%1%2").arg(column).arg(r)));
            if (r == 1) continue;
            for (const char* column : {"a", "b", "c", "d"})
                EXPECT_NEAR(at[QStringLiteral("%1%2").arg(column).arg(r)].left(),
                            at[QStringLiteral("%1%2").arg(column).arg(r - 1)].left(), 0.5);
            const double top = at[QStringLiteral("a%1").arg(r)].top();
            const double above = at[QStringLiteral("a%1").arg(r - 1)].top();
            // Rows on one page are one pitch apart.
            if (!c.header && std::floor(top / 10'000) == std::floor(above / 10'000)) {
                if (pitch == 0) pitch = top - above;
                EXPECT_NEAR(top - above, pitch, 0.5);
            }
        }
    }
}

// A repeated header stands once at the top of every page, at the same place on each, however
// deep into a long table the page is: in one table and in a table set in parts.
TEST(PDFRendererPages, RepeatedHeaderOncePerPage) {
    struct Case {
        const char* name;
        int columns;
        int rows;
    };
    // Two columns stay under the cells of one part; four are set in parts.
    for (const Case& c : {Case{"one table", 2, 1990}, Case{"in parts", 4, 3200}}) {
        SCOPED_TRACE(c.name);
        DocTable table;
        table.headerRows = 1;
        table.repeatHeader = true;
        std::vector<DocTableCell> header;
        for (int k = 0; k < c.columns; ++k) header.push_back(DocTableCell::fromText(QStringLiteral("Head%1").arg(k)));
        table.rows.push_back(header);
        for (int r = 1; r < c.rows; ++r) {
            std::vector<DocTableCell> row;
            for (int k = 0; k < c.columns; ++k)
                row.push_back(DocTableCell::fromText(QStringLiteral("v%1.%2").arg(r).arg(k)));
            table.rows.push_back(row);
        }
        auto pdf = load(PDFRenderer::pdfData(model({DocBlock::table(table)}), std::nullopt, false));
        ASSERT_TRUE(pdf);
        ASSERT_GT(pdf->numPages(), 50);
        std::optional<QRectF> first;
        for (int n : {0, 1, 32, 33, 34, 50, pdf->numPages() - 1}) {
            SCOPED_TRACE(n);
            std::unique_ptr<Poppler::Page> page = pdf->page(n);
            ASSERT_TRUE(page);
            std::map<QString, std::vector<QRectF>> at;
            for (const auto& word : page->textList()) at[word->text()].push_back(word->boundingBox());
            for (int k = 0; k < c.columns; ++k) {
                const std::vector<QRectF>& boxes = at[QStringLiteral("Head%1").arg(k)];
                ASSERT_EQ(boxes.size(), 1u) << "Head" << k;
                if (k > 0) continue;
                if (!first) first = boxes.front();
                EXPECT_NEAR(boxes.front().top(), first->top(), 0.5);
                EXPECT_NEAR(boxes.front().left(), first->left(), 0.5);
            }
        }
    }
}

// A long table that begins part-way down a page (below other text, or below another sheet's
// table) has its header once on every page it runs on, above its rows there: where it begins
// and at the top of each page after, never again where one of its parts begins within a page,
// nor where a sheet set as several tables goes on in the next. Every row stands once, in order.
TEST(PDFRendererPages, AHeaderOncePerPageForATableBeginningWithinAPage) {
    struct Case {
        const char* name;
        int paragraphs;                           // before the first table
        std::vector<std::pair<int, int>> tables;  // columns, rows
        bool oneSheet = false;                    // the tables after the first go on from it
    };
    const std::vector<Case> cases = {
        {"in parts, below text", 9, {{4, 2300}}},
        {"one table, below text", 9, {{2, 300}}},
        {"sheets one after another", 0, {{4, 1100}, {4, 2300}, {3, 1400}}},
        {"a sheet set as several tables", 3, {{4, 500}, {4, 500}, {4, 1500}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DocBlock> blocks;
        for (int i = 0; i < c.paragraphs; ++i) blocks.push_back(para(QStringLiteral("before %1").arg(i)));
        // The rows of each table as the words count them, by the table they go on from.
        std::vector<int> counted(c.tables.size(), 0);
        int sheetRow = 0;
        for (std::size_t t = 0; t < c.tables.size(); ++t) {
            const auto [columns, rows] = c.tables[t];
            const std::size_t named = c.oneSheet ? 0 : t;
            DocTable table;
            table.headerRows = 1;
            table.repeatHeader = true;
            table.continuesTable = c.oneSheet && t > 0;
            if (!c.oneSheet) sheetRow = 0;
            for (int r = 0; r < rows; ++r) {
                if (r > 0) ++sheetRow;
                std::vector<DocTableCell> row;
                for (int k = 0; k < columns; ++k)
                    row.push_back(
                        DocTableCell::fromText(r == 0 ? QStringLiteral("Head%1.%2").arg(named).arg(k)
                                                      : QStringLiteral("v%1.%2.%3").arg(named).arg(sheetRow).arg(k)));
                table.rows.push_back(row);
            }
            counted[named] = sheetRow + 1;
            blocks.push_back(DocBlock::table(table));
        }
        auto pdf = load(PDFRenderer::pdfData(model(blocks), std::nullopt, false));
        ASSERT_TRUE(pdf);
        std::vector<int> next(c.tables.size(), 1);  // the row each table goes on with
        for (int n = 0; n < pdf->numPages(); ++n) {
            SCOPED_TRACE(n);
            std::unique_ptr<Poppler::Page> page = pdf->page(n);
            ASSERT_TRUE(page);
            std::vector<std::vector<double>> heads(c.tables.size());
            std::vector<double> firstRow(c.tables.size(), 1e9);
            for (const auto& word : page->textList()) {
                const QString text = word->text();
                const QStringList parts = text.mid(text.startsWith(u'H') ? 4 : 1).split(u'.');
                if (parts.size() < 2) continue;
                const auto t = static_cast<std::size_t>(parts[0].toInt());
                if (t >= c.tables.size()) continue;
                if (text.startsWith(QLatin1String("Head"))) {
                    if (parts[1] == u'0') heads[t].push_back(word->boundingBox().top());
                } else if (text.startsWith(u'v') && parts.size() == 3 && parts[2] == u'0') {
                    ASSERT_EQ(parts[1].toInt(), next[t]) << qPrintable(text);
                    ++next[t];
                    firstRow[t] = std::min(firstRow[t], word->boundingBox().top());
                }
            }
            for (std::size_t t = 0; t < c.tables.size(); ++t) {
                SCOPED_TRACE(t);
                if (firstRow[t] == 1e9) {
                    EXPECT_TRUE(heads[t].empty());
                    continue;
                }
                ASSERT_EQ(heads[t].size(), 1u);
                EXPECT_LT(heads[t].front(), firstRow[t]);
            }
        }
        for (std::size_t t = 0; t < c.tables.size(); ++t) EXPECT_EQ(next[t], std::max(counted[t], 1)) << t;
    }
}

// A row of cells too long to be laid out at once is set as rows one below the other, each cell
// going on in the one below: every word once, in order in its column.
TEST(PDFRendererPages, ALongRowKeepsEveryWordOfItsCells) {
    DocTable table;
    std::vector<DocTableCell> row;
    for (const char* column : {"a", "b"}) {
        QStringList words;
        for (int i = 0; i < 6000; ++i) words << QStringLiteral("%1%2").arg(column).arg(i);
        row.push_back(DocTableCell::fromText(words.join(u' ')));
    }
    table.rows = {row, {DocTableCell::fromText("after"), DocTableCell::fromText("end")}};
    table.columnWidths = std::vector<double>{200, 200};
    auto pdf = load(PDFRenderer::pdfData(model({DocBlock::table(table)}), std::nullopt, false));
    ASSERT_TRUE(pdf);
    std::map<QString, std::tuple<int, double, double>> at;  // word -> page, line and place on it
    std::map<QString, int> seen;
    for (int n = 0; n < pdf->numPages(); ++n)
        for (const auto& word : pdf->page(n)->textList()) {
            at[word->text()] = {n, std::round(word->boundingBox().top()), word->boundingBox().left()};
            ++seen[word->text()];
        }
    for (const char* column : {"a", "b"})
        for (int i = 0; i < 6000; ++i) {
            const QString word = QStringLiteral("%1%2").arg(column).arg(i);
            ASSERT_EQ(seen[word], 1) << word.toStdString();
            if (i > 0) {
                EXPECT_LT(at[QStringLiteral("%1%2").arg(column).arg(i - 1)], at[word]) << word.toStdString();
            }
        }
    EXPECT_LT(at["a5999"], at["after"]);
    EXPECT_LT(at["b5999"], at["after"]);
}

// The rows of the picture's column x where a run of inked pixels begins, from y0 to y1.
std::vector<int> inkedRuns(const QImage& picture, int x, int y0, int y1) {
    std::vector<int> starts;
    bool in = false;
    for (int y = y0; y < std::min(y1, picture.height()); ++y) {
        const bool ink = qGray(picture.pixel(x, y)) < 235;
        if (ink && !in) starts.push_back(y);
        in = ink;
    }
    return starts;
}

DocTableCell continuation() {
    DocTableCell cell;
    cell.continuesAbove = true;
    return cell;
}

// A cell down three rows is one box: the lines between the rows stop at it. The grid's
// lines meet the table's own edges, left and right.
TEST(PDFRendererPages, ACellSpanningRowsIsOneBox) {
    DocTable table;
    table.columnWidths = std::vector<double>{100, 100};
    table.rows = {{DocTableCell::fromText(QStringLiteral("V")), DocTableCell::fromText(QStringLiteral("r0"))},
                  {continuation(), DocTableCell::fromText(QStringLiteral("r1"))},
                  {continuation(), DocTableCell::fromText(QStringLiteral("r2"))}};
    auto pdf = load(PDFRenderer::pdfData(model({DocBlock::table(table)}), setup(300, 300, 40), false));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 1);
    const QString text = allText(*pdf);
    EXPECT_EQ(text.count(u'V'), 1);
    // At one point a pixel: the table from x 40 to 240, its columns 100 wide.
    const QImage picture = pagePicture(*pdf, 0);
    ASSERT_FALSE(picture.isNull());
    const std::vector<int> spanned = inkedRuns(picture, 130, 35, 150);
    const std::vector<int> single = inkedRuns(picture, 230, 35, 150);
    ASSERT_EQ(single.size(), 4u);
    ASSERT_EQ(spanned.size(), 2u);
    EXPECT_EQ(spanned.front(), single.front());
    EXPECT_EQ(spanned.back(), single.back());
    const int top = single.front();
    EXPECT_LT(qGray(picture.pixel(42, top)), 235);
    EXPECT_LT(qGray(picture.pixel(238, top)), 235);
    EXPECT_GE(qGray(picture.pixel(244, top)), 235);
}

// A cell spanning rows over a page end: its lines and the rows' text each come out once,
// nothing in the margins.
TEST(PDFRendererPages, ACellSpanningRowsOverAPageEnd) {
    DocTable table;
    std::vector<DocParagraph> lines;
    for (int k = 0; k < 24; ++k) lines.push_back(DocParagraph::fromText(QStringLiteral("m%1.").arg(k)));
    table.rows.push_back({DocTableCell(lines), DocTableCell::fromText(QStringLiteral("row0."))});
    for (int r = 1; r < 8; ++r)
        table.rows.push_back({continuation(), DocTableCell::fromText(QStringLiteral("row%1.").arg(r))});
    auto pdf = load(PDFRenderer::pdfData(model({para("before"), DocBlock::table(table)}), setup(200, 300, 40), false));
    ASSERT_TRUE(pdf);
    ASSERT_GE(pdf->numPages(), 2);
    const QString text = allText(*pdf);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(text.count(QStringLiteral("m%1.").arg(k)), 1) << k;
    for (int r = 0; r < 8; ++r) EXPECT_EQ(text.count(QStringLiteral("row%1.").arg(r)), 1) << r;
    for (int n = 0; n < pdf->numPages(); ++n) {
        SCOPED_TRACE(n);
        const QImage picture = pagePicture(*pdf, n);
        ASSERT_FALSE(picture.isNull());
        EXPECT_FALSE(inked(picture, 0, 39));
        EXPECT_FALSE(inked(picture, 261, 300));
    }
}

// Italic text in the Japanese sans, a family without an italic face, comes out slanted.
TEST(PDFRendererPages, ItalicWithoutAnItalicFaceIsSlanted) {
    const auto picture = [](bool italic) {
        DocRun text(QStringLiteral("Italic text 斜体"));
        text.italic = italic;
        auto pdf =
            load(PDFRenderer::pdfData(model({DocBlock::paragraph(DocParagraph({text}))}), setup(200, 60, 10), false));
        return pdf ? pagePicture(*pdf, 0) : QImage();
    };
    const QImage upright = picture(false);
    ASSERT_FALSE(upright.isNull());
    EXPECT_NE(picture(true), upright);
}

// Japanese characters in a run of a Latin font all come from the Japanese sans, in the run's
// weight, while the Latin letters keep their font.
TEST(PDFRendererPages, JapaneseInALatinRunTakesTheJapaneseSans) {
    DocRun text(QStringLiteral("Bold words 日本語の直角 and more"));
    text.fontName = QStringLiteral("Liberation Serif");
    text.bold = true;
    auto pdf =
        load(PDFRenderer::pdfData(model({DocBlock::paragraph(DocParagraph({text}))}), setup(300, 80, 10), false));
    ASSERT_TRUE(pdf);
    QStringList fonts;
    for (const Poppler::FontInfo& font : pdf->fonts()) fonts << font.name().section(u'+', -1);
    fonts.sort();
    EXPECT_EQ(fonts, QStringList({QStringLiteral("LiberationSerif-Bold"), QStringLiteral("NotoSansCJKjp-Bold")}))
        << fonts.join(u' ').toStdString();
}

TEST(PDFRendererPages, PageNumberFooters) {
    {
        auto one = paragraphs({"only"}, {});
        auto pdf = load(PDFRenderer::pdfData(*one, setup(300, 400), std::nullopt, true));
        ASSERT_TRUE(pdf);
        EXPECT_FALSE(pageText(*pdf, 0).contains(u'/'));
    }
    auto two = paragraphs({"first", "second"}, {1});
    auto pdf = load(PDFRenderer::pdfData(*two, setup(300, 400), std::nullopt, true));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 2);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        std::unique_ptr<Poppler::Page> page = pdf->page(n);
        const QString footer = QStringLiteral("%1 / 2").arg(n + 1);
        // poppler joins the narrow blanks of "1 / 2" into one word; the text map itself is
        // checked with the fix-up pass.
        QString raw = page->text(QRectF()).simplified();
        raw.remove(u' ');
        EXPECT_EQ(raw.right(3), QString(footer).remove(u' '));
        // The footer sits centred in the bottom margin: its text box is centred on the page
        // and on the line 18 points above the bottom edge.
        QRectF box;
        for (const std::unique_ptr<Poppler::TextBox>& word : page->textList())
            if (word->text().contains(u'/') || word->text() == QString::number(n + 1) || word->text() == "2")
                if (word->boundingBox().top() > 340)
                    box = box.isNull() ? word->boundingBox() : box.united(word->boundingBox());
        ASSERT_FALSE(box.isNull());
        EXPECT_NEAR(box.center().x(), 150, 1.5);
        EXPECT_NEAR(box.center().y(), 400 - 18, 2.5);
        // ... and it is seen there, not clipped away with the text area.
        const QImage shown = page->renderToImage(144, 144);
        int inked = 0;
        for (int y = int(box.top() * 2) - 2; y <= int(box.bottom() * 2) + 2; ++y)
            for (int x = int(box.left() * 2) - 2; x <= int(box.right() * 2) + 2; ++x)
                inked += qGray(shown.pixel(x, y)) < 200;
        EXPECT_GT(inked, 20);
    }
}

TEST(PDFRendererPages, PageSizeOfModels) {
    struct Case {
        const char* name;
        std::optional<Size> modelSize;
        std::optional<PageSetup> given;
        QSizeF expected;
    };
    const Case cases[] = {
        {"narrow model page is refused", Size{90, 800}, std::nullopt, QSizeF(595.28, 841.89)},
        {"square model page is kept", Size{200, 200}, std::nullopt, QSizeF(200, 200)},
        {"no model page", std::nullopt, std::nullopt, QSizeF(595.28, 841.89)},
        {"given setup is used as is", Size{200, 200}, PageSetup{{50, 60}, {5, 5, 5, 5}}, QSizeF(50, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel m = model({para("x")});
        m.pageSize = c.modelSize;
        auto pdf = load(PDFRenderer::pdfData(m, c.given, false));
        ASSERT_TRUE(pdf);
        ASSERT_EQ(pdf->numPages(), 1);
        const QSizeF size = pdf->page(0)->pageSizeF();
        EXPECT_NEAR(size.width(), c.expected.width(), 0.005);
        EXPECT_NEAR(size.height(), c.expected.height(), 0.005);
    }
    const PageSetup a4 = PDFRenderer::defaultSetup(DocModel{});
    EXPECT_NEAR(a4.contentSize().width, 475.28, 1e-9);
    EXPECT_NEAR(a4.contentSize().height, 717.89, 1e-9);
}

// Sections that each nearly fill a page, one after another behind page breaks: every section
// keeps its own page, starts where the first one does and loses none of its text.
TEST(PDFRendererPages, FullSectionsBehindBreaksKeepOnePageEach) {
    const PageSetup page = setup(300, 400, 30);
    auto section = [](int n, int paragraphs) {
        std::vector<DocBlock> blocks{DocBlock::heading(1, DocParagraph::fromText(QStringLiteral("Head%1").arg(n)))};
        for (int i = 0; i < paragraphs; ++i) blocks.push_back(para(QStringLiteral("s%1p%2 text").arg(n).arg(i)));
        DocTable table;
        table.rows = {{DocTableCell::fromText(QStringLiteral("cell%1").arg(n))}};
        blocks.push_back(DocBlock::table(table));
        blocks.push_back(para(QStringLiteral("s%1 last").arg(n)));
        return blocks;
    };
    // The most paragraphs with which one section alone still fits on one page.
    int fill = 1;
    while (fill < 60) {
        auto alone = load(PDFRenderer::pdfData(model(section(0, fill + 1)), page, false));
        ASSERT_TRUE(alone);
        if (alone->numPages() > 1) break;
        ++fill;
    }
    ASSERT_LT(fill, 60);

    constexpr int kSections = 6;
    std::vector<DocBlock> blocks;
    for (int n = 0; n < kSections; ++n) {
        if (n > 0) blocks.push_back(DocBlock::pageBreak());
        for (DocBlock& b : section(n, fill)) blocks.push_back(std::move(b));
    }
    auto pdf = load(PDFRenderer::pdfData(model(blocks), page, false));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), kSections);
    const double firstTop = pdf->page(0)->textList().front()->boundingBox().top();
    for (int n = 0; n < kSections; ++n) {
        SCOPED_TRACE(n);
        const QString text = pageText(*pdf, n);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Head%1").arg(n))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("s%1 last").arg(n)));
        EXPECT_TRUE(text.contains(QStringLiteral("cell%1").arg(n)));
        for (int i = 0; i < fill; ++i) EXPECT_TRUE(text.contains(QStringLiteral("s%1p%2 text").arg(n).arg(i)));
        auto words = pdf->page(n)->textList();
        ASSERT_FALSE(words.empty());
        EXPECT_NEAR(words.front()->boundingBox().top(), firstTop, 0.5);
    }
}

TEST(PDFRendererPages, TextStartsAtTheMargins) {
    DocModel m = model({para("Margin")});
    auto pdf = load(PDFRenderer::pdfData(m, std::nullopt, false));
    ASSERT_TRUE(pdf);
    auto words = pdf->page(0)->textList();
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(words.front()->boundingBox().left(), 60, 1.0);
    EXPECT_GT(words.front()->boundingBox().top(), 62 - 1);
    EXPECT_LT(words.front()->boundingBox().top(), 62 + 11);
}

TEST(PDFRendererText, LinesAreAsWideAsTheFontAtItsOwnSize) {
    // A line as wide as the font's design widths at the run's exact size, where a font set at a
    // whole number of pixels at 96 dpi made 11 pt lines 2.3% wider and 14 pt ones 1.8% narrower.
    const QString words = QStringLiteral("The committee met on the first Monday of the month");
    QFont design(QStringLiteral("Caladea"));
    if (QFontInfo(design).family() != u"Caladea") GTEST_SKIP() << "skipped: Caladea is not installed";
    design.setPixelSize(2000);
    const double em = QFontMetricsF(design).horizontalAdvance(words) / 2000;
    for (const double size : {9.0, 9.5, 10.5, 11.0, 11.5, 14.0, 16.5}) {
        SCOPED_TRACE(size);
        DocRun run(words);
        run.fontName = QStringLiteral("Caladea");
        run.fontSize = size;
        DocParagraph paragraph;
        paragraph.runs = {run};
        auto pdf = load(PDFRenderer::pdfData(model({DocBlock::paragraph(paragraph)}), setup(1000, 300), false));
        ASSERT_TRUE(pdf);
        const auto boxes = pdf->page(0)->textList();
        ASSERT_EQ(boxes.size(), 10u);
        const double width = boxes.back()->boundingBox().right() - boxes.front()->boundingBox().left();
        EXPECT_NEAR(width / (em * size), 1.0, 0.003);
    }
}

TEST(PDFRendererInfo, CreatorAndOptionalTitle) {
    struct Case {
        const char* name;
        std::optional<QString> title;
        QStringList keys;
    };
    const Case cases[] = {
        {"no title", std::nullopt, {"Creator"}},
        {"title", QString::fromUtf8("報告書 Report"), {"Creator", "Title"}},
        {"empty title is still written", QString(), {"Creator", "Title"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocModel m = model({para("x")});
        m.title = c.title;
        auto pdf = load(PDFRenderer::pdfData(m, std::nullopt, false));
        ASSERT_TRUE(pdf);
        QStringList keys = pdf->infoKeys();
        keys.sort();
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(pdf->info("Creator"), "Vantrel");
        if (c.title) {
            EXPECT_EQ(pdf->info("Title"), *c.title);
        }
        EXPECT_TRUE(pdf->metadata().isEmpty());
    }
}

TEST(PDFRendererText, JapaneseAndSupplementaryCharactersExtractAsWritten) {
    const QString sample = QString::fromUtf8("見る日、高い山・𠮟る 𩸽 fine office");
    DocModel m = model({DocBlock::heading(1, DocParagraph::fromText(sample)), para(sample)});
    auto pdf = load(PDFRenderer::pdfData(m, std::nullopt, true));
    ASSERT_TRUE(pdf);
    const QStringList lines = pageText(*pdf, 0).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].trimmed(), sample);
    EXPECT_EQ(lines[1].trimmed(), sample);
}

// Faces that join letters into one glyph ("fi", "ffl", "tt", "ft", "Th" ...): each such glyph
// reads back as all of its letters, in every installed face, bold and italic included, and
// so does the Japanese that falls back to the Japanese face within the same line.
TEST(PDFRendererText, LigaturesReadBackAsAllTheirLetters) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) GTEST_SKIP() << "skipped: pdftotext is not installed (poppler-utils)";
    const QString words = QString::fromUtf8(
        "fifty bottles attitude office afflict staff fluffy flow shift often The Theatre craft after "
        "fjord Thursday waffle 日本語の文書を検索する");
    struct Case {
        const char* face;
        bool bold = false;
        bool italic = false;
    };
    const Case cases[] = {
        {"Carlito"},     {"Carlito", true}, {"Carlito", false, true}, {"Calibri"},
        {"Caladea"},     {"Caladea", true}, {"Liberation Sans"},      {"Liberation Serif"},
        {"DejaVu Sans"}, {"DejaVu Serif"},  {"Noto Sans CJK JP"},     {"Noto Serif CJK JP"},
    };
    const QStringList installed = QFontDatabase::families();
    for (const Case& c : cases) {
        const QString face = QString::fromLatin1(c.face);
        SCOPED_TRACE(face.toStdString() + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
        if (face != u"Calibri" && !installed.contains(face)) {
            ADD_FAILURE() << "not installed";
            continue;
        }
        DocRun run(words);
        run.fontName = face;
        run.bold = c.bold;
        run.italic = c.italic;
        DocParagraph paragraph;
        paragraph.runs = {run};
        // On one line, so that no line break falls between two Japanese letters.
        const QByteArray pdf =
            PDFRenderer::pdfData(model({DocBlock::paragraph(paragraph)}), setup(1400, 300), false);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("drawn.pdf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdf);
        file.close();
        QProcess process;
        process.start(pdftotext, {file.fileName(), QStringLiteral("-")});
        ASSERT_TRUE(process.waitForFinished(60'000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).simplified(), words);
    }
}

TEST(PDFRendererText, ListIndentsInThePage) {
    // Level 0 text starts at the head indent 22, level 2 at 66, from the left margin 60.
    DocModel m = model({DocBlock::listItem({false, 0, std::nullopt, DocParagraph::fromText("zero")}),
                        DocBlock::listItem({true, 2, 3, DocParagraph::fromText("two")})});
    auto pdf = load(PDFRenderer::pdfData(m, std::nullopt, false));
    ASSERT_TRUE(pdf);
    std::map<QString, double> left;
    for (const auto& word : pdf->page(0)->textList()) left[word->text()] = word->boundingBox().left();
    ASSERT_TRUE(left.count("zero") && left.count("two") && left.count("3."));
    EXPECT_NEAR(left["zero"], 60 + 22, 0.6);
    EXPECT_NEAR(left["two"], 60 + 66, 0.6);
    // The marker stands after the first tab stop, at 50.
    EXPECT_NEAR(left["3."], 60 + 50, 0.6);
}

TEST(PDFRendererText, PicturesScaledIntoTheTextArea) {
    const QByteArray png = redPng(40, 20);
    DocModel m = model({DocBlock::image(DocImage::make(png, DocImageFormat::png, 40, 20, 2000, 1000))});
    auto pdf = load(PDFRenderer::pdfData(m, std::nullopt, false));
    ASSERT_TRUE(pdf);
    const QRect box = redBox(pdf->page(0)->renderToImage(72, 72));
    ASSERT_FALSE(box.isNull());
    // 2000 x 1000 shown at the content width 475.28: 475.28 x 237.64 points, centred.
    EXPECT_NEAR(box.left(), 60, 1.5);
    EXPECT_NEAR(box.width(), 475.28, 2);
    EXPECT_NEAR(box.height(), 237.64, 2);
}

// A header's picture (a logo) stands on every page above the header's text, placed as its
// paragraph is aligned.
TEST(PDFRendererText, HeaderPicturesStandOnEveryPage) {
    const QByteArray png = redPng(40, 20);
    DocModel m = model({para("one"), DocBlock::pageBreak(), para("two")});
    DocParagraph logo = DocParagraph::fromText(QStringLiteral("Company"), DocAlignment::right);
    logo.pictures.push_back(DocImage::make(png, DocImageFormat::png, 40, 20, 60, 30));
    DocPageTexts texts;
    texts.header = {logo};
    m.pageTexts = {texts};
    auto pdf = load(PDFRenderer::pdfData(m, setup(300, 400, 72), false));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 2);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const QRect box = redBox(pdf->page(n)->renderToImage(72, 72));
        ASSERT_FALSE(box.isNull());
        // 60 x 30 points at the right end of the text area, in the top margin.
        EXPECT_NEAR(box.width(), 60, 2);
        EXPECT_NEAR(box.height(), 30, 2);
        EXPECT_NEAR(box.right(), 300 - 72, 2);
        EXPECT_LT(box.bottom(), 72);
        const std::unique_ptr<Poppler::Page> p = pdf->page(n);
        QRectF company;
        for (const std::unique_ptr<Poppler::TextBox>& word : p->textList())
            if (word->text() == QStringLiteral("Company")) company = word->boundingBox();
        ASSERT_FALSE(company.isNull());
        EXPECT_GT(company.top(), box.bottom());
        EXPECT_LT(company.bottom(), 72);
    }
}

// A text box's fill and outline stand behind its white text at the box's width and place;
// a right tab stop puts the text after it flush against the stop.
TEST(PDFRendererText, TextBoxesAndRightTabStops) {
    DocRun white("LOGO");
    white.color = DocColor{1, 1, 1, 1};
    DocParagraph boxed({white}, DocAlignment::center);
    DocTextBox box;
    box.fill = DocColor{1, 0, 0, 1};
    box.outline = DocColor{0, 0, 0, 1};
    box.width = 80;
    box.left = 300 - 144 - 80;  // at the right end of the text area
    boxed.box = box;
    DocParagraph sender({DocRun("\tSender")});
    sender.tabs = {{150, DocTabStop::Kind::right}};
    auto pdf = load(PDFRenderer::pdfData(
        model({DocBlock::paragraph(sender), DocBlock::paragraph(boxed), para("after")}), setup(300, 400, 72), false));
    ASSERT_TRUE(pdf);
    const std::unique_ptr<Poppler::Page> page = pdf->page(0);
    const QRect fill = redBox(page->renderToImage(72, 72));
    ASSERT_FALSE(fill.isNull());
    EXPECT_NEAR(fill.right(), 300 - 72, 3);
    EXPECT_NEAR(fill.width(), 80, 3);
    std::map<QString, QRectF> words;
    for (const std::unique_ptr<Poppler::TextBox>& word : page->textList()) words[word->text()] = word->boundingBox();
    ASSERT_TRUE(words.count(QStringLiteral("LOGO")) && words.count(QStringLiteral("Sender")) &&
                words.count(QStringLiteral("after")));
    EXPECT_TRUE(QRectF(fill).contains(words[QStringLiteral("LOGO")].center()));
    EXPECT_NEAR(words[QStringLiteral("Sender")].right(), 72 + 150, 2);
    EXPECT_GT(words[QStringLiteral("after")].top(), fill.bottom() - 1);
    EXPECT_NEAR(words[QStringLiteral("after")].left(), 72, 2);
}

// A cell's pictures stand in the cell above its text, the row as high as both.
TEST(PDFRendererText, PicturesInTableCells) {
    DocParagraph pictured = DocParagraph::fromText(QStringLiteral("Caption"));
    pictured.pictures.push_back(DocImage::make(redPng(40, 20), DocImageFormat::png, 40, 20, 60, 30));
    DocTable table;
    table.rows = {{DocTableCell({pictured}), DocTableCell::fromText(QStringLiteral("Text"))}};
    auto pdf = load(PDFRenderer::pdfData(model({para("Before"), DocBlock::table(table), para("After")}),
                                         setup(300, 400, 36), false));
    ASSERT_TRUE(pdf);
    const std::unique_ptr<Poppler::Page> page = pdf->page(0);
    const QRect red = redBox(page->renderToImage(72, 72));
    ASSERT_FALSE(red.isNull());
    EXPECT_NEAR(red.width(), 60, 2);
    EXPECT_NEAR(red.height(), 30, 2);
    std::map<QString, QRectF> words;
    for (const std::unique_ptr<Poppler::TextBox>& word : page->textList()) words[word->text()] = word->boundingBox();
    ASSERT_TRUE(words.count(QStringLiteral("Before")) && words.count(QStringLiteral("Caption")) &&
                words.count(QStringLiteral("After")));
    EXPECT_GT(red.top(), words[QStringLiteral("Before")].bottom() - 1);
    EXPECT_GT(words[QStringLiteral("Caption")].top(), red.bottom() - 1);
    EXPECT_GT(words[QStringLiteral("After")].top(), words[QStringLiteral("Caption")].bottom());
}

TEST(PDFRendererLinks, OnlyFilteredLinksBecomeAnnotations) {
    DocRun web("web");
    web.link = "https://example.com/a";
    DocRun script(" script");
    script.link = "javascript:alert(1)";
    DocRun file(" file");
    file.link = "file:///etc/passwd";
    DocModel m = model({DocBlock::paragraph(DocParagraph({web, script, file}))});
    auto pdf = load(PDFRenderer::pdfData(m, std::nullopt, false));
    ASSERT_TRUE(pdf);
    QStringList targets;
    for (const auto& link : pdf->page(0)->links())
        if (link->linkType() == Poppler::Link::Browse)
            targets << static_cast<const Poppler::LinkBrowse*>(link.get())->url();
    EXPECT_EQ(targets, QStringList{"https://example.com/a"});
    EXPECT_EQ(pageText(*pdf, 0).simplified(), "web script file");
}

// A piece that would run past the page cap stops there, the next piece is laid out as usual,
// and the caller hears of it.
TEST(PDFRendererLimits, PieceStopsAtThePageCapAndReportsIt) {
    // Paragraphs 0 to 9, then 10 after a page break; on pages of one line each.
    QStringList texts;
    for (int i = 0; i <= 10; ++i) texts << QString::number(i);
    auto text = paragraphs(texts, {10});
    PDFRenderer::Report report;
    auto pdf = load(PDFRenderer::detail::pdfData(*text, setup(60, 22, 2), std::nullopt, false, &report, 3));
    ASSERT_TRUE(pdf);
    ASSERT_EQ(pdf->numPages(), 4);
    EXPECT_EQ(report, (PDFRenderer::Report{4, true}));
    QStringList pages;
    for (int i = 0; i < 4; ++i) pages << pageText(*pdf, i).trimmed();
    EXPECT_EQ(pages, (QStringList{"0", "1", "2", "10"}));

    PDFRenderer::Report whole;
    auto uncapped = load(PDFRenderer::pdfData(*text, setup(60, 22, 2), std::nullopt, false, &whole));
    ASSERT_TRUE(uncapped);
    EXPECT_EQ(whole, (PDFRenderer::Report{11, false}));
}

// The cancellation predicate is asked between pages (and, for longer texts, while they are
// laid out); a true answer stops the rendering with no bytes, and the report says why.
TEST(PDFRendererLimits, CancellationStopsBetweenPages) {
    const DocModel three = model({para("A"), DocBlock::pageBreak(), para("B"), DocBlock::pageBreak(), para("C")});
    struct Case {
        const char* name;
        int cancelAtAsk;  // 0: never
        int asks;
        PDFRenderer::Report report;
        int pages;
    };
    const Case cases[] = {
        {"after the first page", 1, 1, {0, false, true}, 0},
        {"after the second page", 2, 2, {0, false, true}, 0},
        {"never", 0, 2, {3, false, false}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asks = 0;
        PDFRenderer::Report report{7, true, false};
        // The text form: the model's conversion asks as well (below).
        const std::unique_ptr<QTextDocument> text = AttributedConverter::attributedString(three, {});
        const QByteArray bytes = PDFRenderer::pdfData(*text, PDFRenderer::defaultSetup(three), std::nullopt, false,
                                                      &report, [&] { return ++asks == c.cancelAtAsk; });
        EXPECT_EQ(asks, c.asks);
        EXPECT_EQ(report, c.report);
        if (c.pages == 0) {
            EXPECT_TRUE(bytes.isEmpty());
        } else {
            auto pdf = load(bytes);
            ASSERT_TRUE(pdf);
            EXPECT_EQ(pdf->numPages(), c.pages);
        }
    }
}

// Laying a long text out is asked about as it goes: a document that fits one (very tall)
// page is still cancelled before it is drawn, where between pages nothing would ask.
TEST(PDFRendererLimits, CancellationIsHeardWhileTheTextIsLaidOut) {
    std::vector<DocBlock> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(para(QString(2500, u'x')));
    const DocModel long_ = model(blocks);
    const PDFRenderer::PageSetup tall{{595, 14'000}, {62, 60, 62, 60}};

    int asks = 0;
    PDFRenderer::Report report;
    const QByteArray whole = PDFRenderer::pdfData(long_, tall, false, &report, [&] { return ++asks < 0; });
    ASSERT_EQ(report.pageCount, 1);
    EXPECT_GE(asks, 5);

    asks = 0;
    const QByteArray stopped = PDFRenderer::pdfData(long_, tall, false, &report, [&] { return ++asks == 1; });
    EXPECT_TRUE(stopped.isEmpty());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(asks, 1);
}

// A table of a table's whole bound of cells, or one of a few rows of long texts, is still
// stopped by Cancel within a second of processor time wherever the run is at that moment:
// converting the model, laying the table out or drawing its pages.
TEST(PDFRendererLimits, CancelStopsALargeTableWithinASecond) {
    if (cost::kSanitized) GTEST_SKIP() << "processor time is not measured under a sanitizer";
    DocTable grid;
    for (int r = 0; r < 10'000; ++r) {
        std::vector<DocTableCell> row;
        for (int c = 0; c < 10; ++c) row.push_back(DocTableCell::fromText(QStringLiteral("r%1 c%2").arg(r).arg(c)));
        grid.rows.push_back(std::move(row));
    }
    DocTable sized = grid;
    sized.columnWidths = std::vector<double>(10, 47);
    sized.headerRows = 1;
    sized.repeatHeader = true;
    // One row of four cells of a million characters, as a sheet's long texts.
    DocTable longCells;
    QString words;
    while (words.size() < 1'000'000) words += QStringLiteral("lorem ipsum dolor sit amet ");
    longCells.rows.push_back(std::vector<DocTableCell>(4, DocTableCell::fromText(words)));
    longCells.columnWidths = std::vector<double>(4, 120);
    struct Case {
        const char* name;
        const DocTable* table;
    };
    const Case cases[] = {
        {"widths from the text", &grid}, {"the document's widths", &sized}, {"four long cells", &longCells}};
    for (const Case& c : cases) {
        for (const double at : {0.3, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.name << ", cancelled after " << at << " s");
            const DocModel m = model({DocBlock::table(*c.table)});
            const double start = cost::processorSeconds();
            PDFRenderer::Report report;
            const QByteArray bytes = PDFRenderer::pdfData(m, std::nullopt, false, &report,
                                                          [&] { return cost::processorSeconds() - start >= at; });
            const double spent = cost::processorSeconds() - start;
            EXPECT_LT(spent, at + 1.0);
            if (report.cancelled) {
                EXPECT_TRUE(bytes.isEmpty());
            }
        }
    }
}

}  // namespace
}  // namespace zelk
