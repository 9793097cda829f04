/*
 * Builds a complete .pptx package in memory from a list of pictures and, when asked, saves it.
 * data() first settles the slide size, trims the notes and prepares the pictures, then collects
 * content types and relationships, and last writes the parts into the ZIP. That order matters: the
 * package parts go in first and already name the slides and picture formats to come. Slides, notes
 * and pictures are tied together by index alone, and hasNotes decides in several places whether
 * the notes master, its theme and the references to them exist; those places must agree.
 */
#include "ZelkOffice/Pptx/PptxWriter.h"

#include "ZelkDoc/Markup/XMLEsc.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/Internal/OfficeFile.h"
#include "ZelkOffice/Package/OfficeImage.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Pptx/Internal/PptxFiles.h"
#include "ZelkOffice/Pptx/PptxParts.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace zelk::PptxWriter {

namespace {

using PptxParts::declaration;
using PptxParts::emptyGroupProperties;
using PptxParts::masterColorMapping;
using PptxParts::namespaces;

// An inch is 72 points and 914400 EMU, so a point is 914400 / 72 = 12700 EMU.
constexpr double emuPerPoint = 12700;
constexpr double emuPerInch = 914400;
// One inch and 56 inches (56 x 914400 = 51206400), the range PresentationML allows for a slide
// side.
constexpr std::int64_t minSlideSide = 914'400;
constexpr std::int64_t maxSlideSide = 51'206'400;

QString s(const char* utf8) { return QString::fromUtf8(utf8); }
QString n(std::int64_t value) { return QString::number(value); }

namespace Rel {
QString type(const char* last) {
    return s("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") + s(last);
}
}  // namespace Rel

QString contentType(const char* last) { return s("application/vnd.openxmlformats-officedocument.") + s(last); }

// A picture ready for the package. `name` is the bare file name, such as image3.png, because
// data() puts it both into the ZIP path and into the relative relationship target.
struct Picture {
    QString name;
    OfficeImage::Prepared prepared;
};

// Compares the height the picture would have at full slide width with the slide's height. A 4000 x
// 3000 picture on a 12192000 x 6858000 slide would need 9144000, which is too tall, so the height
// stays 6858000 and the width becomes 4/3 of it, 9144000; x is then (12192000 - 9144000) / 2 =
// 1524000 and y is 0.
QString pictureXML(const QString& rid, std::int64_t imageW, std::int64_t imageH, const SlideEMU& slide,
                   const std::optional<QString>& alt) {
    const double sw = static_cast<double>(slide.cx);
    const double sh = static_cast<double>(slide.cy);
    // An image height below 2 is counted as 1, so the division cannot be by zero.
    const double aspect = static_cast<double>(imageW) / static_cast<double>(imageH < 2 ? 1 : imageH);
    const double hFit = sw / aspect;
    double height = std::min(sh, hFit);
    double width = sh < hFit ? aspect * sh : sw;
    // Within 1% on both sides the picture takes the slide exactly.
    if (std::abs(width - sw) < 0.01 * sw && std::abs(height - sh) < 0.01 * sh) {
        // A 1920 x 1090 picture on a 12192000 x 6858000 slide comes out 12080147 wide, 111853
        // short of the slide; 1% is 121920, so it is stretched to the edges and no thin strip of
        // background shows.
        width = sw;
        height = sh;
    }
    constexpr std::int64_t lo = -maxSlideSide;
    constexpr std::int64_t hi = maxSlideSide;
    const std::int64_t x = SafeInt::round((sw - width) / 2, lo, hi);
    const std::int64_t y = SafeInt::round((sh - height) / 2, lo, hi);
    return s("<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Picture 1\" descr=\"") +
           XMLEsc::attr(alt.value_or(QString())) +
           s("\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>"
             "<a:blip r:embed=\"") +
           rid + s("\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"") + n(x) +
           s("\" y=\"") + n(y) + s("\"/><a:ext cx=\"") + n(SafeInt::round(width, 0, hi)) + s("\" cy=\"") +
           n(SafeInt::round(height, 0, hi)) +
           s("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>");
}

// The group properties come before the shapes because the schema wants them at the head of the
// shape tree; with empty `shapes` the result is a blank slide.
QString slideXML(const QString& shapes) {
    return declaration + s("<p:sld ") + namespaces + s("><p:cSld><p:spTree>") + emptyGroupProperties + shapes +
           s("</p:spTree></p:cSld>") + masterColorMapping + s("</p:sld>");
}

// One kana or Han character is enough to answer true. The test runs over UTF-16 units; surrogates
// lie outside both ranges, so characters beyond the BMP do not count.
bool isJapanese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF);
    });
}

