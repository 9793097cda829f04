#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"

#include <gtest/gtest.h>

using namespace zelk;
using zelk::test::TextFixture;

namespace {

constexpr double kWidth = 600, kHeight = 800;

PDFReconstructionOptions options() { return PDFReconstructionOptions(false, false, true, false, {}, false); }

// Pages of hand-made lines for one analyser, all glyphs interned into its table.
class Pages {
public:
    Pages() : analyzer(options()) {}

    TextLine line(const QString& text, double x, double y, double size, int page) {
        return TextLine({segment(text, x, y, size)}, page, *analyzer.styles);
    }
    Segment segment(const QString& text, double x, double y, double size) {
        TextFixture::Face face{size};
        const int style = analyzer.styles->intern({face.font, size, false, false, false, std::nullopt});
        Segment s;
        double pen = x;
        bool space = false;
        for (const QString& ch : TextFixture::characters(text)) {
            const double w = 0.5 * size;
            if (ch == u" ") {
                space = true;
                pen += w;
                continue;
            }
            Glyph g;
            g.text = ch;
            g.rect = Rect(pen, y, w, size);
            g.style = style;
            g.spaceBefore = space;
            space = false;
            pen += w;
            s.rect = s.glyphs.empty() ? g.rect : s.rect.united(g.rect);
            s.glyphs.push_back(std::move(g));
        }
        return s;
    }

    // A page whose body is `count` lines of 10 pt text from y = 200, 14 pt apart, each
    // naming the page so that no two pages have the same text.
    PageAnalysis& page(int count = 12, std::optional<QString> bodyText = std::nullopt) {
        PageAnalysis p;
        p.index = static_cast<std::int64_t>(analyzer.pages.size());
        p.geo.size = {kWidth, kHeight};
        const int index = static_cast<int>(p.index);
        for (int i = 0; i < count; ++i)
            p.lines.push_back(line(bodyText.value_or(QStringLiteral("Body text of page %1 line %2 goes on here")
                                                         .arg(QChar(u'A' + index))
                                                         .arg(QChar(u'a' + i))),
                                   72, 200 + 14 * i, 10, index));
        analyzer.pages.push_back(std::move(p));
        return analyzer.pages.back();
    }
    void add(PageAnalysis& p, const QString& text, double y, double size = 9, double x = 72) {
        p.lines.push_back(line(text, x, y, size, static_cast<int>(p.index)));
    }

    // The texts of a page's lines, segments joined by "|".
    QStringList texts(std::size_t page) const {
        QStringList out;
        for (const TextLine& l : analyzer.pages[page].lines) out.push_back(test::lineText(l));
        return out;
    }
    // The glyphs' texts carry no blanks: neither does the text looked for.
    bool has(std::size_t page, QString text) const { return texts(page).contains(text.remove(u' ')); }

    DocumentAnalyzer analyzer;
};

}  // namespace

