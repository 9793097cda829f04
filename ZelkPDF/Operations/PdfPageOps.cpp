#include "ZelkPDF/Operations/PdfPageOps.h"

#include "ZelkDoc/Model/DocIOError.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <map>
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

// Where a link goes: the dictionary holding its destination and the key it is under (the
// link's /Dest, or /D of its go-to action); nothing for a link that goes elsewhere.
std::optional<std::pair<QPDFObjectHandle, std::string>> destinationOf(QPDFAnnotationObjectHelper& link) {
    QPDFObjectHandle annot = link.getObjectHandle();
    if (annot.hasKey("/Dest")) return std::pair{annot, std::string("/Dest")};
    QPDFObjectHandle action = annot.getKey("/A");
    if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo") && action.hasKey("/D"))
        return std::pair{action, std::string("/D")};
    return std::nullopt;
}

// A link's destination as it was, to be put back once its page is copied.
struct HeldLink {
    QPDFObjectHandle holder;
    std::string key;
    QPDFObjectHandle original;
};

// Copying a page copies its links but not the pages they go to: a link to another page would
// come out going to no page, and one to a named destination to a name the new document does
// not have. So, while its page is copied, each link that goes to a page of its document goes
// to that page's index instead (placeLinks() turns it back into a page of the new document);
// answers what to put back in the source afterwards, which then shows what it showed.
std::vector<HeldLink> indexLinks(QPDFOutlineDocumentHelper& outlines, const std::map<QPDFObjGen, int>& indexOf,
                                 QPDFPageObjectHelper& page) {
    std::vector<HeldLink> held;
    for (QPDFAnnotationObjectHelper& link : page.getAnnotations("/Link")) {
        auto where = destinationOf(link);
        if (!where) continue;
        auto& [holder, key] = *where;
        QPDFObjectHandle dest = holder.getKey(key);
        if (dest.isName() || dest.isString()) dest = outlines.resolveNamedDest(dest);
        if (dest.isDictionary()) dest = dest.getKey("/D");
        if (!dest.isArray() || dest.getArrayNItems() < 1) continue;
        const auto found = indexOf.find(dest.getArrayItem(0).getObjGen());
        if (found == indexOf.end()) continue;
        QPDFObjectHandle indexed = QPDFObjectHandle::newArray(dest.getArrayAsVector());
        indexed.setArrayItem(0, QPDFObjectHandle::newInteger(found->second));
        held.push_back({holder, key, holder.getKey(key)});
        holder.replaceKey(key, indexed);
    }
    return held;
}

void putBack(std::vector<HeldLink>& held) {
    for (HeldLink& link : held) link.holder.replaceKey(link.key, link.original);
}

// Points the links of a copied page that indexLinks() gave a page index at that page of the
// new document (`pageAt`; a null object when it did not come along).
void placeLinks(QPDFPageObjectHelper page, const std::function<QPDFObjectHandle(long long)>& pageAt) {
    for (QPDFAnnotationObjectHelper& link : page.getAnnotations("/Link")) {
        auto where = destinationOf(link);
        if (!where) continue;
        QPDFObjectHandle dest = where->first.getKey(where->second);
        if (!dest.isArray() || dest.getArrayNItems() < 1 || !dest.getArrayItem(0).isInteger()) continue;
        dest.setArrayItem(0, pageAt(dest.getArrayItem(0).getIntValue()));
    }
}

std::map<QPDFObjGen, int> pageIndexes(QPDFPageDocumentHelper& pages) {
    std::map<QPDFObjGen, int> indexes;
    int i = 0;
    for (QPDFPageObjectHelper& page : pages.getAllPages()) indexes[page.getObjectHandle().getObjGen()] = i++;
    return indexes;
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
            QPDFOutlineDocumentHelper outlines(source);
            const std::map<QPDFObjGen, int> indexOf = pageIndexes(pages);
            const bool hasForm = forms.hasAcroForm();
            const std::size_t first = out->getAllPages().size();
            for (QPDFPageObjectHelper& page : pages.getAllPages()) {
                std::vector<HeldLink> held = indexLinks(outlines, indexOf, page);
                appendPage(*out, outForms, page, forms, hasForm);
                putBack(held);
            }
            const std::vector<QPDFObjectHandle> copied = out->getAllPages();
            const auto count = static_cast<long long>(copied.size() - first);
            for (std::size_t i = first; i < copied.size(); ++i)
                placeLinks(QPDFPageObjectHelper(copied[i]), [&](long long index) {
                    return index >= 0 && index < count ? copied[first + static_cast<std::size_t>(index)]
                                                       : QPDFObjectHandle::newNull();
                });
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
    std::optional<QPDFOutlineDocumentHelper> outlines;
    std::map<QPDFObjGen, int> indexOf;
    bool hasForm = false;
    try {
        QPDFPageDocumentHelper pages(source);
        pages.pushInheritedAttributesToPage();
        forms.emplace(source);
        outlines.emplace(source);
        hasForm = forms->hasAcroForm();
        all = pages.getAllPages();
        indexOf = pageIndexes(pages);
    } catch (const std::exception&) {
        return false;
    }
    for (QPDFPageObjectHelper& page : all) {
        QByteArray bytes;
        try {
            std::unique_ptr<QPDF> out = newDocument();
            QPDFAcroFormDocumentHelper outForms(*out);
            std::vector<HeldLink> held = indexLinks(*outlines, indexOf, page);
            appendPage(*out, outForms, page, *forms, hasForm);
            putBack(held);
            // A link to the page itself still has it; one to another page has none.
            const QPDFObjectHandle self = out->getAllPages().back();
            const auto number = static_cast<long long>(&page - all.data());
            placeLinks(QPDFPageObjectHelper(self),
                       [&](long long index) { return index == number ? self : QPDFObjectHandle::newNull(); });
            // Each page is protected as its document was (passwords and permissions).
            bytes = written(*out, [&](QPDFWriter& writer) {
                if (source.isEncrypted()) writer.copyEncryptionParameters(source);
            });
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