// Each line of the text becomes a paragraph, all with one language. A text of "a", an empty line
// and "b" gives three paragraphs, the middle one holding just an endParaRPr, so blank lines
// survive. XMLEsc::text runs before the character reference for a carriage return is put in, as
// otherwise its ampersand would be escaped too.
QString notesSlide(const QString& text) {
    const QString lang = isJapanese(text) ? s("ja-JP") : s("en-US");
    QString normalized = text;
    normalized.replace(s("\r\n"), s("\n"));
    QString paragraphs;
    for (const QString& piece : normalized.split(QLatin1Char('\n'), Qt::KeepEmptyParts)) {
        if (piece.isEmpty()) {
            paragraphs += s("<a:p><a:endParaRPr lang=\"") + lang + s("\" dirty=\"0\"/></a:p>");
        } else {
            // A carriage return written as it is would be read back as a line feed.
            const QString escaped = XMLEsc::text(piece).replace(QLatin1Char('\r'), s("&#13;"));
            paragraphs +=
                s("<a:p><a:r><a:rPr lang=\"") + lang + s("\" dirty=\"0\"/><a:t>") + escaped + s("</a:t></a:r></a:p>");
        }
    }
    return declaration + s("<p:notes ") + namespaces + s("><p:cSld><p:spTree>") + emptyGroupProperties +
           s("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr>"
             "<a:spLocks noGrp=\"1\" noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"sldImg\"/>"
             "</p:nvPr></p:nvSpPr><p:spPr/></p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/>"
             "<p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr>"
             "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>") +
           paragraphs + s("</p:txBody></p:sp></p:spTree></p:cSld>") + masterColorMapping + s("</p:notes>");
}

}  // namespace

// 36 x 72 points are 457200 x 914400 EMU; the shorter side is half an inch, so both double to
// 914400 x 1828800 and the shape is kept. For 10 x 10000 points growing gives 914400 x 914400000,
// and shrinking by 0.056 leaves the short side near 51206; the final clamp lifts it back to
// 914400, at the price of the proportions.
SlideEMU slideEMU(const Size& points) {
    double w = points.width * emuPerPoint;
    double h = points.height * emuPerPoint;
    double up = 1;
    if (w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) {
        up = std::max(1.0, emuPerInch / std::min(w, h));
    } else {
        w = 12'192'000;
        h = 6'858'000;
    }
    w *= up;
    h *= up;
    const double down = std::min(1.0, static_cast<double>(maxSlideSide) / std::max(w, h));
    const auto side = [&](double v) {
        return std::clamp(SafeInt::round(v * down, minSlideSide, maxSlideSide), minSlideSide, maxSlideSide);
    };
    return {side(w), side(h)};
}

