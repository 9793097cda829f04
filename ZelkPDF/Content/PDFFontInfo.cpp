/*
 * Gathers from a font dictionary what measuring and styling text needs: widths by code, vertical
 * advances, the layout of codes, the codes that stand for white space, and bold and italic. load
 * first branches on the subtype: a Type 0 font takes its metrics and descriptor from its first
 * descendant, other fonts from their own dictionary. Both branches then share the /ToUnicode
 * reading and the style tests, which need the name and descriptor set before. Missing or mistyped
 * entries fall back to defaults, and limits bound the codes, ranges and bytes accepted from the
 * document.
 */
#include "ZelkPDF/Content/PDFFontInfo.h"

#include "ZelkPDF/Content/Internal/CMapTokens.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/FontNames.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace zelk {

namespace {

using namespace PdfObjects;

// Keeps codes, and the sums made from them, well inside int, to which they are cast as map keys.
constexpr long long kMaxCode = 1'000'000;
constexpr int kMaxSimpleWidths = 65'536;
// Tested between groups, and also the bound on the span of one "first last" group.
constexpr std::size_t kMaxCIDWidths = 70'000;

// A metrics array of a descendant font, where each CID has `stride` numbers and the first of
// them is kept: /W (stride 1, the widths) in "c [w1 w2 ...]" and "first last w" groups, /W2
// (stride 3, the vertical advances) in "c [w1 vx vy ...]" and "first last w1 vx vy" groups.
// Reading stops at the first group that is malformed or out of range, keeping what came before.
std::unordered_map<int, double> parseCIDMetrics(QPDFObjectHandle w, int stride) {
    std::unordered_map<int, double> out;
    const int n = w.getArrayNItems();
    int i = 0;
    while (i < n) {
        if (out.size() >= kMaxCIDWidths) break;
        const std::optional<long long> c = integer(w.getArrayItem(i));
        if (!c || *c < 0 || *c > kMaxCode) break;
        // With stride 3, "10 [-900 500 880 -800 500 880]" gives CID 10 the value -900 and CID 11
        // the value -800. The division drops an incomplete last set; an entry that is no number is
        // skipped but still uses up its CID.
        if (i + 1 < n && w.getArrayItem(i + 1).isArray()) {
            QPDFObjectHandle list = w.getArrayItem(i + 1);
            const int m = list.getArrayNItems() / stride;
            for (int j = 0; j < m; ++j)
                if (const std::optional<double> v = number(list.getArrayItem(stride * j)))
                    out[static_cast<int>(*c + j)] = *v;
            i += 2;
            continue;
        }
        // A range group takes 2 + stride entries, the last at i + 1 + stride, which must lie
        // inside the array.
        if (i + 1 + stride >= n) break;
        const std::optional<long long> last = integer(w.getArrayItem(i + 1));
        const std::optional<double> value = number(w.getArrayItem(i + 2));
        if (!last || !value) break;
        // Checked before the loop below, so a huge or reversed range is never expanded.
        if (*last > kMaxCode || *last < *c || *last - *c >= static_cast<long long>(kMaxCIDWidths)) break;
        // "1 3 500" gives CIDs 1, 2 and 3 the width 500; a CID named again by a later group takes
        // the later value.
        for (long long cid = *c; cid <= *last; ++cid) out[static_cast<int>(cid)] = *value;
        i += 2 + stride;
    }
    return out;
}

// A Type 0 font's CMap writes vertically: a predefined name ending in "-V", or a CMap
// stream whose /WMode is 1.
bool isVerticalCMap(QPDFObjectHandle encoding) {
    // A name settles the question either way; /WMode is looked at only when the encoding is a
    // stream.
    if (const std::optional<std::string> name = PdfObjects::name(encoding))
        return name->size() >= 2 && name->compare(name->size() - 2, 2, "-V") == 0;
    if (encoding.isStream()) return integer(encoding.getDict().getKey("/WMode")).value_or(0) == 1;
    return false;
}

constexpr std::size_t kMaxToUnicodeBytes = 4 * 1024 * 1024;
// A bfrange spanning more codes than this adds nothing, but its tokens are still passed over.
constexpr unsigned kMaxBfRange = 0x10000;

constexpr unsigned kWhiteSpace[] = {0x20, 0xA0, 0x3000, 0x09};

bool isWhiteSpace(unsigned u) {
    for (unsigned w : kWhiteSpace)
        if (u == w) return true;
    return false;
}

// The one UTF-16 unit a destination string holds, if it holds exactly one.
std::optional<unsigned> singleUnit(const std::string& digits) {
    // Four hex digits make one unit: "0020" qualifies, while "00200020" is two units and is
    // refused.
    if (digits.size() != 4) return std::nullopt;
    return CMapTokens::hexNumber(digits);
}

}  // namespace

