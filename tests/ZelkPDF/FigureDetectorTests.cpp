// Vector figures: which drawing elements take part, how they cluster and merge, richness,
// the size and text tests, and what an accepted figure holds.
#include "ReconstructionFixture.h"
#include "ZelkPDF/Reconstruction/FigureSteps.h"
#include "ZelkPDF/Reconstruction/UnionFind.h"
#include "support/RestartingMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

namespace zelk {
namespace {

using namespace FigureDetector;
using test::TextFixture;

// Adds to the drawn page what the detector also needs to know about tables: their boxes, and which
// glyphs they have used up. Each test case builds its own page, so nothing carries over from one
// case to the next.
struct Page : test::DrawnPage {
    std::vector<Rect> tables;
    // Positions of glyphs a table took.
    std::vector<std::size_t> taken;

    std::vector<Figure> detect() {
        // The detector wants one flag per glyph, so the flags are built here, once the page is
        // complete. Text put after `putTaken` therefore still gets its own flag, left false.
        std::vector<bool> consumed(glyphs.size(), false);
        for (std::size_t i : taken) consumed[i] = true;
        return FigureDetector::detect(graphics, glyphs, consumed, tables, size, 0, text.styles);
    }
    // Text taken by a table.
    void putTaken(const QString& s, double x, double y, TextFixture::Face face = {}) {
        // The count before `put` marks where the new glyphs begin; everything from there to the
        // end belongs to this string. It has to be read before the call.
        const std::size_t from = glyphs.size();
        put(s, x, y, face);
        for (std::size_t i = from; i < glyphs.size(); ++i) taken.push_back(i);
    }
};

// Three curves side by side filling (x, y, 200, 100).
void chart(Page& p, double x = 100, double y = 100) {
    // The first curve alone spans the full height, so the union is exactly 200 x 100. Three curves
    // are enough to be rich without any box, rule or image. Accepted figures get a 2 pt margin on
    // every side, hence the "98,98 204x104" expected for the default position.
    p.shape(Rect(x, y, 60, 100));
    p.shape(Rect(x + 60, y + 20, 70, 80));
    p.shape(Rect(x + 130, y + 10, 70, 90));
}

// A figure as "x,y wxh", then " keys a,b" and " glyphs n" when it has any.
QString summary(const Figure& f) {
    QString s =
        QStringLiteral("%1,%2 %3x%4").arg(f.rect.minX()).arg(f.rect.minY()).arg(f.rect.width()).arg(f.rect.height());
    if (!f.imageKeys.empty()) {
        QStringList keys;
        // The keys come from a set, so they print in ascending order and a key drawn twice shows
        // once.
        for (std::int64_t k : f.imageKeys) keys.push_back(QString::number(k));
        s += QStringLiteral(" keys ") + keys.join(u',');
    }
    if (!f.glyphs.empty()) s += QStringLiteral(" glyphs %1").arg(f.glyphs.size());
    return s;
}

// Keeps the detector's order, so a case with several figures would check their order as well as
// their boxes.
QStringList summaries(const std::vector<Figure>& figures) {
    QStringList out;
    for (const Figure& f : figures) out.push_back(summary(f));
    return out;
}

// `build` receives an empty page and may change anything on it, including its size. An empty
// `figures` list means that the page must yield no figure.
struct PageCase {
    const char* name;
    std::function<void(Page&)> build;
    QStringList figures;
};

void runCases(const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        // The page has to be complete before `detect` runs, since the flags for used glyphs are
        // sized from the glyphs present at that moment.
        c.build(p);
        EXPECT_EQ(summaries(p.detect()), c.figures);
    }
}

// Rows of `glyphs`-glyph segments of 10 pt text, 11 pt apart, from (x, y).
void rows(Page& p, const std::vector<int>& glyphs, double x, double y) {
    // A pitch of 11 pt leaves 1 pt between lines of 10 pt text. Glyphs of this face are 5 pt wide,
    // so a row of 24 spans 120 pt; the cases below depend on that for their shares and areas.
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        p.put(QString(glyphs[i], u'w'), x, y + 11.0 * static_cast<double>(i));
}

TEST(Figures, Richness) {
    struct Case {
        Counts counts;
        bool rich;
    };
    // The rows come in pairs around each limit. Two curves and a box fall short, and one more box
    // or a rule tips them over; six boxes pass and five do not, even with a curve added. Images
    // alone do not count as a drawing, and five of them with two rules still fail, while one image
    // with three rules passes.
    const Case cases[] = {
        {{3, 0, 0, 0}, true},  {{2, 2, 0, 0}, true},  {{2, 1, 0, 1}, true},  {{2, 1, 0, 0}, false},
        {{2, 0, 1, 0}, false}, {{0, 6, 0, 0}, true},  {{0, 5, 0, 0}, false}, {{1, 5, 0, 0}, false},
        {{0, 0, 3, 0}, false}, {{0, 0, 1, 3}, true},  {{0, 2, 1, 0}, false}, {{0, 6, 1, 0}, true},
        {{1, 0, 2, 0}, true},  {{0, 0, 2, 1}, false}, {{0, 1, 2, 0}, true},  {{0, 0, 5, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shapes " << c.counts.shapes << " rects " << c.counts.rects << " images "
                                        << c.counts.images << " rules " << c.counts.rules);
        EXPECT_EQ(isRich(c.counts), c.rich);
    }
}

TEST(Figures, ClustersAndMerging) {
    // Items made by this helper keep the default kind, which counts as a curve here: three of them
    // make a cluster rich. Those made by `rect` do not.
    const auto shape = [](double x, double y, double w = 10, double h = 10) { return Item{Rect(x, y, w, h)}; };
    const auto rect = [](double x, double y, double w = 10, double h = 10) {
        return Item{Rect(x, y, w, h), ItemKind::rect};
    };
    using Clusters = std::vector<std::vector<std::size_t>>;
    struct Case {
        const char* name;
        std::vector<Item> items;
        // Item indices grouped by cluster. Clusters come in the order of their lowest index, with
        // the indices ascending inside each.
        Clusters clusters;
        // A cluster that takes in another appends the other's indices, so this order shows the
        // sequence of merges. In "the grown cluster reaches further", item 4 lies 9.9 pt from the
        // curves and joins first; that moves the right edge from 30 to 44.9, which brings item 0
        // at x = 50 within 10 pt, giving 1, 2, 3, 4, 0.
        Clusters merged;
    };
    // Two distances are at work: items within 4 pt form a cluster, and a rich cluster then reaches
    // 10 pt for smaller ones. Gaps in the merging cases lie above 4 so that clustering alone does
    // not join them. In "linked through another" the outer two are 4.5 pt apart, but the third
    // lies 3 pt below both and ties them together.
    const Case cases[] = {
        {"3.5 pt apart join", {shape(0, 0), shape(13.5, 0)}, {{0, 1}}, {{0, 1}}},
        {"4.5 pt apart do not", {shape(0, 0), shape(14.5, 0)}, {{0}, {1}}, {{0}, {1}}},
        {"4.5 pt apart below do not", {shape(0, 0), shape(0, 14.5)}, {{0}, {1}}, {{0}, {1}}},
        {"linked through another", {shape(0, 0), shape(14.5, 0), shape(5, 13)}, {{0, 1, 2}}, {{0, 1, 2}}},
        // A rich cluster (three curves) takes in a smaller neighbour within 10 pt, rich or not.
        {"a neighbour 9.9 pt away is taken in",
         {shape(0, 0), shape(10, 0), shape(20, 0), rect(39.9, 0)},
         {{0, 1, 2}, {3}},
         {{0, 1, 2, 3}}},
        {"10.1 pt away it is not",
         {shape(0, 0), shape(10, 0), shape(20, 0), rect(40.1, 0)},
         {{0, 1, 2}, {3}},
         {{0, 1, 2}, {3}}},
        {"the grown cluster reaches further",
         {rect(50, 0), shape(0, 0), shape(10, 0), shape(20, 0), rect(39.9, 0, 5, 10)},
         {{0}, {1, 2, 3}, {4}},
         {{1, 2, 3, 4, 0}}},
        {"a larger cluster that is not rich takes nothing in",
         {rect(0, 0, 100, 100), shape(110, 0), shape(120, 0), shape(130, 0), rect(0, 108)},
         {{0}, {1, 2, 3}, {4}},
         {{0}, {1, 2, 3}, {4}}},
        {"equal boxes never take each other in",
         {shape(0, 0), shape(10, 0), shape(20, 0), shape(36, 0), shape(46, 0), shape(56, 0)},
         {{0, 1, 2}, {3, 4, 5}},
         {{0, 1, 2}, {3, 4, 5}}},
        {"a larger box is not taken in",
         {shape(0, 0), shape(10, 0), shape(20, 0), rect(36, 0, 50, 50)},
         {{0, 1, 2}, {3}},
         {{0, 1, 2}, {3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clusters clusters = clusterItems(c.items);
        EXPECT_EQ(clusters, c.clusters);
        // Merging starts from the clusters just computed, not from the expected ones, so an error
        // in clustering can show up in both checks.
        EXPECT_EQ(mergeNeighbours(c.items, clusters), c.merged);
    }
}

// Clustering and merging as a walk down the page and a pass that starts again from the head
// of the list after every merge, recomputing every box: the definition the detector keeps to.
std::vector<std::vector<std::size_t>> walkClusters(const std::vector<Item>& items) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting by top edge is what allows the inner loop to stop early.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return items[a].rect.minY() < items[b].rect.minY(); });
    UnionFind sets(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Only the upper item of a pair is grown, so the allowed gap is 4 pt; growing both would
        // make it 8.
        const Rect g = items[order[i]].rect.insetBy(-4, -4);
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Rect& b = items[order[j]].rect;
            // Every later item starts at least as low as this one, so none of them can reach the
            // grown box either.
            if (b.minY() > g.maxY()) break;
            // Uniting the sets makes the relation transitive: items far apart end up together when
            // a chain of close ones links them.
            if (g.intersects(b)) sets.unite(order[i], order[j]);
        }
    }
    std::vector<std::vector<std::size_t>> out;
    // Maps the root of a set to its place in the output, with SIZE_MAX for a root not met yet.
    // Going through the items by index, not in sorted order, gives the cluster order that
    // `clusterItems` is held to, whichever item the union-find picks as root.
    std::vector<std::size_t> index(items.size(), SIZE_MAX);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Taken by reference, so that numbering a new cluster below is also recorded for its later
        // members.
        std::size_t& k = index[sets.find(i)];
        if (k == SIZE_MAX) {
            k = out.size();
            out.emplace_back();
        }
        out[k].push_back(i);
    }
    return out;
}