TEST(PageNumbers, ThePatternsTakeNumbersInTheirUsualForms) {
    struct Case {
        const char* text;
        bool pageNumber;
    };
    const Case cases[] = {
        {"17", true},
        {"- 12 -", true},
        {"\u2013 3 \u2014", true},
        {"Page 3 of 10", true},
        {"page 3/10", true},
        {"p. 4", true},
        {"PAGE 7", true},
        {"12 / 40", true},
        {"(5)", true},
        {"\uff085\uff09", true},
        {"第3頁", true},
        {"第 3 ページ", true},
        {"3ページ / 12", true},
        // Full-width digits, slash and parentheses, and ideographic spaces, are read as ASCII;
        // the katakana of ページ must stay full-width for the pattern to match.
        {"\uff13\u30da\u30fc\u30b8", true},
        {"\u7b2c\uff11\uff12\u9801", true},
        {"\u3000\uff14\uff12\u3000", true},
        {"\uff11\uff12\u3000\uff0f\u3000\uff14\uff10", true},
        // Small Roman numerals; capitals number chapters and parts.
        {"iv", true},
        {"- xii -", true},
        {"xlix", true},
        {"i", true},
        {"IV", false},
        {"iiii", false},
        {"civil", false},
        {"Page 12345", false},
        {"12345", false},
        {"Chapter 3", false},
        {"3 pages", false},
        {"", false},
        {"\uff8d\uff9f\uff70\uff7c\uff9e3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DocumentAnalyzer::isPageNumber(QString::fromUtf8(c.text)), c.pageNumber);
    }
}

TEST(PageNumbers, OnlyTheFullWidthFormsOfAsciiAndTheIdeographicSpaceBecomeHalfWidth) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\uff21\uff42\uff43\uff01\uff5e", "Abc!~"},
        {" \t\u3000x\u3000y\u3000 ", "x y"},
        // Katakana, half-width katakana and the full-width yen sign stay as they are.
        {"\u30da\u30fc\u30b8", "\u30da\u30fc\u30b8"},
        {"\uff8d\uff9f", "\uff8d\uff9f"},
        {"\uffe5", "\uffe5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DocumentAnalyzer::pageNumberText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(RunningHeaders, LineKeysFoldEveryRunOfDigitGlyphs) {
    Pages p;
    const TextLine a = p.line(QStringLiteral("Chapter 2 \u2013 14"), 72, 30, 9, 0);
    const TextLine b = p.line(QStringLiteral("Chapter 3 \u2013 15"), 72, 30, 9, 1);
    EXPECT_EQ(DocumentAnalyzer::lineKey(a), QStringLiteral("Chapter#\u2013#"));
    EXPECT_EQ(DocumentAnalyzer::lineKey(a), DocumentAnalyzer::lineKey(b));
    // Full-width digits are digits too.
    EXPECT_EQ(DocumentAnalyzer::lineKey(p.line(QStringLiteral("\u7b2c\uff11\uff12\u7ae0"), 72, 30, 9, 0)),
              QStringLiteral("\u7b2c#\u7ae0"));
}

TEST(RunningHeaders, OnePageLosesOnlyItsPageNumbers) {
    Pages p;
    PageAnalysis& page = p.page();
    p.add(page, QStringLiteral("Annual report"), 30);
    p.add(page, QStringLiteral("- 1 -"), 760);
    p.analyzer.removeRunningHeadersFooters();
    EXPECT_TRUE(p.has(0, QStringLiteral("Annual report")));
    EXPECT_FALSE(p.has(0, QStringLiteral("-1-")));
    EXPECT_EQ(p.analyzer.pages[0].lines.size(), 13u);
}

TEST(RunningHeaders, RepetitionNeedsHalfThePagesAndAtLeastTwo) {
    struct Case {
        const char* name;
        int pages;
        int withHeader;
        bool removed;
    };
    const Case cases[] = {
        {"2 of 3 pages", 3, 2, true},
        {"2 of 5 pages", 5, 2, false},
        {"3 of 5 pages", 5, 3, true},
        {"2 of 2 pages", 2, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        for (int i = 0; i < c.pages; ++i) {
            PageAnalysis& page = p.page();
            // The header stands apart from the body but not at the very edge.
            if (i < c.withHeader) p.add(page, QStringLiteral("Quarterly results"), 120);
        }
        p.analyzer.removeRunningHeadersFooters();
        for (int i = 0; i < c.withHeader; ++i)
            EXPECT_EQ(p.has(static_cast<std::size_t>(i), QStringLiteral("Quarterly results")), !c.removed) << i;
    }
}

TEST(RunningHeaders, HeadersAndFootersAsWritersSetThemGo) {
    // The forms of a LibreOffice export's headers and footers, on five pages; %1 stands for
    // the page's number.
    struct Case {
        const char* name;
        QString header;
        QString footer;
    };
    const Case cases[] = {
        {"title and \"Page 3 of 5\" in the header", QStringLiteral("Harbour Office Annual Report|Page %1 of 5"), {}},
        {"\"Page 3 of 5\" alone in the footer", QStringLiteral("Harbour Office"), QStringLiteral("Page %1 of 5")},
        {"a date in the header, a date and the number in the footer",
         QStringLiteral("Minutes of the board meeting, 27 December 2026"),
         QStringLiteral("Printed 2026-12-27 \u00b7 Page %1")},
        {"the number beside the title", {}, QStringLiteral("%1 | Harbour Office Annual Report")},
        {"Japanese", QStringLiteral("\u6e2f\u6e7e\u4e8b\u52d9\u6240 \u5e74\u6b21\u5831\u544a\u66f8"),
         QStringLiteral("- %1 -")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        const auto place = [&](PageAnalysis& page, const QString& text, double y) {
            // Segments apart: the title at the left margin, the rest at the right.
            const QStringList parts = text.arg(page.index + 1).split(u'|');
            std::vector<Segment> segments = {p.segment(parts[0], 72, y, 9)};
            if (parts.size() > 1) segments.push_back(p.segment(parts[1], 460, y, 9));
            page.lines.push_back(TextLine(std::move(segments), static_cast<int>(page.index), *p.analyzer.styles));
        };
        for (int i = 0; i < 5; ++i) {
            PageAnalysis& page = p.page();
            if (!c.header.isEmpty()) place(page, c.header, 30);
            if (!c.footer.isEmpty()) place(page, c.footer, 770);
        }
        p.analyzer.removeRunningHeadersFooters();
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p.texts(i).size(), 12) << p.texts(i).join(u'\n').toStdString();
    }
}

TEST(RunningHeaders, OnFacingPagesHalfThePagesOfOneSideAreEnough) {
    // Five pages: the left ones (the second and the fourth) carry a header of their own, as
    // a book's facing pages do.
    struct Case {
        const char* name;
        std::vector<int> withHeader;
        double y;
        bool removed;
    };
    const Case cases[] = {
        {"both left pages, at the very edge", {1, 3}, 30, true},
        {"the right pages, at the very edge", {0, 2, 4}, 30, true},
        {"both left pages, below the edge", {1, 3}, 120, false},
        {"one left page", {1}, 30, false},
        {"a right and a left page", {0, 1}, 30, false},
        {"one right page of three, one left", {0, 3}, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        for (int i = 0; i < 5; ++i) {
            PageAnalysis& page = p.page();
            if (std::find(c.withHeader.begin(), c.withHeader.end(), i) != c.withHeader.end())
                p.add(page, QStringLiteral("Harbour Office Annual Report"), c.y);
        }
        p.analyzer.removeRunningHeadersFooters();
        for (const int i : c.withHeader)
            EXPECT_EQ(p.has(static_cast<std::size_t>(i), QStringLiteral("Harbour Office Annual Report")), !c.removed)
                << i;
    }
}

TEST(RunningHeaders, AShortPageWeighsItsHeadersGapByTheDocumentsSpacing) {
    // Two full pages, 4 points between their lines, and a short last one: a heading 12 points
    // under the header, three lines set so tight that their boxes touch, the page number far
    // below. Its own gaps are only the header's and the number's, which by themselves would
    // not set the header apart.
    Pages p;
    for (int i = 0; i < 3; ++i) {
        PageAnalysis& page = p.page(i < 2 ? 12 : 0);
        p.add(page, QStringLiteral("Quarterly results"), 30, 10);
        p.add(page, QStringLiteral("Closing remarks %1").arg(i), i < 2 ? 120 : 52, 16);
        if (i == 2)
            for (int k = 0; k < 3; ++k) p.add(page, QStringLiteral("The last words of line %1").arg(k), 66 + 9 * k, 10);
        p.add(page, QStringLiteral("%1").arg(i + 1), 760, 9);
    }
    p.analyzer.removeRunningHeadersFooters();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(p.has(i, QStringLiteral("Quarterly results"))) << i;
        EXPECT_TRUE(p.has(i, QStringLiteral("Closing remarks %1").arg(i))) << i;
    }
}

TEST(RunningHeaders, OnIdenticalPagesOnlyABlockAtTheVeryEdgeGoes) {
    struct Case {
        const char* name;
        double y;
        bool removed;
    };
    // Pages that differ only in their numbers: the header must lie in the top 9 %.
    const Case cases[] = {{"at the edge", 30, true}, {"below the edge", 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        for (int i = 0; i < 3; ++i) {
            PageAnalysis& page = p.page(12, QStringLiteral("The same body text on every page %1").arg(i + 1));
            p.add(page, QStringLiteral("Company handbook"), c.y);
        }
        p.analyzer.removeRunningHeadersFooters();
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.has(i, QStringLiteral("Company handbook")), !c.removed);
    }
}

TEST(RunningHeaders, LargeOrLongRepeatedLinesStay) {
    struct Case {
        const char* name;
        QString text;
        double size;
        bool largerTextOnPage;
        bool removed;
    };
    const Case cases[] = {
        {"a small running title", QStringLiteral("Quarterly results"), 9, false, true},
        {"as large as the largest text of its page", QStringLiteral("Quarterly results"), 10, false, false},
        {"body size on pages with a larger heading", QStringLiteral("Quarterly results"), 10, true, true},
        {"larger than 1.15 times the body size", QStringLiteral("Quarterly results"), 12, true, false},
        {"longer than 60 characters", QString(61, u'r'), 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        for (int i = 0; i < 3; ++i) {
            PageAnalysis& page = p.page();
            p.add(page, c.text, 40, c.size);
            if (c.largerTextOnPage) p.add(page, QStringLiteral("Section %1").arg(i), 160, 16);
        }
        p.analyzer.removeRunningHeadersFooters();
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.has(i, c.text), !c.removed) << i;
    }
}

TEST(RunningHeaders, APageNumberApartAtTheEndOfTheLastLineIsCutOff) {
    struct Case {
        const char* name;
        double numberX;
        QStringList expected;
    };
    const Case cases[] = {
        {"far to the right", 500, {QStringLiteral("Annual report")}},
        // 72 + 13 × 4.5 = 130.5 is where the title ends; 140 is less than 2 × 9 away.
        {"close to the title", 460, {QStringLiteral("Annual report"), QStringLiteral("17")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pages p;
        PageAnalysis& page = p.page();
        // The title moves next to the number in the second case.
        const double titleX = c.numberX == 500 ? 72 : c.numberX - 60;
        TextLine footer({p.segment(QStringLiteral("Annual report"), titleX, 740, 9),
                         p.segment(QStringLiteral("17"), c.numberX, 740, 9)},
                        0, *p.analyzer.styles);
        page.lines.push_back(footer);
        // The footer is no running footer of its own: on one page only repetition could take it.
        p.analyzer.removeRunningHeadersFooters();
        const TextLine& last = p.analyzer.pages[0].lines.back();
        QStringList parts;
        for (const Segment& s : last.segments) parts.push_back(s.text());
        EXPECT_EQ(parts.join(u' ').remove(u' '), c.expected.join(QString()).remove(u' '));
        EXPECT_EQ(last.segments.size(), static_cast<std::size_t>(c.expected.size()));
        // The shortened line has its statistics recomputed.
        EXPECT_EQ(last.charCount, c.expected.size() == 1 ? 12 : 14);
    }
}

TEST(RunningHeaders, RemovingLinesKeepsTheOthersInTheirOrder) {
    Pages p;
    for (int i = 0; i < 3; ++i) {
        PageAnalysis& page = p.page(4);
        p.add(page, QStringLiteral("Running title"), 30);
        p.add(page, QStringLiteral("%1").arg(i + 1), 760);
        // Lines out of top-to-bottom order stay out of it.
        std::swap(page.lines[0], page.lines[2]);
    }
    p.analyzer.removeRunningHeadersFooters();
    EXPECT_EQ(p.texts(1), QStringList({QStringLiteral("BodytextofpageBlinecgoesonhere"),
                                       QStringLiteral("BodytextofpageBlinebgoesonhere"),
                                       QStringLiteral("BodytextofpageBlineagoesonhere"),
                                       QStringLiteral("BodytextofpageBlinedgoesonhere")}));
}
