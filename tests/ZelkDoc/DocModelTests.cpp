#include "ZelkDoc/DocModel.h"

#include <gtest/gtest.h>

using namespace zelk;

TEST(DocModel, NormalizedDropsEmptyRunsBeforeMerging) {
    DocRun a(QStringLiteral("a"));
    a.bold = true;
    DocRun empty;
    empty.italic = true;
    DocRun b(QStringLiteral("b"));
    b.bold = true;
    DocRun c(QStringLiteral("c"));
    const DocParagraph p = DocParagraph({a, empty, b, c}).normalized();
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].text, QStringLiteral("ab"));
    EXPECT_TRUE(p.runs[0].bold);
    EXPECT_EQ(p.runs[1].text, QStringLiteral("c"));
    EXPECT_EQ(p.normalized(), p);
}