TEST(Figures, ClusteringAndMergingKeepToTheirDefinition) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Every third seed allows sides up to 60 pt instead of 20, which gives crowded pages with
        // large overlapping clusters beside the sparser ones. The numbers drawn may differ between
        // standard libraries; the test does not depend on them, since both sides work on the same
        // items.
        std::uniform_real_distribution<double> at(0, 300), side(0.5, seed % 3 == 0 ? 60 : 20);
        std::uniform_int_distribution<int> kind(0, 3), count(2, 120);
        std::vector<Item> items(static_cast<std::size_t>(count(random)));
        for (Item& item : items) {
            item.rect = Rect(at(random), at(random), side(random), side(random));
            item.kind = static_cast<ItemKind>(kind(random));
        }
        const auto clusters = clusterItems(items);
        // An assertion that stops at the first failing seed. Merging is compared only after the
        // clusters have been found equal, so a failure there lies in the merging.
        ASSERT_EQ(clusters, walkClusters(items));
        ASSERT_EQ(mergeNeighbours(items, clusters), restartingMerge(items, clusters));
    }
}

// An image keyed 7 with three rules across (100, 100)–(200, 200), and a small box with them.
std::function<void(Page&)> imageWithRules(const Rect& image, bool box) {
    // Captures by copy, because the returned function runs after this call's arguments are gone.
    return [=](Page& p) {
        p.image(image, 7);
        // The box is 20 pt from the nearest rules and 46 pt from the narrow image, too far to
        // cluster with them. It joins when the rich cluster of image and rules, whose bounds
        // enclose it, takes in its neighbours.
        if (box) p.fill(Rect(150, 120, 10, 10));
        for (double y : {100.0, 150.0, 200.0}) p.hrule(y, 100, 200);
    };
}

