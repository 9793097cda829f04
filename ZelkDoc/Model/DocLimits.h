#pragma once
// The bounds on what a document may ask of the system, whatever reader made it. A table is
// counted as it is laid out: every row completed to the widest row with empty cells, so a
// header of 3,000 columns over 3,000 one-cell rows is nine million cells. A reader or the
// engine that meets a document beyond them refuses it as too large (DocIOError::tooLarge,
// OfficeError::tooLarge for Office packages) before anything is laid out.

#include "ZelkDoc/Model/DocModel.h"

#include <cstdint>

namespace zelk::DocLimits {

// Cells one table may hold.
inline constexpr std::int64_t maxTableCells = 100'000;
// Cells all tables of one document may hold together. Real reports and contracts of a few
// hundred pages hold some hundred thousand cells (400 pages of 60-column tables are 300,000,
// laid out in about 8 s within 270 MB); the bound leaves room for three times that, and keeps
// what a document of many tables may cost below a gigabyte.
inline constexpr std::int64_t maxDocumentCells = 1'000'000;

// Pictures laid out for one document: each distinct picture is decoded once, at no more
// than kPictureDensity pixels per point of its drawn size. The pixels that decoding reads
// (the stored sizes) are bounded, which bounds the time; the pixels kept for drawing are
// bounded too, which bounds the memory: once the kept pixels would pass their bound, later
// pictures are kept at a lower density, down to one pixel a point, and below that they
// are left out, as are pictures beyond the bound on decoded pixels.
inline constexpr double kPictureDensity = 300.0 / 72.0;
inline constexpr std::int64_t maxDecodedPicturePixels = 1'000'000'000;
inline constexpr std::int64_t maxKeptPicturePixels = 64'000'000;
// Picture data one document's model may hold, each reference counted: every writer copies a
// picture once per reference.
inline constexpr std::int64_t maxPictureBytes = std::int64_t(256) << 20;

// Paragraphs and characters of text one document may hold. Compressed formats can unfold a
// few kilobytes into millions of empty paragraphs or spaces (an element that repeats a space
// a thousand times), so their readers count both while they read, every time a part is
// used, and refuse the document before it is built. A book of 1,000 pages holds some 30,000
// paragraphs and 3,000,000 characters.
inline constexpr std::int64_t maxDocumentParagraphs = 200'000;
inline constexpr std::int64_t maxDocumentCharacters = 16'000'000;

// What one document holds so far, for a reader that counts as it reads. Table cells are
// counted as they come, which never exceeds the count as laid out, so a document refused for
// its cells here would be refused once its tables were built.
struct Tally {
    std::int64_t paragraphs = 0;
    std::int64_t characters = 0;
    std::int64_t cells = 0;
    // Count `n` more; false once the document is beyond its bound.
    bool addParagraphs(std::int64_t n = 1);
    bool addCharacters(std::int64_t n);
    bool addCells(std::int64_t n = 1);
};
// Whether a tally is beyond a bound already.
bool beyondBounds(const Tally& tally);

// Rows times columns of a table with `rows` rows whose widest row spans `columns`; saturates.
std::int64_t cells(std::int64_t rows, std::int64_t columns);
// The cells of a table as laid out.
std::int64_t cells(const DocTable& table);

// Adds a table of `tableCells` to a document's running `total`; false once either bound is
// passed.
bool admit(std::int64_t tableCells, std::int64_t& total);

// Every table of the model within both bounds.
bool withinLimits(const DocModel& model);

}  // namespace zelk::DocLimits
