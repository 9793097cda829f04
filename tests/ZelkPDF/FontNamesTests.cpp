// Font names as PDF files give them: cleaning and the weight, slant and pitch tests.
#include "ZelkPDF/Content/FontNames.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(FontNames, CleanDropsSubsetTagAndOneEncodingSuffix) {
    struct Case {
        const char* name;
        const char* cleaned;
    };
    const Case cases[] = {
        {"ABCDEF+MS-Mincho-90ms-RKSJ-H", "MS-Mincho"},
        // The longer suffix is tried before "-H".
        {"KozMinPr6N-Regular-Identity-H", "KozMinPr6N-Regular"},
        {"ABC-H", "ABC"},
        {"ABCDEFG+Foo", "ABCDEFG+Foo"},
        {"AB-H", "AB-H"},
        // Any six characters make a tag, not only capitals.
        {"ab12cd+Ryumin-Light", "Ryumin-Light"},
        {"ÅBCDEF+Serif", "Serif"},
        // Only the first suffix in table order goes.
        {"Foo-V-H", "Foo-V"},
        // "-RKSJ-H" ends it, but would leave two characters; "-H" is tried next.
        {"AB-RKSJ-H", "AB-RKSJ"},
        {"Helvetica", "Helvetica"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextExtractor::cleanFontName(QString::fromUtf8(c.name)), QString::fromUtf8(c.cleaned));
    }
}

TEST(FontNames, WeightSlantAndPitch) {
    struct Case {
        const char* name;
        bool bold, italic, mono;
    };
    const Case cases[] = {
        {"HiraKakuProN-W6", true, false, false},   {"Arial,Bold", true, false, false},
        {"Helvetica-Black", true, false, false},   {"Helvetica", false, false, false},
        {"Ryumin-Light", false, false, false},     {"Times-BoldItalic", true, true, false},
        {"Helvetica-Oblique", false, true, false}, {"Foo-BI", false, true, false},
        {"Times-Roman", false, false, false},      {"Courier", false, false, true},
        {"Menlo-Regular", false, false, true},     {"SourceCodePro-Regular", false, false, true},
        {"Futura-BD", true, false, false},         {"Arial,Italic", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(TextExtractor::nameLooksBold(name), c.bold);
        EXPECT_EQ(TextExtractor::nameLooksItalic(name), c.italic);
        EXPECT_EQ(TextExtractor::nameLooksMono(name), c.mono);
    }
}

TEST(FontNames, GenericNames) {
    const QRegularExpression* generic = TextExtractor::genericFontName();
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(TextExtractor::genericFontName(), generic);
    for (const char* name : {"F1", "TT3", "R12", "Font7", "CIDFont+F2", "C0", "T1"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(generic->match(QString::fromLatin1(name)).hasMatch());
    }
    for (const char* name : {"f1", "F", "F1a", "Ryumin-Light", "XF1", "CIDFont+G2"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(generic->match(QString::fromLatin1(name)).hasMatch());
    }
}

}  // namespace
}  // namespace zelk
