/*
 * Feeds small hand-written XML parts to the tree parser and the streaming parser and checks the
 * canonical names, text and errors that come out. The naming tests parse one-element documents, so
 * the root's tag and attributes are the whole result. The tree test walks one WordprocessingML
 * document through the XNode accessors, and the refusal table expects an OfficeError that carries
 * the part name given to parse. The SAX tests write callbacks into a list of strings, so their
 * order counts as much as their content. Two helpers build the inputs that are awkward as
 * literals: UTF-16 bytes and deep nesting.
 */
#include "RawZip.h"

#include "ZelkOffice/Package/NS.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/XNode.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::thrownKind;

// The encoder puts a byte order mark first. The inputs made this way have no XML declaration, so
// only the mark and the bytes themselves tell the parser which encoding it has.
QByteArray utf16(const QString& text, QStringEncoder::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
    return encoder(text);
}

// One level takes seven bytes, three for the opening tag and four for the closing one, which is
// what reserve counts: depth 2 gives 14 bytes. The result is well formed at any positive depth, so
// a refusal can only come from the depth itself.
QByteArray nested(int depth) {
    QByteArray out;
    out.reserve(depth * 7);
    for (int i = 0; i < depth; ++i) out += "<a>";
    for (int i = 0; i < depth; ++i) out += "</a>";
    return out;
}

TEST(XmlNames, TransitionalAndStrictShareOneCanonicalName) {
    // The tag is the expected canonical name. It depends on the URI alone, so the rows of a
    // transitional and strict pair share one tag.
    struct Case {
        const char* name;
        const char* uri;
        const char* local;
        QString tag;
    };
    const Case cases[] = {
        {"SpreadsheetML", "http://schemas.openxmlformats.org/spreadsheetml/2006/main", "workbook", "x:workbook"},
        {"SpreadsheetML strict", "http://purl.oclc.org/ooxml/spreadsheetml/main", "workbook", "x:workbook"},
        {"WordprocessingML", "http://schemas.openxmlformats.org/wordprocessingml/2006/main", "document", "w:document"},
        {"WordprocessingML strict", "http://purl.oclc.org/ooxml/wordprocessingml/main", "document", "w:document"},
        {"PresentationML", "http://schemas.openxmlformats.org/presentationml/2006/main", "sld", "p:sld"},
        {"PresentationML strict", "http://purl.oclc.org/ooxml/presentationml/main", "sld", "p:sld"},
        {"DrawingML", "http://schemas.openxmlformats.org/drawingml/2006/main", "blip", "a:blip"},
        {"DrawingML strict", "http://purl.oclc.org/ooxml/drawingml/main", "blip", "a:blip"},
        {"markup compatibility", "http://schemas.openxmlformats.org/markup-compatibility/2006", "AlternateContent",
         "mc:AlternateContent"},
        {"no namespace", "", "plain", "plain"},
    };
    // Both URIs are combined with all ten rows, 20 parses in total, so an element from one family
    // is also tested with a relationship attribute from the other.
    const char* relationships[] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                   "http://purl.oclc.org/ooxml/officeDocument/relationships"};
    for (const Case& c : cases) {
        for (const char* rel : relationships) {
            SCOPED_TRACE(std::string(c.name) + " with " + rel);
            // The document's own prefixes play no part.
            const QByteArray xml = QByteArray("<q:") + c.local + " xmlns:q=\"" + c.uri + "\" xmlns:zz=\"" + rel +
                                   "\" zz:id=\"rId7\" val=\"1\"/>";
            const QByteArray plain = QByteArray("<") + c.local + " xmlns:zz=\"" + rel + "\" zz:id=\"rId7\" val=\"1\"/>";
            // An empty URI selects the document without the q prefix, because XML namespaces 1.0
            // do not allow a prefix to be bound to an empty name.
            const XNode node = XNode::parse(*c.uri ? xml : plain, QStringLiteral("part.xml"));
            EXPECT_EQ(node.tag, c.tag);
            // The attribute is written as zz:id and must be found as r:id under either URI. The
            // unprefixed val belongs to no namespace, so it keeps its bare name.
            EXPECT_EQ(node[QStringLiteral("r:id")], QStringLiteral("rId7"));
            EXPECT_EQ(node[QStringLiteral("val")], QStringLiteral("1"));
        }
    }
}

TEST(XmlNames, UnknownNamespacesKeepAStablePrefixOfTheirOwn) {
    const XNode a = XNode::parse("<m:t xmlns:m=\"urn:example:one\"/>", QStringLiteral("a.xml"));
    const XNode b = XNode::parse("<n:t xmlns:n=\"urn:example:one\"/>", QStringLiteral("b.xml"));
    const XNode c = XNode::parse("<m:t xmlns:m=\"urn:example:two\"/>", QStringLiteral("c.xml"));
    // The first two parts share a URI under different prefixes, and the first and third share a
    // prefix over different URIs. Together they show that the made-up name follows the URI and not
    // the spelling in the document.
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_NE(a.tag, c.tag);
    EXPECT_TRUE(a.tag.startsWith(QLatin1String("ns-"))) << a.tag.toStdString();
    EXPECT_EQ(NS::localName(a.tag), QStringLiteral("t"));
    // This takes the part before the first colon. It must differ from all the canonical keys, or
    // an unknown element could pass for a known one.
    const QString prefix = a.tag.section(QLatin1Char(':'), 0, 0);
    for (const QString& canonical : NS::keys()) EXPECT_NE(prefix, canonical);
    // A document that names its own prefix "w" for another namespace does not become "w:".
    const XNode fake = XNode::parse("<w:document xmlns:w=\"urn:not-word\"/>", QStringLiteral("d.xml"));
    EXPECT_NE(fake.tag, QStringLiteral("w:document"));
}

