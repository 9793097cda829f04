// Grapheme clusters: texts of units that stand alone are cut unit by unit without the
// boundary finder, and give what the finder gives.
#include "ZelkPlatform/Text/Graphemes.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

QStringList byFinder(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = finder.toNextBoundary();
        out.push_back(text.sliced(start, end - start));
        start = end;
    }
    return out;
}

TEST(Graphemes, EveryTextIsCutAsTheBoundaryFinderCutsIt) {
    const char* texts[] = {
        "plain ASCII, with punctuation!",
        "Ærøskøbing façade ĳ ŉ",
        "かな漢字カナ。「括弧」",
        // Combining marks and sound marks join the unit before them.
        "e\u0301te",
        "か\u3099き\u309a",
        "漢\u302a字",
        // Surrogate pairs, emoji sequences, Hangul syllables and jamo, CR LF.
        "𠮟る",
        "👍🏽 👨‍👩‍👧",
        "한국어 \u1100\u1161\u11a8",
        "a\r\nb",
        "",
    };
    for (const char* t : texts) {
        const QString text = QString::fromUtf8(t);
        SCOPED_TRACE(t);
        EXPECT_EQ(graphemes(text), byFinder(text));
        EXPECT_EQ(graphemeCount(text), byFinder(text).size());
    }
    EXPECT_EQ(graphemes(QString::fromUtf8("か\u3099")).size(), 1);
    EXPECT_EQ(graphemes(QStringLiteral("abc")), (QStringList{"a", "b", "c"}));
}

}  // namespace
}  // namespace zelk
