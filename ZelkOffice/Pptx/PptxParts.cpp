/*
 * Supplies the XML text of the presentation parts that hardly vary: slide master, blank layout,
 * notes master, theme, properties and table styles. Small shared fragments are joined into whole
 * parts, so the masters agree on background, colour map and text defaults, and their scheme
 * colours and font references resolve through the theme built here. The fragments are file-scope
 * strings initialized in order of definition, so nothing may call these functions while another
 * file's globals are still being initialized. Layout, notes master and theme are built on first
 * use and then kept.
 */
#include "ZelkOffice/Pptx/PptxParts.h"

namespace zelk::PptxParts {

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Index 1001 picks the first background fill of the theme, a plain fill in the colour given here.
// That colour, bg1, goes through the map below to lt1, which the theme sets to the window colour,
// white by default.
const QString background = s("<p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>");
// Ties the names used in slides to the theme's slots: text in tx1 takes dk1. Both masters need it,
// since each carries its own map.
const QString colorMap =
    s("<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
      "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
      "folHlink=\"folHlink\"/>");
// Starts without a space, so whatever is put before it must end with one. The tab size of 914400
// EMU is one inch.
const QString paragraphAttributes =
    s("algn=\"l\" defTabSz=\"914400\" rtl=\"0\" eaLnBrk=\"1\" latinLnBrk=\"0\" hangingPunct=\"1\"");
// References to the theme's minor font set, not font names; changing the theme's fonts changes all
// text styled with them.
const QString minorFonts = s("<a:latin typeface=\"+mn-lt\"/><a:ea typeface=\"+mn-ea\"/><a:cs typeface=\"+mn-cs\"/>");
const QString majorFonts = s("<a:latin typeface=\"+mj-lt\"/><a:ea typeface=\"+mj-ea\"/><a:cs typeface=\"+mj-cs\"/>");

// The size is in hundredths of a point, so "4400" is 44 pt. The fill has to come before the fonts,
// because the schema fixes the order of child elements.
QString runDefaults(const char* size, const QString& fonts) {
    return s("<a:defRPr sz=\"") + s(size) +
           s("\" kern=\"1200\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>") + fonts + s("</a:defRPr>");
}

// A level-one paragraph style: its own margins, then the common attributes.
QString level1(const char* margins, const QString& content) {
    return s("<a:lvl1pPr ") + s(margins) + paragraphAttributes + s(">") + content + s("</a:lvl1pPr>");
}

}  // namespace

