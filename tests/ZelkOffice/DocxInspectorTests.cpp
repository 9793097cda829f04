// The twelve complexity flags of a Word package, each from the markup that shows it, and
// the edge cases where the markup looks like a feature but is none.
#include "ZelkOffice/DocxInspect/DocxInspector.h"

#include "ZelkOffice/DocxInspect/Internal/DocxInspectorFiles.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "support/WordPackage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace zelk {
namespace {

// The body can use only the prefixes bound on the root here: v, m, wpg and those in
// kWordNamespaces. The more callback runs after the main part is set and just before build, so it
// can still add parts and relationships to the package.
QByteArray docx(const QString& body, const std::function<void(test::WordPackage&)>& more = {}) {
    // Both texts go in through one arg call, so a %1 or %2 inside the body would stay as it is
    // instead of being replaced in turn.
    test::WordPackage package;
    package.rawDocument = (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document%1"
                                          " xmlns:v=\"urn:schemas-microsoft-com:vml\""
                                          " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
                                          " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">"
                                          "<w:body>%2</w:body></w:document>")
                               .arg(QLatin1String(test::kWordNamespaces), body))
                              .toUtf8();
    // Calling an empty std::function throws std::bad_function_call, and most cases pass {}, so the
    // call has to be guarded.
    if (more) more(package);
    return package.build();
}

