#pragma once
// How much drawing a PDF page asks of poppler, counted from its content with qpdf before
// poppler reads it: poppler's text reading cannot be interrupted, so a page whose count is
// beyond the limits is never handed to it. For PdfDocument.cpp only (it brings in qpdf).
//
// The count follows what poppler draws: the page's content streams, every form they draw
// (once for each time it is drawn, its own resources or else its caller's), the glyph
// procedures of Type 3 fonts (once for each byte of text shown in the font) and the normal
// appearance of each annotation. It stops as soon as one limit is passed, so that a small
// file whose forms draw each other a billion times costs no more than its distinct bytes.

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace zelk::DrawingWork {

struct Work {
    // Operators run, forms and glyph procedures included.
    std::int64_t operators = 0;
    // Forms, glyph procedures and annotation appearances drawn.
    std::int64_t forms = 0;
    // Text-showing operators run inside those: poppler's text reading slows down with the
    // square of these, each drawing making fonts of its own.
    std::int64_t formText = 0;
    // Inline images declaring more pixels than the pixel guard allows (InlineImageGuard):
    // poppler reads every byte they declare while it collects the page's text.
    std::int64_t oversizedImages = 0;

    bool operator==(const Work&) const = default;
};

struct Limits {
    std::int64_t operators = 3'000'000;
    std::int64_t forms = 50'000;
    std::int64_t formText = 10'000;
};

inline bool exceeds(const Work& work, const Limits& limits) {
    return work.operators > limits.operators || work.forms > limits.forms || work.formText > limits.formText;
}

// The counts of one document's pages, with what its forms and fonts cost kept between pages
// (pages that share forms or a content stream read each one once).
class Counter {
public:
    explicit Counter(Limits limits = {}) : limits_(limits) {}

    // The page's work, counted until a limit is passed (the answer then exceeds it).
    Work page(QPDFPageObjectHelper page);

    // What one content stream holds by itself, read once.
    struct Summary {
        std::int64_t operators = 0;
        std::int64_t textShows = 0;
        std::int64_t oversizedImages = 0;
        // Times each name is drawn with Do, and bytes of text shown in each font name.
        std::map<std::string, std::int64_t> drawn;
        std::map<std::string, std::int64_t> shown;
        // Reading stopped at the operator limit.
        bool cut = false;
    };

private:
    // A resource dictionary and who it belongs to: itself when indirect, else the page, form
    // or font whose dictionary holds it.
    struct Resources {
        QPDFObjectHandle dictionary;
        QPDFObjGen id;
    };
    struct Key {
        QPDFObjGen stream;
        QPDFObjGen resources;
        bool operator<(const Key& o) const {
            return std::tie(stream, resources) < std::tie(o.stream, o.resources);
        }
    };

    static Resources resourcesOf(QPDFObjectHandle owner, QPDFObjectHandle dictionary, const Resources& otherwise);
    const Summary& summary(QPDFObjectHandle stream);
    Work content(QPDFObjectHandle stream, const Resources& resources, bool inForm, int depth);
    Work form(QPDFObjectHandle stream, const Resources& resources, int depth);
    // What one glyph of a Type 3 font costs at most; nothing for another font.
    Work glyph(QPDFObjectHandle font, const Resources& resources, int depth);

    Limits limits_;
    std::map<Key, Work> forms_;
    std::map<QPDFObjGen, Summary> summaries_;
    Summary direct_;
    std::map<QPDFObjGen, Work> glyphs_;
    // The forms being counted, so that one that draws itself is not followed again.
    std::set<QPDFObjGen> open_;
};

}  // namespace zelk::DrawingWork
