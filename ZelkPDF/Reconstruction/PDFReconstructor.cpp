/*
 * Runs the whole conversion in sequence: the analyzer produces one flow per page, DocStats
 * measures the flows, and BlockBuilder consumes them to make the blocks of the DocModel. The
 * statistics have to be computed before the flows are moved into the builder. The two small
 * helpers settle the title and the body font name that go into the model.
 */
#include "ZelkPDF/Reconstruction/PDFReconstructor.h"

#include "ZelkPDF/Reconstruction/BlockBuilder.h"
#include "ZelkPDF/Reconstruction/DocStats.h"
#include "ZelkPlatform/Fonts/Fonts.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <array>

namespace zelk::PDFReconstructor {

namespace {

// Tried in this order, each once.
constexpr std::array<const char*, 3> kProgramPrefixes = {"Microsoft Word - ", "Microsoft PowerPoint - ",
                                                         "Microsoft Excel - "};
// Entries must be lower case, since the end of the title is lowered before it is compared.
constexpr std::array<const char*, 15> kExtensions = {".docx",  ".doc", ".pptx",    ".ppt", ".xlsx",
                                                     ".pages", ".key", ".numbers", ".odt", ".rtf",
                                                     ".txt",   ".pdf", ".indd",    ".md",  ".html"};
// Also lower case, and matched against the whole cleaned title, so "Document 2" is kept while
// "Document" is refused.
const std::array<QString, 7>& placeholders() {
    static const std::array<QString, 7> names = {QStringLiteral("untitled"),
                                                 QStringLiteral("無題"),
                                                 QStringLiteral("document"),
                                                 QStringLiteral("slide 1"),
                                                 QStringLiteral("powerpoint presentation"),
                                                 QStringLiteral("スライド 1"),
                                                 QStringLiteral("pdf")};
    return names;
}

}  // namespace

// The prefix test is case-sensitive, the extension test is not. "Microsoft Word - Report.DOCX"
// becomes "Report", and "a.pdf.docx" becomes "a.pdf" because the search stops at the first
// extension removed.
std::optional<QString> documentTitle(const std::optional<QString>& title) {
    if (!title) return std::nullopt;
    QString t = title->trimmed();
    for (const char* prefix : kProgramPrefixes)
        if (t.startsWith(QLatin1String(prefix))) t.remove(0, qsizetype(std::char_traits<char>::length(prefix)));
    for (const char* extension : kExtensions) {
        const qsizetype length = qsizetype(std::char_traits<char>::length(extension));
        if (t.size() >= length && t.right(length).toLower() == QLatin1String(extension)) {
            t.chop(length);
            break;
        }
    }
    // Tested after the stripping, so a title that was nothing but ".pdf" also counts as empty.
    if (t.isEmpty()) return std::nullopt;
    const QString lower = t.toLower();
    for (const QString& placeholder : placeholders())
        if (lower == placeholder) return std::nullopt;
    if (t.contains(u'/') || t.contains(u'\\')) return std::nullopt;
    return t;
}

QString bodyFontName(const QString& measured) {
    const std::optional<Fonts::Face> face = Fonts::postScriptFace(measured);
    return face ? face->familyName : measured;
}

DocModel model(const PdfDocument& document, const PDFReconstructionOptions& options,
               const DocumentAnalyzer::Progress& progress, const DocumentAnalyzer::Cancelled& cancelled) {
    DocumentAnalyzer analyzer(options);
    DocumentAnalyzer::Progress scaled;
    // Without a caller's callback, scaled stays empty too, so the analyzer is not handed a wrapper
    // around an empty function, which would throw when called.
    if (progress) scaled = [&progress](double v) { progress(v * 0.9); };
    analyzer.analyze(document, scaled, cancelled);
    if (cancelled && cancelled()) return {};

    std::vector<Flow> flows = analyzer.takeFlows();
    // The flows hold everything of the pages from here on.
    std::optional<Size> pageSize;
    // The first page's size stands for the document and has to be copied before the pages are
    // dropped; it stays unset when there are none.
    if (!analyzer.pages.empty()) pageSize = analyzer.pages.front().geo.size;
    // Swapping with a temporary releases the storage, where clear() would keep the capacity
    // allocated while the blocks are built.
    std::vector<PageAnalysis>().swap(analyzer.pages);
    DocStats stats = DocStats::compute(flows, *analyzer.styles);
    // Has to be set before the builder is constructed, since the statistics are handed over there.
    stats.slides = analyzer.isSlideDeck;
    const BlockBuilder builder(analyzer.styles, stats);
    BlockBuilder::Result built = builder.build(std::move(flows), options.pageBreaks);
    if (progress) progress(1.0);

    DocModel model;
    model.title = documentTitle(document.title());
    // The first heading is used only when the file's own title was absent or rejected by
    // documentTitle.
    if (!model.title) model.title = built.firstHeading;
    model.blocks = std::move(built.blocks);
    model.pageSize = pageSize;
    model.bodyFontSize = stats.bodySize;
    if (stats.bodyFont) model.bodyFontName = bodyFontName(*stats.bodyFont);
    return model;
}

}  // namespace zelk::PDFReconstructor
