/*
 * Builds PowerPoint packages in memory as bytes. The string helpers return XML fragments that nest
 * inside one another: runs go into paragraphs, paragraphs into shapes, shapes into the shape tree
 * of a slide, notes page, layout or master. A test puts these fragments into slides and a package,
 * and build() wraps them in whole parts, links the parts by relationships and zips them. Text is
 * inserted as it stands, so callers pass characters such as & already escaped.
 */
#pragma once
// PowerPoint packages for tests, built from a few XML strings with our own ZipWriter, and
// small helpers that write the shapes inside them. Lengths given to the helpers are points.

#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zelk::pptxtest {

// Starts with a space because it is put straight after an element name, as in "<p:sld%1>".
inline const QString kNamespaces =
    QStringLiteral(R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                   R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                   R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")"
                   R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")");
inline const QString kRelType = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// `type` is only the last segment, appended to kRelType, so "slide" gives
// ".../relationships/slide". All values go into one arg() call, which replaces them in a single
// pass; a target holding "%20" is therefore not taken for a placeholder.
inline QString rel(const QString& id, const QString& type, const QString& target, bool external = false) {
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2%3\" Target=\"%4\"%5/>")
        .arg(id, kRelType, type, target, external ? QStringLiteral(" TargetMode=\"External\"") : QString());
}

inline QString relsPart(const QString& items) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
           items + QStringLiteral("</Relationships>");
}

// 12700 EMU make a point, so 100 points become 1270000 and half a point 6350. The result is
// rounded because these attributes hold whole numbers.
inline QString emu(double points) { return QString::number(qRound64(points * 12700)); }

// a:xfrm with an offset and, when given, an extent.
inline QString xfrm(double x, double y, std::optional<double> cx = 100, std::optional<double> cy = 50) {
    QString out = QStringLiteral("<a:xfrm><a:off x=\"%1\" y=\"%2\"/>").arg(emu(x), emu(y));
    // The extent needs both sides; passing nullopt for either one leaves a:ext out altogether.
    if (cx && cy) out += QStringLiteral("<a:ext cx=\"%1\" cy=\"%2\"/>").arg(emu(*cx), emu(*cy));
    return out + QStringLiteral("</a:xfrm>");
}

inline QString run(const QString& text, const QString& rPr = {}) {
    return QStringLiteral("<a:r>") + (rPr.isEmpty() ? QStringLiteral("<a:rPr lang=\"en-US\"/>") : rPr) +
           QStringLiteral("<a:t>") + text + QStringLiteral("</a:t></a:r>");
}

// One paragraph holding one run of `text`; `pPr` is the whole a:pPr element.
inline QString para(const QString& text, const QString& pPr = {}) {
    // Empty text writes no a:r at all, which gives a truly empty paragraph and not one holding an
    // empty run.
    return QStringLiteral("<a:p>") + pPr + (text.isEmpty() ? QString() : run(text)) + QStringLiteral("</a:p>");
}

// A shape: `ph` holds the attributes of its p:ph (none: no placeholder; empty: a bare one),
// `geometry` the inside of p:spPr, `paragraphs` the a:p elements of its text body (none: no
// text body).
inline QString shape(const std::optional<QString>& ph, const QString& geometry,
                     const std::optional<QString>& paragraphs) {
    QString out = QStringLiteral("<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"s\"/><p:cNvSpPr/><p:nvPr>");
    if (ph) out += ph->isEmpty() ? QStringLiteral("<p:ph/>") : QStringLiteral("<p:ph %1/>").arg(*ph);
    out += QStringLiteral("</p:nvPr></p:nvSpPr><p:spPr>") + geometry + QStringLiteral("</p:spPr>");
    // An empty string still writes a text body, one without paragraphs; only nullopt leaves the
    // body out.
    if (paragraphs) out += QStringLiteral("<p:txBody><a:bodyPr/><a:lstStyle/>") + *paragraphs + "</p:txBody>";
    return out + QStringLiteral("</p:sp>");
}

