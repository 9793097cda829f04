// A Word file opened for editing and saved: untouched, then with a character typed into its
// first paragraph. The bytes are taken as a DOCX, or as the main part of a package around
// them, so that the body walk is reached as well.
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTextCursor>

#include <cstdint>

namespace {

void edit(const QByteArray& package) {
    try {
        const zelk::DocxDocument document(package);
        (void)document.save(*document.attributed());
        QTextCursor(document.attributed()->begin()).insertText(QStringLiteral("x"));
        (void)document.save(*document.attributed());
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
}

QByteArray packageAround(const QByteArray& document) {
    zelk::ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
</Types>)",
            true);
    zip.add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>)",
            true);
    zip.add("word/document.xml", document, true);
    return zip.finalize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fonts need a GUI application; no window is ever shown.
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_docx_edit";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (bytes.startsWith("PK"))
        edit(bytes);
    else
        edit(packageAround(bytes));
    return 0;
}