TEST(Figures, WhatTakesPart) {
    // The default page is 600 x 800 pt, or 480,000 square points. An element of 480 x 600 is thus
    // exactly 0.6 of it and is left out, while 470 x 600 is 0.5875 and stays. Most limits are
    // checked by leaving a drawing that is just rich with the element and not rich without it.
    runCases({
        {"a chart", [](Page& p) { chart(p); }, {"98,98 204x104"}},
        {"one drawing element and rules",
         [](Page& p) {
             p.shape(Rect(100, 100, 200, 100));
             for (double y : {100.0, 120.0, 140.0, 160.0}) p.hrule(y, 100, 300);
         },
         {}},
        {"inside a table",
         [](Page& p) {
             chart(p);
             p.tables = {Rect(90, 90, 220, 120)};
         },
         {}},
        // The first curve's midpoint is at y = 150.
        {"a midpoint within 2 pt of a table",
         [](Page& p) {
             chart(p);
             // Grown by 2 pt, the table reaches 150.1 and covers the first curve's midpoint. The
             // other two midpoints, at 160 and 155, stay clear, but two curves alone are not rich.
             // With the table ending at 147.9 the reach is 149.9 and all three take part.
             p.tables = {Rect(0, 0, 600, 148.1)};
         },
         {}},
        {"a midpoint beyond 2 pt of a table",
         [](Page& p) {
             chart(p);
             p.tables = {Rect(0, 0, 600, 147.9)};
         },
         {"98,98 204x104"}},
        {"a curve of 0.6 of the page is left out",
         [](Page& p) {
             p.shape(Rect(50, 50, 480, 600));
             // With the large curve gone, these two are too few to be rich.
             p.shape(Rect(60, 60, 20, 20));
             p.shape(Rect(90, 60, 20, 20));
         },
         {}},
        {"a smaller one takes part",
         [](Page& p) {
             p.shape(Rect(50, 50, 470, 600));
             p.shape(Rect(60, 60, 20, 20));
             p.shape(Rect(90, 60, 20, 20));
         },
         {"48,48 474x604"}},
        {"a fill of 0.6 of the page is left out",
         [](Page& p) {
             p.fill(Rect(50, 50, 480, 600));
             p.fill(Rect(60, 60, 20, 20));
             // These two curves and the small fill are not rich by themselves; the large fill
             // would be the second box that makes them so.
             p.shape(Rect(90, 60, 20, 20));
             p.shape(Rect(120, 60, 20, 20));
         },
         {}},
        {"a smaller fill takes part",
         [](Page& p) {
             p.fill(Rect(50, 50, 470, 600));
             p.fill(Rect(60, 60, 20, 20));
             p.shape(Rect(90, 60, 20, 20));
             p.shape(Rect(120, 60, 20, 20));
         },
         {"48,48 474x604"}},
        // One element and any number of rules give nothing; an image, a box and three rules
        // are rich, the box and the rules without the image are not.
        {"an image and three rules", imageWithRules(Rect(100, 100, 4, 100), false), {}},
        {"an image, a box and three rules", imageWithRules(Rect(100, 100, 4, 100), true), {"98,97.5 104x105 keys 7"}},
        {"an image 3.9 pt wide is left out", imageWithRules(Rect(100, 100, 3.9, 100), true), {}},
        {"an image of 0.84 of the page", imageWithRules(Rect(0, 0, 600, 672), true), {"-2,-2 604x676 keys 7"}},
        {"an image of 0.85 of the page is left out", imageWithRules(Rect(0, 0, 600, 680), true), {}},
        {"three touching images",
         [](Page& p) {
             p.image(Rect(100, 100, 100, 100), 1);
             p.image(Rect(200, 100, 100, 100), 2);
             p.image(Rect(300, 100, 100, 100), 3);
         },
         {}},
        {"two images and a curve",
         [](Page& p) {
             p.image(Rect(100, 100, 100, 100), 1);
             p.image(Rect(200, 100, 100, 100), 2);
             p.shape(Rect(300, 100, 20, 20));
             // It lies 80 pt beyond the curve, outside the reach of clustering and merging, so its
             // key must not appear in the figure.
             p.image(Rect(400, 100, 50, 50), 3);
         },
         {"98,98 224x104 keys 1,2"}},
        // Two curves and a box need one rule more to be rich; an underline is no part of a drawing.
        {"a rule 3 pt below text is an underline",
         [](Page& p) {
             p.shape(Rect(100, 100, 60, 100));
             p.shape(Rect(160, 100, 60, 100));
             p.fill(Rect(220, 100, 60, 100));
             p.put("label", 120, 180);
             // The label is 10 pt high from y = 180, so its bottom is at 190 and the rule lies 3
             // pt below it, spanning exactly the five glyphs from 120 to 145. Left out as an
             // underline, it leaves two curves and one box.
             p.hrule(193, 120, 145);
         },
         {}},
        {"a rule 5 pt below text is not",
         [](Page& p) {
             p.shape(Rect(100, 100, 60, 100));
             p.shape(Rect(160, 100, 60, 100));
             p.fill(Rect(220, 100, 60, 100));
             p.put("label", 120, 180);
             p.hrule(195, 120, 145);
         },
         {"98,98 184x104 glyphs 5"}},
        {"a rule reaching 4.5 pt beyond the text is not",
         [](Page& p) {
             p.shape(Rect(100, 100, 60, 100));
             p.shape(Rect(160, 100, 60, 100));
             p.fill(Rect(220, 100, 60, 100));
             p.put("label", 120, 180);
             // The text starts at x = 120, so the rule sticks out by 4.5 pt on the left and counts
             // as part of the drawing.
             p.hrule(193, 115.5, 145);
         },
         {"98,98 184x104 glyphs 5"}},
        {"5,000 elements",
         [](Page& p) {
             chart(p);
             // The small rules stand on a 6 pt grid and are 1 pt long, so the 5 pt gaps keep them
             // from clustering, and they start 220 pt below the chart. With its three curves the
             // total is exactly 5,000. One more and the whole page yields nothing, the chart
             // included.
             for (int i = 0; i < 4997; ++i) p.hrule(420 + 6 * (i / 100), 6 * (i % 100), 6 * (i % 100) + 1);
         },
         {"98,98 204x104"}},
        {"5,001 elements are too many",
         [](Page& p) {
             chart(p);
             for (int i = 0; i < 4998; ++i) p.hrule(420 + 6 * (i / 100), 6 * (i % 100), 6 * (i % 100) + 1);
         },
         {}},
        {"a drawing element that is not a number",
         [](Page& p) {
             chart(p);
             // NaN compares false with everything, so such an element has to be dropped before it
             // can disturb sorting or bounds. The chart must come out as if it were not there.
             p.shape(Rect(std::nan(""), 100, 10, 10));
             p.hrule(std::nan(""), 0, 10);
         },
         {"98,98 204x104"}},
    });
}