// A text box at (x, y) holding one paragraph.
inline QString textBox(const QString& text, double x, double y) {
    // a:buNone in the paragraph itself overrides any bullet it would otherwise inherit. The box
    // takes the default extent of xfrm, 100 x 50 points.
    return shape(std::nullopt, xfrm(x, y), para(text, QStringLiteral("<a:pPr><a:buNone/></a:pPr>")));
}

// `type` becomes the type attribute of the placeholder, so another kind such as "ctrTitle" can be
// asked for.
inline QString title(const QString& text, const QString& type = QStringLiteral("title")) {
    return shape(QStringLiteral("type=\"%1\"").arg(type), xfrm(20, 20), para(text));
}

// A picture of relationship `rid`; `geometry` the inside of its p:spPr (empty: none at all).
inline QString picture(const QString& rid, const QString& geometry, const QString& descr = {}) {
    // Tests isNull, not isEmpty: a default QString leaves descr out, while an empty but non-null
    // one writes descr="".
    QString out = QStringLiteral(
                      "<p:pic><p:nvPicPr><p:cNvPr id=\"5\" name=\"p\"%1/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                      "<p:blipFill><a:blip r:embed=\"%2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>")
                      .arg(descr.isNull() ? QString() : QStringLiteral(" descr=\"%1\"").arg(descr), rid);
    if (!geometry.isEmpty()) out += QStringLiteral("<p:spPr>") + geometry + QStringLiteral("</p:spPr>");
    return out + QStringLiteral("</p:pic>");
}

// One slide and the parts hanging from it. The ids rIdL and rIdN belong to build(), so `rels` must
// use others.
struct PptxSlide {
    QString shapes;      // inside p:spTree, after the group properties
    QString rels;        // further Relationship elements of the slide
    QString notes;       // shapes of its notes slide; empty: no notes slide
    // Written only when `notes` is not empty.
    QString notesRels;   // Relationship elements of the notes slide
    QString entryAttrs;  // further attributes of its p:sldId
    QString slideAttrs;  // further attributes of its p:sld
    // Takes the place of `shapes` and `slideAttrs`; the relationships, notes and p:sldId entry are
    // still written from the other fields.
    QString raw;         // the whole slide part, when set
    // When false, the presentation still lists the slide and points to it, but its part,
    // relationships and notes are left out, giving a dangling target.
    bool inPackage = true;
};

struct PptxPackage {
    std::vector<PptxSlide> slides;
    QString masterShapes;  // shapes of the slide master
    QString layoutShapes;  // shapes of the slide layout
    // Decides only whether slides link to the layout; the layout part itself is always written.
    bool withLayout = true;
    QString coreTitle;
    // When false, the presentation part is still there but the package relationships do not lead
    // to it.
    bool officeDocumentRel = true;
    // Must bring its own XML declaration, and reach slides by the ids build() gives them: rId100
    // for the first, rId101 for the next.
    QString rawPresentation;   // replaces the presentation part when set
    QString presentationRels;  // further Relationship elements of the presentation
    std::vector<std::pair<QString, QByteArray>> files;

