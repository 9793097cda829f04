#include "ZelkPDF/Operations/PdfPageOps.h"

#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <optional>

namespace zelk::PdfPageOps {

namespace {

QByteArray written(QPDF& qpdf, const std::function<void(QPDFWriter&)>& configure = {}) {
    try {
        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        if (configure) configure(writer);
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                          static_cast<qsizetype>(buffer->getSize()));
    } catch (const std::exception&) {
        return {};
    }
}

// A new empty document whose information names us as its creator.
std::unique_ptr<QPDF> newDocument() {
    auto qpdf = std::make_unique<QPDF>();
    qpdf->emptyPDF();
    qpdf->getTrailer().replaceKey("/Info",
                                  qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Creator (Vantrel) >>")));
    return qpdf;
}

// Copies `page` of `from` to the end of `to`, with its form fields when `from` has a form.
void appendPage(QPDF& to, QPDFAcroFormDocumentHelper& toForms, QPDFPageObjectHelper page,
                QPDFAcroFormDocumentHelper& fromForms, bool fromHasForm) {
    QPDFPageDocumentHelper(to).addPage(page, false);
    if (!fromHasForm) return;
    QPDFObjectHandle added = to.getAllPages().back();
    toForms.fixCopiedAnnotations(added, page.getObjectHandle(), fromForms);
}

QPDF& qpdfOf(PdfDocument& document) {
    QPDF* qpdf = PdfNative::qpdf(document);
    if (!qpdf) throw DocIOError::encrypted();
    return *qpdf;
}

}  // namespace

std::unique_ptr<PdfDocument> open(const QByteArray& bytes, const QString& fileName,
                                  const std::optional<QString>& password) {
    std::unique_ptr<PdfDocument> document = PdfDocument::open(bytes, password);
    if (!document) throw DocIOError::unreadable(fileName);
    if (document->isLocked()) throw DocIOError::encrypted();
    return document;
}

QByteArray combine(const std::vector<PdfDocument*>& documents) {
    try {
        std::unique_ptr<QPDF> out = newDocument();
        QPDFAcroFormDocumentHelper outForms(*out);
        for (PdfDocument* document : documents) {
            QPDF& source = qpdfOf(*document);
            QPDFPageDocumentHelper pages(source);
            pages.pushInheritedAttributesToPage();
            QPDFAcroFormDocumentHelper forms(source);
            const bool hasForm = forms.hasAcroForm();
            for (QPDFPageObjectHelper& page : pages.getAllPages()) appendPage(*out, outForms, page, forms, hasForm);
        }
        return written(*out);
    } catch (const DocIOError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

bool split(PdfDocument& document, const std::function<void(QByteArray page)>& take) {
    // Pages are made inside the try and handed over outside it: a failure of `take` is the
    // caller's, not a page that could not be written.
    QPDF& source = qpdfOf(document);
    std::vector<QPDFPageObjectHelper> all;
    std::optional<QPDFAcroFormDocumentHelper> forms;
    bool hasForm = false;
    try {
        QPDFPageDocumentHelper pages(source);
        pages.pushInheritedAttributesToPage();
        forms.emplace(source);
        hasForm = forms->hasAcroForm();
        all = pages.getAllPages();
    } catch (const std::exception&) {
        return false;
    }
    for (QPDFPageObjectHelper& page : all) {
        QByteArray bytes;
        try {
            std::unique_ptr<QPDF> out = newDocument();
            QPDFAcroFormDocumentHelper outForms(*out);
            appendPage(*out, outForms, page, *forms, hasForm);
            bytes = written(*out);
        } catch (const std::exception&) {
            return false;
        }
        if (bytes.isEmpty()) return false;
        take(std::move(bytes));
    }
    return true;
}

QByteArray rotated(PdfDocument& document, int degrees) {
    try {
        qpdfOf(document);
        for (int i = 0; i < document.pageCount(); ++i) {
            const PdfPage page = *document.page(i);
            int turned = (page.rotation() + degrees) % 360;
            if (turned < 0) turned += 360;
            PdfNative::pageObject(page).getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
        }
        document.contentChanged();
        return document.data();
    } catch (const DocIOError&) {
        throw;
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray encrypted(PdfDocument& document, const QString& userPassword, const QString& ownerPassword) {
    QPDF& qpdf = qpdfOf(document);
    const std::string user = userPassword.toStdString();
    const std::string owner = ownerPassword.isEmpty() ? user : ownerPassword.toStdString();
    return written(qpdf, [&](QPDFWriter& writer) {
        writer.setR6EncryptionParameters(user.c_str(), owner.c_str(), true, true, true, true, true, true, qpdf_r3p_full,
                                         true);
    });
}

QByteArray decrypted(PdfDocument& document) {
    return written(qpdfOf(document), [](QPDFWriter& writer) { writer.setPreserveEncryption(false); });
}

}  // namespace zelk::PdfPageOps
