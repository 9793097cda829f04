// The PDF operations on whole pages: combining PDFs and images into one PDF, an image as a
// PDF, splitting into one file per page, turning every page in place, and setting or
// removing a password.
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/SafeWrite.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PdfFiles.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkShared/Catalog/Act.h"

namespace zelk {

namespace {

// Picks the branch in combine(): whatever is not a PDF by this test is loaded as an image.
bool isPdf(const QString& path) { return FileKind::of(QFile::encodeName(path).toStdString()) == FileKind::pdf; }

// The image at `path` as a document of one page, or of one page for each page of a TIFF;
// throws why it cannot be one.
std::unique_ptr<PdfDocument> imagePage(const QString& path) {
    const auto unwritable = [&] {
        return DocIOError::writeFailed(Files::nameOf(OutputNamer::file(path, QStringLiteral("pdf"))));
    };
    std::vector<std::unique_ptr<PdfDocument>> pages;
    for (const QImage& picture : PDFPageFactory::loadUprightPages(PdfFiles::read(path))) {
        pages.push_back(PDFPageFactory::page(picture));
        if (!pages.back()) throw unwritable();
    }
    // A single picture is already a finished document, so it skips the combining and reopening
    // below.
    if (pages.size() == 1) return std::move(pages.front());
    // Borrowed pointers: `pages` owns the documents and has to stay alive until combine() has
    // returned its bytes.
    std::vector<PdfDocument*> order;
    for (const std::unique_ptr<PdfDocument>& page : pages) order.push_back(page.get());
    std::unique_ptr<PdfDocument> document = PdfDocument::open(PdfPageOps::combine(order));
    if (!document) throw unwritable();
    return document;
}

FileOutcome combine(const std::vector<QString>& files, const StepContext& step) {
    std::vector<std::unique_ptr<PdfDocument>> documents;
    // The order of the selection is the order of the pages. The pointers stay valid while
    // `documents` grows, since growing moves the owning pointers and not the documents.
    std::vector<PdfDocument*> order;
    for (std::size_t i = 0; i < files.size(); ++i) {
        step.poll();
        documents.push_back(isPdf(files[i]) ? PdfFiles::open(files[i]) : imagePage(files[i]));
        order.push_back(documents.back().get());
        // Opening the inputs fills the first 0.6: with three files, 0.2, 0.4 and 0.6.
        step.report(0.6 * static_cast<double>(i + 1) / static_cast<double>(files.size()));
    }
    step.poll();
    const QByteArray bytes = PdfPageOps::combine(order);
    step.poll();
    FileOutcome outcome;
    // The result is named after the first file and lies beside it, so the selection must not be
    // empty.
    outcome.outputs.push_back(PdfFiles::writeBeside(files.front(), QStringLiteral("pdf"), tr("結合"), bytes));
    return outcome;
}

FileOutcome imageToPDF(const QString& path, const StepContext&) {
    FileOutcome outcome;
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), std::nullopt, imagePage(path)->data()));
    return outcome;
}

// The most pages split into files of their own: a small file of many pages would otherwise
// fill its folder with as many files.
constexpr int kMaxSplitPages = 2'000;

FileOutcome split(const QString& path, const StepContext& step) {
    std::unique_ptr<PdfDocument> document = PdfFiles::open(path);
    // Exactly 2,000 pages still pass. The test comes before the writer exists, so a refusal
    // creates nothing.
    if (document->pageCount() > kMaxSplitPages)
        throw EngineError::failed(trf("%d ページを超える PDF は分割できません", kMaxSplitPages));
    step.poll();
    const int count = document->pageCount();
    // Leaving this function by an exception, be it a cancellation or a failed page, destroys this
    // object before finish() and so removes the pages already written.
    PdfFiles::AllOrNone files(path);
    int number = 0;
    const bool whole = PdfPageOps::split(*document, [&](const QByteArray& page) {
        step.poll();
        // The number is raised before use, so tags start at 1; with 12 pages the first is "ページ
        // 01".
        files.add(QStringLiteral("pdf"), PdfFiles::pageTag(++number, count), page);
    });
    // Must stay ahead of finish(), which would keep an incomplete set of pages. A split that
    // delivered no page counts as failed as well.
    if (!whole || number == 0) throw DocIOError::writeFailed(Files::nameOf(path));
    FileOutcome outcome;
    outcome.outputs = files.finish();
    return outcome;
}