// Walks the tokens once, looking for the two section keywords and reading the entries after each
// until one does not fit. Only codes whose whole destination is a single white space unit are
// collected, up to maxWhiteSpaceCodes.
std::unordered_set<unsigned> PDFFontInfo::readWhiteSpaceCodes(const std::string& cmap) {
    std::unordered_set<unsigned> out;
    const std::vector<CMapTokens::Token> t = CMapTokens::tokenize(cmap);
    auto add = [&out](unsigned code) {
        if (out.size() < maxWhiteSpaceCodes) out.insert(code);
    };
    for (std::size_t i = 0; i < t.size() && out.size() < maxWhiteSpaceCodes; ++i) {
        if (t[i].kind != CMapTokens::Token::word) continue;
        if (t[i].text == "beginbfchar") {
            for (++i;
                 i + 1 < t.size() && t[i].kind == CMapTokens::Token::hex && t[i + 1].kind == CMapTokens::Token::hex;
                 i += 2) {
                const std::optional<unsigned> code = CMapTokens::hexNumber(t[i].text);
                const std::optional<unsigned> unit = singleUnit(t[i + 1].text);
                if (code && unit && isWhiteSpace(*unit)) add(*code);
            }
            // The loop stopped on the first token it did not take; stepping back lets the outer
            // ++i land on it, so a keyword there is not missed.
            --i;
        } else if (t[i].text == "beginbfrange") {
            ++i;
            // The bound i + 2 guarantees that a third token, the destination, exists once the two
            // codes are passed.
            while (i + 2 < t.size() && t[i].kind == CMapTokens::Token::hex && t[i + 1].kind == CMapTokens::Token::hex) {
                const std::optional<unsigned> lo = CMapTokens::hexNumber(t[i].text),
                                              hi = CMapTokens::hexNumber(t[i + 1].text);
                // An unusable range is still read through, so that the entries after it stay
                // aligned.
                const bool usable = lo && hi && *lo <= *hi && *hi - *lo < kMaxBfRange;
                i += 2;
                if (t[i].kind == CMapTokens::Token::open) {
                    // The entry at position k belongs to code lo + k. k also counts entries that
                    // are not white space, and those past hi are ignored.
                    unsigned k = 0;
                    for (++i; i < t.size() && t[i].kind == CMapTokens::Token::hex; ++i, ++k) {
                        const std::optional<unsigned> unit = singleUnit(t[i].text);
                        if (usable && k <= *hi - *lo && unit && isWhiteSpace(*unit)) add(*lo + k);
                    }
                    if (i < t.size() && t[i].kind == CMapTokens::Token::close) ++i;
                } else if (t[i].kind == CMapTokens::Token::hex) {
                    // The destination's value rises by one from code to code.
                    const std::optional<unsigned> first = singleUnit(t[i].text);
                    ++i;
                    // Tries the few white space units instead of every code. For <0001> <0005>
                    // <001E>, the space is 0x20 - 0x1E = 2 past the start, so code 3 is added.
                    // Testing w >= *first keeps the unsigned difference from wrapping.
                    if (usable && first)
                        for (unsigned w : kWhiteSpace)
                            if (w >= *first && w - *first <= *hi - *lo) add(*lo + (w - *first));
                } else {
                    break;
                }
            }
            // Steps back for the outer ++i, as after a bfchar section.
            --i;
        }
    }
    return out;
}

