/*
 * Counts how much a PDF page would make poppler draw, without drawing it. Counter::page() walks
 * the content streams and annotation appearances; content() asks summary() what one stream holds
 * by itself, then follows the forms and Type 3 fonts it names through form() and glyph(), which
 * call content() again. Costs are multiplied by how often a thing is drawn instead of being walked
 * again, and are kept between pages. The open_ set and a depth limit end cycles, and a total past
 * a limit is partial, since counting stops there.
 */
#include "ZelkPlatform/Pdf/DrawingWork.h"

#include "ZelkPlatform/Pdf/InlineImageGuard.h"

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

namespace zelk::DrawingWork {

namespace {

// Nesting of forms and glyph procedures followed; poppler itself stops well before.
constexpr int kMaxDepth = 64;
// Counts are kept below this, so that adding and multiplying never overflow.
constexpr std::int64_t kCap = std::int64_t{1} << 50;

// Returns a + b × times, held at kCap. The division tests the product before it is formed: with b
// = 2^40 and times = 2^11, kCap / times is 2^39, so the answer is kCap. Otherwise the product is
// at most 2^50, and the sum with an a no larger than kCap fits easily.
std::int64_t capped(std::int64_t a, std::int64_t b, std::int64_t times = 1) {
    if (b <= 0 || times <= 0) return a;
    if (b > kCap / times) return kCap;
    return std::min(kCap, a + b * times);
}

void add(Work& to, const Work& what, std::int64_t times = 1) {
    to.operators = capped(to.operators, what.operators, times);
    to.forms = capped(to.forms, what.forms, times);
    to.formText = capped(to.formText, what.formText, times);
    to.oversizedImages = capped(to.oversizedImages, what.oversizedImages, times);
}

// Takes the maximum of each field on its own, so the result may equal neither input but is never
// below either.
Work larger(const Work& a, const Work& b) {
    return {std::max(a.operators, b.operators), std::max(a.forms, b.forms), std::max(a.formText, b.formText),
            std::max(a.oversizedImages, b.oversizedImages)};
}

// Stops the stream's filters once the count has passed a limit.
struct Enough {};

bool showsText(std::string_view op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }

// Splits decoded content into tokens as it arrives and counts its operators, the forms it
// names with Do, the bytes of text shown in each font it selects and the inline images past
// the pixel guard (by the /W and /H of their dictionaries). Strings, hex strings, comments and
// the data of inline images are skipped.
class Operators : public Pipeline {
public:
    Operators(Counter::Summary& summary, std::int64_t limit)
        : Pipeline("drawing work", nullptr), summary_(summary), limit_(limit) {}

