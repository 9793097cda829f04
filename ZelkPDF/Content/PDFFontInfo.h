#pragma once
// What the content-stream interpreter knows of one PDF font dictionary: the cleaned name,
// bold and italic, how the bytes of a string split into character codes, and the advance
// width of each code, and which codes stand for white space. No encoding, CMap or font program
// is read, and of the ToUnicode map only the codes that map to white space (the page's
// characters come from the text layer).

#include "ZelkPDF/Content/PdfObjectRef.h"

#include <QString>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zelk {

struct PDFFontInfo {
    // How the bytes of a shown string split into character codes.
    enum class CodeLayout {
        single,      // one byte each
        doubleByte,  // two bytes each, high byte first
        shiftJIS,    // two bytes after a Shift-JIS lead byte, else one
        euc,         // two bytes after an EUC-JP lead byte, else one
    };

    // The /BaseFont name, cleaned; empty when there is none.
    QString name;
    bool bold = false;
    bool italic = false;
    // single for every font but Type 0.
    CodeLayout layout = CodeLayout::single;
    // Advance width by character code (simple fonts) or CID (Type 0 fonts), in glyph space.
    std::unordered_map<int, double> widths;
    // Width of a code missing from `widths`.
    double defaultWidth = 500;
    // Glyph space to text space: 0.001, or from a Type 3 font matrix.
    double scale = 0.001;
    // Written top to bottom: a Type 0 font whose CMap is vertical (Identity-V, UniJIS-UCS2-V,
    // a CMap stream with /WMode 1).
    bool vertical = false;
    // Vertical advance (negative, downwards) by CID from /W2, and of a CID missing there
    // (from /DW2, -1000 by default), in glyph space.
    std::unordered_map<int, double> verticalAdvances;
    double defaultVerticalAdvance = -1000;
    // Codes whose /ToUnicode text is one white-space character (space, no-break space,
    // ideographic space, tab): subset fonts often put the space at a code other than 0x20.
    std::unordered_set<unsigned> whiteSpaceCodes;

    // Reads a font dictionary; every entry that cannot be read takes its default.
    static PDFFontInfo load(const PdfObjectRef& fontDictionary);

    // The codes that the bfchar and bfrange entries of a ToUnicode CMap map to one white-space
    // character. A bfrange over more than 65536 codes is skipped, and reading stops after
    // `maxWhiteSpaceCodes` codes.
    static std::unordered_set<unsigned> readWhiteSpaceCodes(const std::string& cmap);
    static constexpr std::size_t maxWhiteSpaceCodes = 4096;

    bool operator==(const PDFFontInfo&) const = default;
};

}  // namespace zelk
