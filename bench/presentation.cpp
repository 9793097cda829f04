// Presentations: reading decks into the document model and writing picture decks, in
// process and as whole commands for bench/run-peers.
//   bench_presentation --generate-deck SLIDES FILE  writes a deck of SLIDES slides as a
//                                                   presentation program saves one: a master
//                                                   and layout with placeholders, and on each
//                                                   slide a title, two levels of bullets in
//                                                   English and Japanese, a table on every
//                                                   fifth slide, a picture on every third and
//                                                   speaker notes
//   bench_presentation --generate-pdf PAGES FILE    writes a PDF of PAGES landscape pages of
//                                                   text through our own PDF writer
//   bench_presentation --run ACTION FILE            runs ACTION on FILE through the engine,
//                                                   the output beside FILE
// Without a mode: BM_ReadDeck and BM_DeckToMarkdown on the 100-slide deck, BM_WritePictureDeck
// with 50 slide-sized pictures.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Markdown/MarkdownWriter.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "ZelkOffice/Pptx/PptxWriter.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"
#include "bench/EngineRun.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

using namespace zelk;

// Builds slide decks and slide-shaped PDFs as input, and times reading decks and writing picture
// decks. deck assembles a whole presentation package in memory: small helpers return XML for runs,
// paragraphs, placeholders and shape trees, nested from the inside out, and each finished part
// goes into one zip under its path. The strings declared here are shared by those parts. Parts
// refer to each other by relationship ids, so a part's relationships are written once its content
// has claimed the ids it needs. main sends generated bytes through write, while the reading
// benchmarks share one deck kept in memory.
const QString ns = QStringLiteral(
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"");
const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
// Relationship types are this prefix plus a word such as slide, and content types are the next
// prefix plus a kind such as slide+xml; readers compare the joined strings whole.
const QString rel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QString ct = QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.");

// The tree itself takes id 1, so the shapes passed in count from 2; ids have to be unique within a
// slide.
QString spTree(const QString& shapes) {
    return QStringLiteral(
               "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
               "</p:nvGrpSpPr><p:grpSpPr/>") +
           shapes + QStringLiteral("</p:spTree></p:cSld>");
}

// With an empty xfrm the shape has no frame of its own and takes its position from the matching
// placeholder in the layout or master. The four strings go in with one arg call, which works in a
// single pass, so a % and digit inside the paragraphs is not taken for a marker.
QString placeholder(int id, const QString& ph, const QString& xfrm, const QString& paragraphs) {
    return QStringLiteral(
               "<p:sp><p:nvSpPr><p:cNvPr id=\"%1\" name=\"Placeholder %1\"/><p:cNvSpPr/><p:nvPr>%2</p:nvPr>"
               "</p:nvSpPr><p:spPr>%3</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>%4</p:txBody></p:sp>")
        .arg(QString::number(id), ph, xfrm, paragraphs);
}

// attrs lands right after the last fixed attribute, so it has to begin with a space, as the bold
// one does. text goes into the XML as it stands; an ampersand or a less-than sign has to be
// escaped by the caller.
QString run(const QString& text, const QString& attrs = {}) {
    return QStringLiteral(
               "<a:r><a:rPr lang=\"ja-JP\" altLang=\"en-US\" dirty=\"0\"%1><a:latin typeface=\"+mn-lt\"/>"
               "<a:ea typeface=\"Yu Gothic\"/></a:rPr><a:t>%2</a:t></a:r>")
        .arg(attrs, text);
}

// Level 0 is the format's default and is left out; 1 is the second level. Empty runs still give a
// complete paragraph, and a text body needs at least one.
QString paragraph(const QString& runs, int level = 0) {
    return QStringLiteral("<a:p>%1%2<a:endParaRPr lang=\"en-US\" dirty=\"0\"/></a:p>")
        .arg(level ? QStringLiteral("<a:pPr lvl=\"%1\"/>").arg(level) : QString(), runs);
}

