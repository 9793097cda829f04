// The PDF operations on page content: compression at three levels, page numbers and a
// watermark stamped on every page, and annotations drawn into the pages. Each writes a copy beside the file, encrypted as the
// original was.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/Workers.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PdfFiles.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkPDF/Operations/PdfCompress.h"
#include "ZelkPDF/Operations/PdfFlatten.h"
#include "ZelkPDF/Operations/PdfStamp.h"
#include "ZelkShared/Catalog/Act.h"

namespace zelk {

namespace {

// The file's document, opened for a copy that keeps its encryption.
std::unique_ptr<PdfDocument> openForCopy(const QString& path, const StepContext& step) {
    // No password is passed on. The poll after opening lets a cancelled run stop before the page
    // work starts.
    std::unique_ptr<PdfDocument> document = PdfFiles::open(path);
    step.poll();
    return document;
}

// Pairs the untranslated tag for the output's name with the level handed to the planner; tr() is
// applied when the file is written.
struct CompressionLevel {
    const char* tag;
    PdfCompress::Level level;
};

// The pictures re-encode on the engine's workers; the document itself stays on this thread.
FileOutcome compress(const QString& path, const CompressionLevel& level, const StepContext& step) {
    // Read here instead of through PdfFiles::open because the original's size is needed again at
    // the end, to judge whether anything was gained.
    const QByteArray original = PdfFiles::read(path);
    std::unique_ptr<PdfDocument> document = PdfPageOps::open(original, Files::nameOf(path));
    step.poll();
    const PdfCompress::Plan plan = PdfCompress::plan(*document, level.level);
    // One slot per job: workers write to different elements, so no lock is needed, and apply()
    // gets the results in the plan's order.
    std::vector<std::optional<QByteArray>> results(plan.jobs.size());
    // Maps the workers' 0 to 1 onto 0.1 to 0.9 of the whole, so half the pictures done shows as
    // 0.5 and the end is left for rebuilding the document.
    const StepContext encoding{step.options, [&step](double f) { step.report(0.1 + 0.8 * f); }, step.cancelled};
    // A picture being re-encoded is decoded at 4 bytes a pixel and scaled or converted once.
    std::int64_t largest = 1;
    // Widened to 64 bits before multiplying, so large dimensions do not overflow an int. A picture
    // of 4000 by 3000 gives 12,000,000 pixels, which the 8 bytes a pixel below turn into
    // 96,000,000 bytes for a worker. Starting from 1 keeps the bound above zero when the plan has
    // no jobs.
    for (const PdfCompress::ImageJob& job : plan.jobs)
        largest = std::max(largest, std::int64_t{job.width} * job.height);
    Workers::forEach(
        plan.jobs.size(),
        [&]() -> Workers::ItemWork { return [&](std::size_t i) { results[i] = plan.jobs[i].run(); }; }, encoding,
        Workers::withinMemory(largest * 8));
    step.poll();
    const QByteArray bytes = PdfCompress::apply(*document, plan, results);
    if (bytes.isEmpty()) throw DocIOError::writeFailed(Files::nameOf(OutputNamer::file(path, QStringLiteral("pdf"))));
    // An equal size counts as no gain too. The check stands before the write, so a copy that saves
    // nothing leaves no file behind.
    if (bytes.size() >= original.size()) throw EngineError::noGain();
    FileOutcome outcome;
    outcome.outputs.push_back(PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr(level.tag), bytes));
    return outcome;
}

FileOutcome pageNumbers(const QString& path, const StepContext& step) {
    std::unique_ptr<PdfDocument> document = openForCopy(path, step);
    FileOutcome outcome;
    // An empty result from the stamping needs no check here: writeBeside turns it into a write
    // failure before creating a file. The watermark and the flattening rely on the same.
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("ページ番号"), PdfStamp::pageNumbers(*document)));
    return outcome;
}

FileOutcome watermark(const QString& path, const StepContext& step) {
    const std::optional<QString>& text = step.options.watermarkText;
    // Tested before the PDF is opened, so a missing text fails without reading the file.
    if (!text || text->isEmpty()) throw EngineError::failed(tr("透かしの文字が空です"));
    std::unique_ptr<PdfDocument> document = openForCopy(path, step);
    FileOutcome outcome;
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("透かし"), PdfStamp::watermark(*document, *text)));
    return outcome;
}

FileOutcome flatten(const QString& path, const StepContext& step) {
    std::unique_ptr<PdfDocument> document = openForCopy(path, step);
    FileOutcome outcome;
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("統合"), PdfFlatten::flattened(*document)));
    return outcome;
}

// The message is kept as a bare pointer and translated when asked for, so it must outlive the
// registry's entry; the callers pass string literals.
void add(Registry& registry, std::string_view action,
         std::function<FileOutcome(const QString&, const StepContext&)> work, const char* message) {
    registry.add(OperationEntry{
        .action = std::string(action), .kinds = {FileKind::pdf}, .eachFile = std::move(work), .message = [message] {
            return tr(message);
        }});
}

}  // namespace

void registerPdfContent(Registry& registry) {
    // Static because the registered lambdas keep pointers to these levels and run after this
    // function has returned.
    static constexpr CompressionLevel kLight{"軽め", PdfCompress::kLight};
    static constexpr CompressionLevel kStandard{"標準", PdfCompress::kStandard};
    static constexpr CompressionLevel kStrong{"強め", PdfCompress::kStrong};
    for (const auto& [action, level] :
         {std::pair{Act::pdfCompressLight, &kLight}, std::pair{Act::pdfCompressStandard, &kStandard},
          std::pair{Act::pdfCompressStrong, &kStrong}})
        add(
            registry, action, [level](const QString& p, const StepContext& s) { return compress(p, *level, s); },
            "圧縮しました");
    add(registry, Act::pdfPageNumbers, pageNumbers, "ページ番号を付けました");
    add(registry, Act::pdfWatermark, watermark, "透かしを入れました");
    add(registry, Act::pdfFlatten, flatten, "注釈を統合しました");
}

}  // namespace zelk
