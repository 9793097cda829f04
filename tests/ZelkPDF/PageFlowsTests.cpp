// Page flows: one flow per analysed page, and the right margin a page borrows from the
// other pages of its width when it has too few long lines to show its own.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::dump;
using test::TextFixture;

PDFReconstructionOptions options() { return {true, true, true, false, {"ja-JP", "en-US"}, true}; }

PageAnalysis page(std::int64_t index, std::vector<TextLine> lines, double width = 600) {
    PageAnalysis p;
    p.index = index;
    p.geo.size = {width, 800};
    p.lines = std::move(lines);
    return p;
}

// One long line ending at `end` and three short ones: too few to show a right edge.
std::vector<TextLine> sparse(TextFixture& f, double end) {
    std::vector<TextLine> lines = {f.spanLine("long", 72, end, 100, 80)};
    for (int i = 1; i < 4; ++i) lines.push_back(f.spanLine("s", 72, 100, 100 + 14.0 * i, 5));
    return lines;
}

TEST(PageFlows, OneFlowPerPageOpeningWithItsStart) {
    DocumentAnalyzer none(options());
    EXPECT_TRUE(none.flows().empty());

    DocumentAnalyzer a(options());
    TextFixture f;
    a.pages.push_back(page(3, {}));
    a.pages.push_back(page(7, {f.line("text", 72, 100)}));
    a.pages.back().images.push_back({ImageAtom{DocImage{}, Rect(72, 300, 100, 100)}, 1});
    const std::vector<Flow> flows = a.flows();
    ASSERT_EQ(flows.size(), 2u);
    EXPECT_EQ(dump(flows[0]), QStringList{"page 3"});
    EXPECT_EQ(dump(flows[1]), (QStringList{"page 7", "text", "image"}));
}

TEST(PageFlows, BorrowedRightMargins) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> otherPages;  // ends of the long lines of other pages
        double sparseEnd;
        bool slides;
        double otherWidth;
        double colRight;  // of the sparse page's lines
    };
    const Case cases[] = {
        // 495 has one neighbour within 10, 486 has three: the edge is 495.
        {"edges 495, 486, 480, 479", {{495, 486, 480, 479}}, 470, false, 600, 495},
        {"a line ending two sizes beyond the edge", {{495, 486, 480, 479}}, 515, false, 600, 495},
        // Its own margin: the left one mirrored (600 - 72), or its widest line.
        {"a line ending further out", {{495, 486, 480, 479}}, 516, false, 600, 528},
        {"fewer than three long lines in the document", {{495}}, 470, false, 600, 528},
        {"pages of another width are measured apart", {{495, 486, 480, 479}}, 470, false, 800, 528},
        {"slide decks never borrow", {{495, 486, 480, 479}}, 470, true, 600, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFixture f;
        DocumentAnalyzer a(options());
        a.isSlideDeck = c.slides;
        std::int64_t index = 0;
        for (const auto& ends : c.otherPages) {
            std::vector<TextLine> lines;
            double top = 100;
            for (double e : ends) lines.push_back(f.spanLine("long", 72, e, top += 14, 60));
            a.pages.push_back(page(index++, std::move(lines), c.otherWidth));
        }
        a.pages.push_back(page(index, sparse(f, c.sparseEnd)));
        const std::vector<Flow> flows = a.flows();
        ASSERT_EQ(flows.size(), a.pages.size());
        const Flow& last = flows.back();
        ASSERT_EQ(last.size(), 5u);
        for (std::size_t i = 1; i < last.size(); ++i) {
            const TextLine* l = last[i].as<TextLine>();
            ASSERT_TRUE(l);
            EXPECT_EQ(l->colLeft, 72);
            EXPECT_EQ(l->colRight, c.colRight);
        }
    }
}

}  // namespace
}  // namespace zelk
