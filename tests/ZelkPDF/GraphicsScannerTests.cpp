// The content-stream interpreter on pages built with qpdf: painting and its classification,
// clipping, colour, images, forms and the operator budget, each on an upright page, a page
// whose crop box is offset from its media box, and pages turned by 90 and 270 degrees.
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/Internal/ScanQpdf.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include "QpdfPages.h"

#include <gtest/gtest.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFExc.hh>

#include <sys/resource.h>

#include <cmath>

namespace zelk {
namespace {

using testing::QpdfPages;

// The page variants; crop is the crop box in page space.
struct Variant {
    const char* name;
    // The text handed to addPage as two corners, while crop holds the same box as origin and size:
    // "[50 40 550 740]" is {50, 40, 500, 700}. Expected positions come from crop, so the two have
    // to be changed together.
    const char* cropBox;
    // toAnalysis has its own formula for 90 and 270; another value would fall into its default
    // branch and be treated as an upright page.
    int rotate;
    Rect crop;
};

// Tests that need one page use entry 0, the upright one, and PagesOfAnOpenDocument counts on four
// entries in this order. The last entry names its corners in reverse, upper right first, yet
// expects the same crop rectangle as the two before it, so the scan has to put the corners in
// order.
const Variant kVariants[] = {
    {"upright", "", 0, {0, 0, 612, 792}},
    {"crop box offset", "[50 40 550 740]", 0, {50, 40, 500, 700}},
    {"rotate 90", "[50 40 550 740]", 90, {50, 40, 500, 700}},
    {"rotate 270", "[550 740 50 40]", 270, {50, 40, 500, 700}},
};

// A page-space point in the analysis space of the variant, worked out by hand for each turn:
// the displayed top-left corner is the origin and y grows downwards.
Point toAnalysis(Point p, const Variant& v) {
    // p and the crop box are in page space, where y grows upwards. Subtracting cx and cy makes the
    // point relative to the lower left corner of the crop box before the turn is applied.
    const double cx = v.crop.minX(), cy = v.crop.minY(), w = v.crop.width(), h = v.crop.height();
    switch (v.rotate) {
        case 90:
            // Turned by 90, the lower left corner of the crop box is shown at the top left, so
            // page y becomes x and page x becomes y: (100, 300) gives (260, 50).
            return {p.y - cy, p.x - cx};
        case 270:
            // Turned by 270, the upper right corner is shown at the top left, so both distances
            // are measured back from it: (100, 300) gives (700 - 260, 500 - 50) = (440, 450).
            return {h - (p.y - cy), w - (p.x - cx)};
        default:
            // Without a turn only y is flipped, against the top edge cy + h: with the offset crop
            // box (100, 300) gives (50, 440), and on the upright page (100, 492).
            return {p.x - cx, cy + h - p.y};
    }
}

// Maps two opposite corners and sorts them again, because the flip or turn can make the lower
// corner the higher one. With rotate 90, {100, 300, 100, 50} has its corners at (260, 50) and
// (310, 150) and becomes {260, 50, 50, 100}: width and height change places.
Rect toAnalysis(const Rect& r, const Variant& v) {
    const Point a = toAnalysis({r.minX(), r.minY()}, v), b = toAnalysis({r.maxX(), r.maxY()}, v);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// The default tolerance covers floating-point noise of the matrices; callers pass their own where
// the content stream itself holds rounded numbers.
void expectNear(const Rect& got, const Rect& want, double tolerance = 1e-6) {
    EXPECT_NEAR(got.minX(), want.minX(), tolerance);
    EXPECT_NEAR(got.minY(), want.minY(), tolerance);
    EXPECT_NEAR(got.width(), want.width(), tolerance);
    EXPECT_NEAR(got.height(), want.height(), tolerance);
}

// The rule a thin filled page-space rectangle gives in the variant's space.
RuleLine thinRule(const Rect& pageRect, const Variant& v) {
    // The direction is decided after the mapping, since a page turned by 90 or 270 shows a
    // horizontal bar as a vertical one. {100, 300, 100, 1} gives a horizontal rule at 491.5 from
    // 100 to 200 on the upright page, and a vertical one at 260.5 from 50 to 150 with rotate 90.
    // Only the height is tested, so the rectangle passed in must be thin in one direction and
    // longer than 2.5 in the other.
    const Rect r = toAnalysis(pageRect, v);
    if (r.height() <= 2.5) return {true, r.midY(), r.minX(), r.maxX()};
    return {false, r.midX(), r.minY(), r.maxY()};
}

// The direction is compared exactly. pos is the coordinate across the rule, lo and hi are its ends
// along it, so the same checks serve both directions.
void expectRule(const RuleLine& got, const RuleLine& want) {
    EXPECT_EQ(got.horizontal, want.horizontal);
    EXPECT_NEAR(got.pos, want.pos, 1e-6);
    EXPECT_NEAR(got.lo, want.lo, 1e-6);
    EXPECT_NEAR(got.hi, want.hi, 1e-6);
}

// Each call adds another page with the given content to `pages` and scans that page through its
// qpdf handle. The media box is the same for every variant; only the crop box and the turn differ,
// and toAnalysis predicts what they do to the result.
PageGraphics scanIn(QpdfPages& pages, const Variant& v, const std::string& content,
                    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary(), bool vectors = true) {
    QPDFObjectHandle page = pages.addPage({content, resources, "[0 0 612 792]", v.cropBox, v.rotate});
    return GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), vectors);
}

// One grey sample takes one byte, so the data is exactly w * h bytes long. Width and height differ
// by default, which lets a test notice if they were exchanged on a turned page.
QPDFObjectHandle grayImage(QpdfPages& pages, int w = 4, int h = 2) {
    return pages.stream(std::string(static_cast<std::size_t>(w * h), '\x80'),
                        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                            std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>");
}

// The content strings stay in page space for all variants and only the expected rectangles go
// through toAnalysis. Every block builds its own document, so no resource or page of one block can
// reach another.
TEST(GraphicsScanner, PaintedRectanglesLinesAndCurves) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        {
            SCOPED_TRACE("black 100 x 1 filled: one rule at its middle, no fill");
            QpdfPages pages;
            const PageGraphics g = scanIn(pages, v, "100 300 100 1 re f");
            // An ASSERT rather than an EXPECT: the next line indexes the vector, which is
            // undefined when it is empty. The same pattern guards the indexed reads further down.
            ASSERT_EQ(g.rules.size(), 1u);
            expectRule(g.rules[0], thinRule({100, 300, 100, 1}, v));
            EXPECT_TRUE(g.fills.empty());
            EXPECT_TRUE(g.shapes.empty());
            EXPECT_EQ(g.paintedPaths, 1);
        }
        {
            SCOPED_TRACE("the same in white: nothing, not even a painted path");
            QpdfPages pages;
            // "1 g" sets the fill to white. The path is dropped before it is counted, so
            // paintedPaths stays 0, whereas the black bar above counts as 1.
            const PageGraphics g = scanIn(pages, v, "1 g 100 300 100 1 re f");
            EXPECT_TRUE(g.rules.empty());
            EXPECT_EQ(g.paintedPaths, 0);
        }
        {
            SCOPED_TRACE("100 x 50 stroked: four edges and one stroked shape");
            QpdfPages pages;
            const PageGraphics g = scanIn(pages, v, "100 300 100 50 re S");
            const Rect r = toAnalysis({100, 300, 100, 50}, v);
            // The edges come in a fixed order taken from the displayed box: top, bottom, left,
            // right. On the upright page the box is {100, 442, 100, 50}, so the rules lie at y 442
            // and 492, then at x 100 and 200. The order is the same on turned pages, so it does
            // not follow the order in which `re` draws its sides.
            ASSERT_EQ(g.rules.size(), 4u);
            expectRule(g.rules[0], {true, r.minY(), r.minX(), r.maxX()});
            expectRule(g.rules[1], {true, r.maxY(), r.minX(), r.maxX()});
            expectRule(g.rules[2], {false, r.minX(), r.minY(), r.maxY()});
            expectRule(g.rules[3], {false, r.maxX(), r.minY(), r.maxY()});
            ASSERT_EQ(g.shapes.size(), 1u);
            expectNear(g.shapes[0].rect, r);
            EXPECT_TRUE(g.shapes[0].isRect);
            EXPECT_FALSE(g.shapes[0].filled);
            EXPECT_TRUE(g.shapes[0].stroked);
            EXPECT_TRUE(g.fills.empty());
        }
        {
            SCOPED_TRACE("filled and stroked with B: one fill, four edges, no shape");
            QpdfPages pages;
            // The stroke still yields its four edges, but the box goes into fills with `stroked`
            // set. Recording it among the shapes as well would list one rectangle twice.
            const PageGraphics g = scanIn(pages, v, "0 0 1 rg 100 300 100 50 re B");
            EXPECT_EQ(g.rules.size(), 4u);
            ASSERT_EQ(g.fills.size(), 1u);
            EXPECT_TRUE(g.fills[0].stroked);
            EXPECT_EQ(g.fills[0].color, (RGBColor{0, 0, 1}));
            EXPECT_TRUE(g.shapes.empty());
        }
        {
            SCOPED_TRACE("2 x 2 filled: nothing recorded, one painted path");
            QpdfPages pages;
            // The square is as thin one way as the other, so it has no direction to make it a rule
            // and no area to make it a fill. The path count is the one trace that something was
            // painted there.
            const PageGraphics g = scanIn(pages, v, "100 300 2 2 re f");
            EXPECT_TRUE(g.rules.empty() && g.fills.empty() && g.shapes.empty());
            EXPECT_EQ(g.paintedPaths, 1);
        }
        {
            SCOPED_TRACE("polyline right 50, then diagonal: one rule and one shape");
            QpdfPages pages;
            // Only the first segment, (100, 300) to (150, 300), runs along an axis. The shape's
            // box still spans the whole path up to (200, 350), including the part that was already
            // taken as a rule.
            const PageGraphics g = scanIn(pages, v, "100 300 m 150 300 l 200 350 l S");
            ASSERT_EQ(g.rules.size(), 1u);
            expectRule(g.rules[0], thinRule({100, 300, 50, 0}, v));
            ASSERT_EQ(g.shapes.size(), 1u);
            expectNear(g.shapes[0].rect, toAnalysis({100, 300, 100, 50}, v));
            EXPECT_FALSE(g.shapes[0].isRect);
            EXPECT_FALSE(g.shapes[0].filled);
        }
        {
            SCOPED_TRACE("filled circle of four curves: the box of its control points");
            QpdfPages pages;
            // Each curve ends at an extreme point of the circle and its control points lie on the
            // sides of the box, such as (200, 327.6). The box of the control points is therefore
            // the circle's own box here, x 100 to 200 and y 250 to 350.
            const PageGraphics g = scanIn(pages, v,
                                          "200 300 m 200 327.6 177.6 350 150 350 c 122.4 350 100 327.6 100 300 c "
                                          "100 272.4 122.4 250 150 250 c 177.6 250 200 272.4 200 300 c f");
            ASSERT_EQ(g.shapes.size(), 1u);
            expectNear(g.shapes[0].rect, toAnalysis({100, 250, 100, 100}, v));
            EXPECT_TRUE(g.shapes[0].filled);
            EXPECT_TRUE(g.rules.empty() && g.fills.empty());
        }
        {
            SCOPED_TRACE("a rectangle turned 90 degrees by cm stays a rectangle; at 45 it is a shape");
            QpdfPages pages;
            // The first matrix takes (x, y) to (300 - y, 100 + x), so the far corner (100, 50)
            // lands on (250, 200) and the sides stay parallel to the axes. The second spreads the
            // corners from x 264.64 to 370.71 and from y 400 to 506.07, and the box is all that is
            // kept of the tilted rectangle. Its matrix is written with eight digits, hence the
            // looser tolerance of 1e-5.
            const PageGraphics g =
                scanIn(pages, v,
                       "q 0 1 -1 0 300 100 cm 0 0 100 50 re f Q "
                       "q 0.70710678 0.70710678 -0.70710678 0.70710678 300 400 cm 0 0 100 50 re f Q");
            ASSERT_EQ(g.fills.size(), 1u);
            expectNear(g.fills[0].rect, toAnalysis({250, 100, 50, 100}, v), 1e-9);
            EXPECT_TRUE(g.fills[0].isRect);
            ASSERT_EQ(g.shapes.size(), 1u);
            EXPECT_FALSE(g.shapes[0].isRect);
            expectNear(g.shapes[0].rect, toAnalysis({300 - 35.3553390, 400, 106.0660172, 106.0660172}, v), 1e-5);
        }
    }
}

