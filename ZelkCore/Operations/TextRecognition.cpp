// Text recognition in the engine:
//
//   pdf.ocr        a copy of the PDF beside it (tag "文字認識") whose scanned pages carry their
//                  recognised text as an invisible layer; every page is kept as it was, links,
//                  forms, outline and encryption included. A PDF without a page that needs
//                  recognition fails with "この PDF にはすでに文字があります" when it has
//                  text (and is "nothing to do" when it has none), one whose scans hold no
//                  text fails with "文字が見つかりませんでした".
//   img.ocr        the recognised text of an image, as a UTF-8 text file beside it
//   util.copytext  of an image: its recognised text for the clipboard
//
// Without language data for any of the recognition languages the action fails with
// "文字認識できませんでした" rather than report an empty result. Each picture is turned
// upright and read in the languages of its script first (PageReading.h); a picture in a
// script that no installed data reads gets no text, and the action says which script lacks
// data ("キリル文字を読むための言語データがありません") rather than write gibberish.
#include "ZelkCore/Operations/TextRecognition.h"

#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/CopiedText.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPDF/Ocr/PageReading.h"
#include "ZelkPDF/Ocr/SearchablePDF.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "ZelkShared/Catalog/Act.h"

#include <QStringList>

namespace zelk {

namespace {

EngineError recognitionFailed() { return EngineError::failed(tr("文字認識できませんでした")); }
EngineError noTextFound() { return EngineError::failed(tr("文字が見つかりませんでした")); }

// "キリル文字を読むための言語データがありません"
QString missingData(const QString& script) {
    const char* name = PDFOCR::scriptName(script);
    if (!name) return tr("この文字を読むための言語データがありません");
    return trf("%@を読むための言語データがありません", tr(name));
}

// The scripts' names joined for one message: "キリル文字、アラビア文字".
QString missingDataOfScripts(const std::vector<QString>& scripts) {
    QStringList names;
    for (const QString& script : scripts)
        if (const char* name = PDFOCR::scriptName(script)) names << tr(name);
    if (names.isEmpty() || names.size() < static_cast<qsizetype>(scripts.size()))
        return tr("この文字を読むための言語データがありません");
    return trf("%@を読むための言語データがありません", names.join(tr("、")));
}

FileOutcome makeSearchable(const QString& path, const StepContext& step, const OcrService& service) {
    const QByteArray bytes = SourceFile::read(path);
    step.poll();
    const std::unique_ptr<PdfDocument> document = PdfPageOps::open(bytes, Files::nameOf(path));
    using Outcome = PDFOCR::SearchableResult::Outcome;
    const PDFOCR::SearchableResult result = PDFOCR::makeSearchable(*document, step.options.ocrLanguages, service,
                                                                   step.progress, step.cancelled, {}, step.pages);
    switch (result.outcome) {
        case Outcome::madeSearchable:
            break;
        case Outcome::alreadyHasText:
            throw EngineError::failed(tr("この PDF にはすでに文字があります"));
        case Outcome::nothingToDo:
            throw EngineError::nothingToDo();
        case Outcome::noTextFound:
            throw noTextFound();
        case Outcome::scriptMissing:
            throw EngineError::failed(missingDataOfScripts(result.missingScripts));
        case Outcome::languagesMissing:
        case Outcome::recognitionFailed:
            throw recognitionFailed();
        case Outcome::cancelled:
            throw EngineError::cancelled();
        case Outcome::unwritable:
            throw DocIOError::writeFailed(
                Files::nameOf(OutputNamer::file(path, QStringLiteral("pdf"), tr("文字認識"))));
    }
    step.poll();
    FileOutcome outcome;
    outcome.outputs.push_back(OutputNamer::create(path, QStringLiteral("pdf"), tr("文字認識"), result.data));
    // Some pages were read, others were in a script without data.
    if (result.pagesMissingData > 0)
        outcome.note = trf("%@ (%d ページに文字を付けていません)", missingDataOfScripts(result.missingScripts),
                           result.pagesMissingData);
    return outcome;
}

// The text of the image file, line after line; throws when there is none or recognition
// cannot run.
QString imageText(const QString& path, const StepContext& step, const OcrService& service) {
    const QByteArray bytes = SourceFile::read(path);
    step.poll();
    const std::vector<QString> languages =
        PDFOCR::chooseLanguages(step.options.ocrLanguages, service.supportedLanguages());
    if (languages.empty()) throw recognitionFailed();
    QImage image = PDFPageFactory::loadUpright(bytes);
    step.report(0.1);
    step.poll();
    PDFOCR::PageReader reader(service, languages);
    if (!reader.ready()) throw recognitionFailed();
    step.report(0.2);
    const PDFOCR::PageReader::Result read = reader.read(image, step.cancelled);
    step.poll();
    const std::optional<std::vector<OCRLine>>& lines = read.lines;
    if (!lines) throw recognitionFailed();
    if (!read.missingScript.isEmpty()) throw EngineError::failed(missingData(read.missingScript));
    QStringList texts;
    for (const OCRLine& line : *lines) texts << line.text;
    if (texts.isEmpty()) throw noTextFound();
    step.report(0.9);
    return texts.join(QLatin1Char('\n'));
}

FileOutcome textFile(const QString& path, const StepContext& step, const OcrService& service) {
    const QString text = imageText(path, step, service);
    FileOutcome outcome;
    outcome.outputs.push_back(
        OutputNamer::create(path, QStringLiteral("txt"), std::nullopt, (text + QLatin1Char('\n')).toUtf8()));
    return outcome;
}

FileOutcome clipboard(const QString& path, const StepContext& step, const OcrService& service) {
    return CopiedText::outcome(imageText(path, step, service));
}

}  // namespace

void registerTextRecognition(Registry& registry, const OcrService& service) {
    const OcrService* ocr = &service;
    registry.add(OperationEntry{
        .action = std::string(Act::pdfOCR),
        .kinds = {FileKind::pdf},
        .eachFile = [ocr](const QString& path, const StepContext& step) { return makeSearchable(path, step, *ocr); },
        .message = [] { return tr("検索できる PDF にしました"); }});
    registry.add(OperationEntry{
        .action = std::string(Act::imgOCR),
        .kinds = {FileKind::image},
        .eachFile = [ocr](const QString& path, const StepContext& step) { return textFile(path, step, *ocr); },
        .message = [] { return tr("文字認識しました"); }});
    registry.add(OperationEntry{
        .action = std::string(Act::copyText),
        .kinds = {FileKind::image},
        .eachFile = [ocr](const QString& path, const StepContext& step) { return clipboard(path, step, *ocr); },
        .message = CopiedText::message});
}

void registerTextRecognition(Registry& registry) { registerTextRecognition(registry, OcrService::standard()); }

}  // namespace zelk