TEST(Figures, SizeAndArea) {
    // Three curves side by side filling (0, 0, w, h) on a page of the given size.
    const auto drawing = [](Size page, double w, double h) {
        return [=](Page& p) {
            p.size = page;
            p.shape(Rect(0, 0, w / 3, h));
            p.shape(Rect(w / 3, 0, w / 3, h));
            // The last width is what remains of w, so that the rounding of the thirds does not
            // shift the right edge at a limit. Splitting the area in three also keeps each curve
            // below the 0.6 limit for single elements.
            p.shape(Rect(2 * w / 3, 0, w - 2 * w / 3, h));
        };
    };
    // Size and share are taken from the drawing before the 2 pt margin is added: 39.9 pt is
    // refused although it would be 43.9 with the margin, and 919 x 1000 is accepted although its
    // final box covers more than 0.92 of the page. The lower limits are inclusive and the upper
    // one is not. The final box may reach past the page edge, hence the -2.
    runCases({
        {"39.9 pt wide", drawing({100, 100}, 39.9, 50), {}},
        {"40 pt wide", drawing({100, 100}, 40, 50), {"-2,-2 44x54"}},
        {"29.9 pt high", drawing({100, 100}, 50, 29.9), {}},
        {"30 pt high", drawing({100, 100}, 50, 30), {"-2,-2 54x34"}},
        {"just under 0.015 of the page", drawing({1000, 1000}, 149.9, 100), {}},
        {"0.015 of the page", drawing({1000, 1000}, 150, 100), {"-2,-2 154x104"}},
        {"just under 0.92 of the page", drawing({1000, 1000}, 919, 1000), {"-2,-2 923x1004"}},
        {"0.92 of the page", drawing({1000, 1000}, 920, 1000), {}},
    });
}