// Each case sets a colour and then fills the same 100 x 50 rectangle, whose fill entry carries the
// colour the scanner held at that moment. One variant is enough, as colour does not depend on the
// page's box or turn.
TEST(GraphicsScanner, ColourOperators) {
    const Variant& v = kVariants[0];
    struct Case {
        const char* name;
        const char* content;
        // Empty when the operators leave a colour that cannot be given as RGB. That differs from
        // white, which would drop the path altogether.
        std::optional<RGBColor> color;
    };
    // CMYK is converted by multiplication: 0 0.5 1 0.5 gives (1 - 0) * (1 - 0.5) = 0.5, then 0.5 *
    // 0.5 = 0.25, then 0. In the `cs` case the fill would vanish if the white set before it
    // survived the change of colour space. Eight numbers left from nine match neither one, three
    // nor four components, so no colour comes of them.
    const Case cases[] = {
        {"gray", "0.25 g", RGBColor{0.25, 0.25, 0.25}},
        {"rgb", "0.1 0.2 0.3 rg", RGBColor{0.1, 0.2, 0.3}},
        {"cmyk", "0 0.5 1 0.5 k", RGBColor{0.5, 0.25, 0}},
        {"sc with two operands has no colour", "0.5 0.5 sc", std::nullopt},
        {"scn with a pattern has no colour", "/P1 scn", std::nullopt},
        {"cs after white makes the fill black again", "1 g /CS0 cs", RGBColor{0, 0, 0}},
        {"nine numbers read only the last eight", "9 9 9 9 9 9 0.5 0.5 0.5 sc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpdfPages pages;
        const PageGraphics g = scanIn(pages, v, std::string(c.content) + " 100 300 100 50 re f");
        // An unknown colour still paints.
        ASSERT_EQ(g.fills.size(), 1u);
        EXPECT_EQ(g.fills[0].color, c.color);
        EXPECT_EQ(g.paintedPaths, 1);
    }
}

// These blocks look at the scanner's state between operators, so the upright page is enough for
// them.
TEST(GraphicsScanner, StateStackShadingAndVectorsOff) {
    const Variant& v = kVariants[0];
    {
        SCOPED_TRACE("Q without q changes nothing");
        QpdfPages pages;
        // The stack is empty when Q comes, so the shift by 100 made by cm has to survive it: the
        // rule starts at x 100. A scanner that fell back to its initial state would give 0.
        const PageGraphics g = scanIn(pages, v, "1 0 0 1 100 0 cm Q 0 300 100 1 re f");
        ASSERT_EQ(g.rules.size(), 1u);
        EXPECT_DOUBLE_EQ(g.rules[0].lo, 100);
    }
    {
        SCOPED_TRACE("sh without a clip records nothing; with one, a fill over the clip");
        QpdfPages pages;
        // `sh` paints the whole clip, so without one there is no rectangle to record. W n sets the
        // clip to {100, 100, 200, 100}, and of the two `sh` operators only the second counts as a
        // painted path.
        const PageGraphics g = scanIn(pages, v, "/Sh1 sh 100 100 200 100 re W n /Sh1 sh");
        ASSERT_EQ(g.fills.size(), 1u);
        expectNear(g.fills[0].rect, toAnalysis({100, 100, 200, 100}, v));
        // A shading has no single colour, so the fill is recorded with none.
        EXPECT_FALSE(g.fills[0].color);
        EXPECT_EQ(g.paintedPaths, 1);
    }
    {
        SCOPED_TRACE("sh under a clip that hides everything shows nothing");
        QpdfPages pages;
        // The two clips intersect, and the squares at (0, 0) and (100, 100) have nothing in
        // common. The scanner must keep this empty result as a clip; taking it for "no area yet"
        // would let the second square show.
        const PageGraphics g = scanIn(pages, v, "0 0 10 10 re W n 100 100 10 10 re W n /Sh1 sh");
        EXPECT_TRUE(g.fills.empty());
        EXPECT_EQ(g.paintedPaths, 0);
    }
    {
        SCOPED_TRACE("vectors off: no rules, fills, shapes or painted paths");
        QpdfPages pages;
        // With vectors on, the two paths would give five rules and one shape. The flag suppresses
        // the path count too, so paintedPaths cannot be read as a sign of an empty page when it is
        // off.
        const PageGraphics g = scanIn(pages, v, "100 300 100 1 re f 100 300 100 50 re S /Sh1 sh",
                                      QPDFObjectHandle::newDictionary(), false);
        EXPECT_TRUE(g.rules.empty() && g.fills.empty() && g.shapes.empty());
        EXPECT_EQ(g.paintedPaths, 0);
    }
}

TEST(GraphicsScanner, ClipAndImagePlacements) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        QpdfPages pages;
        QPDFObjectHandle image = grayImage(pages);
        // `dict` takes its keys without the leading slash, while `replaceKey` on a qpdf handle
        // needs it, as in "/Resources" below.
        QPDFObjectHandle res = QpdfPages::dict({{"XObject", QpdfPages::dict({{"Im1", image}})}});
        // The clip is set without recording anything; one image straddles it, one lies outside.
        const PageGraphics g = scanIn(pages, v,
                                      "100 100 200 200 re W n "
                                      "q 300 0 0 100 150 250 cm /Im1 Do Q "
                                      "q 50 0 0 50 400 600 cm /Im1 Do Q",
                                      res);
        EXPECT_TRUE(g.rules.empty() && g.fills.empty() && g.shapes.empty());
        EXPECT_EQ(g.paintedPaths, 0);
        // The second image lies at (400, 600), wholly outside the clip, and leaves no record at
        // all.
        ASSERT_EQ(g.images.size(), 1u);
        // drawnRect is the full area the matrix gives, x 150 to 450 and y 250 to 350. The clip
        // ends at 300 both ways and grows to 300.5, so rect keeps 300.5 - 150 = 150.5 by 300.5 -
        // 250 = 50.5.
        const ImagePlacement& p = g.images[0];
        expectNear(p.drawnRect, toAnalysis({150, 250, 300, 100}, v));
        // Cut to the clip grown by half a point.
        expectNear(p.rect, toAnalysis({150, 250, 150.5, 50.5}, v));
        // The pixel size is the image's own and does not change places on the turned pages, unlike
        // the rectangles above.
        EXPECT_EQ(p.pixelWidth, 4);
        EXPECT_EQ(p.pixelHeight, 2);
        EXPECT_FALSE(p.isMask);
        EXPECT_TRUE(p.colorSpace.isNull());
        EXPECT_NE(p.key, 0);
        EXPECT_FALSE(p.stream.isNull());
    }
}

