#pragma once
// The identifiers of every action the user can start. Each one is lower-case ASCII in
// dot-separated components; the first component and its dot is the family:
//   "to."    convert each file; the rest is the target's file-name extension
//   "pdf."   an operation on PDF files        "img."  an operation on images
//   "multi." one result from the whole selection
//   "edit."  opens an editor or a prompt instead of running the engine
//   "util."  a utility over the whole selection   "app." a command to the application
// Identifiers compare byte for byte; they are never trimmed or case-folded.

#include <string_view>

namespace zelk::Act {

inline constexpr std::string_view toPDF = "to.pdf";
inline constexpr std::string_view toDOCX = "to.docx";
inline constexpr std::string_view toXLSX = "to.xlsx";
inline constexpr std::string_view toPPTX = "to.pptx";
inline constexpr std::string_view toPNG = "to.png";
inline constexpr std::string_view toJPEG = "to.jpeg";
inline constexpr std::string_view toHEIC = "to.heic";
inline constexpr std::string_view toTIFF = "to.tiff";
inline constexpr std::string_view toMD = "to.md";
inline constexpr std::string_view toTXT = "to.txt";
inline constexpr std::string_view toHTML = "to.html";
inline constexpr std::string_view toRTF = "to.rtf";
inline constexpr std::string_view toCSV = "to.csv";

inline constexpr std::string_view pdfMerge = "pdf.merge";
inline constexpr std::string_view pdfSplit = "pdf.split";
inline constexpr std::string_view pdfRotateRight = "pdf.rotate.right";
inline constexpr std::string_view pdfRotateLeft = "pdf.rotate.left";
inline constexpr std::string_view pdfCompressLight = "pdf.compress.light";
inline constexpr std::string_view pdfCompressStandard = "pdf.compress.standard";
inline constexpr std::string_view pdfCompressStrong = "pdf.compress.strong";
inline constexpr std::string_view pdfOCR = "pdf.ocr";
inline constexpr std::string_view pdfEncrypt = "pdf.encrypt";
inline constexpr std::string_view pdfDecrypt = "pdf.decrypt";
inline constexpr std::string_view pdfPageNumbers = "pdf.pagenumbers";
inline constexpr std::string_view pdfWatermark = "pdf.watermark";
inline constexpr std::string_view pdfExtractImages = "pdf.extractimages";
inline constexpr std::string_view pdfFlatten = "pdf.flatten";

inline constexpr std::string_view imgResize50 = "img.resize.50";
inline constexpr std::string_view imgResize25 = "img.resize.25";
inline constexpr std::string_view imgResize2048 = "img.resize.2048";
inline constexpr std::string_view imgResize1080 = "img.resize.1080";
inline constexpr std::string_view imgRotateRight = "img.rotate.right";
inline constexpr std::string_view imgRotateLeft = "img.rotate.left";
inline constexpr std::string_view imgFlipH = "img.flip.h";
inline constexpr std::string_view imgFlipV = "img.flip.v";
inline constexpr std::string_view imgCompressLight = "img.compress.light";
inline constexpr std::string_view imgCompressStandard = "img.compress.standard";
inline constexpr std::string_view imgCompressStrong = "img.compress.strong";
inline constexpr std::string_view imgRemoveBackground = "img.removebg";
inline constexpr std::string_view imgStripMetadata = "img.stripmeta";
inline constexpr std::string_view imgOCR = "img.ocr";

inline constexpr std::string_view combineToPDF = "multi.topdf";

inline constexpr std::string_view editOpen = "edit.open";
inline constexpr std::string_view editCrop = "edit.crop";
inline constexpr std::string_view editPages = "edit.pages";
inline constexpr std::string_view editResize = "edit.resize";
inline constexpr std::string_view editPassword = "edit.password";
inline constexpr std::string_view editWatermark = "edit.watermark";

inline constexpr std::string_view copyText = "util.copytext";

inline constexpr std::string_view openSettings = "app.settings";

// True exactly when the identifier begins with "edit.": the runner sends those to the
// editor coordinator instead of the engine.
constexpr bool isEditor(std::string_view identifier) { return identifier.starts_with("edit."); }

}  // namespace zelk::Act
