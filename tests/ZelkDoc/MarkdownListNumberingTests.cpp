#include "ZelkDoc/Markdown/MarkdownParser.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace {

using namespace zelk;
using MarkdownParser::Kind;

// The numbers of the list items (or the columns of the cells) in the order they open.
std::vector<std::int64_t> positions(const MarkdownParser::Document& doc, Kind kind) {
    std::vector<std::int64_t> out;
    for (const MarkdownParser::Component& c : doc.components) {
        if (c.kind != kind) continue;
        out.push_back(kind == Kind::listItem ? c.ordinal : c.column);
    }
    return out;
}

QString numberedList(int items, int start) {
    QString md;
    for (int i = 0; i < items; ++i) md += QString::number(start + i) + QStringLiteral(". item\n");
    return md;
}

TEST(MarkdownListNumbering, ItemsAndCellsCountWithinTheirOwnListOrRow) {
    struct Case {
        const char* name;
        const char* markdown;
        Kind kind;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        {"ordered from its start", "3. a\n4. b\n5. c\n", Kind::listItem, {3, 4, 5}},
        {"start number decides, not the later markers", "7. a\n1. b\n1. c\n", Kind::listItem, {7, 8, 9}},
        {"bullets count from one", "- a\n- b\n- c\n", Kind::listItem, {1, 2, 3}},
        {"zero start", "0. a\n1. b\n", Kind::listItem, {0, 1}},
        // The inner list numbers on its own; the outer one carries on after it.
        {"nested list", "1. a\n   1. x\n   2. y\n   3. z\n2. b\n3. c\n", Kind::listItem, {1, 1, 2, 3, 2, 3}},
        {"nested bullets in numbers", "5. a\n   - x\n   - y\n6. b\n", Kind::listItem, {5, 1, 2, 6}},
        {"a new list starts again", "1. a\n2. b\n\n- x\n- y\n\n4. p\n5. q\n", Kind::listItem, {1, 2, 1, 2, 4, 5}},
        {"list in a quote", "> 2. a\n> 3. b\n", Kind::listItem, {2, 3}},
        {"cells per row",
         "| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n",
         Kind::tableCell,
         {0, 1, 2, 0, 1, 2, 0, 1, 2}},
        {"table then list", "| a | b |\n|---|---|\n| 1 | 2 |\n\n1. x\n2. y\n", Kind::tableCell, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = MarkdownParser::parse(QString::fromUtf8(c.markdown));
        ASSERT_TRUE(doc);
        EXPECT_EQ(positions(*doc, c.kind), c.expected);
    }
}

// Numbering an item must not look back over the items before it: the walk's node visits
// grow in step with the list, so doubling the list at most doubles them.
TEST(MarkdownListNumbering, WalkCostGrowsLinearlyWithTheList) {
    constexpr int smaller = 2000;
    constexpr int start = 41;
    std::uint64_t visits[2] = {};
    for (int k = 0; k < 2; ++k) {
        const int items = smaller << k;
        MarkdownParser::WalkCost cost;
        const auto doc = MarkdownParser::parse(numberedList(items, start), &cost);
        ASSERT_TRUE(doc);
        const auto numbers = positions(*doc, Kind::listItem);
        ASSERT_EQ(numbers.size(), size_t(items));
        EXPECT_EQ(numbers.front(), start);
        EXPECT_EQ(numbers.back(), start + items - 1);
        // An item is its own node, a paragraph and a text: a handful of visits each.
        EXPECT_LE(cost.nodeVisits, std::uint64_t(10) * std::uint64_t(items));
        visits[k] = cost.nodeVisits;
    }
    EXPECT_LE(visits[1], 2 * visits[0] + 10);
}

// The same holds across one wide table row.
TEST(MarkdownListNumbering, WalkCostGrowsLinearlyWithARow) {
    std::uint64_t visits[2] = {};
    for (int k = 0; k < 2; ++k) {
        const int columns = 200 << k;
        QString header = QStringLiteral("|");
        QString rule = QStringLiteral("|");
        for (int i = 0; i < columns; ++i) {
            header += QStringLiteral(" c |");
            rule += QStringLiteral("---|");
        }
        MarkdownParser::WalkCost cost;
        const auto doc = MarkdownParser::parse(header + u'\n' + rule + u'\n' + header + u'\n', &cost);
        ASSERT_TRUE(doc);
        const auto cells = positions(*doc, Kind::tableCell);
        ASSERT_EQ(cells.size(), size_t(2 * columns));
        EXPECT_EQ(cells[size_t(columns) - 1], columns - 1);
        EXPECT_EQ(cells.back(), columns - 1);
        visits[k] = cost.nodeVisits;
    }
    EXPECT_LE(visits[1], 2 * visits[0] + 10);
}

}  // namespace