    // The parsing state lives in members, so a token split between two calls, "T" and then "j", is
    // still read as Tj.
    void write(unsigned char const* data, size_t len) override {
        for (size_t i = 0; i < len; ++i) step(static_cast<char>(data[i]));
    }
    // The last token may have no white space after it and would otherwise go uncounted. A second
    // call finds token_ empty and adds nothing.
    void finish() override { flush(); }

private:
    enum class State { normal, comment, string, lessThan, hex, inlineImage };

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
    static bool isDelimiter(char c) {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
               c == '/' || c == '%';
    }
    void step(char c) {
        switch (state_) {
            case State::comment:
                if (c == '\n' || c == '\r') state_ = State::normal;
                return;
            case State::string:
                // Bytes are counted as written, closing bracket included: (ab) gives 3. Escapes
                // can make the count larger than the bytes shown, never smaller.
                ++stringBytes_;
                if (escaped_) {
                    escaped_ = false;
                } else if (c == '\\') {
                    escaped_ = true;
                } else if (c == '(') {
                    ++depth_;
                } else if (c == ')' && --depth_ == 0) {
                    state_ = State::normal;
                }
                return;
            case State::lessThan:
                // One byte decides between << and a hex string. Any other byte already belongs to
                // the hex string and falls through: the 4 of <41>, or the > of an empty <>.
                state_ = State::normal;
                if (c == '<') return;  // a dictionary
                state_ = State::hex;
                [[fallthrough]];
            case State::hex:
                if (c == '>')
                    state_ = State::normal;
                else if (!isSpace(c))
                    hexDigits_ += 1;
                if (hexDigits_ == 2) {
                    hexDigits_ = 0;
                    ++stringBytes_;
                }
                return;
            case State::inlineImage:
                // The data ends at white space, "EI" and white space or a delimiter.
                if ((isSpace(c) || isDelimiter(c)) && tail_[1] == 'E' && tail_[2] == 'I' && isSpace(tail_[0])) {
                    // EI is counted like other operators, and the byte that ended it is stepped
                    // again in the normal state: in "EI/F1" the slash must still start a name.
                    state_ = State::normal;
                    token_ = "EI";
                    flush();
                    step(c);
                    return;
                }
                tail_[0] = tail_[1];
                tail_[1] = tail_[2];
                tail_[2] = c;
                return;
            case State::normal:
                break;
        }
        if (isSpace(c)) {
            flush();
        } else if (c == '%') {
            flush();
            state_ = State::comment;
        } else if (c == '(') {
            flush();
            state_ = State::string;
            depth_ = 1;
        } else if (c == '<') {
            flush();
            state_ = State::lessThan;
            hexDigits_ = 0;
        } else if (c == '/') {
            flush();
            token_ = "/";
        } else if (isDelimiter(c)) {
            flush();
        } else if (token_.size() < 128) {
            // Characters past 128 are dropped, which bounds the memory taken by a long run without
            // white space.
            token_ += c;
        }
    }

    // Ends the current token. A name waits in name_ for the operator after it, numbers and the
    // three keywords are passed over as operands, and the rest is an operator, known or not. For
    // "/F1 12 Tf", name_ is F1 when report() sees Tf.
    void flush() {
        if (token_.empty()) return;
        if (token_[0] == '/') {
            name_.assign(token_, 1);
            token_.clear();
            return;
        }
        const char first = token_[0];
        const bool number = (first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.';
        const bool operand = number || token_ == "true" || token_ == "false" || token_ == "null";
        if (number && inImageDictionary_) imageSize();
        if (!operand) report();
        token_.clear();
    }

    // Throws on the first operator past the limit, with the count already at limit + 1, so that
    // exceeds() holds for the result.
    void report() {
        if (++summary_.operators > limit_) {
            summary_.cut = true;
            throw Enough{};
        }
        if (token_.size() > 2) {
            // No operator of interest is longer.
        } else if (token_ == "Do") {
            if (!name_.empty()) ++summary_.drawn[name_];
        } else if (token_ == "Tf") {
            font_ = name_;
        } else if (showsText(token_)) {
            ++summary_.textShows;
            // At least 1, so that showing an empty string still costs something. [(ab) -20 (c)] TJ
            // adds 3 + 2 = 5 to the selected font.
            if (!font_.empty()) summary_.shown[font_] += std::max<std::int64_t>(stringBytes_, 1);
        } else if (token_ == "BI") {
            inImageDictionary_ = true;
            width_ = height_ = -1;
        } else if (token_ == "ID") {
            if (inImageDictionary_ && width_ >= 0 && height_ >= 0 && InlineImageGuard::pastGuard(width_, height_))
                ++summary_.oversizedImages;
            inImageDictionary_ = false;
            state_ = State::inlineImage;
            tail_[0] = ' ';
            // isSpace() takes zero for white space, so empty data, as in "ID EI ", ends at once.
            tail_[1] = tail_[2] = 0;
        }
        // Operands belong to one operator; left in place they would be charged to the next.
        name_.clear();
        stringBytes_ = 0;
    }

    // A number after /W, /Width, /H or /Height in an inline image's dictionary.
    void imageSize() {
        const std::string_view text = token_[0] == '+' ? std::string_view(token_).substr(1) : std::string_view(token_);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size()) return;
        if (name_ == "W" || name_ == "Width") width_ = value;
        if (name_ == "H" || name_ == "Height") height_ = value;
        // With the name gone, a second number in a row sets nothing: in /W 10 20 the 20 is
        // ignored.
        name_.clear();
    }

