// A Word file opened for editing and saved: untouched, then with a character typed into its
// first paragraph. The bytes are taken as a DOCX, or as the main part of a package around
// them, so that the body walk is reached as well.
#include "WordPackage.h"
#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/Package/OfficeError.h"

#include <QGuiApplication>
#include <QTextCursor>

#include <cstdint>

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
    try {
        const zelk::DocxDocument document(zelk::fuzzing::wordPackage(bytes));
        (void)document.save(*document.attributed());
        QTextCursor(document.attributed()->begin()).insertText(QStringLiteral("x"));
        (void)document.save(*document.attributed());
    } catch (const zelk::OfficeError&) {
    } catch (const zelk::DocIOError&) {}
    return 0;
}