// Looks at what a placement takes over from the image dictionary and from the page's colour-space
// resources, without decoding anything.
TEST(GraphicsScanner, ImageRecordsAndTheirColourSpaceResource) {
    const Variant& v = kVariants[0];
    QpdfPages pages;
    QPDFObjectHandle a = grayImage(pages);
    // "/CS1" is a name only the page's resources can explain, so the scan has to resolve it while
    // it still has them and pass the result along in the placement.
    QPDFObjectHandle named =
        pages.stream("\x01", "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /CS1 /ImageMask true >>");
    QPDFObjectHandle sized = pages.stream("", "<< /Subtype /Image /Width 2.5 >>");
    QPDFObjectHandle indexed = pages.stream("", "<< /Subtype /Image /ColorSpace /Indexed /Width 1 /Height 1 >>");
    QPDFObjectHandle cs = pages.object("[/ICCBased 1 0 R]");
    QPDFObjectHandle res =
        QpdfPages::dict({{"XObject", QpdfPages::dict({{"A", a}, {"N", named}, {"S", sized}, {"I", indexed}})},
                         {"ColorSpace", QpdfPages::dict({{"CS1", cs}})}});
    // Seven Do operators leave five records. The image drawn 0.4 points wide is dropped, and the
    // name without a resource is passed over without ending the scan.
    const PageGraphics g = scanIn(pages, v,
                                  "q 10 0 0 10 0 0 cm /A Do /A Do /N Do /S Do /I Do Q "
                                  "q 0.4 0 0 10 0 0 cm /A Do Q /Missing Do",
                                  res);
    ASSERT_EQ(g.images.size(), 5u);
    // The key belongs to the image stream, not to the placement: drawing /A twice gives two
    // records with one key, and another image gets another key.
    EXPECT_EQ(g.images[0].key, g.images[1].key);
    EXPECT_TRUE(g.images[0].stream == g.images[1].stream);
    EXPECT_NE(g.images[0].key, g.images[2].key);
    EXPECT_TRUE(g.images[2].isMask);
    ASSERT_FALSE(g.images[2].colorSpace.isNull());
    // A real width or a missing height reads as 0.
    EXPECT_EQ(g.images[3].pixelWidth, 0);
    EXPECT_EQ(g.images[3].pixelHeight, 0);
    // Device, indexed and other fixed names leave the colour space to the image dictionary.
    EXPECT_TRUE(g.images[4].colorSpace.isNull());
}

