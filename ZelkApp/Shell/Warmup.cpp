#include "ZelkApp/Shell/Warmup.h"

#include "ZelkDoc/Attributed/AttributedConverter.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Image/ImageCodec.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkOffice/Docx/DocxWriter.h"
#include "ZelkOffice/Docx/Internal/DocxFiles.h"
#include "ZelkPDF/Pagination/PDFRenderer.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>

#include <poppler-qt6.h>

#include <algorithm>
#include <exception>

namespace zelk::Warmup {

namespace {

constexpr double kThumbnailPoints = 64;

void readFirstPage(const QByteArray& pdf) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked() || document->numPages() < 1) return;
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page) return;
    (void)page->text(QRectF());
    const QSizeF size = page->pageSizeF();
    const double longest = std::max(size.width(), size.height());
    if (longest <= 0) return;
    const double dpi = 72.0 * kThumbnailPoints / longest;
    (void)page->renderToImage(dpi, dpi);
}

void writeWordCopy(const DocModel& model) {
    QTemporaryDir folder;
    if (!folder.isValid()) return;
    const QString path = folder.filePath(QStringLiteral("vantrel-warmup.docx"));
    try {
        DocxWriter::write(model, path);
    } catch (const std::exception&) {}
    QFile::remove(path);
}

}  // namespace

void run(QThreadPool& pool, QObject* context) {
    QTimer::singleShot(kDelayMs, context, [&pool] { pool.start([] { pass(); }); });
}

void pass() {
    const DocModel model =
        MarkdownReader::model(QStringLiteral("# Vantrel\n\nウォームアップ warm-up\n\n- a\n- b\n"), std::nullopt);

    const PDFRenderer::PageSetup setup = PDFRenderer::defaultSetup(model);
    AttributedConverter::Style style;
    style.bodySize = model.bodyFontSize;
    style.contentWidth = setup.size.width - 120;
    style.contentHeight = setup.size.height - 124;
    const auto text = AttributedConverter::attributedString(model, style);
    const QByteArray pdf = PDFRenderer::pdfData(*text, setup, model.title, false);

    if (!pdf.isEmpty()) readFirstPage(pdf);
    (void)HTMLWriter::string(model);
    writeWordCopy(model);

    QImage image(8, 8, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    (void)ImageCodec::encode(image, DocImageFormat::jpeg, 0.9);
}

}  // namespace zelk::Warmup
