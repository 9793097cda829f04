/*
 * Joins part paths as plain strings, and turns a missing entry, a document type or any OfficeError
 * into an empty result, so callers have one case to handle.
 */
#include "ZelkOffice/Docx/Internal/DocxParts.h"

#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"

namespace zelk::DocxParts {

QString beside(const QString& mainPart, const QString& name) {
    const qsizetype slash = mainPart.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0 also gives an empty folder, so "/document.xml" yields the bare name.
    const QString folder = slash < 0 ? QString() : mainPart.left(slash);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

std::optional<XNode> load(const ZipReader& zip, const QString& path) {
    const std::optional<ZipEntry> entry = zip.entry(path);
    if (!entry) return std::nullopt;
    try {
        const QByteArray bytes = zip.data(*entry);
        // Tested on the raw bytes, before the parser sees them.
        if (OOXMLSAX::containsDoctype(bytes)) return std::nullopt;
        return XNode::parse(bytes, path);
    } catch (const OfficeError&) {
        return std::nullopt;
    }
}

}  // namespace zelk::DocxParts
