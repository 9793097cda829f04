/*
 * Checks that text passing through the XML, HTML and Markdown writers stays text, and that only
 * web and mail targets are accepted as links. The first two tests are tables of inputs with
 * expected results. The others share kHostile, whose strings go first through the escaping
 * functions alone, then through a whole HTML page that libxml2 parses again, and finally through
 * Markdown and back. The round trips compare what a parser finds with the original string, so they
 * also catch text that was damaged or dropped, not just markup that slipped through.
 */
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Markdown/MarkdownWriter.h"
#include "ZelkDoc/Markup/LinkFilter.h"
#include "ZelkDoc/Markup/XMLEsc.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelk {
namespace {

TEST(XMLEsc, EscapesAndDropsWhatXmlCannotCarry) {
    struct Case {
        const char* name;
        QString input;
        QString text;
        QString attr;
        QString sanitized;
    };
    // Two control characters and two noncharacters that XML 1.0 does not allow even as character
    // references. They cannot be escaped, so all three functions have to drop them and keep the
    // text on either side.
    const QString forbidden = QString(QChar(0x01)) + QChar(0x1F) + QChar(0xFFFE) + QChar(0xFFFF);
    // The three columns differ on purpose. Element text may keep double quotes and white space,
    // while an attribute needs both escaped, because a parser turns a raw tab or line break in an
    // attribute value into a space. The apostrophe stays as it is, so attributes must be written
    // in double quotes. The sanitized form only drops characters and escapes nothing.
    const Case cases[] = {
        {"plain", "abc 日本", "abc 日本", "abc 日本", "abc 日本"},
        {"markup", "a&b<c>d\"e'", "a&amp;b&lt;c&gt;d\"e'", "a&amp;b&lt;c&gt;d&quot;e'", "a&b<c>d\"e'"},
        {"white space", "a\tb\nc\rd", "a\tb\nc\rd", "a&#9;b&#10;c&#13;d", "a\tb\nc\rd"},
        {"forbidden characters", "x" + forbidden + "y", "xy", "xy", "xy"},
        {"surrogate pair kept", QStringLiteral("😀"), QStringLiteral("😀"), QStringLiteral("😀"), QStringLiteral("😀")},
        {"empty", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XMLEsc::text(c.input), c.text);
        EXPECT_EQ(XMLEsc::attr(c.input), c.attr);
        EXPECT_EQ(XMLEsc::sanitized(c.input), c.sanitized);
    }
}

TEST(LinkFilter, OnlyWebAndMailLinksOpen) {
    struct Case {
        const char* name;
        QString target;
        bool openable;
    };
    // A list of what is allowed, not of what is forbidden: http, https and mailto in any case,
    // after blanks at the ends are trimmed. A target without a scheme, with a blank inside or with
    // an invisible character in its scheme is refused.
    const Case cases[] = {
        {"https", "https://example.com/a?b=1", true},
        {"http upper case", "HTTP://EXAMPLE.COM", true},
        {"mailto", "mailto:someone@example.com", true},
        {"blanks and line breaks trimmed", " \n https://example.com \t", true},
        {"file", "file:///etc/passwd", false},
        {"javascript", "javascript:alert(1)", false},
        {"custom scheme", "vantrel://run?a=to.pdf", false},
        {"relative", "docs/readme.html", false},
        {"empty", "", false},
        {"space inside", "https://exa mple.com", false},
        {"mailto mixed case", "MailTo:a@b.c", true},
        {"ftp", "ftp://example.com", false},
        {"no scheme", "example.com/page", false},
        {"javascript behind a format character", QStringLiteral("java\u200Bscript:alert(1)"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkFilter::openableURL(c.target).has_value(), c.openable);
    }
}

// A special character combined with a mark (a combining mark after it, a prepended mark
// before it) is escaped like any other: no input text can add attributes or elements.
struct Hostile {
    const char* name;
    QString text;
};
// Each string puts a mark next to a special character so that the two form one visible character.
// Code comparing whole visible characters would not recognise a quote with an acute on it as a
// quote; the escapers have to look at the single code units.
const Hostile kHostile[] = {
    {"quote before a combining acute", QStringLiteral("x\"\u0301 onmouseover=alert(1) y")},
    {"prepended mark before a tag", QStringLiteral("\u0600<img src=x onerror=alert(1)>")},
    {"combining long solidus after a tag start", QStringLiteral("<\u0338script>alert(1)</script>")},
    {"ampersand before an enclosing circle", QStringLiteral("&\u20DDamp;")},
};

// Every "&" starts an entity we wrote, and none of the raw specials is left.
void expectNoRawSpecials(const QString& escaped, bool quotes) {
    EXPECT_FALSE(escaped.contains(u'<')) << escaped.toStdString();
    EXPECT_FALSE(escaped.contains(u'>')) << escaped.toStdString();
    // Element text may contain a plain double quote, so callers ask for this check only where the
    // result can stand inside an attribute.
    if (quotes) {
        EXPECT_FALSE(escaped.contains(u'"')) << escaped.toStdString();
    }
    // Matches an ampersand that does not begin one of the four named entities or a decimal
    // reference. "&amp;" passes, while an ampersand followed by the enclosing circle is reported,
    // since the mark stands between it and "amp;".
    static const QRegularExpression bareAmpersand(QStringLiteral("&(?!(amp|lt|gt|quot|#[0-9]+);)"));
    EXPECT_FALSE(bareAmpersand.match(escaped).hasMatch()) << escaped.toStdString();
}

TEST(Escaping, MarksCannotHideASpecialFromAnyEscaper) {
    for (const Hostile& c : kHostile) {
        SCOPED_TRACE(c.name);
        expectNoRawSpecials(HTMLWriter::escape(c.text), true);
        expectNoRawSpecials(XMLEsc::attr(c.text), true);
        expectNoRawSpecials(XMLEsc::text(c.text), false);
    }
}

TEST(Escaping, HostileTextAndLinkStayTextInThePage) {
    for (const Hostile& c : kHostile) {
        SCOPED_TRACE(c.name);
        DocModel model;
        DocParagraph paragraph;
        DocRun run;
        run.text = c.text;
        // The same string is used as the text and in the link, so one page covers both element
        // content and an attribute value.
        run.link = QStringLiteral("https://example.org/") + c.text;
        paragraph.runs.push_back(run);
        model.blocks.push_back(DocBlock::paragraph(paragraph));
        const QByteArray page = HTMLWriter::string(model).toUtf8();
        // Parsed as a browser would: one link with one attribute, no other element in the body
        // but the paragraph, and the text as written.
        std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
            htmlReadMemory(page.constData(), static_cast<int>(page.size()), nullptr, "UTF-8",
                           HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
            xmlFreeDoc);
        ASSERT_TRUE(doc);
        std::vector<std::string> elements;
        const xmlNode* link = nullptr;
        // Siblings are followed by the loop and children by recursion. It is a std::function
        // because the lambda has to call itself by name.
        std::function<void(const xmlNode*)> walk = [&](const xmlNode* node) {
            for (; node; node = node->next) {
                if (node->type != XML_ELEMENT_NODE) continue;
                elements.emplace_back(reinterpret_cast<const char*>(node->name));
                if (elements.back() == "a") link = node;
                walk(node->children);
            }
        };
        walk(xmlDocGetRootElement(doc.get()));
        EXPECT_EQ(std::count(elements.begin(), elements.end(), "img"), 0);
        EXPECT_EQ(std::count(elements.begin(), elements.end(), "script"), 0);
        ASSERT_NE(link, nullptr);
        int attributes = 0;
        for (const xmlAttr* a = link->properties; a; a = a->next) ++attributes;
        // If a quote in the target ended the attribute early, the rest, such as onmouseover, would
        // be parsed as a second attribute.
        EXPECT_EQ(attributes, 1);
        xmlChar* content = xmlNodeGetContent(link);
        // The parser has resolved the entities by now, so the content must equal the original,
        // marks included. The string from xmlNodeGetContent belongs to the caller and is freed
        // below, which still happens when this check fails because EXPECT does not leave the test.
        EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(content)), c.text);
        xmlFree(content);
    }
}

// Markdown escapes with backslashes: what we write reads back as the same text, with no
// link, picture or raw HTML made of it.
TEST(Escaping, MarkdownOfHostileTextReadsBackAsThatText) {
    for (const Hostile& c : kHostile) {
        SCOPED_TRACE(c.name);
        DocModel model;
        model.blocks.push_back(
            DocBlock::paragraph(DocParagraph::fromText(c.text + QStringLiteral(" [a](javascript:x)"))));
        const QString markdown = MarkdownWriter::string(model, std::nullopt).text;
        const DocModel back = MarkdownReader::model(markdown, std::nullopt);
        // A second block would mean that part of the text was read as block markup. The checks
        // here stop the test on failure, because the lines below use the first block and the
        // pointer to its paragraph.
        ASSERT_EQ(back.blocks.size(), 1u) << markdown.toStdString();
        const auto* read = back.blocks.front().as<DocBlock::Paragraph>();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->paragraph.plainText(), c.text + QStringLiteral(" [a](javascript:x)"));
        for (const DocRun& r : read->paragraph.runs) EXPECT_FALSE(r.link);
    }
}

}  // namespace
}  // namespace zelk
