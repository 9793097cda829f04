/*
 * Builds small Office packages in memory and checks how their relationships, main part and title
 * are read, and that parts produced by the OPC writers read back intact. The reading tests work on
 * a real archive: the parts go through ZipWriter and its bytes straight into ZipReader. Damage is
 * handled differently by each reader, and the tests hold them to it. relationships() throws on a
 * broken part, mainPart() turns to the fallback name it was given, and coreTitle() answers with
 * nothing.
 */
#include "RawZip.h"

#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::thrownKind;

// Stamps the archive with the current time, which no test using this helper looks at. A test that
// compares dates needs its own writer with a fixed one.
ZipReader package(const std::vector<std::pair<QString, QByteArray>>& parts) {
    ZipWriter writer(QDateTime::currentDateTime());
    for (const auto& [name, data] : parts) writer.add(name, data, true);
    return ZipReader(writer.finalize());
}

// The body goes in as it is, so callers must write XML escapes themselves, such as &amp; inside a
// target.
QByteArray rels(const QByteArray& body) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
           "</Relationships>";
}

// The relationships of a part sit in a _rels folder beside it, with .rels added after the full
// file name, extension included. A leading slash is dropped, so the result can be used as an entry
// name in the archive.
TEST(OPC, RelsPath) {
    struct Case {
        const char* name;
        QString part;
        QString expected;
    };
    const Case cases[] = {
        {"in a folder", "word/document.xml", "word/_rels/document.xml.rels"},
        {"deeper", "ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels"},
        {"at the root", "document.xml", "_rels/document.xml.rels"},
        {"leading slash", "/word/document.xml", "word/_rels/document.xml.rels"},
        {"the package", "", "_rels/.rels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OPC::relsPath(c.part), c.expected);
    }
}

// Targets are resolved against the folder of the source part, here "word".
// "../customXml/item1.xml" climbs to the root, "/word/styles.xml" starts there, and
// "./sub/../x.xml" folds to "word/x.xml". Four steps up from a folder one level deep stop at the
// root and give "escape.xml".
TEST(OPC, RelationshipsResolveTargetsInOrder) {
    const ZipReader zip = package({
        {"word/document.xml", "<w/>"},
        {"word/_rels/document.xml.rels",
         rels("<Relationship Id=\"rId2\" Type=\"t/image\" Target=\"media/image1.png\"/>"
              "<Relationship Id=\"rId1\" Type=\"t/custom\" Target=\"../customXml/item1.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"t/styles\" Target=\"/word/styles.xml\"/>"
              "<Relationship Id=\"rId4\" Type=\"t/hyperlink\" Target=\"https://example.com/a?b=1&amp;c\" "
              "TargetMode=\"EXTERNAL\"/>"
              "<Relationship Id=\"rId5\" Target=\"./sub/../x.xml\"/>"
              "<Relationship Type=\"t/noid\" Target=\"skipped.xml\"/>"
              "<Relationship Id=\"rId6\" Type=\"t/notarget\"/>"
              "<Relationship Id=\"rId7\" Type=\"t/up\" Target=\"../../../../escape.xml\"/>")},
    });
    // The list keeps the order of the XML, not of the ids. An entry without an Id or a Target is
    // dropped, while one without a Type stays with an empty type. The external target is only
    // unescaped, never resolved, and its mode is recognised in capitals too.
    const std::vector<OPCRelationship> expected = {
        {"rId2", "t/image", "word/media/image1.png", false},
        {"rId1", "t/custom", "customXml/item1.xml", false},
        {"rId3", "t/styles", "word/styles.xml", false},
        {"rId4", "t/hyperlink", "https://example.com/a?b=1&c", true},
        {"rId5", "", "word/x.xml", false},
        {"rId7", "t/up", "escape.xml", false},
    };
    EXPECT_EQ(OPC::relationships(zip, QStringLiteral("word/document.xml")), expected);
    // A part without a relationships part has an empty list; that is not an error.
    EXPECT_TRUE(OPC::relationships(zip, QStringLiteral("word/styles.xml")).empty());
}

// A document type declaration is refused with the same error as broken XML, so the entity it
// declares is never put into the result.
TEST(OPC, RelationshipPartErrors) {
    struct Case {
        const char* name;
        QByteArray rels;
    };
    const Case cases[] = {
        {"malformed", "<Relationships><Relationship Id=\"a\""},
        {"doctype", "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Relationships>&e;</Relationships>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZipReader zip = package({{"word/document.xml", "<w/>"}, {"word/_rels/document.xml.rels", c.rels}});
        EXPECT_EQ(thrownKind([&] { OPC::relationships(zip, QStringLiteral("word/document.xml")); }),
                  OfficeError::Kind::malformedXML);
    }
}

// The fallback name is used whenever the package relationships lead to no part that exists. In the
// "target absent" case they point to word/main.xml, but the package holds only word/document.xml,
// so that is the answer.
TEST(OPC, MainPart) {
    const QByteArray officeDocument = rels(
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/main.xml\"/>");
    const QByteArray strictDocument = rels(
        "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/"
        "officeDocument\" Target=\"/document.xml\"/>");
    const QByteArray external =
        rels("<Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"word/main.xml\" TargetMode=\"External\"/>");
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> parts;
        std::optional<QString> expected;  // nothing: missingPart
    };
    const Case cases[] = {
        {"by relationship", {{"_rels/.rels", officeDocument}, {"word/main.xml", "<w/>"}}, "word/main.xml"},
        {"strict type, root part", {{"_rels/.rels", strictDocument}, {"document.xml", "<w/>"}}, "document.xml"},
        {"target absent: fallback",
         {{"_rels/.rels", officeDocument}, {"word/document.xml", "<w/>"}},
         "word/document.xml"},
        {"external relationship ignored",
         {{"_rels/.rels", external}, {"word/main.xml", "<w/>"}, {"word/document.xml", "<w/>"}},
         "word/document.xml"},
        {"damaged package relationships: fallback",
         {{"_rels/.rels", "<broken"}, {"word/document.xml", "<w/>"}},
         "word/document.xml"},
        {"nothing", {{"_rels/.rels", officeDocument}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZipReader zip = package(c.parts);
        // Both outcomes are checked. A returned name fails against an empty expectation, and an
        // exception fails when a name was expected. The error must name the fallback part, not the
        // target of the relationship.
        try {
            EXPECT_EQ(std::optional<QString>(OPC::mainPart(zip, QStringLiteral("word/document.xml"))), c.expected);
        } catch (const OfficeError& e) {
            EXPECT_FALSE(c.expected);
            EXPECT_EQ(e, OfficeError::missingPart(QStringLiteral("word/document.xml")));
        }
    }
}

// A title is optional, so no failure to find one throws: blank, absent and malformed all give
// nothing. Spaces, tabs and line breaks around the text go, and escapes are decoded.
TEST(OPC, CoreTitle) {
    auto core = [](const QByteArray& title) {
        return "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
               "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
               title + "</cp:coreProperties>";
    };
    struct Case {
        const char* name;
        QByteArray core;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"trimmed", core("<dc:title>\n  月次報告 &amp; 予算 \t</dc:title>"), QStringLiteral("月次報告 & 予算")},
        {"blank", core("<dc:title>   </dc:title>"), std::nullopt},
        {"absent", core(""), std::nullopt},
        {"malformed", "<cp:coreProperties", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OPC::coreTitle(package({{"docProps/core.xml", c.core}})), c.expected);
    }
    // Here the core properties part itself is missing.
    EXPECT_EQ(OPC::coreTitle(package({{"a.xml", "<a/>"}})), std::nullopt);
}

// The parts we write read back through our own reader, escaped values intact.
TEST(OPC, WrittenPackageReadsBack) {
    // Fixed and in UTC, because the text of dcterms:created is compared below, down to its zero
    // padding and final Z.
    const QDateTime date(QDate(2024, 3, 1), QTime(9, 8, 7), QTimeZone::utc());
    // Ids count up from rId1 in the order of the calls. Targets are passed unescaped, and xml() is
    // called only once both have been added.
    OPC::RelsBuilder documentRels;
    EXPECT_EQ(documentRels.add(QStringLiteral("t/styles"), QStringLiteral("styles.xml")), QStringLiteral("rId1"));
    EXPECT_EQ(documentRels.add(QStringLiteral("t/hyperlink"), QStringLiteral("https://e.com/?a=1&b=\"2\"<>"), true),
              QStringLiteral("rId2"));

    ZipWriter writer(date);
    writer.addText(QStringLiteral("[Content_Types].xml"),
                   OPC::contentTypes({{"png", "image/png"}}, {{"word/document.xml", "application/vnd.main+xml"}}),
                   true);
    writer.addText(QStringLiteral("_rels/.rels"), OPC::packageRels(QStringLiteral("word/document.xml")), true);
    writer.addText(QStringLiteral("docProps/core.xml"), OPC::coreProperties(QStringLiteral(" A & <B> "), date), true);
    writer.addText(QStringLiteral("docProps/app.xml"), OPC::appProperties(QStringLiteral("<Pages>1</Pages>")), true);
    writer.addText(QStringLiteral("word/document.xml"), QStringLiteral("<w/>"), true);
    writer.addText(QStringLiteral("word/_rels/document.xml.rels"), documentRels.xml(), true);
    const ZipReader zip(writer.finalize());

    // The fallback is not in the package, so only the written relationships can give this answer.
    EXPECT_EQ(OPC::mainPart(zip, QStringLiteral("none.xml")), QStringLiteral("word/document.xml"));
    EXPECT_EQ(OPC::coreTitle(zip), QStringLiteral("A & <B>"));
    const std::vector<OPCRelationship> expected = {
        {"rId1", "t/styles", "word/styles.xml", false},
        {"rId2", "t/hyperlink", "https://e.com/?a=1&b=\"2\"<>", true},
    };
    EXPECT_EQ(OPC::relationships(zip, QStringLiteral("word/document.xml")), expected);
    // An empty part name asks for the relationships of the package itself.
    const auto packageRels = OPC::relationships(zip, QString());
    // Stops the test on a wrong size, since the next lines index into the list.
    ASSERT_EQ(packageRels.size(), 3u);
    EXPECT_EQ(packageRels[1].target, QStringLiteral("docProps/core.xml"));
    EXPECT_EQ(packageRels[2].id, QStringLiteral("rId3"));

    const XNode types = XNode::parse(zip.data(*zip.entry(QStringLiteral("[Content_Types].xml"))), "ct");
    QStringList defaults;
    for (const XNode* d : types.childrenNamed(QStringLiteral("ct:Default")))
        defaults << *(*d)[QStringLiteral("Extension")];
    // Only png was passed in; contentTypes() puts rels and xml in front by itself.
    EXPECT_EQ(defaults, QStringList({"rels", "xml", "png"}));
    // Override names start with a slash, which contentTypes() adds to the plain part name it was
    // given.
    EXPECT_EQ((*types.child(QStringLiteral("ct:Override")))[QStringLiteral("PartName")],
              QStringLiteral("/word/document.xml"));

    const XNode core = XNode::parse(zip.data(*zip.entry(QStringLiteral("docProps/core.xml"))), "core");
    EXPECT_EQ(core.firstDescendant(QStringLiteral("dcterms:created"))->text, QStringLiteral("2024-03-01T09:08:07Z"));
    EXPECT_EQ((*core.firstDescendant(QStringLiteral("dcterms:modified")))[QStringLiteral("xsi:type")],
              QStringLiteral("dcterms:W3CDTF"));
    const XNode app = XNode::parse(zip.data(*zip.entry(QStringLiteral("docProps/app.xml"))), "app");
    EXPECT_EQ(app.child(QStringLiteral("ep:Application"))->text, QStringLiteral("Vantrel"));
    // The extra properties were passed as markup without a prefix and are found under ep:, so they
    // take on the namespace of the element around them.
    EXPECT_EQ(app.child(QStringLiteral("ep:Pages"))->text, QStringLiteral("1"));

    // A blank title writes no dc:title at all.
    EXPECT_FALSE(OPC::coreProperties(QStringLiteral("  "), date).contains(QLatin1String("dc:title")));
}

}  // namespace
}  // namespace zelk