// Forms are content streams of their own, so these blocks cover what passes into them, what must
// not leak out, and where the nesting ends.
TEST(GraphicsScanner, FormsNestClipAndStopAtTheirLimits) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        {
            SCOPED_TRACE("a form that draws itself runs once");
            QpdfPages pages;
            QPDFObjectHandle form = pages.form("/Self Do 100 300 100 1 re f");
            // The form can name itself only once its handle exists, so the resources are added
            // afterwards. They close a cycle that the scanner has to break.
            form.getDict().replaceKey("/Resources", QpdfPages::dict({{"XObject", QpdfPages::dict({{"Self", form}})}}));
            const PageGraphics g =
                scanIn(pages, v, "/Fm Do", QpdfPages::dict({{"XObject", QpdfPages::dict({{"Fm", form}})}}));
            // The inner Do is ignored, but the form goes on to its own rule. Two rules would mean
            // it was entered again, none that the cycle threw away the whole form.
            EXPECT_EQ(g.rules.size(), 1u);
        }
        {
            SCOPED_TRACE("a chain of 13 forms runs the first 12");
            QpdfPages pages;
            QPDFObjectHandle next;
            // Built from the innermost form outwards: form 13 has no successor, and after the loop
            // `next` is form 1, which the page draws. Form i paints its square at x = 20 * i, so a
            // square tells which form it came from.
            for (int i = 13; i >= 1; --i) {
                const std::string draw = std::to_string(20 * i) + " 300 10 10 re f";
                // The square comes before the Do, so the fills are in order of nesting and the
                // last one belongs to the deepest form that ran.
                QPDFObjectHandle f = pages.form(next.isInitialized() ? draw + " /Next Do" : draw);
                if (next.isInitialized())
                    f.getDict().replaceKey("/Resources",
                                           QpdfPages::dict({{"XObject", QpdfPages::dict({{"Next", next}})}}));
                next = f;
            }
            const PageGraphics g =
                scanIn(pages, v, "/Fm Do", QpdfPages::dict({{"XObject", QpdfPages::dict({{"Fm", next}})}}));
            ASSERT_EQ(g.fills.size(), 12u);
            // x 240 is 20 * 12. Form 13 would have painted at 260.
            expectNear(g.fills.back().rect, toAnalysis({240, 300, 10, 10}, v));
        }
        {
            SCOPED_TRACE("matrix, box and state of a form; an image inside is cut to the box with vectors off");
            QpdfPages pages;
            QPDFObjectHandle image = grayImage(pages);
            // The form is moved by its matrix and a cm of the page; its colour and cm stay inside it.
            QPDFObjectHandle form = pages.form("1 0 0 rg 1 0 0 1 5 5 cm q 100 0 0 100 0 0 cm /Im Do Q",
                                               "/BBox [0 0 50 40] /Matrix [1 0 0 1 100 200]");
            QPDFObjectHandle res = QpdfPages::dict({{"XObject", QpdfPages::dict({{"Fm", form}, {"Im", image}})}});
            // The shifts add up from the outside in: the page's cm (10, 20), the form's matrix
            // (100, 200) and its own cm (5, 5) put the image at (115, 225). The box is not moved
            // by the form's inner cm, so it ends at (160, 260). With the half point added, 160.5 -
            // 115 = 45.5 and 260.5 - 225 = 35.5 remain.
            const PageGraphics g = scanIn(pages, v, "q 1 0 0 1 10 20 cm /Fm Do Q 100 300 100 1 re f", res, false);
            ASSERT_EQ(g.images.size(), 1u);
            expectNear(g.images[0].drawnRect, toAnalysis({115, 225, 100, 100}, v));
            expectNear(g.images[0].rect, toAnalysis({115, 225, 45.5, 35.5}, v));
        }
        {
            SCOPED_TRACE("a form without resources uses the page's; the state comes back after it");
            QpdfPages pages;
            QPDFObjectHandle form = pages.form("0 0 1 rg 1 0 0 1 50 0 cm /Fm2 Do");
            QPDFObjectHandle inner = pages.form("0 300 100 1 re f");
            QPDFObjectHandle res = QpdfPages::dict({{"XObject", QpdfPages::dict({{"Fm", form}, {"Fm2", inner}})}});
            // The inner form starts from the outer one's matrix, so its rule begins at x 50. After
            // the outer form the shift and the blue colour are gone again: the page's rectangle is
            // black and sits at x 100.
            const PageGraphics g = scanIn(pages, v, "/Fm Do 100 300 100 50 re f", res);
            ASSERT_EQ(g.rules.size(), 1u);
            expectRule(g.rules[0], thinRule({50, 300, 100, 1}, v));
            ASSERT_EQ(g.fills.size(), 1u);
            EXPECT_EQ(g.fills[0].color, (RGBColor{0, 0, 0}));
            expectNear(g.fills[0].rect, toAnalysis({100, 300, 100, 50}, v));
        }
    }
}

