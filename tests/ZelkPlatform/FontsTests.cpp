#include "ZelkPlatform/Fonts/Fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>

namespace zelk {
namespace {

TEST(Fonts, NamesResolveToInstalledFaces) {
    struct Case {
        const char* name;
        const char* family;  // nullptr: no font
        bool bold;
        bool italic;
    };
    const Case cases[] = {
        {"HiraginoSans-W3", "Noto Sans CJK JP", false, false},
        {"HiraginoSans-W6", "Noto Sans CJK JP", true, false},
        {"Menlo-Regular", "DejaVu Sans Mono", false, false},
        {"Calibri", "Carlito", false, false},
        {"DejaVu Serif", "DejaVu Serif", false, false},
        {"dejavu sans", "DejaVu Sans", false, false},
        {"DejaVuSans-Bold", "DejaVu Sans", true, false},
        {"DejaVuSansMono-Oblique", "DejaVu Sans Mono", false, true},
        {"No Such Font", nullptr, false, false},
        {"", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QFont> font = Fonts::named(QString::fromLatin1(c.name), 13);
        // An unknown or empty name has to give no font at all, not a default face. There is then
        // nothing to dereference, so the row ends here.
        if (!c.family) {
            EXPECT_FALSE(font);
            continue;
        }
        // A failure here leaves the whole test, so the rows after it are not checked.
        ASSERT_TRUE(font);
        const QFontInfo info(*font);
        EXPECT_EQ(info.family(), c.family);
        EXPECT_EQ(info.bold(), c.bold);
        EXPECT_EQ(info.italic(), c.italic);
        EXPECT_DOUBLE_EQ(font->pointSizeF(), 13);
    }
}

TEST(Fonts, FamiliesAndTheSystemFonts) {
    EXPECT_EQ(QFontInfo(*Fonts::family("Hiragino Sans", 10)).family(), "Noto Sans CJK JP");
    EXPECT_EQ(QFontInfo(*Fonts::family("Liberation Serif", 10)).family(), "Liberation Serif");
    // A face name is no family.
    EXPECT_FALSE(Fonts::family("DejaVuSans-Bold", 10));
    EXPECT_DOUBLE_EQ(Fonts::system(9).pointSizeF(), 9);
    // Only the pitch is checked, so the test accepts whichever fixed-pitch family the system
    // supplies.
    EXPECT_TRUE(QFontInfo(Fonts::monospacedSystem(10)).fixedPitch());
}

TEST(Fonts, BoldAndItalicOnlyWhereTheFamilyHasThem) {
    const QFont cjk = *Fonts::named("HiraginoSans-W3", 12);
    ASSERT_TRUE(Fonts::withBold(cjk));
    EXPECT_TRUE(QFontInfo(*Fonts::withBold(cjk)).bold());
    EXPECT_EQ(QFontInfo(*Fonts::withBold(cjk)).family(), "Noto Sans CJK JP");
    // The Japanese sans has no italic face; the request changes nothing.
    EXPECT_FALSE(Fonts::withItalic(cjk));

    const QFont mono = *Fonts::named("Menlo-Regular", 12);
    ASSERT_TRUE(Fonts::withItalic(mono));
    EXPECT_TRUE(QFontInfo(*Fonts::withItalic(mono)).italic());
    // Traits add up: regular becomes bold, then bold italic, and the second step must not drop the
    // weight.
    const QFont boldMono = *Fonts::withBold(mono);
    ASSERT_TRUE(Fonts::withItalic(boldMono));
    const QFontInfo both(*Fonts::withItalic(boldMono));
    EXPECT_TRUE(both.bold());
    EXPECT_TRUE(both.italic());

    // IPAex Mincho has a regular face only; IPAex Gothic neither, but it stands in for the
    // light Japanese sans, whose bold is the table's bold stand-in.
    EXPECT_FALSE(Fonts::withBold(*Fonts::family("IPAexMincho", 12)));
    const std::optional<QFont> gothicBold = Fonts::withBold(*Fonts::family("IPAexGothic", 12));
    ASSERT_TRUE(gothicBold);
    EXPECT_TRUE(QFontInfo(*gothicBold).bold());
    EXPECT_EQ(QFontInfo(*gothicBold).family(), "Noto Sans CJK JP");
}

}  // namespace
}  // namespace zelk