const QString declaration = s("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString namespaces =
    s("xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"");
// The root group that a shape tree must begin with. It takes shape id 1, so shapes added to the
// same tree have to start at 2.
const QString emptyGroupProperties =
    s("<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
      "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>");
// Makes a part use its master's colour map instead of giving its own.
const QString masterColorMapping = s("<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>");

// The relationship id is inserted unescaped and must be the one that leads from the master to its
// layout. As the text depends on it, this part is built anew on each call.
QString slideMaster(const QString& layoutRel) {
    return declaration + s("<p:sldMaster ") + namespaces + s("><p:cSld>") + background + s("<p:spTree>") +
           emptyGroupProperties + s("</p:spTree></p:cSld>") + colorMap +
           s("<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"") + layoutRel +
           s("\"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle>") +
           level1("", s("<a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPct val=\"0\"/></a:spcBef>"
                        "<a:buNone/>") +
                          runDefaults("4400", majorFonts)) +
           s("</p:titleStyle><p:bodyStyle>") +
           level1("marL=\"228600\" indent=\"-228600\" ",
                  s("<a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"1000\"/></a:spcBef>"
                    "<a:buFont typeface=\"Arial\"/><a:buChar char=\"\u2022\"/>") +
                      runDefaults("2800", minorFonts)) +
           s("</p:bodyStyle><p:otherStyle><a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr>") +
           level1("marL=\"0\" ", runDefaults("1800", minorFonts)) + s("</p:otherStyle></p:txStyles></p:sldMaster>");
}

// A layout without placeholders: a slide based on it inherits no shapes to fill in.
const QString& slideLayout() {
    static const QString part = declaration + s("<p:sldLayout ") + namespaces +
                                s(" type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\"><p:spTree>") +
                                emptyGroupProperties + s("</p:spTree></p:cSld>") + masterColorMapping +
                                s("</p:sldLayout>");
    return part;
}

// Both frames are centred on a page 6858000 EMU wide: 1143000 + 4572000 + 1143000 for the slide
// image, 685800 + 5486400 + 685800 for the notes. The image frame is 4:3 and ends at 4114800,
// above the notes at 4400550. Notes pages refer to these placeholders by type and index, so
// changing either breaks the inheritance.
const QString& notesMaster() {
    static const QString part =
        declaration + s("<p:notesMaster ") + namespaces + s("><p:cSld>") + background + s("<p:spTree>") +
        emptyGroupProperties +
        s("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Slide Image Placeholder 1\"/><p:cNvSpPr>"
          "<a:spLocks noGrp=\"1\" noRot=\"1\" noChangeAspect=\"1\"/></p:cNvSpPr><p:nvPr>"
          "<p:ph type=\"sldImg\" idx=\"2\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1143000\" y=\"685800\"/>"
          "<a:ext cx=\"4572000\" cy=\"3429000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
          "<a:noFill/><a:ln w=\"12700\"><a:solidFill><a:prstClr val=\"black\"/></a:solidFill></a:ln></p:spPr></p:sp>"
          "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes Placeholder 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
          "</p:cNvSpPr><p:nvPr><p:ph type=\"body\" sz=\"quarter\" idx=\"3\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm>"
          "<a:off x=\"685800\" y=\"4400550\"/><a:ext cx=\"5486400\" cy=\"3600450\"/></a:xfrm>"
          "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr vert=\"horz\" "
          "lIns=\"91440\" tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" rtlCol=\"0\"/><a:lstStyle/><a:p>"
          "<a:pPr lvl=\"0\"/><a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp></p:spTree></p:cSld>") +
        colorMap + s("<p:notesStyle>") + level1("marL=\"0\" ", runDefaults("1200", minorFonts)) +
        s("</p:notesStyle></p:notesMaster>");
    return part;
}

const QString& theme() {
    static const QString part = [] {
        QString colors;
        // Ten of the twelve scheme colours. The other two, dk1 and lt1, are system colours written
        // out below, and must come first because the schema fixes the order of the slots.
        const char* scheme[][2] = {{"dk2", "44546A"},     {"lt2", "E7E6E6"},     {"accent1", "4472C4"},
                                   {"accent2", "ED7D31"}, {"accent3", "A5A5A5"}, {"accent4", "FFC000"},
                                   {"accent5", "5B9BD5"}, {"accent6", "70AD47"}, {"hlink", "0563C1"},
                                   {"folHlink", "954F72"}};
        for (const auto& [name, value] : scheme)
            colors += s("<a:") + s(name) + s("><a:srgbClr val=\"") + s(value) + s("\"/></a:") + s(name) + s(">");
        // Used for both the major and the minor set, so headings and body text look alike.
        const QString fonts =
            s("<a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
              "<a:font script=\"Jpan\" typeface=\"Yu Gothic\"/>");
        QString lines;
        // Widths in EMU, 12700 to the point: 0.5, 1 and 1.5 pt. The schema asks for at least three
        // entries in each style list, which is also why three empty effect styles follow.
        for (const char* width : {"6350", "12700", "19050"})
            lines += s("<a:ln w=\"") + s(width) +
                     s("\" cap=\"flat\" cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"phClr\"/>"
                       "</a:solidFill><a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/></a:ln>");
        // Three fills: the plain colour, a tint and a shade. The placeholder colour phClr is
        // replaced by the colour of whatever refers to the style. Percentages are in thousandths,
        // so "50000" is 50 %.
        const auto fills = [](const char* tint, const char* shade) {
            return s("<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
                     "<a:solidFill><a:schemeClr val=\"phClr\"><a:tint val=\"") +
                   s(tint) +
                   s("\"/></a:schemeClr></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"><a:shade val=\"") +
                   s(shade) + s("\"/></a:schemeClr></a:solidFill>");
        };
        return declaration +
               s("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
                 "<a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" "
                 "lastClr=\"000000\"/></a:dk1><a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>") +
               colors + s("</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont>") + fonts +
               s("</a:majorFont><a:minorFont>") + fonts +
               s("</a:minorFont></a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>") +
               fills("50000", "80000") + s("</a:fillStyleLst><a:lnStyleLst>") + lines +
               s("</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle>"
                 "<a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
                 "<a:bgFillStyleLst>") +
               fills("95000", "80000") +
               s("</a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/>"
                 "</a:theme>");
    }();
    return part;
}

QString presentationProperties() { return declaration + s("<p:presentationPr ") + namespaces + s("/>"); }

// Pane sizes are in thousandths of a percent, so 15620 is 15.62 %; the grid step of 76200 EMU is a
// twelfth of an inch.
QString viewProperties() {
    return declaration + s("<p:viewPr ") + namespaces +
           s("><p:normalViewPr><p:restoredLeft sz=\"15620\"/><p:restoredTop sz=\"94660\"/></p:normalViewPr>"
             "<p:gridSpacing cx=\"76200\" cy=\"76200\"/></p:viewPr>");
}

// Defines no styles itself and only names the default one by its id. It declares the drawing
// namespace alone, as nothing from the other two is used.
QString tableStyles() {
    return declaration + s("<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                           "def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>");
}

}  // namespace zelk::PptxParts
