#pragma once
// The qpdf dictionary behind a PdfAnnotation, for the .cpp files of ZelkPDF/Editing only.

#include "ZelkPDF/Editing/PdfAnnotations.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

namespace zelk {

struct PdfAnnotation::Impl {
    std::shared_ptr<QPDF> owner;
    QPDFObjectHandle dictionary;
};

struct PdfAnnotationAccess {
    static PdfAnnotation wrap(std::shared_ptr<QPDF> owner, QPDFObjectHandle dictionary) {
        return PdfAnnotation(std::make_shared<PdfAnnotation::Impl>(PdfAnnotation::Impl{std::move(owner), dictionary}));
    }
    static QPDFObjectHandle& dictionary(const PdfAnnotation& a) { return a.impl_->dictionary; }
    static QPDF& owner(const PdfAnnotation& a) { return *a.impl_->owner; }
};

}  // namespace zelk