// The header root binds only w, so the content must keep to w: elements. The xml:space attribute
// works as well, because XML predefines the xml prefix.
QString header(const QString& content) {
    return QStringLiteral("<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">%1</w:hdr>")
        .arg(content);
}

// The content is captured by value because the function runs later, inside docx. It assigns rels
// instead of appending, so any relationship set before it is lost. A header takes three matching
// pieces: the relationship rIdH, the part word/header1.xml it points to, and kHeaderRef in the
// body.
std::function<void(test::WordPackage&)> withHeader(const QString& content) {
    return [content](test::WordPackage& package) {
        package.rels = test::WordPackage::relationship(QStringLiteral("rIdH"), QStringLiteral("header"),
                                                       QStringLiteral("header1.xml"));
        package.parts.emplace_back(QStringLiteral("word/header1.xml"), header(content).toUtf8());
    };
}

// Carries the same id, rIdH, that withHeader registers. It is a whole w:sectPr, so a case that
// uses it must not add a section of its own, or the body would hold two.
const QString kHeaderRef = QStringLiteral("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>");

TEST(DocxInspector, EachFeatureIsFoundByItsMarkup) {
    // QStringList compares by position, so the features must stand in the order in which
    // features() returns them. The last case shows it: the comment comes before the table in the
    // body, yet "tables" is expected first.
    struct Case {
        const char* name;
        QString body;
        std::function<void(test::WordPackage&)> more;
        QStringList features;
    };
    // The inner text lands inside a single run. The complex field cases rely on that: they close
    // this run, open more of their own and leave the last one open for the closing tags added
    // here.
    const auto p = [](const char* inner) { return QStringLiteral("<w:p><w:r>%1</w:r></w:p>").arg(QLatin1String(inner)); };
    // Neighbouring cases differ in one detail that decides the flag: v:imagedata makes a VML shape
    // a picture, and a bare w:drawing around an anchor is no image. In the split field neither "
    // HYPER" nor "LINK x" names a link, so the instruction texts must be joined before the field
    // is judged. That field ends its instruction at "separate" and the TOC one at "end".
    const Case cases[] = {
        {"plain", p("<w:t>x</w:t>") + QStringLiteral("<w:sectPr/>"), {}, {}},
        {"picture", p("<w:drawing><a:blip r:embed=\"x\"/></w:drawing>"), {}, {"images"}},
        {"vml picture", p("<w:pict><v:shape><v:imagedata r:id=\"x\"/></v:shape></w:pict>"), {}, {"images"}},
        {"vml shape", p("<w:pict><v:shape/></w:pict>"), {}, {"text boxes/shapes"}},
        {"table", QStringLiteral("<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"), {}, {"tables"}},
        {"header with text", p("<w:t>x</w:t>") + kHeaderRef, withHeader(QStringLiteral("<w:p><w:r><w:t>Head</w:t></w:r></w:p>")),
         {"headers/footers"}},
        {"header with blanks", p("<w:t>x</w:t>") + kHeaderRef,
         withHeader(QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">  \n </w:t></w:r></w:p>")), {}},
        {"header with a page field", kHeaderRef, withHeader(QStringLiteral("<w:p><w:fldSimple w:instr=\"PAGE\"/></w:p>")),
         {"headers/footers"}},
        {"footnote", p("<w:footnoteReference w:id=\"1\"/>"), {}, {"footnotes"}},
        {"endnote", p("<w:endnoteReference w:id=\"1\"/>"), {}, {"footnotes"}},
        {"comment", QStringLiteral("<w:p><w:commentRangeStart w:id=\"0\"/></w:p>"), {}, {"comments"}},
        {"insertion", QStringLiteral("<w:p><w:ins w:id=\"1\"/></w:p>"), {}, {"tracked changes"}},
        {"text box", p("<w:txbxContent/>"), {}, {"text boxes/shapes"}},
        {"group", p("<wpg:wgp/>"), {}, {"text boxes/shapes"}},
        {"anchor", p("<w:drawing><wp:anchor/></w:drawing>"), {}, {"floating objects"}},
        {"two sections", QStringLiteral("<w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:sectPr/>"), {}, {"multiple sections"}},
        {"simple field", QStringLiteral("<w:p><w:fldSimple w:instr=\" PAGE \"/></w:p>"), {}, {"fields/table of contents"}},
        {"simple link", QStringLiteral("<w:p><w:fldSimple w:instr=\" hyperlink &quot;x&quot;\"/></w:p>"), {}, {}},
        {"simple field without instruction", QStringLiteral("<w:p><w:fldSimple/></w:p>"), {}, {}},
        {"complex field split", p("<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> HYPER</w:instrText>"
                                  "</w:r><w:r><w:instrText>LINK x</w:instrText></w:r><w:r>"
                                  "<w:fldChar w:fldCharType=\"separate\"/>"),
         {}, {}},
        {"complex toc", p("<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o</w:instrText></w:r>"
                          "<w:r><w:fldChar w:fldCharType=\"end\"/>"),
         {}, {"fields/table of contents"}},
        {"toc gallery", QStringLiteral("<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/>"
                                       "</w:docPartObj></w:sdtPr></w:sdt>"),
         {}, {"fields/table of contents"}},
        {"equation", QStringLiteral("<w:p><m:oMath/></w:p>"), {}, {"equations"}},
        {"object", p("<w:object/>"), {}, {"embedded objects"}},
        {"chart", p("<w:drawing><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>"
                    "</a:graphic></w:drawing>"),
         {}, {"embedded objects"}},
        {"tables and comments", QStringLiteral("<w:p><w:commentReference w:id=\"0\"/></w:p><w:tbl/>"), {},
         {"tables", "comments"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds and scans a new package, so no part or relationship carries over from
        // the case before.
        const DocxComplexity found = DocxInspector::inspect(docx(c.body, c.more));
        EXPECT_EQ(found.features(), c.features);
        // A document is simple exactly when its feature list is empty, which includes the blank
        // header, the link fields and the field without an instruction.
        EXPECT_EQ(found.isSimple(), c.features.isEmpty());
    }
}

// The calls stand in try blocks, not in EXPECT_THROW, where the kind or detail of the error is
// checked too. ADD_FAILURE after the call catches the case where nothing is thrown, which would
// otherwise pass unnoticed.
TEST(DocxInspector, APackageThatCannotBeScannedFails) {
    // The main part's relationships are read first; damaged ones fail the scan.
    test::WordPackage badRels;
    // The table would give a flag of its own, so the case also shows that a failed scan throws and
    // does not return a partial result.
    badRels.body = QStringLiteral("<w:tbl/>");
    badRels.rawRels = "<Relationships";
    try {
        DocxInspector::inspect(badRels.build());
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error.kind(), OfficeError::Kind::malformedXML);
    }

    test::WordPackage doctype;
    // This gives the same kind as the damaged relationships above, so only the detail text shows
    // that the DOCTYPE was the reason.
    doctype.rawDocument = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><w:document/>";
    try {
        DocxInspector::inspect(doctype.build());
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error.kind(), OfficeError::Kind::malformedXML);
        EXPECT_EQ(error.detail(), QStringLiteral("DOCTYPE is not allowed"));
    }
    EXPECT_THROW(DocxInspector::inspect("not a zip"), OfficeError);

    // A new temporary directory is empty, so the file is sure to be missing whatever the machine
    // holds.
    QTemporaryDir dir;
    try {
        DocxInspector::inspectFile(dir.filePath(QStringLiteral("missing.docx")));
        ADD_FAILURE() << "no error";
    } catch (const OfficeError& error) {
        EXPECT_EQ(error.kind(), OfficeError::Kind::io);
        // The detail starts with the bare file name, not with the full path that was passed in.
        EXPECT_TRUE(error.detail().startsWith(QStringLiteral("missing.docx: ")));
    }
}

// White space before the field name is skipped and its case is ignored. False has two meanings
// here: the field is a link, or the instruction is blank and names no field at all.
TEST(DocxInspector, OnlyFieldsOtherThanLinksCount) {
    EXPECT_TRUE(DocxInspector::isNonLinkField(QStringLiteral(" PAGE ")));
    EXPECT_TRUE(DocxInspector::isNonLinkField(QStringLiteral("TOC \\o \"1-3\"")));
    EXPECT_FALSE(DocxInspector::isNonLinkField(QStringLiteral("\n hyperlink \"https://example.com\"")));
    EXPECT_FALSE(DocxInspector::isNonLinkField(QStringLiteral("  \n")));
}

}  // namespace
}  // namespace zelk
