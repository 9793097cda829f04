/*
 * Cuts inline images that declare too many pixels out of page content, so that text can be read
 * from a copy of the page. pageWithoutOversized() builds a one-page document, passes the joined
 * content through withoutOversized() and has filterForms() do the same to the forms. The resources
 * must be copied before that, because form streams are replaced in place and the source document
 * has to stay as it was.
 */
#include "ZelkPlatform/Pdf/InlineImageGuard.h"

#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

namespace zelk::InlineImageGuard {

namespace {

// The whole token must be a number: 5x and an empty token give nothing. The plus sign is skipped
// because std::from_chars refuses it.
std::optional<double> number(const std::string& text) {
    double v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last) return std::nullopt;
    return v;
}

// The declared size of an inline image from the tokens between BI and ID.
bool oversized(const std::vector<QPDFTokenizer::Token>& dictionary) {
    std::optional<double> w, h;
    // Pairs each name with the token after it, so white space and comments must already be gone.
    // Writing i + 1 also handles an empty list, and a repeated key takes its last value.
    for (std::size_t i = 0; i + 1 < dictionary.size(); ++i) {
        if (dictionary[i].getType() != QPDFTokenizer::tt_name) continue;
        const std::string& key = dictionary[i].getValue();
        const std::optional<double> value = number(dictionary[i + 1].getValue());
        if (!value) continue;
        if (key == "/W" || key == "/Width") w = value;
        if (key == "/H" || key == "/Height") h = value;
    }
    return w && h && pastGuard(*w, *h);
}

// The forms reachable from `resources`, at most maxFormDepth deep, each once.
void filterForms(QPDFObjectHandle resources, std::set<QPDFObjGen>& seen, std::size_t depth) {
    if (depth > maxFormDepth || !resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (const std::string& key : xobjects.getKeys()) {
        QPDFObjectHandle form = xobjects.getKey(key);
        if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
        // Marking a form before descending ends cycles and spares shared forms a second reading.
        if (form.isIndirect() && !seen.insert(form.getObjGen()).second) continue;
        try {
            const std::shared_ptr<Buffer> data = form.getStreamData(qpdf_dl_generalized);
            const std::string_view bytes(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            // The new data is already decoded, so the filter and its parameters become null;
            // otherwise readers would decode it again.
            if (std::optional<std::string> kept = withoutOversized(bytes))
                form.replaceStreamData(*kept, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } catch (const std::exception&) {
            // A form that cannot be read draws nothing for poppler either.
        }
        // Outside the try, so a form whose own data failed is still searched for nested forms.
        filterForms(form.getDict().getKey("/Resources"), seen, depth + 1);
    }
}

// `object` of another document in `into`: indirect objects copied with what they refer to,
// direct dictionaries and arrays rebuilt around their copied entries.
QPDFObjectHandle copied(QPDF& into, QPDFObjectHandle object, int depth) {
    // copyForeignObject() takes indirect objects, which is why direct containers are walked until
    // one is met.
    if (object.isIndirect()) return into.copyForeignObject(object);
    if (depth > 32) return QPDFObjectHandle::newNull();
    if (object.isDictionary()) {
        QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
        for (const std::string& key : object.getKeys())
            out.replaceKey(key, copied(into, object.getKey(key), depth + 1));
        return out;
    }
    if (object.isArray()) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        for (int i = 0; i < object.getArrayNItems(); ++i)
            out.appendItem(copied(into, object.getArrayItem(i), depth + 1));
        return out;
    }
    return object.shallowCopy();
}

}  // namespace

// Exactly 60,000,000 pixels, such as 10,000 × 6,000, is not past the guard. Negative sides count
// as zero, and infinite or NaN sides as past it.
bool pastGuard(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height)) return true;
    const double pixels = std::max(width, 0.0) * std::max(height, 0.0);
    return pixels > static_cast<double>(maxPixels);
}

