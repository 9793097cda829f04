#pragma once
// The registration function of each format and operation family; Registry::standard() calls
// them in this order. A new format or family adds its function here and in the list of
// registerStandardEntries.

namespace zelk {

class Registry;

void registerPlainText(Registry&);
void registerMarkdown(Registry&);
void registerHTML(Registry&);
void registerDocx(Registry&);
void registerPDFWriter(Registry&);
void registerXlsx(Registry&);
void registerCsv(Registry&);
void registerImages(Registry&);
void registerPptx(Registry&);
void registerPresentationImages(Registry&);
void registerRichText(Registry&);
void registerPdfSlides(Registry&);
void registerPdfPages(Registry&);
void registerTextRecognition(Registry&);
void registerPdfContent(Registry&);
void registerPdfImages(Registry&);
void registerPdf(Registry&);
// Takes the document readers registered before it (pages as pictures).
void registerPdfPictures(Registry&);
// Copying text of every reader registered before it, after the recognition of pictures: keep
// it last.
void registerCopyText(Registry&);

inline void registerStandardEntries(Registry& registry) {
    registerPlainText(registry);
    registerMarkdown(registry);
    registerHTML(registry);
    registerDocx(registry);
    registerPDFWriter(registry);
    registerXlsx(registry);
    registerCsv(registry);
    registerImages(registry);
    registerPptx(registry);
    registerPresentationImages(registry);
    registerRichText(registry);
    registerPdfSlides(registry);
    registerPdfPages(registry);
    registerTextRecognition(registry);
    registerPdfContent(registry);
    registerPdfImages(registry);
    registerPdf(registry);
    registerPdfPictures(registry);
    registerCopyText(registry);
}

}  // namespace zelk
