/*
 * Passes links to safeHref and compares the optional it returns: a string is the link to write,
 * nullopt means the link is refused.
 */
#include "ZelkDoc/HTML/HTMLWriter.h"

#include <gtest/gtest.h>

using zelk::HTMLWriter::safeHref;

TEST(SafeHref, AllowsOnlyWebAndMailSchemes) {
    struct Case {
        const char* name;
        QString link;
        std::optional<QString> expected;
    };
    // Outer blanks are trimmed and inner ones kept, so " a b.html\n" gives "a b.html". Schemes
    // match in any case, yet the link keeps its own spelling. Tabs, controls and format characters
    // must not hide a scheme, since browsers drop some of them. In "./a:b" a slash precedes the
    // colon, so no scheme is present.
    const Case cases[] = {
        {"https", QStringLiteral("https://example.org/a"), QStringLiteral("https://example.org/a")},
        {"mailto in capitals", QStringLiteral("MAILTO:a@b.c"), QStringLiteral("MAILTO:a@b.c")},
        {"relative path keeps inner blank", QStringLiteral(" a b.html\n"), QStringLiteral("a b.html")},
        {"fragment", QStringLiteral("#top"), QStringLiteral("#top")},
        {"javascript", QStringLiteral("javascript:alert(1)"), std::nullopt},
        {"javascript split by a tab", QStringLiteral("java\tscript:alert(1)"), std::nullopt},
        {"javascript split by a control", QStringLiteral("java\u0001script:x"), std::nullopt},
        {"javascript split by a format character", QStringLiteral("java\u200Bscript:x"), std::nullopt},
        {"file in capitals", QStringLiteral(" FILE:///etc/passwd"), std::nullopt},
        {"data", QStringLiteral("data:text/html,x"), std::nullopt},
        {"only blanks", QStringLiteral(" \n\t"), std::nullopt},
        {"colon after a path is no scheme", QStringLiteral("./a:b"), QStringLiteral("./a:b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeHref(c.link), c.expected);
    }
}