    Counter::Summary& summary_;
    std::int64_t limit_;
    State state_ = State::normal;
    std::string token_;
    std::string name_;
    std::string font_;
    std::int64_t stringBytes_ = 0;
    int depth_ = 0;
    int hexDigits_ = 0;
    bool escaped_ = false;
    char tail_[3] = {' ', 0, 0};
    bool inImageDictionary_ = false;
    double width_ = -1;
    double height_ = -1;
};

// Content names are stored without their slash, so it is put back here. A missing or malformed
// level gives null, which isForm() and glyph() take as nothing to follow.
QPDFObjectHandle entry(QPDFObjectHandle dictionary, const char* group, const std::string& name) {
    if (!dictionary.isDictionary()) return QPDFObjectHandle::newNull();
    QPDFObjectHandle inner = dictionary.getKey(group);
    if (!inner.isDictionary()) return QPDFObjectHandle::newNull();
    return inner.getKey("/" + name);
}

bool isForm(QPDFObjectHandle object) {
    return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
}

}  // namespace

// The id goes into the cache key of form(), because a form without resources of its own may cost
// something else under another caller. When dictionary and owner are both direct, the id is not
// indirect and form() keeps no result.
Counter::Resources Counter::resourcesOf(QPDFObjectHandle owner, QPDFObjectHandle dictionary,
                                        const Resources& otherwise) {
    if (!dictionary.isDictionary()) return otherwise;
    return {dictionary, dictionary.getObjGen().isIndirect() ? dictionary.getObjGen() : owner.getObjGen()};
}

const Counter::Summary& Counter::summary(QPDFObjectHandle stream) {
    const QPDFObjGen id = stream.getObjGen();
    if (id.isIndirect())
        if (auto found = summaries_.find(id); found != summaries_.end()) return found->second;
    Summary read;
    Operators operators(read, limits_.operators);
    // Enough has no std::exception base and so needs its own handler; what was counted before it
    // was thrown stays in read.
    try {
        // Content is coded by the general filters (run-length too); one coded for pictures
        // only (JBIG2, CCITT, JPEG) would be decoded by poppler as a picture and its pixels
        // read as operators, millions of errors long: such drawing is beyond every limit.
        if (stream.pipeStreamData(&operators, 0, qpdf_dl_specialized, true, false))
            operators.finish();
        else
            read.operators = limits_.operators + 1, read.cut = true;
    } catch (const Enough&) {
    } catch (const std::exception&) {
        // Damaged data: what was read before the damage counts.
    }
    // direct_ is a single slot that the next direct stream overwrites, so the returned reference
    // holds good until then.
    if (!id.isIndirect()) {
        direct_ = std::move(read);
        return direct_;
    }
    // Cut and damaged streams are kept too, so another page does not decode them again.
    return summaries_.emplace(id, std::move(read)).first->second;
}

// Adds up one stream and what it draws. Text operators go into formText when inForm is set, which
// page() leaves off for page content. Anything but a stream costs nothing, which covers a page
// without /Contents.
Work Counter::content(QPDFObjectHandle stream, const Resources& resources, bool inForm, int depth) {
    Work work;
    if (!stream.isStream()) return work;
    // A copy: following forms may read other streams into the table.
    const Summary read = summary(stream);
    work.operators = read.operators;
    work.oversizedImages = read.oversizedImages;
    if (inForm) work.formText = read.textShows;
    if (read.cut || exceeds(work, limits_)) return work;
    for (const auto& [name, times] : read.drawn) {
        QPDFObjectHandle xobject = entry(resources.dictionary, "/XObject", name);
        // The form is costed once and multiplied: 200 operators drawn 30 times add 6,000 operators
        // and 30 forms. Images add nothing beyond their Do.
        if (isForm(xobject)) add(work, form(xobject, resources, depth + 1), times);
        if (exceeds(work, limits_)) return work;
    }
    for (const auto& [name, bytes] : read.shown) {
        // Every byte is charged as the font's dearest glyph: 40 bytes at 10 operators add 400
        // operators and 40 forms.
        add(work, glyph(entry(resources.dictionary, "/Font", name), resources, depth + 1), bytes);
        if (exceeds(work, limits_)) return work;
    }
    return work;
}

Work Counter::form(QPDFObjectHandle stream, const Resources& outer, int depth) {
    const QPDFObjGen id = stream.getObjGen();
    // A form met inside itself, or nested too deep, stands as one operator and one form, which
    // ends the recursion.
    if (depth > kMaxDepth || open_.count(id)) return {1, 1, 0};
    const Resources resources = resourcesOf(stream, stream.getDict().getKey("/Resources"), outer);
    const Key key{id, resources.id};
    const bool keep = id.isIndirect() && resources.id.isIndirect();
    if (keep)
        if (auto found = forms_.find(key); found != forms_.end()) return found->second;
    open_.insert(id);
    Work work = content(stream, resources, true, depth);
    open_.erase(id);
    add(work, {0, 1, 0});
    if (keep) forms_.emplace(key, work);
    return work;
}

Work Counter::glyph(QPDFObjectHandle font, const Resources& outer, int depth) {
    if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type3")) return {};
    const QPDFObjGen id = font.getObjGen();
    if (id.isIndirect())
        if (auto found = glyphs_.find(id); found != glyphs_.end()) return found->second;
    // A glyph that shows text in its own font: that text is counted where it began.
    if (depth > kMaxDepth || open_.count(id)) return {1, 1, 0};
    Work most;
    const Resources resources = resourcesOf(font, font.getKey("/Resources"), outer);
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    if (procs.isDictionary()) {
        open_.insert(id);
        for (const std::string& key : procs.getKeys()) {
            most = larger(most, content(procs.getKey(key), resources, true, depth));
            // Once a limit is passed, further procedures cannot bring the maximum back under it.
            if (exceeds(most, limits_)) break;
        }
        open_.erase(id);
    }
    add(most, {0, 1, 0});
    if (id.isIndirect()) glyphs_.emplace(id, most);
    return most;
}

Work Counter::page(QPDFPageObjectHelper page) {
    Work work;
    try {
        QPDFObjectHandle object = page.getObjectHandle();
        const Resources resources = resourcesOf(object, page.getAttribute("/Resources", false), {});
        QPDFObjectHandle contents = object.getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isArray())
            streams = contents.getArrayAsVector();
        else
            streams.push_back(contents);
        for (QPDFObjectHandle& stream : streams) {
            add(work, content(stream, resources, false, 0));
            if (exceeds(work, limits_)) return work;
        }
        QPDFObjectHandle annotations = object.getKey("/Annots");
        if (!annotations.isArray()) return work;
        for (QPDFObjectHandle& annotation : annotations.getArrayAsVector()) {
            if (!annotation.isDictionary()) continue;
            QPDFObjectHandle appearance = annotation.getKey("/AP");
            if (!appearance.isDictionary()) continue;
            QPDFObjectHandle normal = appearance.getKey("/N");
            // /N is either one stream or a dictionary of streams by state, of which /AS names the
            // current one; without /AS nothing is counted.
            if (normal.isDictionary() && !normal.isStream()) {
                QPDFObjectHandle state = annotation.getKey("/AS");
                normal = state.isName() ? normal.getKey(state.getName()) : QPDFObjectHandle::newNull();
            }
            // Appearances are costed as forms, so their text counts in formText, and one without
            // /Resources uses the page's.
            if (isForm(normal) || normal.isStream()) add(work, form(normal, resources, 1));
            if (exceeds(work, limits_)) return work;
        }
    } catch (const std::exception&) {
        // A damaged page tree entry: what was counted stands.
    }
    return work;
}

}  // namespace zelk::DrawingWork