    static QString spTree(const QString& shapes) {
        return QStringLiteral(
                   "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                   "</p:nvGrpSpPr><p:grpSpPr/>") +
               shapes + QStringLiteral("</p:spTree></p:cSld>");
    }

    QByteArray build() const {
        const auto xml = [](const QString& body) {
            return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + body;
        };
        // A fixed date keeps the time of the test run out of the package.
        ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        zip.addText(QStringLiteral("[Content_Types].xml"),
                    xml(QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>")),
                    true);
        QString packageRels;
        if (officeDocumentRel) packageRels += rel("rId1", "officeDocument", "ppt/presentation.xml");
        if (!coreTitle.isEmpty()) {
            // Written out by hand because this type lies under the package namespace, not under
            // the prefix that rel() adds.
            packageRels += QStringLiteral(
                "<Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                "Target=\"docProps/core.xml\"/>");
            zip.addText(QStringLiteral("docProps/core.xml"),
                        xml(QStringLiteral("<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/"
                                           "2006/metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/"
                                           "1.1/\"><dc:title>%1</dc:title></cp:coreProperties>")
                                .arg(coreTitle)),
                        true);
        }
        zip.addText(QStringLiteral("_rels/.rels"), relsPart(packageRels), true);

        QString ids;
        QString allPresentationRels = presentationRels + rel("rIdM", "slideMaster", "slideMasters/slideMaster1.xml");
        for (std::size_t i = 0; i < slides.size(); ++i) {
            const QString n = QString::number(i + 1);
            // Slide ids start at 256, the lowest the format allows. The third slide (i = 2) gets
            // id 258, relationship rId102 and the part slide3.xml. Ids given in `presentationRels`
            // must keep clear of these and of rIdM.
            ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"%3/>")
                       .arg(QString::number(256 + i), QString::number(100 + i),
                            slides[i].entryAttrs.isEmpty() ? QString() : u' ' + slides[i].entryAttrs);
            allPresentationRels += rel("rId" + QString::number(100 + i), "slide", "slides/slide" + n + ".xml");
        }
        // The generated slide size of 9144000 x 6858000 EMU is 720 x 540 points.
        zip.addText(QStringLiteral("ppt/presentation.xml"),
                    rawPresentation.isEmpty()
                        ? xml(QStringLiteral("<p:presentation%1><p:sldIdLst>%2</p:sldIdLst>"
                                             "<p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>")
                                  .arg(kNamespaces, ids))
                        : rawPresentation,
                    true);
        zip.addText(QStringLiteral("ppt/_rels/presentation.xml.rels"), relsPart(allPresentationRels), true);
        zip.addText(QStringLiteral("ppt/slideMasters/slideMaster1.xml"),
                    xml(QStringLiteral("<p:sldMaster%1>%2</p:sldMaster>").arg(kNamespaces, spTree(masterShapes))),
                    true);
        zip.addText(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
                    xml(QStringLiteral("<p:sldLayout%1>%2</p:sldLayout>").arg(kNamespaces, spTree(layoutShapes))),
                    true);
        // Completes the chain by which a slide reaches its master: slide to layout, layout to
        // master.
        zip.addText(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
                    relsPart(rel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")), true);

        for (std::size_t i = 0; i < slides.size(); ++i) {
            const PptxSlide& slide = slides[i];
            // Numbers come from the position in `slides`, so leaving out the second of three still
            // writes slide1.xml and slide3.xml, matching the targets listed above.
            if (!slide.inPackage) continue;
            const QString n = QString::number(i + 1);
            QString slideRels = slide.rels;
            if (withLayout) slideRels += rel("rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml");
            if (!slide.notes.isEmpty()) {
                slideRels += rel("rIdN", "notesSlide", "../notesSlides/notesSlide" + n + ".xml");
                zip.addText("ppt/notesSlides/notesSlide" + n + ".xml",
                            xml(QStringLiteral("<p:notes%1>%2</p:notes>").arg(kNamespaces, spTree(slide.notes))), true);
                if (!slide.notesRels.isEmpty())
                    zip.addText("ppt/notesSlides/_rels/notesSlide" + n + ".xml.rels", relsPart(slide.notesRels), true);
            }
            // Written even when there are no relationships, as an empty list.
            zip.addText("ppt/slides/_rels/slide" + n + ".xml.rels", relsPart(slideRels), true);
            zip.addText(
                "ppt/slides/slide" + n + ".xml",
                slide.raw.isEmpty()
                    ? xml(QStringLiteral("<p:sld%1%2>%3</p:sld>")
                              .arg(kNamespaces, slide.slideAttrs.isEmpty() ? QString() : u' ' + slide.slideAttrs,
                                   spTree(slide.shapes)))
                    : slide.raw,
                true);
        }
        // Extra parts such as pictures go in under the full package path given; a relationship to
        // them has to come from the `rels` fields.
        for (const auto& [path, data] : files) zip.add(path, data, false);
        return zip.finalize();
    }
};

}  // namespace zelk::pptxtest