QByteArray pictureBytes(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    // The hues step with the seed. 37 and 53 share no factor with 360, so each hue comes back only
    // after 360 seeds. Seed 3 gives 111 for the ground and 159 for the rectangle, which covers the
    // middle half in each direction.
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 230));
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 2, height / 2, QColor::fromHsv(seed * 53 % 360, 200, 160));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Three things have to agree for each slide and its notes: the entry in overrides, the path the
// part is added under, and the relationship that leads to it. A new kind of part needs all three.
QByteArray deck(int slides) {
    const auto xfrm = [](int x, int y, int cx, int cy) {
        return QStringLiteral("<a:xfrm><a:off x=\"%1\" y=\"%2\"/><a:ext cx=\"%3\" cy=\"%4\"/></a:xfrm>")
            .arg(x)
            .arg(y)
            .arg(cx)
            .arg(cy);
    };
    ZipWriter zip(QDateTime::currentDateTimeUtc());
    // Lists the parts whose type the file extension cannot tell. 100 slides make 3 + 2 * 100 = 203
    // entries; pictures need none, as png has a default type below.
    std::vector<std::pair<QString, QString>> overrides = {
        {QStringLiteral("ppt/presentation.xml"), ct + QStringLiteral("presentation.main+xml")},
        {QStringLiteral("ppt/slideMasters/slideMaster1.xml"), ct + QStringLiteral("slideMaster+xml")},
        {QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), ct + QStringLiteral("slideLayout+xml")},
    };
    for (int i = 1; i <= slides; ++i) {
        overrides.emplace_back(QStringLiteral("ppt/slides/slide%1.xml").arg(i), ct + QStringLiteral("slide+xml"));
        overrides.emplace_back(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(i),
                               ct + QStringLiteral("notesSlide+xml"));
    }
    zip.addText(QStringLiteral("[Content_Types].xml"),
                OPC::contentTypes({{QStringLiteral("png"), QStringLiteral("image/png")}}, overrides), true);
    zip.addText(QStringLiteral("_rels/.rels"), OPC::packageRels(QStringLiteral("ppt/presentation.xml")), true);
    zip.addText(QStringLiteral("docProps/core.xml"), OPC::coreProperties(std::nullopt, QDateTime::currentDateTimeUtc()),
                true);
    zip.addText(QStringLiteral("docProps/app.xml"), OPC::appProperties(), true);

    // add returns the id of the new relationship. The ids go into presentation.xml first, and the
    // relationships are written when the builder holds them all.
    OPC::RelsBuilder presentationRels;
    const QString masterRel =
        presentationRels.add(rel + QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml"));
    QString ids;
    for (int i = 1; i <= slides; ++i) {
        const QString rid =
            presentationRels.add(rel + QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(i));
        // Slide ids start at 256, the lowest the format allows: 255 + i gives 256 for the first
        // slide and 355 for the hundredth.
        ids += QStringLiteral("<p:sldId id=\"%1\" r:id=\"%2\"/>").arg(255 + i).arg(rid);
    }
    // Master and layout ids share one range that starts at 2147483648 and may not collide, so the
    // layout takes the next number in the master's XML. ns begins with a space and can follow the
    // element name directly.
    zip.addText(
        QStringLiteral("ppt/presentation.xml"),
        decl + QStringLiteral("<p:presentation%1><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"%2\"/>"
                              "</p:sldMasterIdLst><p:sldIdLst>%3</p:sldIdLst><p:sldSz cx=\"12192000\" "
                              "cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>")
                   .arg(ns, masterRel, ids),
        true);
    zip.addText(QStringLiteral("ppt/_rels/presentation.xml.rels"), presentationRels.xml(), true);

    // Lengths are in EMU, 914400 to the inch. Left edge 838200 plus width 10515600 leaves 838200
    // on the right of a 12192000 slide. The title ends at 365125 + 1325563 = 1690688, above the
    // body's start at 1825625.
    const QString titleFrame = xfrm(838200, 365125, 10515600, 1325563);
    const QString bodyFrame = xfrm(838200, 1825625, 10515600, 4351338);
    // Title and body get their frames here alone; layout and slides pass an empty one, so a change
    // here moves them throughout the deck.
    const QString masterShapes =
        placeholder(2, QStringLiteral("<p:ph type=\"title\"/>"), titleFrame, paragraph(QString())) +
        placeholder(3, QStringLiteral("<p:ph type=\"body\" idx=\"1\"/>"), bodyFrame, paragraph(QString())) +
        placeholder(4, QStringLiteral("<p:ph type=\"sldNum\" sz=\"quarter\" idx=\"12\"/>"),
                    xfrm(8610600, 6356350, 2743200, 365125), paragraph(QString()));
    zip.addText(QStringLiteral("ppt/slideMasters/slideMaster1.xml"),
                decl + QStringLiteral("<p:sldMaster%1>%2<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
                                      "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
                                      "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                                      "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                                      "</p:sldLayoutIdLst></p:sldMaster>")
                           .arg(ns, spTree(masterShapes)),
                true);
    OPC::RelsBuilder masterRels;
    // The master's XML above names rId1 outright instead of using what add returns, so the layout
    // has to stay the first relationship in this builder.
    masterRels.add(rel + QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml"));
    zip.addText(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"), masterRels.xml(), true);
    const QString layoutShapes =
        placeholder(2, QStringLiteral("<p:ph type=\"title\"/>"), QString(), paragraph(QString())) +
        placeholder(3, QStringLiteral("<p:ph idx=\"1\"/>"), QString(), paragraph(QString()));
    zip.addText(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
                decl + QStringLiteral("<p:sldLayout%1 type=\"obj\" preserve=\"1\">%2<p:clrMapOvr><a:masterClrMapping/>"
                                      "</p:clrMapOvr></p:sldLayout>")
                           .arg(ns, spTree(layoutShapes)),
                true);
    OPC::RelsBuilder layoutRels;
    // Master and layout point at each other. Targets are relative to the folder of the part that
    // owns them, hence the leading dots.
    layoutRels.add(rel + QStringLiteral("slideMaster"), QStringLiteral("../slideMasters/slideMaster1.xml"));
    zip.addText(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"), layoutRels.xml(), true);

    for (int i = 1; i <= slides; ++i) {
        QString body;
        // Five bullets to a slide. The second has its English half in bold, and the third goes one
        // level down, since b % 3 == 2 holds only for b = 2 in this range.
        for (int b = 0; b < 5; ++b) {
            body += paragraph(run(QStringLiteral("第%1章の要点 %2: 売上は前年より伸びました").arg(i).arg(b + 1)) +
                                  run(QStringLiteral(" and costs fell by %1 per cent").arg(b + 2),
                                      b == 1 ? QStringLiteral(" b=\"1\"") : QString()),
                              b % 3 == 2 ? 1 : 0);
        }
        QString shapes =
            placeholder(2, QStringLiteral("<p:ph type=\"title\"/>"), QString(),
                        paragraph(run(QStringLiteral("スライド %1: Quarterly review").arg(i)))) +
            placeholder(3, QStringLiteral("<p:ph idx=\"1\"/>"), QString(), body) +
            placeholder(4, QStringLiteral("<p:ph type=\"sldNum\" sz=\"quarter\" idx=\"12\"/>"), QString(),
                        QStringLiteral("<a:p><a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" "
                                       "type=\"slidenum\"><a:rPr lang=\"en-US\"/><a:t>%1</a:t></a:fld></a:p>")
                            .arg(i));
        // Filled while the slide is built: the layout now, a picture where there is one, the notes
        // last. Its XML may be taken only after the last add, or that link would be lost.
        OPC::RelsBuilder slideRels;
        slideRels.add(rel + QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml"));
        if (i % 5 == 0) {
            QString rows;
            // Four cells a row match the four gridCol elements below. Four rows of 370840 make the
            // frame's height of 1483360, and four columns of 2000000 its width of 8000000, so
            // these numbers change together.
            for (int r = 0; r < 4; ++r) {
                QString cells;
                for (int c = 0; c < 4; ++c)
                    cells += QStringLiteral("<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>%1</a:txBody><a:tcPr/></a:tc>")
                                 .arg(paragraph(run(QStringLiteral("セル %1-%2").arg(r + 1).arg(c + 1))));
                rows += QStringLiteral("<a:tr h=\"370840\">%1</a:tr>").arg(cells);
            }
            shapes += QStringLiteral(
                          "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Table\"/>"
                          "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>%1<a:graphic><a:graphicData "
                          "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr "
                          "firstRow=\"1\" bandRow=\"1\"/><a:tblGrid><a:gridCol w=\"2000000\"/><a:gridCol "
                          "w=\"2000000\"/><a:gridCol w=\"2000000\"/><a:gridCol w=\"2000000\"/></a:tblGrid>"
                          "%2</a:tbl></a:graphicData></a:graphic></p:graphicFrame>")
                          .arg(QStringLiteral("<p:xfrm><a:off x=\"838200\" y=\"4500000\"/><a:ext cx=\"8000000\" "
                                              "cy=\"1483360\"/></p:xfrm>"),
                               rows);
        }
        // Independent of the table test, so slide 15 has both. The fixed ids 5 and 6 differ from
        // each other and from the placeholders' 2 to 4.
        if (i % 3 == 0) {
            const QString media = QStringLiteral("image%1.png").arg(i);
            zip.add(QStringLiteral("ppt/media/") + media, pictureBytes(320, 240, i), false);
            const QString rid = slideRels.add(rel + QStringLiteral("image"), QStringLiteral("../media/") + media);
            // arg(i) fills %1, the lowest marker; the call with two strings then fills the lowest
            // ones left, %2 with the relationship id and %3 with the frame. 3048000 by 2286000 is
            // 4:3, like the 320 by 240 picture.
            shapes += QStringLiteral(
                          "<p:pic><p:nvPicPr><p:cNvPr id=\"6\" name=\"Picture\" descr=\"図 %1\"/><p:cNvPicPr>"
                          "<a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>"
                          "<a:blip r:embed=\"%2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>"
                          "%3<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>")
                          .arg(i)
                          .arg(rid, xfrm(8500000, 1825625, 3048000, 2286000));
        }
        slideRels.add(rel + QStringLiteral("notesSlide"), QStringLiteral("../notesSlides/notesSlide%1.xml").arg(i));
        zip.addText(QStringLiteral("ppt/slides/slide%1.xml").arg(i),
                    decl + QStringLiteral("<p:sld%1>%2<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>")
                               .arg(ns, spTree(shapes)),
                    true);
        zip.addText(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(i), slideRels.xml(), true);
        zip.addText(
            QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(i),
            decl + QStringLiteral("<p:notes%1>%2</p:notes>")
                       .arg(ns, spTree(placeholder(3, QStringLiteral("<p:ph type=\"body\" idx=\"1\"/>"), QString(),
                                                   paragraph(run(QStringLiteral("話す内容 %1").arg(i)))))),
            true);
        // The way back from the notes to their slide; the slide's own link to them was added
        // above.
        OPC::RelsBuilder notesRels;
        notesRels.add(rel + QStringLiteral("slide"), QStringLiteral("../slides/slide%1.xml").arg(i));
        zip.addText(QStringLiteral("ppt/notesSlides/_rels/notesSlide%1.xml.rels").arg(i), notesRels.xml(), true);
    }
    return zip.finalize();
}

DocModel slidesOfText(int pages) {
    DocModel model;
    // The deck's slide size in points, at 12700 EMU each: 12192000 / 12700 = 960 and 6858000 /
    // 12700 = 540.
    model.pageSize = Size{960, 540};
    for (int page = 1; page <= pages; ++page) {
        model.blocks.push_back(
            DocBlock::heading(1, DocParagraph::fromText(QStringLiteral("スライド %1: Quarterly review").arg(page))));
        for (int i = 0; i < 4; ++i)
            model.blocks.push_back(DocBlock::listItem(
                {false, 0, std::nullopt,
                 DocParagraph::fromText(
                     QStringLiteral("第%1章の要点 %2: 売上は前年より伸びました").arg(page).arg(i))}));
        // A picture for which the codec returns no value is left out, and the page keeps its text.
        if (std::optional<DocImage> image =
                ImageCodec::picture(pictureBytes(480, 270, page), {.displayScale = 0.5, .keepCoded = true}))
            model.blocks.push_back(DocBlock::image(std::move(*image)));
        if (page < pages) model.blocks.push_back(DocBlock::pageBreak());
    }
    return model;
}

int write(const QByteArray& bytes, const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// Built on the first call and kept for the rest of the process, so both reading benchmarks work on
// the same bytes.
const QByteArray& hundredSlides() {
    static const QByteArray bytes = deck(100);
    return bytes;
}

void BM_ReadDeck(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PptxReader::readData(hundredSlides(), false));
}
BENCHMARK(BM_ReadDeck)->Unit(benchmark::kMillisecond);

void BM_DeckToMarkdown(benchmark::State& state) {
    // Reads the deck anew each time, so the result includes what BM_ReadDeck measures; the
    // difference between the two is the Markdown writing.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MarkdownWriter::string(PptxReader::readData(hundredSlides(), false), QStringLiteral("deck_images")));
}
BENCHMARK(BM_DeckToMarkdown)->Unit(benchmark::kMillisecond);

void BM_WritePictureDeck(benchmark::State& state) {
    std::vector<DocImage> slides;
    // The pictures are made before the loop, which leaves the deck writer alone on the clock. 2000
    // by 1125 is 16:9, the shape of the 960 by 540 slide.
    for (int i = 0; i < state.range(0); ++i) {
        QImage page(2000, 1125, QImage::Format_RGB32);
        page.fill(QColor::fromHsv(i * 37 % 360, 40, 250));
        slides.push_back(*ImageCodec::docImage(page, std::nullopt, std::nullopt, true));
    }
    for (auto _ : state) benchmark::DoNotOptimize(PptxWriter::data(slides, {960, 540}, {}, std::nullopt));
}
BENCHMARK(BM_WritePictureDeck)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the application object, which reads the variable when constructed. That one
    // object then serves every mode, as drawing the pictures and laying out text both use Qt's GUI
    // module.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--generate-deck")
        return write(deck(std::max(1, std::atoi(argv[2]))), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--generate-pdf")
        return write(PDFRenderer::pdfData(slidesOfText(std::max(1, std::atoi(argv[2]))), std::nullopt, false), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--run") return bench::runAction(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
