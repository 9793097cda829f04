/*
 * Checks decoding of byte strings to text under the two error policies, and the lookup of a
 * converter from a charset name. With the fail policy one malformed or truncated sequence makes
 * the whole result nullopt, while replace puts U+FFFD in its place and goes on. An unknown
 * converter gives nullopt under either policy, and a name that the lookup returns must be one that
 * decoding accepts.
 */
#include "ZelkPlatform/Text/TextEncoding.h"

#include <gtest/gtest.h>

namespace {

using namespace zelk;
using TextEncoding::OnError;

// Stops at the first NUL, so the UTF-16 inputs, which contain zero bytes, are built with an
// explicit length instead.
QByteArray bytes(const char* s) { return QByteArray(s); }

TEST(TextEncoding, DecodesWithTheStatedPolicy) {
    struct Case {
        const char* name;
        QByteArray input;
        const char* converter;
        OnError policy;
        std::optional<QString> expected;
    };
    // The literal after \xff is split because b is a hex digit and would otherwise be read as part
    // of the escape.
    const Case cases[] = {
        {"shift-jis hiragana", bytes("\x82\xa0"), TextEncoding::shiftJIS, OnError::fail, QStringLiteral("あ")},
        {"shift-jis NEC circled digit", bytes("\x87\x40"), TextEncoding::shiftJIS, OnError::fail, QStringLiteral("①")},
        {"shift-jis 0x5C stays a backslash", bytes("a\\b"), TextEncoding::shiftJIS, OnError::fail,
         QStringLiteral("a\\b")},
        {"shift-jis truncated final byte fails", bytes("a\x82"), TextEncoding::shiftJIS, OnError::fail, std::nullopt},
        {"shift-jis truncated final byte replaced", bytes("a\x82"), TextEncoding::shiftJIS, OnError::replace,
         QStringLiteral("a\uFFFD")},
        {"euc-jp hiragana", bytes("\xa4\xa2"), TextEncoding::eucJP, OnError::fail, QStringLiteral("あ")},
        {"euc-jp rejects shift-jis lead bytes", bytes("\x82\xa0"), TextEncoding::eucJP, OnError::fail, std::nullopt},
        {"utf-8 strict rejects a bad byte",
         bytes("a\xff"
               "b"),
         TextEncoding::utf8, OnError::fail, std::nullopt},
        {"utf-8 lenient replaces a bad byte",
         bytes("a\xff"
               "b"),
         TextEncoding::utf8, OnError::replace, QStringLiteral("a\uFFFDb")},
        {"utf-8 truncated sequence at the end", bytes("a\xe3\x81"), TextEncoding::utf8, OnError::fail, std::nullopt},
        {"utf-16 mark little-endian dropped", QByteArray("\xff\xfe\x41\x00", 4), TextEncoding::utf16, OnError::fail,
         QStringLiteral("A")},
        {"utf-16 odd final byte fails", QByteArray("\xff\xfe\x41\x00\x42", 5), TextEncoding::utf16, OnError::fail,
         std::nullopt},
        {"utf-16 lone surrogate replaced", QByteArray("\xff\xfe\x00\xd8\x41\x00", 6), TextEncoding::utf16,
         OnError::replace, QStringLiteral("\uFFFDA")},
        {"empty input", QByteArray(), TextEncoding::shiftJIS, OnError::fail, QString()},
        {"unknown converter", bytes("abc"), "no-such-encoding", OnError::replace, std::nullopt},
        {"empty converter name", bytes("abc"), "", OnError::replace, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextEncoding::decode(c.input, c.converter, c.policy), c.expected);
    }
}

TEST(TextEncoding, DecodesInputLongerThanOneOutputChunk) {
    QByteArray input;
    // 150,000 two-byte characters and a different last one make 300,002 bytes in and 150,001
    // UTF-16 units out. The distinct last character shows that the end of the input arrives in its
    // place and is not lost or repeated at a chunk border.
    for (int i = 0; i < 150'000; ++i) input += "\x82\xa0";
    input += "\x82\xa2";
    const auto text = TextEncoding::decode(input, TextEncoding::shiftJIS, OnError::fail);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->size(), 150'001);
    EXPECT_EQ(text->front(), QChar(u'あ'));
    EXPECT_EQ(text->back(), QChar(u'い'));
}

TEST(TextEncoding, FindsConvertersByDeclaredCharsetName) {
    for (const char* name : {"Shift_JIS", "shift_jis", "euc-jp", "utf-8", "iso-2022-jp", "windows-1252"}) {
        SCOPED_TRACE(name);
        const auto converter = TextEncoding::converterForCharset(name);
        // Stops here on a missing converter, since the next line dereferences it.
        ASSERT_TRUE(converter);
        EXPECT_TRUE(TextEncoding::decode("abc", converter->constData(), OnError::fail));
    }
    for (const char* name : {"foo", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TextEncoding::converterForCharset(name));
    }
}

}  // namespace
