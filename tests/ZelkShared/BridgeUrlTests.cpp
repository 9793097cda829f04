/*
 * Pins down the one-line text form of a Bridge::Request by driving Bridge::url and Bridge::request
 * against each other and against literal URLs. The first test fixes the exact bytes written, the
 * second feeds written URLs back through the reader, and the last two give the reader handmade
 * input. Between them they separate two outcomes: a URL that yields no request at all, and one
 * that yields a request with its unusable parts left out. The tests share no state and can run in
 * any order.
 */
#include "ZelkShared/Bridge/Bridge.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using Bridge::Request;

TEST(BridgeUrl, WritesTheQueryInOrder) {
    // The path holds the characters that would break the query apart: blank, +, &, =, # and % are
    // percent-escaped, while slashes and dots stay readable. Coordinates lose their fraction, so
    // 812.9 is written as 812 and -4.2 as -4.
    const Request request{"to.pdf", {"/tmp/a b.pdf", "/tmp/x+y&z=1#2%.pdf"}, Point{812.9, -4.2}, "T-k_0"};
    EXPECT_EQ(Bridge::url(request),
              "vantrel://run?a=to.pdf&f=/tmp/a%20b.pdf&f=/tmp/x%2By%26z%3D1%232%25.pdf&x=812&y=-4&t=T-k_0");
    // An empty token still writes "t=", whereas an absent one leaves the key out, so the reader
    // can tell the two apart.
    EXPECT_EQ(Bridge::url(Request{"util.copytext", {}, std::nullopt, ""}), "vantrel://run?a=util.copytext&t=");
    EXPECT_EQ(Bridge::url(Request{"to.md", {}, std::nullopt, std::nullopt}), "vantrel://run?a=to.md");
}

TEST(BridgeUrl, RoundTrips) {
    struct Case {
        const char* name;
        Request request;
        // Kept apart from the request because writing is lossy for positions: the fraction goes,
        // and a position that cannot be written as a 64-bit integer comes back as none.
        std::optional<Point> mouseRead;
    };
    // The names with separate combining marks must return with the same bytes; composing them
    // would name a different file on a file system that compares bytes. 1e19 is finite but above
    // the signed 64-bit maximum of about 9.22e18, so the whole position is lost, including its
    // valid 3.
    const Case cases[] = {
        {"no files", {"to.pdf", {}, Point{1, 2}, "tok"}, Point{1, 2}},
        {"blanks and delimiters",
         {"to.docx", {"/Users/me/My Files/a&b=c+d#e%f?g.pdf", "/tmp/semi;colon:comma,.txt"}, std::nullopt, "t"},
         std::nullopt},
        {"non-ASCII and NFD names",
         {"img.ocr",
          {"/tmp/書類/写真.png", "/tmp/\xE3\x81\x8B\xE3\x82\x99.png", "/tmp/Cafe\xCC\x81.png"},
          std::nullopt,
          std::nullopt},
         std::nullopt},
        {"coordinates truncate toward zero", {"to.png", {"/a.png"}, Point{812.9, -4.2}, std::nullopt}, Point{812, -4}},
        {"empty token", {"to.png", {"/a.png"}, std::nullopt, ""}, std::nullopt},
        {"not finite: no position", {"to.png", {"/a.png"}, Point{INFINITY, 3}, std::nullopt}, std::nullopt},
        {"beyond 64 bits: no position", {"to.png", {"/a.png"}, Point{1e19, 3}, std::nullopt}, std::nullopt},
        {"token of URL-safe letters", {"edit.open", {"/a"}, std::nullopt, "abc-_XYZ019"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = Bridge::request(Bridge::url(c.request));
        // Stops here on failure, since the lines below dereference the optional.
        ASSERT_TRUE(read.has_value());
        Request expected = c.request;
        expected.mouse = c.mouseRead;
        EXPECT_EQ(*read, expected);
    }
}

TEST(BridgeUrl, RejectedUrls) {
    // Scheme, host and key names are matched with their case. The first "a" decides: without "="
    // it rejects the URL even though a complete "a=to.pdf" follows. A malformed escape in any
    // value rejects everything, not just that value.
    const char* const cases[] = {
        "VANTREL://run?a=to.pdf",
        "vantrel://other?a=to.pdf",
        "vantrel://RUN?a=to.pdf",
        "vantrel:run?a=to.pdf",
        "vantrel:?a=to.pdf",
        "http://run?a=to.pdf",
        "vantrel://run",
        "vantrel://run/path",
        "vantrel://run#a=to.pdf",
        "vantrel://run?",
        "vantrel://run?f=/a.pdf",
        "vantrel://run?a&a=to.pdf",
        "vantrel://run?A=to.pdf",
        "vantrel://run?a=to.pdf&f=/bad%zzescape",
        "vantrel://run?a=to.pdf%2",
        "",
    };
    for (const char* url : cases) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Bridge::request(url).has_value());
    }
}

TEST(BridgeUrl, ReadsWhatItCanAndDropsTheRest) {
    struct Case {
        const char* url;
        Request expected;
    };
    // For repeated keys the first a, x, y and t win, while f collects in order. A position needs
    // both numbers, fully parsed and in range, so "3px" discards x=12 too. An empty "a=" is
    // accepted although a missing one is not, and "+" stays a plus sign instead of turning into a
    // blank.
    const Case cases[] = {
        {"vantrel://run?a=&f=", {"", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=to.pdf&a=to.md", {"to.pdf", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=to.pdf&f=/tmp/a+b.pdf", {"to.pdf", {"/tmp/a+b.pdf"}, std::nullopt, std::nullopt}},
        {"vantrel://run/?a=x&f=/1&f&f=/2", {"x", {"/1", "/2"}, std::nullopt, std::nullopt}},
        // Relative paths and NULs never reach the file system.
        {"vantrel://run?a=x&f=a.pdf&f=../etc/passwd&f=/ok&f=/a%00b", {"x", {"/ok"}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=12.5&y=3", {"x", {}, Point{12.5, 3}, std::nullopt}},
        {"vantrel://run?a=x&x=12", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=12&y=top", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=12&y=3px", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=12&y", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=inf&y=3", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=nan&y=3", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=1e300&y=3", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&x=-7&y=8&x=100&y=200", {"x", {}, Point{-7, 8}, std::nullopt}},
        {"vantrel://run?a=x&t=", {"x", {}, std::nullopt, ""}},
        {"vantrel://run?a=x&t", {"x", {}, std::nullopt, std::nullopt}},
        {"vantrel://run?a=x&t=one&t=two&z=9", {"x", {}, std::nullopt, "one"}},
        {"vantrel://run?a=x#fragment&t=ignored", {"x", {}, std::nullopt, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto read = Bridge::request(c.url);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, c.expected);
    }
}

}  // namespace
}  // namespace zelk