TEST(XNodeTree, AccessorsWalkTheTreeInDocumentOrder) {
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>"
        "<w:p><w:r><w:t>one</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>two</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p w:rsid=\"A&amp;B &lt;&#38;&gt; &quot;q&quot;\"><w:r><w:t>a &amp; b<![CDATA[<raw>]]></w:t></w:r></w:p>"
        "</w:body></w:document>";
    const XNode root = XNode::parse(xml, QStringLiteral("word/document.xml"));
    ASSERT_EQ(root.tag, QStringLiteral("w:document"));
    const XNode* body = root.child(QStringLiteral("w:body"));
    ASSERT_TRUE(body);
    EXPECT_EQ(root.child(QStringLiteral("w:p")), nullptr);  // not a direct child
    // Two of the three paragraphs are direct children of the body. The third sits in a table cell,
    // so only the descendant search on the next line counts it.
    EXPECT_EQ(body->childrenNamed(QStringLiteral("w:p")).size(), 2u);
    EXPECT_EQ(root.descendants(QStringLiteral("w:p")).size(), 3u);
    EXPECT_EQ(root.firstDescendant(QStringLiteral("w:t"))->text, QStringLiteral("one"));
    EXPECT_EQ(root.firstDescendant(QStringLiteral("w:missing")), nullptr);
    // White-space-only text is kept; entities and CDATA arrive as text.
    EXPECT_EQ(root.allText(QStringLiteral("w:t")), QStringLiteral("one two") + QStringLiteral("a & b<raw>"));
    // The list is a temporary, but the pointer copied out of it refers to a node of the tree, so
    // root has to outlive it.
    const XNode* last = body->childrenNamed(QStringLiteral("w:p")).back();
    // The numeric reference 38 is an ampersand, so this one attribute covers named and numeric
    // references as well as escaped quotes.
    EXPECT_EQ((*last)[QStringLiteral("w:rsid")], QStringLiteral("A&B <&> \"q\""));
    EXPECT_EQ((*last)[QStringLiteral("w:none")], std::nullopt);
    // Index 1 is the second text element in document order, the one that holds a single blank.
    const XNode* spaced = root.descendants(QStringLiteral("w:t"))[1];
    EXPECT_EQ((*spaced)[QStringLiteral("xml:space")], QStringLiteral("preserve"));

    // Matches inside matches are included, outer first.
    const XNode tree = XNode::parse("<a><b id=\"1\"><b id=\"2\"/></b><b id=\"3\"/></a>", QStringLiteral("t.xml"));
    QStringList ids;
    for (const XNode* b : tree.descendants(QStringLiteral("b"))) ids << *(*b)[QStringLiteral("id")];
    EXPECT_EQ(ids, QStringList({"1", "2", "3"}));
}

TEST(XNodeParse, UTF16PartsParse) {
    const QString text = QStringLiteral(
        "<x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<x:si><x:t>日本語</x:t></x:si></x:sst>");
    for (auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
        const XNode root = XNode::parse(utf16(text, encoding), QStringLiteral("xl/sharedStrings.xml"));
        EXPECT_EQ(root.allText(QStringLiteral("x:t")), QStringLiteral("日本語"));
    }
}