QByteArray data(const std::vector<DocImage>& slides, const Size& slideSize, const std::vector<QString>& notes,
                const std::optional<QString>& title) {
    if (slides.empty()) throw OfficeError::invalidArgument(s("a presentation needs at least one slide"));
    const std::size_t count = slides.size();
    const SlideEMU size = slideEMU(slideSize);

    // Sized by the slides, not by `notes`: surplus notes are dropped and missing ones stay empty.
    // After trimming, an empty string is the single sign for "no notes" that the loops below test.
    std::vector<QString> notesText(count);
    bool hasNotes = false;
    for (std::size_t i = 0; i < count && i < notes.size(); ++i) {
        notesText[i] = notes[i].trimmed();
        hasNotes = hasNotes || !notesText[i].isEmpty();
    }

    std::vector<std::optional<Picture>> pictures(count);
    bool anyPNG = false;
    bool anyJPEG = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<OfficeImage::Prepared> prepared = OfficeImage::prepare(slides[i]);
        if (!prepared) continue;
        anyPNG = anyPNG || prepared->format == DocImageFormat::png;
        anyJPEG = anyJPEG || prepared->format == DocImageFormat::jpeg;
        // Numbered by slide, not by picture: if the second of three slides has none, the files are
        // image1 and image3, so the number in a media name is that of its slide.
        const QString name =
            s("image") + n(static_cast<std::int64_t>(i + 1)) + QLatin1Char('.') + fileExtension(prepared->format);
        pictures[i] = Picture{name, std::move(*prepared)};
    }

    // Content types.
    std::vector<std::pair<QString, QString>> overrides = {
        {s("ppt/presentation.xml"), contentType("presentationml.presentation.main+xml")},
        {s("ppt/slideMasters/slideMaster1.xml"), contentType("presentationml.slideMaster+xml")},
        {s("ppt/slideLayouts/slideLayout1.xml"), contentType("presentationml.slideLayout+xml")},
        {s("ppt/theme/theme1.xml"), contentType("theme+xml")},
        {s("ppt/presProps.xml"), contentType("presentationml.presProps+xml")},
        {s("ppt/viewProps.xml"), contentType("presentationml.viewProps+xml")},
        {s("ppt/tableStyles.xml"), contentType("presentationml.tableStyles+xml")},
    };
    OPC::addPropertiesOverrides(overrides);
    if (hasNotes) {
        overrides.emplace_back(s("ppt/notesMasters/notesMaster1.xml"), contentType("presentationml.notesMaster+xml"));
        overrides.emplace_back(s("ppt/theme/theme2.xml"), contentType("theme+xml"));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const QString number = n(static_cast<std::int64_t>(i + 1));
        overrides.emplace_back(s("ppt/slides/slide") + number + s(".xml"), contentType("presentationml.slide+xml"));
        if (!notesText[i].isEmpty())
            overrides.emplace_back(s("ppt/notesSlides/notesSlide") + number + s(".xml"),
                                   contentType("presentationml.notesSlide+xml"));
    }

    // The presentation and its relationships.
    OPC::RelsBuilder presentationRels;
    // add() returns the id under which the relationship is filed, and the XML below must use that
    // very id to reach the part.
    const QString masterRel = presentationRels.add(Rel::type("slideMaster"), s("slideMasters/slideMaster1.xml"));
    QString notesMasterRel;
    if (hasNotes) notesMasterRel = presentationRels.add(Rel::type("notesMaster"), s("notesMasters/notesMaster1.xml"));
    QString slideIds;
    for (std::size_t i = 0; i < count; ++i) {
        const QString rid = presentationRels.add(Rel::type("slide"),
                                                 s("slides/slide") + n(static_cast<std::int64_t>(i + 1)) + s(".xml"));
        // PresentationML slide ids begin at 256, so three slides get 256, 257 and 258; master ids
        // begin at 2147483648, which keeps the two ranges apart.
        slideIds += s("<p:sldId id=\"") + n(static_cast<std::int64_t>(256 + i)) + s("\" r:id=\"") + rid + s("\"/>");
    }
    presentationRels.add(Rel::type("presProps"), s("presProps.xml"));
    presentationRels.add(Rel::type("viewProps"), s("viewProps.xml"));
    presentationRels.add(Rel::type("theme"), s("theme/theme1.xml"));
    presentationRels.add(Rel::type("tableStyles"), s("tableStyles.xml"));

    // The schema fixes the order of these elements: slide masters, notes master, slides, slide
    // size, notes size, default text style.
    QString presentation = declaration + s("<p:presentation ") + namespaces +
                           s(" saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"") +
                           masterRel + s("\"/></p:sldMasterIdLst>");
    if (hasNotes)
        presentation +=
            s("<p:notesMasterIdLst><p:notesMasterId r:id=\"") + notesMasterRel + s("\"/></p:notesMasterIdLst>");
    presentation += s("<p:sldIdLst>") + slideIds + s("</p:sldIdLst><p:sldSz cx=\"") + n(size.cx) + s("\" cy=\"") +
                    n(size.cy) +
                    s("\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/><p:defaultTextStyle><a:defPPr>"
                      "<a:defRPr lang=\"en-US\"/></a:defPPr></p:defaultTextStyle></p:presentation>");

    // Targets are relative to the folder of the part that holds the relationship, hence the
    // leading ../ here and not in presentationRels. Master and layout point at each other.
    OPC::RelsBuilder masterRels;
    const QString layoutRel = masterRels.add(Rel::type("slideLayout"), s("../slideLayouts/slideLayout1.xml"));
    masterRels.add(Rel::type("theme"), s("../theme/theme1.xml"));
    OPC::RelsBuilder layoutRels;
    layoutRels.add(Rel::type("slideMaster"), s("../slideMasters/slideMaster1.xml"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    ZipWriter zip(now);
    // Takes the finished override list and format flags, which is why the pictures were prepared
    // and the slide parts listed in earlier loops.
    OPC::addPackageParts(zip, s("ppt/presentation.xml"), OPC::pictureDefaults(anyPNG, anyJPEG), overrides, title, now,
                         s("<Slides>") + n(static_cast<std::int64_t>(count)) + s("</Slides>"));
    zip.addText(s("ppt/presentation.xml"), presentation, true);
    zip.addText(s("ppt/_rels/presentation.xml.rels"), presentationRels.xml(), true);
    zip.addText(s("ppt/presProps.xml"), PptxParts::presentationProperties(), true);
    zip.addText(s("ppt/viewProps.xml"), PptxParts::viewProperties(), true);
    zip.addText(s("ppt/tableStyles.xml"), PptxParts::tableStyles(), true);
    zip.addText(s("ppt/theme/theme1.xml"), PptxParts::theme(), true);
    zip.addText(s("ppt/slideMasters/slideMaster1.xml"), PptxParts::slideMaster(layoutRel), true);
    zip.addText(s("ppt/slideMasters/_rels/slideMaster1.xml.rels"), masterRels.xml(), true);
    zip.addText(s("ppt/slideLayouts/slideLayout1.xml"), PptxParts::slideLayout(), true);
    zip.addText(s("ppt/slideLayouts/_rels/slideLayout1.xml.rels"), layoutRels.xml(), true);
    if (hasNotes) {
        OPC::RelsBuilder notesMasterRels;
        notesMasterRels.add(Rel::type("theme"), s("../theme/theme2.xml"));
        zip.addText(s("ppt/notesMasters/notesMaster1.xml"), PptxParts::notesMaster(), true);
        zip.addText(s("ppt/notesMasters/_rels/notesMaster1.xml.rels"), notesMasterRels.xml(), true);
        zip.addText(s("ppt/theme/theme2.xml"), PptxParts::theme(), true);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const QString number = n(static_cast<std::int64_t>(i + 1));
        // Relationships gather here while picture and notes are handled, so the rels part can be
        // written only at the end of the pass.
        OPC::RelsBuilder slideRels;
        slideRels.add(Rel::type("slideLayout"), s("../slideLayouts/slideLayout1.xml"));
        QString shapes;
        if (const std::optional<Picture>& picture = pictures[i]) {
            zip.add(s("ppt/media/") + picture->name, picture->prepared.data, false);
            const QString rid = slideRels.add(Rel::type("image"), s("../media/") + picture->name);
            shapes = pictureXML(rid, picture->prepared.width, picture->prepared.height, size, slides[i].altText);
        }
        if (!notesText[i].isEmpty()) {
            const QString notesPart = s("notesSlide") + number + s(".xml");
            OPC::RelsBuilder notesRels;
            notesRels.add(Rel::type("notesMaster"), s("../notesMasters/notesMaster1.xml"));
            notesRels.add(Rel::type("slide"), s("../slides/slide") + number + s(".xml"));
            zip.addText(s("ppt/notesSlides/") + notesPart, notesSlide(notesText[i]), true);
            zip.addText(s("ppt/notesSlides/_rels/") + notesPart + s(".rels"), notesRels.xml(), true);
            slideRels.add(Rel::type("notesSlide"), s("../notesSlides/") + notesPart);
        }
        zip.addText(s("ppt/slides/slide") + number + s(".xml"), slideXML(shapes), true);
        zip.addText(s("ppt/slides/_rels/slide") + number + s(".xml.rels"), slideRels.xml(), true);
    }
    return zip.finalize();
}

// The package is complete before OfficeFile::write is called, so an error while building it leaves
// `path` untouched.
void write(const std::vector<DocImage>& slides, const Size& slideSize, const std::vector<QString>& notes,
           const std::optional<QString>& title, const QString& path) {
    OfficeFile::write(path, data(slides, slideSize, notes, title));
}

}  // namespace zelk::PptxWriter