// Takes the route through PdfDocument and GraphicsScanner::scan instead of handing a qpdf page to
// the scanner. The file is written once, after the last page has been added, and page i belongs to
// kVariants[i].
TEST(GraphicsScanner, PagesOfAnOpenDocument) {
    QpdfPages pages;
    QPDFObjectHandle image = grayImage(pages);
    QPDFObjectHandle res = QpdfPages::dict({{"XObject", QpdfPages::dict({{"Im1", image}})}});
    for (const Variant& v : kVariants)
        pages.addPage(
            {"q 300 0 0 100 150 250 cm /Im1 Do Q 100 300 100 1 re f", res, "[0 0 612 792]", v.cropBox, v.rotate});
    const std::unique_ptr<PdfDocument> doc = PdfDocument::open(pages.bytes());
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const Variant& v = kVariants[i];
        SCOPED_TRACE(v.name);
        const PdfPage page = *doc->page(i);
        const PageGraphics g = GraphicsScanner::scan(page, PageGeometry::of(page), true);
        ASSERT_EQ(g.images.size(), 1u);
        expectNear(g.images[0].drawnRect, toAnalysis({150, 250, 300, 100}, v));
        ASSERT_EQ(g.rules.size(), 1u);
        expectRule(g.rules[0], thinRule({100, 300, 100, 1}, v));
    }
}