TEST(XNodeParse, RefusalsAndFailuresNameThePart) {
    // A row fills either detail or detailPrefix. The empty one switches its check off, which suits
    // parser messages where only the line number is fixed.
    struct Case {
        const char* name;
        QByteArray data;
        QString detail;        // exact, or
        QString detailPrefix;  // the beginning
    };
    // Each level repeats the one below ten times: 3 characters become 30, then 300, then 3,000.
    // That is too little to exhaust anything, so the row passes only if the DOCTYPE itself is
    // refused.
    const QByteArray billionLaughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
        "<!ENTITY lol9 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]><lolz>&lol9;</lolz>";
    const QByteArray externalEntity =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><r>&xxe;</r>";
    const Case cases[] = {
        {"billion laughs", billionLaughs, "DOCTYPE is not allowed", {}},
        {"external entity", externalEntity, "DOCTYPE is not allowed", {}},
        {"lower-case doctype", "<!doctype r><r/>", "DOCTYPE is not allowed", {}},
        {"UTF-16 doctype",
         utf16(QStringLiteral("<!DOCTYPE r><r/>"), QStringEncoder::Utf16LE),
         "DOCTYPE is not allowed",
         {}},
        {"UTF-16BE doctype",
         utf16(QStringLiteral("<!DocType r><r/>"), QStringEncoder::Utf16BE),
         "DOCTYPE is not allowed",
         {}},
        {"mismatched tags", "<a>\n<b></a>", {}, "line 2: "},
        {"undeclared entity", "<a>&nope;</a>", {}, "line 1: "},
        {"undeclared prefix", "<q:a/>", {}, "line 1"},
        {"two roots", "<a/><b/>", {}, "line 1: "},
        {"no data", "", "empty document", {}},
        {"prolog only", "<?xml version=\"1.0\"?>\n<!-- nothing -->", "empty document", {}},
        {"nested 100,000 deep", nested(100'000), "element depth exceeds 256", {}},
        {"one past the depth limit", nested(OfficeLimits::maxElementDepth + 1), "element depth exceeds 256", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            XNode::parse(c.data, QStringLiteral("word/document.xml"));
            // Reached only when parse returns normally. An exception of another type is not caught
            // below and fails the test as well.
            ADD_FAILURE() << "parsed";
        } catch (const OfficeError& e) {
            EXPECT_EQ(e.kind(), OfficeError::Kind::malformedXML);
            EXPECT_EQ(e.part(), QStringLiteral("word/document.xml"));
            if (!c.detail.isEmpty()) {
                EXPECT_EQ(e.detail(), c.detail);
            }
            if (!c.detailPrefix.isEmpty()) {
                EXPECT_TRUE(e.detail().startsWith(c.detailPrefix)) << e.detail().toStdString();
            }
        }
    }
    // The deepest part that is allowed still parses.
    EXPECT_EQ(XNode::parse(nested(OfficeLimits::maxElementDepth), QStringLiteral("ok.xml")).tag, QStringLiteral("a"));
}

TEST(OOXMLSAX, StreamsCanonicalEventsAndStopsOnACallbackError) {
    const QByteArray xml =
        "<x:sst xmlns:x=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" count=\"2\">"
        "<x:si><x:t>a</x:t></x:si><x:si><x:t>b</x:t></x:si></x:sst>";
    QStringList events;
    // The setup lambda receives the parser and attaches the callbacks before the first event,
    // which is why the opening of the root is already in the list.
    OOXMLSAX::run(xml, QStringLiteral("xl/sharedStrings.xml"), [&](OOXMLSAX& sax) {
        sax.onStart = [&](const QString& name, const XAttributes& attrs) {
            // Only the root has an attribute, so only its event gets brackets. The count is read
            // without a check, so an element with other attributes but no count would break this
            // lambda.
            events << "+" + name + (attrs.empty() ? QString() : "[" + *attrs.value(QStringLiteral("count")) + "]");
        };
        sax.onEnd = [&](const QString& name) { events << "-" + name; };
        sax.onText = [&](const QString& text) { events << text; };
    });
    EXPECT_EQ(events, QStringList({"+x:sst[2]", "+x:si", "+x:t", "a", "-x:t", "-x:si", "+x:si", "+x:t", "b", "-x:t",
                                   "-x:si", "-x:sst"}));

    // A callback's own error comes out unchanged and ends the parse.
    int starts = 0;
    OOXMLSAX sax;
    sax.onStart = [&](const QString&, const XAttributes&) {
        // The root is the first start and the first x:si the second. The count of 2 after the
        // parse shows that none of the three remaining start tags was reported.
        if (++starts == 2) throw OfficeError::invalidDocument(QStringLiteral("stop here"));
    };
    try {
        sax.parse(xml, QStringLiteral("xl/sharedStrings.xml"));
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e, OfficeError::invalidDocument(QStringLiteral("stop here")));
    }
    EXPECT_EQ(starts, 2);

    EXPECT_EQ(thrownKind([&] { OOXMLSAX().parse("<!DOCTYPE a><a/>", QStringLiteral("p")); }),
              OfficeError::Kind::malformedXML);
}

TEST(OOXMLSAX, ContainsDoctype) {
    struct Case {
        const char* name;
        QByteArray data;
        bool expected;
    };
    // The false start makes the scan begin again at a later opening bracket after a partial match.
    // The row without a doctype has the word as plain text, and the split one has a blank after
    // the exclamation mark, so neither is a declaration.
    const Case cases[] = {
        {"upper case", "<?xml version=\"1.0\"?><!DOCTYPE a><a/>", true},
        {"mixed case", "<!DocTyPe a>", true},
        {"UTF-16LE", utf16(QStringLiteral("<!doctype a><a/>"), QStringEncoder::Utf16LE), true},
        {"UTF-16BE", utf16(QStringLiteral("<!DOCTYPE a><a/>"), QStringEncoder::Utf16BE), true},
        {"after a false start", "<<!<!DOCTYPE", true},
        {"none", "<a>doctype</a>", false},
        {"split by a blank", "<! DOCTYPE a>", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OOXMLSAX::containsDoctype(c.data), c.expected);
    }
}

}  // namespace
}  // namespace zelk