TEST(Figures, TextInside) {
    // A drawing filling (100, 100, 400, 300).
    const auto big = [](Page& p) {
        p.shape(Rect(100, 100, 130, 300));
        p.shape(Rect(230, 100, 140, 300));
        p.shape(Rect(370, 100, 130, 300));
    };
    // A line of 25 glyphs is long and one of 24 is short. How many long lines are tolerated
    // depends on the number of segments: 2 of 6 are refused while 2 of 12 pass, and 3 of 12 are
    // again too many.
    const auto lines = [&](std::vector<int> glyphs) {
        return [=](Page& p) {
            big(p);
            rows(p, glyphs, 150, 110);
        };
    };
    runCases({
        {"5 segments, 1 long line", lines({25, 24, 24, 24, 24}), {"98,98 404x304 glyphs 121"}},
        {"5 segments, 2 long lines", lines({25, 24, 25, 24, 24}), {}},
        {"6 segments, 1 long line", lines({25, 24, 24, 24, 24, 24}), {"98,98 404x304 glyphs 145"}},
        {"6 segments, 2 long lines", lines({25, 24, 25, 24, 24, 24}), {}},
        {"12 segments, 2 long lines",
         lines({25, 24, 25, 24, 24, 24, 24, 24, 24, 24, 24, 24}),
         {"98,98 404x304 glyphs 290"}},
        {"12 segments, 3 long lines", lines({25, 24, 25, 24, 24, 25, 24, 24, 24, 24, 24, 24}), {}},
        // Half inside is enough for a short line, not for a long one.
        {"a long line half inside is left out",
         [&](Page& p) {
             lines({25, 24, 24, 24})(p);
             // 60 glyphs span 300 pt from x = 350, of which 150 lie inside. Were the line taken,
             // it would also be the second long one in five segments and the figure would be
             // refused.
             p.put(QString(60, u'w'), 350, 300);
         },
         {"98,98 404x304 glyphs 97"}},
        {"a short line half inside is taken",
         [&](Page& p) {
             lines({24})(p);
             // The line runs from 440 to 560, with 60 of its 120 pt inside the drawing. Once
             // taken, it widens the figure to 560, plus the margin.
             p.put(QString(24, u'w'), 440, 300);
         },
         {"98,98 464x304 glyphs 48"}},
        {"a short line less than half inside is not",
         [&](Page& p) {
             lines({24})(p);
             // Only 59 of 120 pt are inside. Against the box with its margin, which ends at 502,
             // it would be 61, so this case also fixes that the plain box is used.
             p.put(QString(24, u'w'), 441, 300);
         },
         {"98,98 404x304 glyphs 24"}},
        {"700 glyphs",
         [&](Page& p) {
             big(p);
             // 15 and 14 rows of 24 give 696 glyphs, and the four below make 700. The two columns
             // are 70 pt apart so that each row counts as two short segments and not as one long
             // line. The glyphs cover about 0.29 of the drawing, so only the count is at its limit
             // here.
             rows(p, std::vector<int>(15, 24), 110, 110);
             rows(p, std::vector<int>(14, 24), 300, 110);
             p.put("wwww", 300, 300);
         },
         {"98,98 404x304 glyphs 700"}},
        {"701 glyphs",
         [&](Page& p) {
             big(p);
             rows(p, std::vector<int>(15, 24), 110, 110);
             rows(p, std::vector<int>(14, 24), 300, 110);
             p.put("wwwww", 300, 300);
         },
         {}},
    });
}