std::optional<std::string> withoutOversized(std::string_view content) {
    Buffer borrowed(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size());
    auto input = std::make_shared<BufferInputSource>("content stream", &borrowed, false);
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    std::string out;
    out.reserve(content.size());
    bool removed = false;
    // Where the text not yet copied starts, and where the BI being read started.
    qpdf_offset_t copied = 0;
    std::optional<qpdf_offset_t> imageStart;
    std::vector<QPDFTokenizer::Token> dictionary;
    try {
        for (;;) {
            QPDFTokenizer::Token token = tokenizer.readToken(input, "content stream", true);
            const QPDFTokenizer::token_type_e type = token.getType();
            if (type == QPDFTokenizer::tt_eof) break;
            if (type == QPDFTokenizer::tt_word && token.getValue() == "BI") {
                // The input stands just after BI: at position 102 the image starts at 102 - 2 =
                // 100. A second BI before an ID starts anew.
                imageStart = input->tell() - static_cast<qpdf_offset_t>(token.getRawValue().size());
                dictionary.clear();
                continue;
            }
            if (!imageStart) continue;
            if (type == QPDFTokenizer::tt_word && token.getValue() == "ID") {
                // One byte separates ID from the data, and expectInlineImage() must be called at
                // the data's first byte, so that binary data is not split into tokens.
                char ch = 0;
                input->read(&ch, 1);
                tokenizer.expectInlineImage(input);
                // The data, then the EI that ends it.
                for (;;) {
                    const QPDFTokenizer::Token next = tokenizer.readToken(input, "content stream", true);
                    if (next.getType() == QPDFTokenizer::tt_eof) break;
                    if (next.getType() == QPDFTokenizer::tt_word && next.getValue() == "EI") break;
                }
                // With BI at 2 and EI ending at 40, out gets bytes 0 and 1, and copying resumes at
                // 40. A kept image leaves copied alone, so its bytes go out with the next piece.
                if (oversized(dictionary)) {
                    out.append(content.substr(static_cast<std::size_t>(copied),
                                              static_cast<std::size_t>(*imageStart - copied)));
                    copied = input->tell();
                    removed = true;
                }
                imageStart.reset();
                continue;
            }
            if (type != QPDFTokenizer::tt_space && type != QPDFTokenizer::tt_comment) dictionary.push_back(token);
        }
    } catch (const std::exception&) {
        // What follows an unreadable token stays as it is.
    }
    if (!removed) return std::nullopt;
    if (static_cast<std::size_t>(copied) < content.size()) out.append(content.substr(static_cast<std::size_t>(copied)));
    return out;
}

std::unique_ptr<PdfDocument> pageWithoutOversized(const PdfPage& page) {
    try {
        QPDFPageObjectHelper object = PdfNative::pageObject(page);
        auto copy = std::make_shared<QPDF>();
        copy->emptyPDF();
        copy->setSuppressWarnings(true);
        // The new page has no tree to inherit from, so inherited attributes are looked up in the
        // old one and set directly.
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page >>");
        dict.replaceKey("/MediaBox", object.getMediaBox().shallowCopy());
        dict.replaceKey("/CropBox", object.getCropBox().shallowCopy());
        if (QPDFObjectHandle rotate = object.getAttribute("/Rotate", false); rotate.isInteger())
            dict.replaceKey("/Rotate", QPDFObjectHandle::newInteger(rotate.getIntValue()));
        if (QPDFObjectHandle resources = object.getAttribute("/Resources", false); resources.isDictionary())
            dict.replaceKey("/Resources", copied(*copy, resources, 0));
        if (QPDFObjectHandle annots = object.getObjectHandle().getKey("/Annots"); annots.isArray())
            dict.replaceKey("/Annots", copied(*copy, annots, 0));
        std::string content;
        for (QPDFObjectHandle& stream : object.getPageContents()) {
            const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
            content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            // The line break keeps the last token of one stream from joining the first of the
            // next.
            content += '\n';
            // Tested after appending, so the stream that passes 64 MiB stays whole and later ones
            // are left out.
            if (content.size() > maxContentBytes) break;
        }
        if (std::optional<std::string> kept = withoutOversized(content)) content = std::move(*kept);
        dict.replaceKey("/Contents", copy->newStream(content));
        std::set<QPDFObjGen> seen;
        // Annotation appearances are not reached from here, which is why PdfPage::text() asks the
        // copy again.
        filterForms(dict.getKey("/Resources"), seen, 0);
        QPDFPageDocumentHelper(*copy).addPage(QPDFPageObjectHelper(copy->makeIndirectObject(dict)), false);
        return PdfNative::adopt(copy);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace zelk::InlineImageGuard
