// Picture decks written as PowerPoint packages: slide size, picture placement, notes and the
// parts of the package, checked by parsing what was written.
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/XNode.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Pptx/Internal/PptxFiles.h"
#include "ZelkOffice/Pptx/PptxWriter.h"
#include "support/Pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk {
namespace {

QByteArray encoded(int width, int height, const char* format) {
    return testpictures::encoded(testpictures::filled(width, height, Qt::darkCyan), format);
}

// The format field is left at its default, so slides made with "PNG" and "JPEG" differ in their
// bytes alone. The media names expected below therefore follow from the data, not from the caller.
DocImage slide(int width, int height, const char* format = "PNG", std::optional<QString> alt = {}) {
    DocImage image;
    image.data = encoded(width, height, format);
    image.altText = std::move(alt);
    return image;
}

// In points. At 12,700 EMU to the point this is 12,192,000 x 6,858,000, the slide that the
// placement cases below are reckoned on.
const Size wide{960, 540};

// Opens a written deck for the checks. bytes() and part() dereference the entry that was looked
// up, so the name must be in the archive; has() is for parts that may be absent.
struct Package {
    explicit Package(const QByteArray& bytes) : zip(bytes) {}
    bool has(const QString& name) const { return zip.entry(name).has_value(); }
    QByteArray bytes(const QString& name) const { return zip.data(*zip.entry(name)); }
    XNode part(const QString& name) const { return XNode::parse(bytes(name), name); }
    ZipReader zip;
};

// The targets of a relationships part by id.
std::map<QString, QString> targets(const XNode& rels) {
    std::map<QString, QString> out;
    // Both attributes must be present, as they are dereferenced unchecked. A repeated id would
    // overwrite the earlier one, so the size of the map is the number of distinct ids.
    for (const XNode& r : rels.children) out[*r[QStringLiteral("Id")]] = *r[QStringLiteral("Target")];
    return out;
}

TEST(PptxWriterTest, SlideSizeGrowsTheShortSideAndShrinksTheLongOne) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Size points;
        PptxWriter::SlideEMU emu;
    };
    // Both sides are held between 914,400 and 51,206,400 EMU, keeping the ratio where possible. 36
    // x 20 is 457,200 x 254,000, so both sides grow by 3.6. 5000 x 100 is 63,500,000 x 1,270,000,
    // so both shrink by 0.8064. 10000 x 10 cannot meet both limits in proportion and ends at one
    // limit on each side. A zero, negative, NaN or infinite side gives the 960 x 540 slide instead
    // of being clamped.
    const std::vector<Case> cases = {
        {{960, 540}, {12'192'000, 6'858'000}}, {{720, 540}, {9'144'000, 6'858'000}},
        {{0, 0}, {12'192'000, 6'858'000}},     {{-10, 540}, {12'192'000, 6'858'000}},
        {{nan, 540}, {12'192'000, 6'858'000}}, {{960, inf}, {12'192'000, 6'858'000}},
        {{36, 20}, {1'645'920, 914'400}},      {{5000, 100}, {51'206'400, 1'024'128}},
        {{10000, 10}, {51'206'400, 914'400}},  {{72, 72}, {914'400, 914'400}},
        {{10, 10}, {914'400, 914'400}},        {{1e300, 1e300}, {51'206'400, 51'206'400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.width << " x " << c.points.height);
        EXPECT_EQ(PptxWriter::slideEMU(c.points), c.emu);
    }
}

TEST(PptxWriterTest, PicturesAreFittedAndCentredAndSnapOnlyWhenBothSidesAreClose) {
    struct Case {
        int width;
        int height;
        // The expected offset and extent in EMU, measured on the slide.
        std::int64_t x, y, cx, cy;
    };
    // 1600 x 1200 fills the height, so cx = 6,858,000 * 4 / 3 = 9,144,000 and x is half of the
    // remaining 3,048,000. For 1080 x 1920 half the rest is 4,167,187.5, which rounds up. 1921 x
    // 1080 would be about 0.05% short in height and is snapped to the full slide. 1940 x 1080
    // stays at 6,787,299 high, with y = 70,701 / 2 rounded up.
    const std::vector<Case> cases = {
        {1600, 1200, 1'524'000, 0, 9'144'000, 6'858'000},
        {1080, 1920, 4'167'188, 0, 3'857'625, 6'858'000},
        {1921, 1080, 0, 0, 12'192'000, 6'858'000},
        // 1.03% short in height: not snapped.
        {1940, 1080, 0, 35'351, 12'192'000, 6'787'299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Package package(PptxWriter::data({slide(c.width, c.height, "JPEG")}, wide, {}, std::nullopt));
        const XNode xml = package.part(QStringLiteral("ppt/slides/slide1.xml"));
        const XNode* off = xml.firstDescendant(QStringLiteral("a:off"));
        // Looked up inside p:pic, which must exist, so that the size belongs to the picture and
        // not to an element before it.
        const XNode* ext = xml.firstDescendant(QStringLiteral("p:pic"))->firstDescendant(QStringLiteral("a:ext"));
        ASSERT_TRUE(off && ext);
        // The first a:off is the group's; the picture's is inside p:pic.
        off = xml.firstDescendant(QStringLiteral("p:pic"))->firstDescendant(QStringLiteral("a:off"));
        // Attributes are compared as text, so this also requires whole numbers without a decimal
        // point or exponent.
        EXPECT_EQ((*off)[QStringLiteral("x")], QString::number(c.x));
        EXPECT_EQ((*off)[QStringLiteral("y")], QString::number(c.y));
        EXPECT_EQ((*ext)[QStringLiteral("cx")], QString::number(c.cx));
        EXPECT_EQ((*ext)[QStringLiteral("cy")], QString::number(c.cy));
    }
}

TEST(PptxWriterTest, PartsComeInTheirOrderWithTheirContentTypes) {
    // One deck that brings in the optional parts: two picture formats, notes on the second slide
    // alone, and a title with a character that XML must escape.
    const QByteArray bytes = PptxWriter::data({slide(40, 30), slide(40, 30, "JPEG")}, wide,
                                              {QString(), QStringLiteral("note")}, QStringLiteral("Deck & Co"));
    const Package package(bytes);
    // The comparison covers the order as well as the names. A slide's picture and notes come
    // before the slide itself, and both carry the slide's number, so the only notes part is
    // notesSlide2 and there is no notesSlide1.
    EXPECT_EQ(package.zip.entryNames(), (QStringList{"[Content_Types].xml",
                                                     "_rels/.rels",
                                                     "docProps/core.xml",
                                                     "docProps/app.xml",
                                                     "ppt/presentation.xml",
                                                     "ppt/_rels/presentation.xml.rels",
                                                     "ppt/presProps.xml",
                                                     "ppt/viewProps.xml",
                                                     "ppt/tableStyles.xml",
                                                     "ppt/theme/theme1.xml",
                                                     "ppt/slideMasters/slideMaster1.xml",
                                                     "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                                     "ppt/slideLayouts/slideLayout1.xml",
                                                     "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                                                     "ppt/notesMasters/notesMaster1.xml",
                                                     "ppt/notesMasters/_rels/notesMaster1.xml.rels",
                                                     "ppt/theme/theme2.xml",
                                                     "ppt/media/image1.png",
                                                     "ppt/slides/slide1.xml",
                                                     "ppt/slides/_rels/slide1.xml.rels",
                                                     "ppt/media/image2.jpeg",
                                                     "ppt/notesSlides/notesSlide2.xml",
                                                     "ppt/notesSlides/_rels/notesSlide2.xml.rels",
                                                     "ppt/slides/slide2.xml",
                                                     "ppt/slides/_rels/slide2.xml.rels"}));
    // Pictures are stored as they are, the XML parts deflated.
    for (const ZipEntry& entry : package.zip.entries()) {
        SCOPED_TRACE(entry.name.toStdString());
        // In a ZIP archive method 0 means stored and 8 means deflated.
        EXPECT_EQ(entry.method, entry.name.startsWith(QLatin1String("ppt/media/")) ? 0 : 8);
    }
    // The notes master has a theme part of its own, which is the same theme byte for byte under a
    // second name.
    EXPECT_EQ(package.bytes(QStringLiteral("ppt/theme/theme1.xml")),
              package.bytes(QStringLiteral("ppt/theme/theme2.xml")));

    const XNode types = package.part(QStringLiteral("[Content_Types].xml"));
    QStringList defaults;
    QStringList overrides;
    for (const XNode& child : types.children) {
        // The attribute tells the two sorts of child apart: Extension gives a type to all parts
        // with that ending, PartName to a single part.
        if (const auto ext = child[QStringLiteral("Extension")]) defaults << *ext;
        if (const auto name = child[QStringLiteral("PartName")]) overrides << *name;
    }
    EXPECT_EQ(defaults, (QStringList{"rels", "xml", "png", "jpeg"}));
    // Part names begin with a slash here, unlike the entry names of the archive. The .rels parts
    // and the pictures are absent because their extensions already give them a type.
    EXPECT_EQ(overrides,
              (QStringList{"/ppt/presentation.xml", "/ppt/slideMasters/slideMaster1.xml",
                           "/ppt/slideLayouts/slideLayout1.xml", "/ppt/theme/theme1.xml", "/ppt/presProps.xml",
                           "/ppt/viewProps.xml", "/ppt/tableStyles.xml", "/docProps/core.xml", "/docProps/app.xml",
                           "/ppt/notesMasters/notesMaster1.xml", "/ppt/theme/theme2.xml", "/ppt/slides/slide1.xml",
                           "/ppt/slides/slide2.xml", "/ppt/notesSlides/notesSlide2.xml"}));

    const XNode presentation = package.part(QStringLiteral("ppt/presentation.xml"));
    QStringList children;
    for (const XNode& child : presentation.children) children << child.tag;
    // The schema of p:presentation is a sequence, so an element out of place makes the part
    // invalid even when it parses. p:notesMasterIdLst is there because slide 2 has notes.
    EXPECT_EQ(children, (QStringList{"p:sldMasterIdLst", "p:notesMasterIdLst", "p:sldIdLst", "p:sldSz", "p:notesSz",
                                     "p:defaultTextStyle"}));
    const auto rels = targets(package.part(QStringLiteral("ppt/_rels/presentation.xml.rels")));
    // at() throws for an id that is absent, which fails the test instead of adding an empty target
    // as operator[] would. With a notes master at rId2, the slides begin at rId3.
    EXPECT_EQ(rels.at("rId1"), QStringLiteral("slideMasters/slideMaster1.xml"));
    EXPECT_EQ(rels.at("rId2"), QStringLiteral("notesMasters/notesMaster1.xml"));
    EXPECT_EQ(rels.at("rId3"), QStringLiteral("slides/slide1.xml"));
    EXPECT_EQ(rels.at("rId4"), QStringLiteral("slides/slide2.xml"));
    EXPECT_EQ(rels.at("rId8"), QStringLiteral("tableStyles.xml"));
    const auto ids = presentation.child(QStringLiteral("p:sldIdLst"))->childrenNamed(QStringLiteral("p:sldId"));
    // Must be fatal, as the next lines index the second entry.
    ASSERT_EQ(ids.size(), 2u);
    // Slide ids begin at 256 in the format, so the second slide has 257. This number is separate
    // from the relationship id, which leads to slides/slide2.xml through the map above.
    EXPECT_EQ((*ids[1])[QStringLiteral("id")], QStringLiteral("257"));
    EXPECT_EQ((*ids[1])[QStringLiteral("r:id")], QStringLiteral("rId4"));

    // The parser undoes the escaping, so the title must come back exactly as it was passed in.
    EXPECT_EQ(package.part(QStringLiteral("docProps/core.xml")).firstDescendant(QStringLiteral("dc:title"))->text,
              QStringLiteral("Deck & Co"));
    // The master names its layout by the id of its relationship to it.
    const XNode master = package.part(QStringLiteral("ppt/slideMasters/slideMaster1.xml"));
    EXPECT_EQ((*master.firstDescendant(QStringLiteral("p:sldLayoutId")))[QStringLiteral("r:id")],
              QStringLiteral("rId1"));
    EXPECT_EQ(targets(package.part(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"))).at("rId1"),
              QStringLiteral("../slideLayouts/slideLayout1.xml"));
    // Every part parses.
    for (const QString& name : package.zip.entryNames()) {
        if (name.startsWith(QLatin1String("ppt/media/"))) continue;
        SCOPED_TRACE(name.toStdString());
        EXPECT_NO_THROW(package.part(name));
        // An XML declaration has to be the very first thing in a part; even a byte order mark
        // before it would fail this check.
        EXPECT_TRUE(package.bytes(name).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"));
    }
}

TEST(PptxWriterTest, NotesOnlyWhereASlideHasThem) {
    struct Case {
        const char* name;
        std::vector<DocImage> slides;
        std::vector<QString> notes;
        // The notes parts the archive must hold, in archive order.
        std::vector<QString> notesSlides;
        std::optional<QString> notesRel;  // of slide 2
    };
    // Entries go with slides by position. Too few entries leave the later slides without notes,
    // and an entry past the last slide is dropped. In the relationships of slide 2 the picture
    // comes before the notes, so the notes are rId3 with a picture and rId2 when the slide has
    // none.
    const std::vector<Case> cases = {
        {"blank entries give no notes at all", {slide(4, 3), slide(4, 3)}, {" ", "\n\t"}, {}, std::nullopt},
        {"notes of the second of three, with a picture",
         {slide(4, 3), slide(4, 3), slide(4, 3)},
         {{}, QStringLiteral("two")},
         {QStringLiteral("ppt/notesSlides/notesSlide2.xml")},
         QStringLiteral("rId3")},
        {"notes of the second of three, without a picture",
         {slide(4, 3), DocImage{}, slide(4, 3)},
         {{}, QStringLiteral("two"), {}, QStringLiteral("beyond the slides")},
         {QStringLiteral("ppt/notesSlides/notesSlide2.xml")},
         QStringLiteral("rId2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Package package(PptxWriter::data(c.slides, wide, c.notes, std::nullopt));
        QStringList notesSlides;
        for (const QString& name : package.zip.entryNames())
            if (name.startsWith(QLatin1String("ppt/notesSlides/notesSlide"))) notesSlides << name;
        // The whole list is compared, so a part written for a slide without notes, or for the
        // entry beyond the slides, fails here.
        EXPECT_EQ(notesSlides, QStringList(c.notesSlides.begin(), c.notesSlides.end()));
        // The notes master, its theme and its entry in the presentation stand or fall together: a
        // list without the master would point at nothing, and a master without notes would be dead
        // weight.
        const bool any = !c.notesSlides.empty();
        EXPECT_EQ(package.has(QStringLiteral("ppt/notesMasters/notesMaster1.xml")), any);
        EXPECT_EQ(package.has(QStringLiteral("ppt/theme/theme2.xml")), any);
        EXPECT_EQ(
            package.part(QStringLiteral("ppt/presentation.xml")).child(QStringLiteral("p:notesMasterIdLst")) != nullptr,
            any);
        std::optional<QString> notesRel;
        // The loop keeps the returned map alive, and the map holds strings of its own, so it does
        // not matter that the parsed part is a temporary.
        for (const auto& [id, target] : targets(package.part(QStringLiteral("ppt/slides/_rels/slide2.xml.rels"))))
            if (target.startsWith(QLatin1String("../notesSlides/"))) notesRel = id;
        EXPECT_EQ(notesRel, c.notesRel);
    }
}

// Each case writes one slide with the given notes, then reads the paragraphs back from the notes
// part and checks the language on every one of them.
TEST(PptxWriterTest, NotesTextBecomesParagraphsInOneLanguage) {
    struct Case {
        const char* name;
        QString notes;
        QStringList paragraphs;
        // One language for the whole text, expected on each paragraph whatever that paragraph
        // itself contains.
        const char* lang;
    };
    // Blanks at the ends of the text are trimmed before it is split: "  a\r\n\r\nb  " becomes
    // "a\r\n\r\nb", and its two breaks give "a", "" and "b". In the kana case the first paragraph
    // is plain Latin and still has to be ja-JP.
    const std::vector<Case> cases = {
        {"CR LF pairs break lines, empty lines kept", QStringLiteral("  a\r\n\r\nb  "), {"a", "", "b"}, "en-US"},
        // Written as a character reference, since XML reads a raw one as a line feed.
        {"a lone CR is no break and stays", QStringLiteral("a\rb"), {"a\rb"}, "en-US"},
        {"kana anywhere makes every paragraph Japanese",
         QStringLiteral("first\nひらがな"),
         {"first", "ひらがな"},
         "ja-JP"},
        {"kanji too", QStringLiteral("漢"), {"漢"}, "ja-JP"},
        {"markup is escaped", QStringLiteral("<b> & \"q\""), {"<b> & \"q\""}, "en-US"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Package package(PptxWriter::data({slide(4, 3)}, wide, {c.notes}, std::nullopt));
        const XNode notes = package.part(QStringLiteral("ppt/notesSlides/notesSlide1.xml"));
        const auto shapes = notes.descendants(QStringLiteral("p:sp"));
        // Fatal because the second shape, the one holding the text, is indexed below.
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ((*shapes[1]->firstDescendant(QStringLiteral("p:ph")))[QStringLiteral("idx")], QStringLiteral("1"));
        QStringList texts;
        for (const XNode* p : shapes[1]->descendants(QStringLiteral("a:p"))) {
            texts << p->allText(QStringLiteral("a:t"));
            // A paragraph with text carries its language on the run. An empty one, such as the
            // middle one of the first case, has no run, so the language stands in a:endParaRPr.
            const XNode* props = p->firstDescendant(QStringLiteral("a:rPr"));
            if (!props) props = p->child(QStringLiteral("a:endParaRPr"));
            // Leaves the whole test, not just this case, as the attribute is read through the
            // pointer next.
            ASSERT_NE(props, nullptr);
            EXPECT_EQ((*props)[QStringLiteral("lang")], QString::fromLatin1(c.lang));
        }
        // Comparing the full list also catches an empty line that was dropped or a break that was
        // doubled.
        EXPECT_EQ(texts, c.paragraphs);
        // The notes part points back at its slide, the reverse of the relationship by which the
        // slide names its notes.
        EXPECT_EQ(targets(package.part(QStringLiteral("ppt/notesSlides/_rels/notesSlide1.xml.rels"))).at("rId2"),
                  QStringLiteral("../slides/slide1.xml"));
    }
}

TEST(PptxWriterTest, PicturesKeptReencodedOrLeftOut) {
    DocImage broken;
    // Bytes that no image decoder accepts, in contrast to a picture with no data at all, which the
    // notes cases cover.
    broken.data = "not a picture";
    const Package package(PptxWriter::data(
        {slide(8, 6, "TIFF"), broken, slide(8, 6, "JPEG", QStringLiteral("a \"b\" & c"))}, wide, {}, std::nullopt));
    QStringList media;
    for (const QString& name : package.zip.entryNames())
        if (name.startsWith(QLatin1String("ppt/media/"))) media << name;
    // A TIFF is stored as PNG; the undecodable picture leaves a gap in the numbers.
    EXPECT_EQ(media, (QStringList{"ppt/media/image1.png", "ppt/media/image3.jpeg"}));
    // The name alone would not show a conversion, so the content is checked for the PNG signature.
    // The hex escape ends at the P, which is no hex digit.
    EXPECT_TRUE(package.bytes(QStringLiteral("ppt/media/image1.png")).startsWith("\x89PNG"));
    // The slide is still written, but with no relationship to a picture, since there is no media
    // part it could lead to.
    EXPECT_EQ(targets(package.part(QStringLiteral("ppt/slides/_rels/slide2.xml.rels"))).size(), 1u);
    EXPECT_EQ(package.part(QStringLiteral("ppt/slides/slide2.xml")).firstDescendant(QStringLiteral("p:pic")), nullptr);
    const XNode third = package.part(QStringLiteral("ppt/slides/slide3.xml"));
    // The first p:cNvPr in the slide is not the picture's and must have no description; the alt
    // text belongs on the one inside p:pic. Its quotes and ampersand come back unescaped from the
    // parser.
    EXPECT_EQ((*third.firstDescendant(QStringLiteral("p:cNvPr")))[QStringLiteral("descr")], std::nullopt);
    EXPECT_EQ((*third.firstDescendant(QStringLiteral("p:pic"))
                    ->firstDescendant(QStringLiteral("p:cNvPr")))[QStringLiteral("descr")],
              QStringLiteral("a \"b\" & c"));
    // The count is of slides, not of pictures, so the one left without its picture is included.
    EXPECT_EQ(package.part(QStringLiteral("docProps/app.xml")).firstDescendant(QStringLiteral("ep:Slides"))->text,
              QStringLiteral("3"));
}

// Two failures, one from the arguments and one from the file system, each reported as an
// OfficeError of its own kind.
TEST(PptxWriterTest, FailuresLeaveAnExistingFileAsItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("deck.pptx"));
    {
        // The inner scope closes the file, so its content is on disk and no handle is open when
        // the writer gets the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("original");
    }
    try {
        PptxWriter::write({}, wide, {}, std::nullopt, path);
        // Reached only if write() returns without throwing. An exception of another type is not
        // caught here and fails the test by itself.
        ADD_FAILURE() << "no error without slides";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::invalidArgument);
        EXPECT_EQ(e.detail(), QStringLiteral("a presentation needs at least one slide"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are compared because a file that was emptied or partly overwritten would still
    // exist.
    EXPECT_EQ(file.readAll(), QByteArray("original"));

    try {
        // The slide is valid this time, so the path is what fails: the writer is expected to
        // report the absent folder, not to create it.
        PptxWriter::write({slide(4, 3)}, wide, {}, std::nullopt, dir.filePath(QStringLiteral("missing/deck.pptx")));
        ADD_FAILURE() << "no error for a folder that does not exist";
    } catch (const OfficeError& e) {
        EXPECT_EQ(e.kind(), OfficeError::Kind::io);
        // The message opens with the bare file name, without its folder. What follows is left
        // unchecked and only printed on failure.
        EXPECT_TRUE(e.detail().startsWith(QStringLiteral("deck.pptx: "))) << e.detail().toStdString();
    }
}

}  // namespace
}  // namespace zelk