TEST(Figures, TextInRowsOfWordsIsNoFigure) {
    // A financial table or an infobox drawn in boxes and fills: rows of three words or more.
    const auto drawing = [](Page& p) {
        p.shape(Rect(100, 100, 130, 300));
        p.shape(Rect(230, 100, 140, 300));
        p.shape(Rect(370, 100, 130, 300));
    };
    const auto table = [&](int rowCount, const char* row) {
        return [=](Page& p) {
            drawing(p);
            // Rows are 20 pt apart. The spaces between words give no glyphs: "Revenue 1200 1350
            // 1400" has 19, so four rows make the 76 expected below.
            for (int i = 0; i < rowCount; ++i) p.put(QString::fromUtf8(row), 150, 120 + 20.0 * i);
        };
    };
    runCases({
        {"five rows of figures", table(5, "Revenue 1200 1350 1400"), {}},
        {"four rows are a legend", table(4, "Revenue 1200 1350 1400"), {"98,98 404x304 glyphs 76"}},
        {"five rows of two words are labels", table(5, "North 1200"), {"98,98 404x304 glyphs 45"}},
        {"a chart of characters", table(6, "A B C D E F G H"), {}},
        // Labels around the rows keep the share of the rows' glyphs under 0.6.
        {"rows among many labels",
         [&](Page& p) {
             table(5, "a b c")(p);
             // The labels lie 10 pt off the rows of words, so they touch them without sharing a
             // line and the five rows remain five. Those rows hold 15 of 75 glyphs, a share of
             // 0.2.
             for (int i = 0; i < 12; ++i) p.put(QStringLiteral("label"), 400, 110 + 20.0 * i);
         },
         {"98,98 404x304 glyphs 75"}},
    });
}

