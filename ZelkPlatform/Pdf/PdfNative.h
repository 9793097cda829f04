#pragma once
// The library objects behind a PdfDocument, for .cpp files of ZelkPDF and ZelkCore only: this
// header brings in qpdf and poppler, so no header that another module includes may include it.
//
// Every pointer answered here is owned by the document (or, for the qpdf view, shared with
// it) and lives until the document is destroyed or contentChanged() is called; the threading
// rule of PdfDocument.h applies to them too. The poppler views are made on first use.

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

// GIO names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <poppler.h>
#pragma pop_macro("signals")

#include <poppler-qt6.h>

#include <memory>

namespace zelk::PdfNative {

// The qpdf view; nullptr for a locked document. After changing pages or their boxes through
// it, call PdfDocument::contentChanged().
QPDF* qpdf(const PdfDocument& document);
std::shared_ptr<QPDF> sharedQpdf(const PdfDocument& document);
// The page's object in the qpdf view.
QPDFPageObjectHelper pageObject(const PdfPage& page);

// The poppler-qt6 view and its page (for rendering); nullptr when poppler cannot read the
// document or the page, or the document is locked.
Poppler::Document* qtDocument(const PdfDocument& document);
Poppler::Page* qtPage(const PdfPage& page);

// The poppler-glib view and its page (for the text layer with fonts and colours); nullptr on
// the same grounds.
PopplerDocument* glibDocument(const PdfDocument& document);
PopplerPage* glibPage(const PdfPage& page);
// Lets go of the page's poppler-glib object and of the text it read and keeps (about as much
// memory as the page's text layer takes), for a caller that reads every page of a long
// document once. A pointer glibPage() answered for the page before is no longer valid; the
// next call makes the object again.
void releaseGlibPage(const PdfPage& page);

// A document over a qpdf object built in memory (pages copied from others, a new empty
// document). Objects copied from other QPDF objects keep reading their streams from those
// until written, so those must outlive this document's last data(). Nothing when it has no
// pages.
std::unique_ptr<PdfDocument> adopt(std::shared_ptr<QPDF> qpdf);

// The password bytes that opened the document (empty when none was needed), as qpdf and
// poppler were given them.
std::string password(const PdfDocument& document);

}  // namespace zelk::PdfNative
