#pragma once
// A PDF turned into the neutral document: the document analysed page by page, put into
// reading order, measured, and built into headings, paragraphs, lists, code, tables, images
// and page breaks, with its title, page size and body font.

#include "ZelkDoc/Model/DocModel.h"
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"
#include "ZelkPDF/Reconstruction/Records.h"

#include <QString>

#include <optional>

namespace zelk {

class PdfDocument;

namespace PDFReconstructor {

// The document model of the PDF; never fails (a document without readable pages has no
// blocks). Progress runs from 0 to 0.9 through the analysis and ends at 1.0. When
// `cancelled` answers true the analysis stops early and the model is incomplete: the caller
// discards it.
DocModel model(const PdfDocument& document, const PDFReconstructionOptions& options,
               const DocumentAnalyzer::Progress& progress = {}, const DocumentAnalyzer::Cancelled& cancelled = {});

// A PDF's Title entry cleaned for use as the document's title: trimmed, the Office
// programs' "Microsoft Word - " and like prefixes and one file-name extension removed;
// nothing for an empty title, a placeholder ("Untitled", "無題", ...) or a title that looks
// like a path. The result is still the file's own text: writers escape it, and output files
// are never named after it.
std::optional<QString> documentTitle(const std::optional<QString>& title);

// The family of the installed face whose PostScript name is the measured body font, or the
// measured name itself when no face has exactly that name.
QString bodyFontName(const QString& measured);

}  // namespace PDFReconstructor

}  // namespace zelk