TEST(Figures, TitlesAndTextArea) {
    const TextFixture::Face large{20};
    // 30 glyphs of 10 pt, far below the chart, hold the page's median size at 10 against the few
    // large glyphs of a title.
    const auto body = [](Page& p) { p.put(QString(30, u'b'), 100, 600); };
    runCases({
        {"a 3-glyph label in a large size",
         [&](Page& p) {
             chart(p);
             body(p);
             p.put("ABC", 150, 150, large);
         },
         {"98,98 204x104 glyphs 3"}},
        {"a 4-glyph title",
         [&](Page& p) {
             chart(p);
             body(p);
             p.put("ABCD", 150, 150, large);
         },
         {}},
        {"a size of just 1.45 times the median",
         [&](Page& p) {
             chart(p);
             body(p);
             // 14.5 is exactly 1.45 times the median of 10, and the limit itself is still allowed.
             p.put("ABCD", 150, 150, TextFixture::Face{14.5});
         },
         {"98,98 204x104 glyphs 4"}},
        // 40 large glyphs that a table took make the large size the page's median.
        {"glyphs a table took count in the median",
         [&](Page& p) {
             chart(p);
             body(p);
             // With these, 44 of 74 glyphs are 20 pt high, so the label is of median size and no
             // longer a title. They are placed below the chart so that only the median is
             // affected.
             p.putTaken(QString(40, u'T'), 100, 650, large);
             p.put("ABCD", 150, 150, large);
         },
         {"98,98 204x104 glyphs 4"}},
        {"glyphs a table took stay out",
         [&](Page& p) {
             chart(p);
             // These 160 glyphs lie inside the chart; the expected count of 3 shows that none of
             // them is handed to the figure.
             for (int i = 0; i < 8; ++i) p.putTaken(QString(20, u't'), 150, 100 + 11.0 * i);
             p.put("abc", 110, 190);
         },
         {"98,98 204x104 glyphs 3"}},
        {"text over 0.45 of the box exactly",
         [&](Page& p) {
             chart(p);
             // 180 glyphs of 5 x 10 pt cover 9,000 of the chart's 20,000 square points, exactly
             // 0.45. One glyph more makes 9,050, or 0.4525. Measured against the box with its
             // margin, that would still pass, so the plain box is the measure.
             rows(p, std::vector<int>(9, 20), 150, 100);
         },
         {"98,98 204x104 glyphs 180"}},
        {"text over more than 0.45",
         [&](Page& p) {
             chart(p);
             rows(p, {21, 20, 20, 20, 20, 20, 20, 20, 20}, 150, 100);
         },
         {}},
        {"text reaching beyond the drawing",
         [&](Page& p) {
             chart(p);
             // 20 of the label's 25 pt lie inside, so it is taken and moves the right edge from
             // 300 to 305.
             p.put("label", 280, 150);
         },
         {"98,98 209x104 glyphs 5"}},
    });
}

