// The characters symbol fonts draw at the private-use codes text layers give for them, and the
// fonts that are not symbol fonts, whose private-use characters stay as they are.
#include "ZelkPlatform/Fonts/SymbolFonts.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(SymbolFonts, PrivateUseCodesBecomeTheCharactersDrawn) {
    struct Case {
        const char* font;
        char32_t scalar;
        std::optional<const char*> text;
    };
    const Case cases[] = {
        // Word's bullets: Symbol's bullet, Wingdings' square, arrowhead, check mark, diamonds, disc.
        {"Symbol", 0xF0B7, "•"},
        {"SymbolMT", 0xF0B7, "•"},
        {"Wingdings-Regular", 0xF0A7, "▪"},
        {"Wingdings", 0xF0D8, "➢"},
        {"Wingdings", 0xF0FC, "✓"},
        {"Wingdings", 0xF076, "❖"},
        {"Wingdings", 0xF06C, "●"},
        {"Wingdings", 0xF071, "❑"},
        // LibreOffice's exports draw them all with OpenSymbol; its own slide bullet is 0x95.
        {"OpenSymbol", 0xF095, "•"},
        {"OpenSymbol", 0xF0B7, "•"},
        {"OpenSymbol", 0xF0A7, "▪"},
        {"OpenSymbol", 0xF0D8, "➢"},
        {"OpenSymbol", 0xF0FC, "✓"},
        {"OpenSymbol", 0xF076, "❖"},
        // Symbol's Greek and mathematics; its other ASCII codes are ASCII.
        {"Symbol", 0xF061, "α"},
        {"Symbol", 0xF057, "Ω"},
        {"Symbol", 0xF0AE, "→"},
        {"Symbol", 0xF0B3, "≥"},
        {"Symbol", 0xF02D, "−"},
        {"Symbol", 0xF02B, "+"},
        {"StandardSymbolsPS", 0xF0A5, "∞"},
        // Codes without a character of their own: the blank, Symbol's radical extender, codes
        // the tables do not know.
        {"Symbol", 0xF020, std::nullopt},
        {"Symbol", 0xF060, std::nullopt},
        {"Symbol", 0xF080, std::nullopt},
        {"Wingdings", 0xF0E0, std::nullopt},
        // Outside the symbol codes, and fonts that are no symbol fonts.
        {"Symbol", 0xF100, std::nullopt},
        {"Symbol", 0xE000, std::nullopt},
        {"Symbol", 0x00B7, std::nullopt},
        {"IPAexMincho", 0xF0B7, std::nullopt},
        {"MS-Mincho", 0xE000, std::nullopt},
        {"Segoe UI Symbol", 0xF0B7, std::nullopt},
        {"", 0xF0B7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(static_cast<unsigned>(c.scalar)));
        const std::optional<QString> got = SymbolFonts::unicodeFor(QString::fromUtf8(c.font), c.scalar);
        if (c.text)
            EXPECT_EQ(got, QString::fromUtf8(*c.text));
        else
            EXPECT_EQ(got, std::nullopt);
    }
}

TEST(SymbolFonts, SymbolFontsByName) {
    for (const char* name : {"Symbol", "SymbolMT", "Wingdings-Regular", "Wingdings 2", "Webdings", "ZapfDingbats",
                             "OpenSymbol", "Marlett", "MT Extra", "Segoe UI Symbol"})
        EXPECT_TRUE(SymbolFonts::isSymbolFont(QString::fromUtf8(name))) << name;
    for (const char* name : {"Times-Roman", "IPAexMincho", "MS-Gothic", "Carlito", "NotoSansCJKjp-Regular", ""})
        EXPECT_FALSE(SymbolFonts::isSymbolFont(QString::fromUtf8(name))) << name;
}

}  // namespace
}  // namespace zelk
