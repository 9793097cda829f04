#pragma once
// Every bound the Office package code puts on its input, in one place. A file beyond one
// of them is refused with an OfficeError, so that memory and time stay bounded whatever
// the archive claims about itself.
//
//   ZIP reading (ZipReader)
//     maxArchiveEntries      65,535 central-directory entries (the classic ZIP maximum);
//                            more, also through ZIP64 records, is tooLarge.
//     maxEntrySize           2 GiB inflated for one entry; larger is tooLarge.
//     maxTotalInflated       4 GiB inflated over all entries read from one archive (each
//                            entry counted once, however often it is read); beyond is tooLarge.
//     maxCompressionRatio    an entry that inflates to more than 200 times its compressed
//                            size is refused as a bomb (tooLarge). Checked from the declared
//                            sizes before inflating and again while inflating, so a lying
//                            header is caught after at most ratioGraceSize more bytes.
//     ratioGraceSize         the ratio is not applied below 16 MiB of inflated data, so small
//                            highly repetitive parts (empty sheets, padding) always open.
//     Overlapping entries (several central-directory records sharing local data) are
//     refused as corruptZip; that also bounds the total of a quoted-overlap bomb.
//
//   Pictures of one document: DocumentPictures, against DocLimits::maxPictureBytes and
//     the bound on decoded pixels, the same for every reader.
//
//   ZIP writing (ZipWriter)
//     maxWriterEntries       65,534 entries; maxWriterEntrySize: data of 4 GiB - 1 bytes or
//                            more; maxWriterArchiveSize: 4 GiB archive; maxEntryNameBytes:
//                            65,535 UTF-8 bytes of an entry name.
//
//   XML parsing (XNode, OOXMLSAX)
//     maxElementDepth        256 nested elements; deeper is malformedXML. A document type
//                            declaration is always refused, so no entity can be declared
//                            or expanded. libxml2's own bounds without its "huge" option stay
//                            in force (10,000,000 bytes for one name, attribute value or text
//                            node); beyond them the part is malformedXML as well.
//
//   Spreadsheets (XlsxReader)
//     maxWorkbookCells       33,554,432 units over all sheets of one workbook, counting each
//                            row and each cell of the rows as they come out (the empty cells
//                            that fill gaps included). A few far-apart cell references in a
//                            tiny part would otherwise ask for up to 2^20 x 2^14 cells per
//                            sheet; beyond the bound the read fails with tooLarge.
//     maxSharedStringText    134,217,728 characters that shared strings put into cells, each
//                            reference counted: one long string used by many cells would
//                            otherwise unfold into gigabytes of output. Beyond is tooLarge.

#include <cstdint>

namespace zelk::OfficeLimits {

inline constexpr std::uint64_t maxArchiveEntries = 65'535;
inline constexpr std::uint64_t maxEntrySize = std::uint64_t(2) << 30;
inline constexpr std::uint64_t maxTotalInflated = std::uint64_t(4) << 30;
inline constexpr std::uint64_t maxCompressionRatio = 200;
inline constexpr std::uint64_t ratioGraceSize = std::uint64_t(16) << 20;

inline constexpr std::uint64_t maxWriterEntries = 65'534;
inline constexpr std::uint64_t maxWriterEntrySize = 0xFFFF'FFFFull;  // refused from here on
inline constexpr std::uint64_t maxWriterArchiveSize = 0xFFFF'FFFFull;
inline constexpr std::uint64_t maxEntryNameBytes = 65'535;

inline constexpr int maxElementDepth = 256;

inline constexpr std::uint64_t maxWorkbookCells = std::uint64_t(1) << 25;
inline constexpr std::uint64_t maxSharedStringText = std::uint64_t(1) << 27;

}  // namespace zelk::OfficeLimits