TEST(Figures, TheFigureRecord) {
    Page p;
    p.put("before", 10, 10);
    chart(p);
    p.image(Rect(150, 120, 30, 30), 42);
    p.image(Rect(200, 120, 30, 30), 42);
    p.image(Rect(400, 400, 30, 30), 5);
    p.put("in", 120, 150);
    // Takes indices 8 to 10, between "in" at 6 and 7 and "side" at 11 to 14. The gap in the
    // expected list proves that the figure stores positions in the page's glyph list and skips
    // what a table used.
    p.putTaken("tab", 200, 150);
    p.put("side", 250, 180);
    const std::vector<Figure> figures = p.detect();
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].rect, Rect(98, 98, 204, 104));
    // Two drawings of the same image give one key, and the image at (400, 400) is too far away to
    // add its own.
    EXPECT_EQ(figures[0].imageKeys, (std::set<std::int64_t>{42}));
    EXPECT_EQ(figures[0].glyphs, (std::vector<int>{6, 7, 11, 12, 13, 14}));
}

// A page built so that merging goes on and on: 1,650 rich clusters of three small curves
// each, 5.5 pt apart, and one cluster of four that is a little larger. It takes in its
// neighbours, grows and so reaches every other cluster, one at a time.
TEST(Figures, AGrowingClusterOverAPageOfFiveThousandElements) {
    Page p;
    for (int row = 0; row < 50; ++row) {
        for (int col = 0; col < 33; ++col) {
            const double x = 100 + 12.0 * col, y = 100 + 7.0 * row;
            // Three curves of 1.5 pt, 1 pt apart, make a cluster 6.5 pt wide. The 12 and 7 pt
            // pitches leave 5.5 pt between clusters both ways, above the 4 pt for clustering and
            // below the 10 pt for merging.
            for (int k = 0; k < 3; ++k) p.shape(Rect(x + 2.5 * k, y, 1.5, 1.5));
        }
    }
    // A fourth curve widens the last cluster, in the bottom right corner, to 9 pt. Boxes of equal
    // size do not take each other in, so without it no merge would ever start.
    p.shape(Rect(100 + 12.0 * 32 + 7.5, 100 + 7.0 * 49, 1.5, 1.5));
    ASSERT_LE(p.graphics.shapes.size(), kMaxItems);
    // The curves span 393 x 344.5 pt, and the margin makes that 397 x 348.5: a single figure shows
    // that every cluster was reached.
    EXPECT_EQ(summaries(p.detect()), QStringList{"98,98 397x348.5"});
}

}  // namespace
}  // namespace zelk