// Fills the result in stages and does not fail: without a font dictionary it returns at once with
// only a default width set.
PDFFontInfo PDFFontInfo::load(const PdfObjectRef& ref) {
    PDFFontInfo info;
    QPDFObjectHandle font = dictionary(object(ref));
    if (font.isNull()) {
        info.defaultWidth = 550;
        return info;
    }
    const std::string subtype = PdfObjects::name(font.getKey("/Subtype")).value_or("");
    const std::string base = PdfObjects::name(font.getKey("/BaseFont")).value_or("");
    info.name = TextExtractor::cleanFontName(QString::fromStdString(base));
    QPDFObjectHandle descriptor = QPDFObjectHandle::newNull();

    if (subtype == "Type0") {
        std::string enc = PdfObjects::name(font.getKey("/Encoding")).value_or("");
        info.vertical = isVerticalCMap(font.getKey("/Encoding"));
        // An embedded CMap stream has no name here, so the base font's name may stand in when it
        // carries one of the two marks.
        if (enc.empty() && (base.find("RKSJ") != std::string::npos || base.find("EUC") != std::string::npos))
            enc = base;
        // Matched anywhere in the name, so "90ms-RKSJ-H" selects shiftJIS; a name with neither
        // mark is read as two-byte codes.
        if (enc.find("RKSJ") != std::string::npos)
            info.layout = CodeLayout::shiftJIS;
        else if (enc.find("EUC") != std::string::npos)
            info.layout = CodeLayout::euc;
        else
            info.layout = CodeLayout::doubleByte;
        QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
        QPDFObjectHandle descendant = QPDFObjectHandle::newNull();
        if (descendants.isArray() && descendants.getArrayNItems() > 0)
            descendant = dictionary(descendants.getArrayItem(0));
        // Without a descendant the descriptor stays null too, and the style rests on the font's
        // name alone.
        if (descendant.isNull()) {
            info.defaultWidth = 500;
        } else {
            const std::optional<long long> dw = integer(descendant.getKey("/DW"));
            info.defaultWidth = dw ? static_cast<double>(*dw) : 1000;
            if (QPDFObjectHandle w = descendant.getKey("/W"); w.isArray()) info.widths = parseCIDMetrics(w, 1);
            if (info.vertical) {
                // The first number of /DW2 places the vertical origin; the second is the advance
                // kept here.
                if (const std::optional<std::vector<double>> dw2 = numberArray(descendant.getKey("/DW2"), 2))
                    info.defaultVerticalAdvance = (*dw2)[1];
                if (QPDFObjectHandle w2 = descendant.getKey("/W2"); w2.isArray())
                    info.verticalAdvances = parseCIDMetrics(w2, 3);
            }
            descriptor = dictionary(descendant.getKey("/FontDescriptor"));
        }
    } else {
        const std::int64_t first = SafeInt::round(number(font.getKey("/FirstChar")).value_or(0), 0, kMaxCode);
        if (QPDFObjectHandle widths = font.getKey("/Widths"); widths.isArray()) {
            // Entry i is the width of code first + i: with /FirstChar 32, entry 1 belongs to code
            // 33. Entries that are no number leave their code out of the map.
            const int count = std::min(widths.getArrayNItems(), kMaxSimpleWidths);
            for (int i = 0; i < count; ++i)
                if (const std::optional<double> v = number(widths.getArrayItem(i)))
                    info.widths[static_cast<int>(first + i)] = *v;
        }
        if (subtype == "Type3") {
            const std::optional<std::vector<double>> m = numberArray(font.getKey("/FontMatrix"), 6);
            // A Type 3 font defines its own glyph space, so its widths need the matrix's
            // horizontal factor, 0.01 for [0.01 0 0 0.01 0 0]. The sign only mirrors, and a zero
            // would wipe out the widths.
            if (m && (*m)[0] != 0) info.scale = std::abs((*m)[0]);
        }
        descriptor = dictionary(font.getKey("/FontDescriptor"));
        const std::optional<double> missing =
            descriptor.isNull() ? std::nullopt : number(descriptor.getKey("/MissingWidth"));
        // A /MissingWidth of zero or less counts as absent.
        info.defaultWidth = missing && *missing > 0 ? *missing : 500;
        // Comes last on purpose: with no width read at all, this replaces even a usable
        // /MissingWidth.
        if (info.widths.empty()) info.defaultWidth = 550;
    }

    if (QPDFObjectHandle toUnicode = font.getKey("/ToUnicode"); toUnicode.isStream()) {
        // The stop reason is not consulted: a map cut at the limit or damaged still gives the
        // codes found in what was decoded.
        const StreamData data = readStream(toUnicode, kMaxToUnicodeBytes);
        info.whiteSpaceCodes = readWhiteSpaceCodes(data.bytes);
    }

    // The name gives the first answer; the descriptor below can only turn a style on, never off.
    info.bold = TextExtractor::nameLooksBold(info.name);
    info.italic = TextExtractor::nameLooksItalic(info.name);
    if (!descriptor.isNull()) {
        const long long flags = integer(descriptor.getKey("/Flags")).value_or(0);
        // These are the descriptor's ForceBold (bit 19) and, on the next line, Italic (bit 7)
        // flags.
        if (flags & 262'144) info.bold = true;
        if (flags & 64) info.italic = true;
        if (const std::optional<double> weight = number(descriptor.getKey("/FontWeight")); weight && *weight >= 600)
            info.bold = true;
        // The angle is negative for type leaning right, hence the absolute value: -12 counts as
        // italic, -3 does not.
        if (const std::optional<double> angle = number(descriptor.getKey("/ItalicAngle"));
            angle && std::abs(*angle) >= 4)
            info.italic = true;
    }
    return info;
}

}  // namespace zelk