FileOutcome rotate(const QString& path, const StepContext& step, int degrees) {
    // The one operation here that changes the file itself. The handle that was read is also the
    // one given to replace().
    SafeWrite::ReadHandle file = SafeWrite::ReadHandle::open(path);
    std::unique_ptr<PdfDocument> document = PdfPageOps::open(file.read(), Files::nameOf(path), std::nullopt);
    const QByteArray bytes = PdfPageOps::rotated(*document, degrees);
    if (bytes.isEmpty()) throw DocIOError::writeFailed(Files::nameOf(path));
    // The last chance to cancel: after this the original is replaced.
    step.poll();
    FileOutcome outcome;
    // What replace() returns goes into the outcome as a backup, while the output is the source's
    // own path.
    outcome.backups.push_back(SafeWrite::replace(file, bytes));
    outcome.outputs.push_back(path);
    return outcome;
}

FileOutcome encrypt(const QString& path, const StepContext& step) {
    const std::optional<QString>& password = step.options.password;
    // Refused before the file is read, so no copy called protected is made without a password.
    if (!password || password->isEmpty()) throw EngineError::failed(tr("パスワードが空です"));
    std::unique_ptr<PdfDocument> document = PdfFiles::open(path);
    // The owner password is optional; when it is missing, an empty string is passed in its place.
    const QByteArray bytes =
        PdfPageOps::encrypted(*document, *password, step.options.ownerPassword.value_or(QString()));
    FileOutcome outcome;
    outcome.outputs.push_back(PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("保護"), bytes));
    return outcome;
}

FileOutcome decrypt(const QString& path, const StepContext& step) {
    // Opened directly and not through PdfFiles::open, so that a file that is no readable PDF and a
    // wrong password get different errors. The document then arrives still locked, and the
    // unlocking happens here.
    std::unique_ptr<PdfDocument> document = PdfDocument::open(PdfFiles::read(path));
    if (!document) throw DocIOError::unreadable(Files::nameOf(path));
    // An encrypted document that opens without a password is copied without testing one.
    if (document->isLocked() && !document->unlock(step.options.password.value_or(QString())))
        throw EngineError::failed(tr("パスワードが違います"));
    FileOutcome outcome;
    outcome.outputs.push_back(
        PdfFiles::writeBeside(path, QStringLiteral("pdf"), tr("解除"), PdfPageOps::decrypted(*document)));
    return outcome;
}

// As with the other entries, the text is translated when the message is asked for. `message` is
// held as a pointer, so it has to be a literal or live as long as the entry.
OperationEntry onPdf(std::string_view action, std::function<FileOutcome(const QString&, const StepContext&)> work,
                     const char* message) {
    return OperationEntry{
        .action = std::string(action), .kinds = {FileKind::pdf}, .eachFile = std::move(work), .message = [message] {
            return tr(message);
        }};
}

}  // namespace

void registerPdfPages(Registry& registry) {
    // Two actions share one function. It is registered as `selection`, so it gets the files
    // together in one call, where `eachFile` work gets a single path.
    for (std::string_view action : {Act::pdfMerge, Act::combineToPDF})
        registry.add(OperationEntry{.action = std::string(action),
                                    .kinds = {FileKind::pdf, FileKind::image},
                                    .selection = combine,
                                    .message = [] { return tr("PDF にまとめました"); }});
    registry.add(OperationEntry{
        .action = std::string(Act::toPDF), .kinds = {FileKind::image}, .eachFile = imageToPDF, .message = [] {
            return trf("%@ に変換しました", QStringLiteral("PDF"));
        }});
    registry.add(onPdf(Act::pdfSplit, split, "ページを分割しました"));
    // The same function serves both directions, told apart by the sign of the degrees.
    registry.add(onPdf(
        Act::pdfRotateRight, [](const QString& p, const StepContext& s) { return rotate(p, s, 90); }, "回転しました"));
    registry.add(onPdf(
        Act::pdfRotateLeft, [](const QString& p, const StepContext& s) { return rotate(p, s, -90); }, "回転しました"));
    registry.add(onPdf(Act::pdfEncrypt, encrypt, "パスワードを設定しました"));
    registry.add(onPdf(Act::pdfDecrypt, decrypt, "パスワードを解除しました"));
}

}  // namespace zelk