TEST(GraphicsScanner, ResourcesInheritedFromThePageTree) {
    QpdfPages pages;
    QPDFObjectHandle image = grayImage(pages);
    // The page gets an uninitialised handle for its resources; /Im is listed on the /Pages node
    // instead. The image is found only if the lookup climbs the page tree.
    QPDFObjectHandle page = pages.addPage({"q 10 0 0 10 100 100 cm /Im Do Q", QPDFObjectHandle()});
    pages.qpdf().getRoot().getKey("/Pages").replaceKey(
        "/Resources", QpdfPages::dict({{"XObject", QpdfPages::dict({{"Im", image}})}}));
    const PageGraphics g = GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), false);
    EXPECT_EQ(g.images.size(), 1u);
}

// The budget is shared: operators run inside a form use up what the page has left. The content is
// laid out so that an error of a few operators changes the number of rules.
TEST(GraphicsScanner, OperatorBudgetCountsPageAndForms) {
    QpdfPages pages;
    // Five rules on the page, five in a form; fillers up to a rule whose f is the last operator
    // within the budget; then one more rule that must have no effect.
    const std::string rule = "0 300 100 1 re f\n";  // 2 operators
    QPDFObjectHandle form = pages.form(rule + rule + rule + rule + rule);
    std::string content = "/Fm Do\n" + rule + rule + rule + rule + rule;
    // One for the Do, ten for the five rules in the form and ten for the five on the page, so 21
    // operators are spent before the fillers start.
    const std::int64_t used = 1 + 10 + 10;
    content.reserve(content.size() + 2 * static_cast<std::size_t>(GraphicsScanner::maxOperators));
    // The fillers stop two short of the limit. The `re` and `f` of the next rule take the last two
    // places, and the rule after it falls outside. If the form's ten operators were not counted,
    // that last rule would still be within the budget and there would be 12.
    for (std::int64_t i = used; i < GraphicsScanner::maxOperators - 2; ++i) content += "n\n";
    content += rule + rule;
    const PageGraphics g =
        scanIn(pages, kVariants[0], content, QpdfPages::dict({{"XObject", QpdfPages::dict({{"Fm", form}})}}));
    EXPECT_EQ(g.rules.size(), 11u);
    EXPECT_EQ(g.paintedPaths, 11);
}

