#pragma once
// The page scan on a qpdf page object (for the .cpp files of ZelkPDF and their tests).

#include "ZelkPDF/Content/GraphicsScanner.h"

#include <qpdf/QPDFObjectHandle.hh>

namespace zelk::GraphicsScannerQpdf {

PageGraphics scan(QPDFObjectHandle page, const PageGeometry& geo, bool vectors);

}  // namespace zelk::GraphicsScannerQpdf