TEST(GraphicsScanner, FlateBombInTheContentIsCutAtTheBudget) {
    QpdfPages pages;
    QPDFObjectHandle page = pages.addPage({""});
    // 2 GB once inflated; the first operators still count.
    QPDFObjectHandle bomb = pages.stream(testing::flateBomb("0 300 100 1 re f\n", 2048), "<< /Filter /FlateDecode >>");
    // The page is made with empty content first and the compressed stream put in its place, since
    // the stream carries its own filter entry.
    page.replaceKey("/Contents", bomb);
    const PageGraphics g = GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), true);
    EXPECT_EQ(g.rules.size(), 1u);
    // Inflated whole, the stream alone would have taken 2 GB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so the limit is 600 MB. It is the peak of the whole
    // process: a test run earlier in the same process can raise it too.
    EXPECT_LT(usage.ru_maxrss, 600L * 1024);
}

// Two kinds of damage in one page: the page's stream stops in the middle of its compressed data,
// and the form it draws throws when it is read. Both rules of the page have to come out.
TEST(GraphicsScanner, DamagedStreamsKeepWhatCameBefore) {
    QpdfPages pages;
    // A content stream whose compressed data breaks off, and a form whose data cannot be read.
    Pl_Buffer buffer("deflated");
    Pl_Flate flate("deflate", &buffer, Pl_Flate::a_deflate);
    // One rule stands before the broken form and one after it. The 4000 blanks put padding behind
    // the last operator, so cutting the end off the compressed data does not cost a rule.
    const std::string content = "0 300 100 1 re f\n/Broken Do\n0 400 100 1 re f\n" + std::string(4000, ' ');
    flate.write(reinterpret_cast<const unsigned char*>(content.data()), content.size());
    flate.finish();
    // Pl_Buffer gives out its data only after finish() has been called, and the caller owns the
    // buffer it returns.
    std::unique_ptr<Buffer> bytes(buffer.getBuffer());
    std::string deflated(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
    deflated.resize(deflated.size() - 8);

    class Failing : public QPDFObjectHandle::StreamDataProvider {
    public:
        void provideStreamData(QPDFObjGen const&, Pipeline*) override {
            throw QPDFExc(qpdf_e_damaged_pdf, "test", "form", 0, "unreadable");
        }
    };
    QPDFObjectHandle broken = pages.form("");
    // The provider is asked when the data is read, so the exception comes up in the middle of the
    // scan and not on this line.
    broken.replaceStreamData(std::make_shared<Failing>(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    QPDFObjectHandle page = pages.addPage({"", QpdfPages::dict({{"XObject", QpdfPages::dict({{"Broken", broken}})}})});
    page.replaceKey("/Contents", pages.stream(deflated, "<< /Filter /FlateDecode >>"));
    const PageGraphics g = GraphicsScannerQpdf::scan(page, QpdfPages::geometry(page), true);
    // The second rule follows the Do that failed, so an unreadable form costs its own content and
    // not the rest of the page.
    EXPECT_EQ(g.rules.size(), 2u);
}

}  // namespace
}  // namespace zelk
