// The content-stream interpreter. The content lexer reads the operators and operands of each
// stream; the operand stack, the resource chain (form, the streams that drew it, the page),
// the graphics state and everything recorded are ours. One Interpreter object serves one page
// scan, forms included, and is dropped when the scan returns.

#include "ZelkPDF/Content/GraphicsScanner.h"

#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPDF/Content/Internal/ContentLexer.h"
#include "ZelkPDF/Content/Internal/Qpdf.h"
#include "ZelkPDF/Content/Internal/ScanQpdf.h"
#include "ZelkPDF/Images/PDFImageDecoder.h"
#include "ZelkPlatform/Pdf/InlineImageGuard.h"
#include "ZelkPlatform/Pdf/PdfNative.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

namespace zelk {

// These tie the guard's limits to the scanner's and the decoder's at compile time: changing one
// side alone stops the build instead of letting the two disagree.
static_assert(InlineImageGuard::maxPixels == PDFImageDecoder::maxPixels);
static_assert(InlineImageGuard::maxFormDepth == GraphicsScanner::maxFormDepth);
static_assert(InlineImageGuard::maxContentBytes == GraphicsScanner::maxContentBytes);

namespace {

using namespace PdfObjects;

// ---------------------------------------------------------------------------------------
// Operands

enum class Kind : std::uint8_t { number, name, string, array, other, arrayStart, dictStart };

// One entry of the operand stack. Only arrays fill items; a dictionary ends up as Kind::other with
// its contents dropped. The two start kinds are markers that stay on the stack until the closing
// bracket folds everything above them.
struct Operand {
    Kind kind = Kind::other;
    double number = 0;
    // A name without its "/", or the bytes of a string.
    std::string text;
    std::vector<Operand> items;
};

// ---------------------------------------------------------------------------------------
// Operators: the registered ones, packed from their (at most three) characters.

constexpr std::uint32_t pack(std::string_view s) {
    // The first character takes the lowest byte, so "Tj" packs to 0x6A54. Being constexpr, the
    // result can serve as a case label. A word of four or more characters gives 0xFFFFFFFF, which
    // no shorter word can give because its top byte is 0, so long words fall to the default case.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < s.size() && i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    return s.size() > 3 ? 0xFFFFFFFFu : v;
}

// ---------------------------------------------------------------------------------------
// State

struct GState {
    // What q saves and Q restores. An absent fill or stroke means a colour that could not be
    // worked out, such as a pattern, and painting treats it as visible. hScale is the operand of
    // Tz divided by 100.
    AffineTransform ctm;
    std::optional<RGBColor> fill = RGBColor{0, 0, 0};
    std::optional<RGBColor> stroke = RGBColor{0, 0, 0};
    // Bounding rectangle of the clipping region in analysis space; absent: unclipped; the
    // null rectangle: everything hidden.
    std::optional<Rect> clip;
    std::shared_ptr<const PDFFontInfo> font;
    double fontSize = 0;
    double charSpace = 0;
    double wordSpace = 0;
    double hScale = 1.0;
    double leading = 0;
    double rise = 0;
    int renderMode = 0;
};

// The path under construction. The three vectors run in parallel, one entry per subpath, and must
// grow and be cleared together since paint reads them by the same index. Points are stored already
// mapped to analysis space, so a later cm does not move them.
struct Path {
    std::vector<std::vector<Point>> subpaths;
    std::vector<bool> subCurve;
    std::vector<bool> subRect;
    bool pendingClip = false;
};

// No points give the null rectangle, which united and isNull can tell from a real one; a single
// point gives a rectangle of zero size at that point.
Rect bbox(const std::vector<Point>& points) {
    if (points.empty()) return Rect::null();
    double x1 = points[0].x, x2 = x1, y1 = points[0].y, y2 = y1;
    for (const Point& p : points) {
        x1 = std::min(x1, p.x);
        x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y);
        y2 = std::max(y2, p.y);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

bool isDeviceColorSpaceName(const std::string& n) {
    static const char* const names[] = {"DeviceGray", "G",       "DeviceRGB", "RGB", "DeviceCMYK", "CMYK",
                                        "CalRGB",     "CalGray", "Indexed",   "I",   "Pattern"};
    for (const char* k : names)
        if (n == k) return true;
    return false;
}

// An object is good for one scan: the operator count and the content budget are never reset, and
// scanPage moves the result out.
class Interpreter {
public:
    Interpreter(const PageGeometry& geo, bool vectors, GraphicsScanner::Fonts& fonts)
        : geo_(geo), wantVectors_(vectors), fonts_(fonts) {}

    PageGraphics scanPage(QPDFObjectHandle page);

private:
    // Streams
    std::string pageContent(QPDFObjectHandle page);
    std::shared_ptr<const std::string> formContent(QPDFObjectHandle form);
    void run(const std::string& data);
    void dispatch(std::string_view op);
    QPDFObjectHandle resource(const char* category, const std::string& name) const;

    // Operands
    bool pop(std::size_t n, double* out);
    std::vector<double> popAll();
    const Operand* top(Kind kind) const;

    // Graphics
    Point mapped(Point p) const { return geo_.mapPoint(gs_.ctm.apply(p)); }
    Rect clipped(const Rect& r) const;
    void popState();
    void moveTo(Point p);
    void lineTo(Point p, bool curve);
    void closePath();
    void rect(double x, double y, double w, double h);
    void paint(bool fill, bool stroke);
    void closeAndPaint(bool fill, bool stroke);
    void endPath();
    static std::optional<RGBColor> color(const std::vector<double>& c);
    void shading();
    void doXObject();
    void recordImage(QPDFObjectHandle stream, QPDFObjectHandle dict);
    void runForm(QPDFObjectHandle stream, QPDFObjectHandle dict);

    // Text
    struct ShowPart {
        bool isKern = false;
        double kern = 0;
        const std::string* bytes = nullptr;
    };
    std::shared_ptr<const PDFFontInfo> font(const std::string& name);
    void nextLine(double tx, double ty);
    void show(const std::vector<ShowPart>& parts);

    GState gs_;
    std::vector<GState> stack_;
    Path path_;
    // The forms being run, outermost first; runForm uses it both to refuse a form that draws
    // itself and to limit the depth.
    std::vector<QPDFObjectHandle> formStack_;
    // Counts over the page and all its forms together, so a form drawn many times uses up the same
    // budget each time.
    std::int64_t ops_ = 0;
    PageGeometry geo_;
    bool wantVectors_;
    QPDFObjectHandle pageResources_ = QPDFObjectHandle::newNull();
    // Resources of the stream being run, then of the streams that drew it, innermost last.
    std::vector<QPDFObjectHandle> resourceChain_;
    // The text matrix and the text line matrix. They are not part of GState, so q and Q leave them
    // alone.
    AffineTransform tm_;
    AffineTransform tlm_;
    GraphicsScanner::Fonts& fonts_;
    // Form contents by object identity. A form drawn again is taken from here and not charged to
    // contentBudget_ a second time.
    std::unordered_map<std::int64_t, std::shared_ptr<const std::string>> formData_;
    std::size_t contentBudget_ = GraphicsScanner::maxContentBytes;
    std::vector<Operand> operands_;
    PageGraphics result_;
};

// ---------------------------------------------------------------------------------------
// Streams

PageGraphics Interpreter::scanPage(QPDFObjectHandle page) {
    try {
        if (!page.isDictionary()) return result_;
        // getAttribute also finds resources that the page inherits from its parents in the page
        // tree.
        QPDFObjectHandle res = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
        if (res.isDictionary()) pageResources_ = res;
        if (!pageResources_.isNull()) resourceChain_.push_back(pageResources_);
        const std::string data = pageContent(page);
        run(data);
    } catch (const std::exception&) {
        // A damaged page keeps what was found before the damage.
    }
    return std::move(result_);
}

std::string Interpreter::pageContent(QPDFObjectHandle page) {
    std::vector<QPDFObjectHandle> streams;
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isStream()) {
        streams.push_back(contents);
    } else if (contents.isArray()) {
        const int n = contents.getArrayNItems();
        for (int i = 0; i < n; ++i)
            if (QPDFObjectHandle s = contents.getArrayItem(i); s.isStream()) streams.push_back(s);
    }
    std::string data;
    for (QPDFObjectHandle& s : streams) {
        // Page and form streams draw on one budget, and each read may take only what is left of
        // it. The min keeps the unsigned subtraction from wrapping. A read stopped by the limit
        // also ends the joining, so later streams are not appended after a truncated one.
        if (contentBudget_ == 0) break;
        StreamData part = readStream(s, contentBudget_);
        contentBudget_ -= std::min(contentBudget_, part.bytes.size());
        data += part.bytes;
        // Streams of one page join as if they were one, tokens never running across.
        data += '\n';
        if (part.stop == ReadStop::limit) break;
    }
    return data;
}

std::shared_ptr<const std::string> Interpreter::formContent(QPDFObjectHandle form) {
    // A stream without an identity has no key to be stored under, so it is read and charged on
    // each drawing. With the budget used up, a form already stored still runs, while a new one
    // gives null and runForm skips its content.
    const std::int64_t id = identity(form);
    if (id != 0)
        if (auto found = formData_.find(id); found != formData_.end()) return found->second;
    if (contentBudget_ == 0) return nullptr;
    StreamData part = readStream(form, contentBudget_);
    contentBudget_ -= std::min(contentBudget_, part.bytes.size());
    auto data = std::make_shared<const std::string>(std::move(part.bytes));
    if (id != 0) formData_.emplace(id, data);
    return data;
}

// Operands pile up until a word arrives; the word is dispatched with the whole stack in view and
// the stack is then cleared, whether or not the operator used it. Forms re-enter this method
// through dispatch, doXObject and runForm, each with a lexer of its own.
void Interpreter::run(const std::string& data) {
    if (data.empty()) return;
    ContentLexer::Lexer lexer(data);
    std::vector<Operand> saved;
    // A form runs inside an operator of the stream that draws it: that stream's operands
    // were used and are cleared anyway, so the form starts from an empty stack of its own.
    saved.swap(operands_);
    // Exceptions end here and do not leave the method, so the swap at the end always gives the
    // outer stream its operands back and runForm always gets to undo what it pushed.
    try {
        for (;;) {
            const ContentLexer::Type type = lexer.next();
            if (type == ContentLexer::Type::eof) break;
            switch (type) {
                case ContentLexer::Type::integer:
                case ContentLexer::Type::real: {
                    Operand& o = operands_.emplace_back();
                    const std::string_view v = lexer.value();
                    double d = 0;
                    const char* first = v.data();
                    const char* last = v.data() + v.size();
                    // from_chars takes no leading plus sign, so "+.5" is read from the dot on and
                    // gives 0.5. A number that is out of range or not read to its last character
                    // becomes Kind::other; it keeps its place on the stack, but pop will refuse
                    // it.
                    if (first != last && *first == '+') ++first;
                    const auto [end, ec] = std::from_chars(first, last, d);
                    o.kind = ec == std::errc() && end == last ? Kind::number : Kind::other;
                    o.number = d;
                    break;
                }
                case ContentLexer::Type::name:
                case ContentLexer::Type::string: {
                    Operand& o = operands_.emplace_back();
                    o.kind = type == ContentLexer::Type::name ? Kind::name : Kind::string;
                    // A copy is needed: the view may lie in the lexer's own buffer, which the next
                    // string or escaped name overwrites.
                    o.text = lexer.value();
                    break;
                }
                case ContentLexer::Type::arrayOpen:
                    operands_.push_back({Kind::arrayStart, 0, {}, {}});
                    break;
                case ContentLexer::Type::dictOpen:
                    operands_.push_back({Kind::dictStart, 0, {}, {}});
                    break;
                case ContentLexer::Type::arrayClose:
                case ContentLexer::Type::dictClose: {
                    // Finds the nearest opening marker of the same kind and folds what follows it
                    // into one operand. For [(A) -120 (B)] the stack holds the marker, a string, a
                    // number and a string; at stops on the index of (A), the three items move into
                    // the new array, and resizing to at - 1 removes them and the marker. Nested
                    // arrays are already folded when the outer one closes.
                    const Kind start = type == ContentLexer::Type::arrayClose ? Kind::arrayStart : Kind::dictStart;
                    std::size_t at = operands_.size();
                    while (at > 0 && operands_[at - 1].kind != start) --at;
                    if (at == 0) break;  // a closing bracket without its opening one
                    Operand o;
                    o.kind = start == Kind::arrayStart ? Kind::array : Kind::other;
                    if (o.kind == Kind::array)
                        o.items.assign(std::make_move_iterator(operands_.begin() + static_cast<std::ptrdiff_t>(at)),
                                       std::make_move_iterator(operands_.end()));
                    operands_.resize(at - 1);
                    operands_.push_back(std::move(o));
                    break;
                }
                case ContentLexer::Type::word: {
                    const std::string_view op = lexer.value();
                    if (op == "ID") {
                        // The image's declared size, from the entries since BI.
                        std::optional<double> w, h;
                        // BI itself is not a registered operator, but the clearing after its
                        // dispatch leaves just the image's entries here. Every neighbouring pair
                        // is tried, not every second one, so a value of several operands cannot
                        // put the search out of step. "/W 10 /H 20" gives 10 and 20; of duplicate
                        // keys the last wins.
                        for (std::size_t i = 0; i + 1 < operands_.size(); ++i) {
                            if (operands_[i].kind != Kind::name || operands_[i + 1].kind != Kind::number) continue;
                            const std::string& key = operands_[i].text;
                            if (key == "W" || key == "Width") w = operands_[i + 1].number;
                            if (key == "H" || key == "Height") h = operands_[i + 1].number;
                        }
                        // Such an image is only counted. Inline images, whatever their size, are
                        // skipped below and never become placements.
                        if (w && h && InlineImageGuard::pastGuard(*w, *h)) ++result_.oversizedInlineImages;
                        // Inline image data follows the one white-space byte after ID.
                        operands_.clear();
                        lexer.skipByte();
                        lexer.skipInlineImage();
                        break;
                    }
                    try {
                        dispatch(op);
                    } catch (const std::exception&) {
                        // An operator whose objects cannot be read does nothing.
                    }
                    operands_.clear();
                    break;
                }
                case ContentLexer::Type::eof:
                case ContentLexer::Type::other:
                    // A placeholder holds the position of what could not be used, so the numbers
                    // on either side of it cannot be taken as one run: pop(6) over "1 0 0 true 0
                    // 0" fails. The eof case only completes the switch, since the loop has ended
                    // by then.
                    operands_.push_back({});
                    break;
            }
        }
    } catch (const std::exception&) {
        // Whatever the stream held up to here counts.
    }
    operands_.swap(saved);
}

QPDFObjectHandle Interpreter::resource(const char* category, const std::string& name) const {
    const std::string key = "/" + name;
    // Searched from the innermost stream outwards, so a form's own entry hides one of the same
    // name on the page. A level that lacks the category or the name passes the search on to the
    // next; null comes back when none has it.
    for (auto it = resourceChain_.rbegin(); it != resourceChain_.rend(); ++it) {
        QPDFObjectHandle resources = *it;
        QPDFObjectHandle group = resources.getKey(category);
        if (!group.isDictionary()) continue;
        QPDFObjectHandle found = group.getKey(key);
        if (!found.isNull()) return found;
    }
    return QPDFObjectHandle::newNull();
}

// ---------------------------------------------------------------------------------------
// Operands

bool Interpreter::pop(std::size_t n, double* out) {
    // Takes the topmost n numbers in the order they were written, all or none. With "9 1 0 0 1 5
    // 7" and n = 6, out gets 1 0 0 1 5 7 and the 9 stays. On failure the stack is untouched, but
    // out may be partly filled, so callers use it only after true.
    if (operands_.size() < n) return false;
    const std::size_t base = operands_.size() - n;
    for (std::size_t i = 0; i < n; ++i) {
        const Operand& o = operands_[base + i];
        if (o.kind != Kind::number || !std::isfinite(o.number)) return false;
        out[i] = o.number;
    }
    operands_.resize(base);
    return true;
}

std::vector<double> Interpreter::popAll() {
    // Walks down from the top over at most 8 numbers and stops at anything else. "/P1 scn"
    // therefore yields an empty list, as does "0.2 0.4 0.6 /P1 scn" with its name on top, and
    // color turns that into an unknown colour.
    std::size_t at = operands_.size();
    while (at > 0 && operands_.size() - at < 8 && operands_[at - 1].kind == Kind::number) --at;
    std::vector<double> out;
    for (std::size_t i = at; i < operands_.size(); ++i) out.push_back(operands_[i].number);
    operands_.resize(at);
    return out;
}

// Only looks; the operand stays on the stack. The pointer is good until the stack next changes.
const Operand* Interpreter::top(Kind kind) const {
    if (operands_.empty() || operands_.back().kind != kind) return nullptr;
    return &operands_.back();
}

// ---------------------------------------------------------------------------------------
// Operator table

void Interpreter::dispatch(std::string_view op) {
    // In the cases below counted() comes first in each condition, so an operator uses up budget
    // even when its operands are bad. Past the limit every registered operator is ignored, Q
    // included, while the lexer still reads on to the end.
    const std::uint32_t code = pack(op);
    // Only the registered operators count against the budget.
    auto counted = [&] { return ++ops_ <= GraphicsScanner::maxOperators; };
    double v[6];
    switch (code) {
        case pack("q"):
            if (counted()) stack_.push_back(gs_);
            return;
        case pack("Q"):
            if (counted()) popState();
            return;
        case pack("cm"):
            if (counted() && pop(6, v))
                gs_.ctm = AffineTransform{v[0], v[1], v[2], v[3], v[4], v[5]}.concatenating(gs_.ctm);
            return;
        case pack("m"):
            if (counted() && wantVectors_ && pop(2, v)) moveTo({v[0], v[1]});
            return;
        case pack("l"):
            if (counted() && wantVectors_ && pop(2, v)) lineTo({v[0], v[1]}, false);
            return;
        case pack("c"):
            if (counted() && wantVectors_ && pop(6, v)) {
                // The control points are added as if they were corners. A Bézier curve lies within
                // the hull of its points, so the bounding box surely contains the curve, though it
                // may be larger. The curve flag keeps paint from taking these points for straight
                // edges.
                lineTo({v[0], v[1]}, true);
                lineTo({v[2], v[3]}, true);
                lineTo({v[4], v[5]}, true);
            }
            return;
        case pack("v"):
        case pack("y"):
            // v leaves out the first control point, which is the current point, and y the second,
            // which is the end point. Either way the two points given, with the current point
            // already in the path, span the curve's hull.
            if (counted() && wantVectors_ && pop(4, v)) {
                lineTo({v[0], v[1]}, true);
                lineTo({v[2], v[3]}, true);
            }
            return;
        case pack("h"):
            if (counted()) closePath();
            return;
        case pack("re"):
            if (counted() && wantVectors_ && pop(4, v)) rect(v[0], v[1], v[2], v[3]);
            return;
        case pack("S"):
            if (counted()) paint(false, true);
            return;
        case pack("s"):
            if (counted()) closeAndPaint(false, true);
            return;
        case pack("f"):
        case pack("F"):
        // The even-odd forms are handled like the plain ones, here and for clipping, as only
        // outlines and bounding boxes are recorded.
        case pack("f*"):
            if (counted()) paint(true, false);
            return;
        case pack("B"):
        case pack("B*"):
            if (counted()) paint(true, true);
            return;
        case pack("b"):
        case pack("b*"):
            if (counted()) closeAndPaint(true, true);
            return;
        case pack("n"):
            if (counted()) paint(false, false);
            return;
        case pack("W"):
        case pack("W*"):
            // The clip does not change yet. endPath applies it after the painting operator that
            // follows, so the path itself is still painted under the old clip.
            if (counted()) path_.pendingClip = true;
            return;
        case pack("g"):
        case pack("rg"):
        case pack("k"):
        case pack("sc"):
        case pack("scn"):
            // The number of operands alone decides how the colour is read; the colour space named
            // by cs or CS is not kept.
            if (counted()) gs_.fill = color(popAll());
            return;
        case pack("G"):
        case pack("RG"):
        case pack("K"):
        case pack("SC"):
        case pack("SCN"):
            if (counted()) gs_.stroke = color(popAll());
            return;
        case pack("cs"):
            if (counted()) gs_.fill = RGBColor{0, 0, 0};
            return;
        case pack("CS"):
            if (counted()) gs_.stroke = RGBColor{0, 0, 0};
            return;
        case pack("sh"):
            if (counted()) shading();
            return;
        case pack("Do"):
            if (counted()) doXObject();
            return;
        case pack("BT"):
            if (counted()) tm_ = tlm_ = AffineTransform::identity();
            return;
        case pack("Tf"): {
            if (!counted() || operands_.size() < 2) return;
            const Operand& size = operands_.back();
            const Operand& name = operands_[operands_.size() - 2];
            // Both operands are checked before anything is set, so a malformed Tf keeps the old
            // font and size. A name without a font dictionary sets a null font, and show then
            // works with assumed widths.
            if (size.kind != Kind::number || !std::isfinite(size.number) || name.kind != Kind::name) return;
            gs_.fontSize = size.number;
            gs_.font = font(name.text);
            return;
        }
        case pack("Tc"):
            if (counted() && pop(1, v)) gs_.charSpace = v[0];
            return;
        case pack("Tw"):
            if (counted() && pop(1, v)) gs_.wordSpace = v[0];
            return;
        case pack("Tz"):
            if (counted() && pop(1, v)) gs_.hScale = v[0] / 100;
            return;
        case pack("TL"):
            if (counted() && pop(1, v)) gs_.leading = v[0];
            return;
        case pack("Ts"):
            if (counted() && pop(1, v)) gs_.rise = v[0];
            return;
        case pack("Tr"):
            if (counted() && pop(1, v)) gs_.renderMode = static_cast<int>(SafeInt::round(v[0], 0, 7));
            return;
        case pack("Td"):
            if (counted() && pop(2, v)) nextLine(v[0], v[1]);
            return;
        case pack("TD"):
            if (counted() && pop(2, v)) {
                // "0 -14 TD" sets a leading of 14, so each later T* moves down by 14 as well.
                gs_.leading = -v[1];
                nextLine(v[0], v[1]);
            }
            return;
        case pack("Tm"):
            if (counted() && pop(6, v)) tm_ = tlm_ = AffineTransform{v[0], v[1], v[2], v[3], v[4], v[5]};
            return;
        case pack("T*"):
            if (counted()) nextLine(0, -gs_.leading);
            return;
        case pack("Tj"):
            if (!counted()) return;
            if (const Operand* s = top(Kind::string)) show({ShowPart{false, 0, &s->text}});
            return;
        case pack("'"):
            if (!counted()) return;
            if (const Operand* s = top(Kind::string)) {
                nextLine(0, -gs_.leading);
                show({ShowPart{false, 0, &s->text}});
            }
            return;
        case pack("\""): {
            if (!counted() || operands_.size() < 3) return;
            // The operands are word spacing, character spacing and string, in that order, so they
            // are the third, second and first from the top. Both spacings stay in force for later
            // strings.
            const Operand& s = operands_.back();
            const Operand& aw = operands_[operands_.size() - 3];
            const Operand& ac = operands_[operands_.size() - 2];
            if (s.kind != Kind::string || aw.kind != Kind::number || ac.kind != Kind::number ||
                !std::isfinite(aw.number) || !std::isfinite(ac.number))
                return;
            gs_.wordSpace = aw.number;
            gs_.charSpace = ac.number;
            nextLine(0, -gs_.leading);
            show({ShowPart{false, 0, &s.text}});
            return;
        }
        case pack("TJ"): {
            if (!counted()) return;
            const Operand* array = top(Kind::array);
            if (!array) return;
            std::vector<ShowPart> parts;
            // Elements past the limit are neither shown nor measured. The parts point into the
            // array's items, which is why the array is left on the stack and not popped before
            // show.
            const std::size_t n =
                std::min(array->items.size(), static_cast<std::size_t>(GraphicsScanner::maxArrayElements));
            parts.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const Operand& e = array->items[i];
                if (e.kind == Kind::string)
                    parts.push_back({false, 0, &e.text});
                else if (e.kind == Kind::number && std::isfinite(e.number))
                    parts.push_back({true, e.number, nullptr});
            }
            show(parts);
            return;
        }
        default:
            return;
    }
}

// ---------------------------------------------------------------------------------------
// Graphics state, paths and painting

Rect Interpreter::clipped(const Rect& r) const {
    if (!gs_.clip) return r;
    // The clip is widened by half a unit on each side, so that a line lying on its edge is kept:
    // with a clip ending at x = 100, a vertical line at 100.3 survives. The stored clip itself is
    // not changed.
    return r.intersected(gs_.clip->insetBy(-0.5, -0.5));
}

void Interpreter::popState() {
    // A Q without its q is ignored and the current state stays.
    if (stack_.empty()) return;
    gs_ = std::move(stack_.back());
    stack_.pop_back();
}

void Interpreter::moveTo(Point p) {
    path_.subpaths.push_back({mapped(p)});
    path_.subCurve.push_back(false);
    path_.subRect.push_back(false);
}

void Interpreter::lineTo(Point p, bool curve) {
    // A segment without a starting point begins a subpath at its own end. For a curve that is its
    // first control point; the points after it set the curve flag.
    if (path_.subpaths.empty()) {
        moveTo(p);
        return;
    }
    path_.subpaths.back().push_back(mapped(p));
    if (curve) path_.subCurve.back() = true;
}

void Interpreter::closePath() {
    if (path_.subpaths.empty()) return;
    std::vector<Point>& sub = path_.subpaths.back();
    // Repeats the first point unless the subpath already ends there, so closing twice adds
    // nothing.
    if (!sub.empty() && !(sub.back() == sub.front())) sub.push_back(sub.front());
}

void Interpreter::rect(double x, double y, double w, double h) {
    // A negative width or height is turned into a positive one first. The outline has five points,
    // the last repeating the first, so it is closed from the start.
    const Rect r = Rect(x, y, w, h).standardized();
    path_.subpaths.push_back({mapped({r.minX(), r.minY()}), mapped({r.maxX(), r.minY()}), mapped({r.maxX(), r.maxY()}),
                              mapped({r.minX(), r.maxY()}), mapped({r.minX(), r.minY()})});
    path_.subCurve.push_back(false);
    const AffineTransform m = gs_.ctm.concatenating(geo_.transform);
    // The rectangle keeps its shape when the whole mapping has no rotation (b and c near 0) or a
    // quarter turn (a and d near 0, as in 0 1 -1 0). For any other angle the flag is false, and
    // paint looks at the points themselves.
    path_.subRect.push_back((std::abs(m.b) < 1e-6 && std::abs(m.c) < 1e-6) ||
                            (std::abs(m.a) < 1e-6 && std::abs(m.d) < 1e-6));
}

// Sorts each subpath into rules, fills or shapes. Rectangles yield rules or a fill, and stroked
// polygons a rule for each long level or upright edge. What is left is recorded as a shape by its
// bounding box. Every way out goes through endPath, which a pending clip depends on.
void Interpreter::paint(bool fill, bool stroke) {
    if (!wantVectors_) {
        endPath();
        return;
    }
    // White paint is taken as invisible, so a white page background leaves no record. An unknown
    // colour counts as visible.
    const bool fillVisible = fill && (!gs_.fill || !gs_.fill->isWhite());
    const bool strokeVisible = stroke && (!gs_.stroke || !gs_.stroke->isWhite());
    if (!fillVisible && !strokeVisible) {
        endPath();
        return;
    }
    result_.paintedPaths += 1;
    const std::optional<RGBColor> shapeColor = fillVisible ? gs_.fill : gs_.stroke;
    Rect curveBox = Rect::null();
    bool anyCurve = false;
    for (std::size_t i = 0; i < path_.subpaths.size(); ++i) {
        const std::vector<Point>& pts = path_.subpaths[i];
        if (pts.size() < 2) continue;
        const Rect b = bbox(pts);
        // Curved subpaths of one paint are gathered into a single box and recorded once after the
        // loop, so a drawing of twenty curved outlines gives one shape and not twenty.
        if (path_.subCurve[i]) {
            curveBox = curveBox.united(b);
            anyCurve = true;
            continue;
        }
        bool isRect = path_.subRect[i];
        // Four or five points drawn with plain line operators also count as a rectangle when no
        // edge moves more than 0.5 in both directions at once. (0,0) (100,0.2) (100,50) (0,50)
        // passes; an edge from (0,0) to (100,3) does not.
        if (!isRect && (pts.size() == 4 || pts.size() == 5)) {
            isRect = true;
            for (std::size_t k = 0; k + 1 < pts.size(); ++k)
                if (std::abs(pts[k + 1].x - pts[k].x) > 0.5 && std::abs(pts[k + 1].y - pts[k].y) > 0.5) isRect = false;
        }
        if (isRect) {
            const Rect r = clipped(b);
            if (r.isNull() || (r.width() <= 0.01 && r.height() <= 0.01)) continue;
            if (fillVisible) {
                // A filled box of 200 by 0.5 is a drawn line and becomes a horizontal rule along
                // its middle; 200 by 20 becomes a fill. Small marks between the classes, such as 2
                // by 2 or 4 by 1, are recorded as neither.
                if (r.height() <= 2.5 && r.width() >= 6.0)
                    result_.rules.push_back({true, r.midY(), r.minX(), r.maxX()});
                else if (r.width() <= 2.5 && r.height() >= 6.0)
                    result_.rules.push_back({false, r.midX(), r.minY(), r.maxY()});
                else if (r.width() > 2.5 && r.height() > 2.5)
                    result_.fills.push_back({r, true, true, strokeVisible, gs_.fill});
            }
            if (strokeVisible) {
                // A stroked box gives its edges as rules: 100 by 20 gives four. When it is less
                // than 2.5 high the top and bottom would nearly coincide, so 100 by 1 gives just
                // one. The edges are those of the clipped box, so a cut side lies at the clip.
                if (r.width() >= 4.0) {
                    result_.rules.push_back({true, r.minY(), r.minX(), r.maxX()});
                    if (r.height() >= 2.5) result_.rules.push_back({true, r.maxY(), r.minX(), r.maxX()});
                }
                if (r.height() >= 4.0) {
                    result_.rules.push_back({false, r.minX(), r.minY(), r.maxY()});
                    if (r.width() >= 2.5) result_.rules.push_back({false, r.maxX(), r.minY(), r.maxY()});
                }
                // A box that is only stroked is recorded as a shape in addition to its rules; one
                // with a visible fill has its stroke noted in the fill's record.
                if (!fillVisible && r.width() > 4.0 && r.height() > 4.0)
                    result_.shapes.push_back({r, true, false, true, gs_.stroke});
            }
            continue;
        }
        bool marked = false;
        if (strokeVisible) {
            // Each edge is judged alone: nearly level or upright and at least 4 long makes a rule,
            // any other edge longer than 1 marks the subpath as a shape. An L through (0,0) (50,0)
            // (50,30) gives two rules and no shape; a slanted line gives only a shape.
            for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
                const Point p0 = pts[k], p1 = pts[k + 1];
                const double dx = std::abs(p0.x - p1.x), dy = std::abs(p0.y - p1.y);
                const Rect seg = bbox({p0, p1});
                if (dy < 1.0 && dx >= 4.0) {
                    const Rect c = clipped(seg);
                    if (!c.isNull()) result_.rules.push_back({true, p0.y, c.minX(), c.maxX()});
                } else if (dx < 1.0 && dy >= 4.0) {
                    const Rect c = clipped(seg);
                    if (!c.isNull()) result_.rules.push_back({false, p0.x, c.minY(), c.maxY()});
                } else if (std::hypot(dx, dy) > 1.0) {
                    marked = true;
                }
            }
        }
        if (fillVisible || marked) {
            const Rect r = clipped(b);
            if (!r.isNull() && (r.width() > 1.0 || r.height() > 1.0))
                result_.shapes.push_back({r, false, fillVisible, strokeVisible, shapeColor});
        }
    }
    if (anyCurve) {
        const Rect r = clipped(curveBox);
        if (!r.isNull() && (r.width() > 1.0 || r.height() > 1.0))
            result_.shapes.push_back({r, false, fillVisible, strokeVisible, shapeColor});
    }
    // This has to come last, since it clears the subpaths read above and may narrow the clip they
    // were recorded under.
    endPath();
}

void Interpreter::closeAndPaint(bool fill, bool stroke) {
    for (std::vector<Point>& sub : path_.subpaths)
        if (!sub.empty() && !(sub.back() == sub.front())) sub.push_back(sub.front());
    paint(fill, stroke);
}

void Interpreter::endPath() {
    // The clip is kept as one rectangle, the box around all subpaths, so a round or slanted clip
    // comes out larger than it is. It can only shrink: 0 to 100 cut with 50 to 200 leaves 50 to
    // 100. An empty path changes nothing, which is also the case for W when vectors are not
    // wanted, as no points are collected then.
    if (path_.pendingClip) {
        Rect u = Rect::null();
        for (const std::vector<Point>& sub : path_.subpaths) u = u.united(bbox(sub));
        if (!u.isNull()) gs_.clip = gs_.clip ? gs_.clip->intersected(u) : u;
        path_.pendingClip = false;
    }
    path_.subpaths.clear();
    path_.subCurve.clear();
    path_.subRect.clear();
}

std::optional<RGBColor> Interpreter::color(const std::vector<double>& c) {
    switch (c.size()) {
        case 1:
            return RGBColor{c[0], c[0], c[0]};
        case 3:
            return RGBColor{c[0], c[1], c[2]};
        case 4:
            // CMYK is converted by simple multiplication: 0 1 1 0 gives red (1, 0, 0), and with a
            // black of 0.5 it gives (0.5, 0, 0).
            return RGBColor{(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
        default:
            return std::nullopt;
    }
}

void Interpreter::shading() {
    // A shading fills the clip; a clip that hides everything shows nothing of it.
    if (!wantVectors_ || !gs_.clip || gs_.clip->isNull()) return;
    // The colour is left absent, since a shading has no single one.
    result_.fills.push_back({*gs_.clip, true, true, false, std::nullopt});
    result_.paintedPaths += 1;
}

// ---------------------------------------------------------------------------------------
// Images and forms

void Interpreter::doXObject() {
    const Operand* n = top(Kind::name);
    if (!n) return;
    QPDFObjectHandle xobject = resource("/XObject", n->text);
    // An unknown name gives null from resource, and the operator then does nothing, as it does for
    // subtypes other than Image and Form.
    if (!xobject.isStream()) return;
    QPDFObjectHandle dict = xobject.getDict();
    const std::string subtype = name(dict.getKey("/Subtype")).value_or("");
    if (subtype == "Image")
        recordImage(xobject, dict);
    else if (subtype == "Form")
        runForm(xobject, dict);
}

void Interpreter::recordImage(QPDFObjectHandle stream, QPDFObjectHandle dict) {
    // An image fills the unit square of user space. All four corners are mapped because under a
    // rotation the extremes can lie at any of them. The clipped part decides whether the image is
    // kept, and both rectangles are recorded.
    const Rect drawn = bbox({mapped({0, 0}), mapped({1, 0}), mapped({1, 1}), mapped({0, 1})});
    const Rect visible = clipped(drawn);
    if (visible.isNull() || visible.width() <= 0.5 || visible.height() <= 0.5) return;
    ImagePlacement p;
    p.stream = ref(stream);
    p.rect = visible;
    p.drawnRect = drawn;
    p.key = identity(stream);
    // A missing entry gives 0, and a value beyond the range of int is held at its limit:
    // 5000000000 becomes 2147483647 instead of wrapping in the cast.
    auto dimension = [&](const char* key) {
        const std::optional<long long> v = integer(dict.getKey(key));
        return v ? static_cast<int>(
                       std::clamp<long long>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
                 : 0;
    };
    p.pixelWidth = dimension("/Width");
    p.pixelHeight = dimension("/Height");
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    p.isMask = mask.isBool() && mask.getBoolValue();
    // A named colour space is looked up now because the name has meaning only in the resource
    // chain of the stream drawing the image, which changes once that stream ends.
    if (const std::optional<std::string> cs = name(dict.getKey("/ColorSpace")); cs && !isDeviceColorSpaceName(*cs))
        if (QPDFObjectHandle found = resource("/ColorSpace", *cs); !found.isNull()) p.colorSpace = ref(found);
    result_.images.push_back(std::move(p));
}

void Interpreter::runForm(QPDFObjectHandle stream, QPDFObjectHandle dict) {
    // A form that is already running, directly or through others, is not entered again, which
    // would never end.
    for (const QPDFObjectHandle& f : formStack_)
        if (f.isSameObjectAs(stream)) return;
    if (formStack_.size() >= GraphicsScanner::maxFormDepth) return;
    const std::optional<std::vector<double>> matrix = numberArray(dict.getKey("/Matrix"), 6);
    QPDFObjectHandle resources = dictionary(dict.getKey("/Resources"));
    // A form without resources of its own uses the page's; with neither it is not run.
    if (resources.isNull()) resources = pageResources_;
    if (resources.isNull()) return;
    const std::optional<std::vector<double>> box = numberArray(dict.getKey("/BBox"), 4);
    // The content is read before anything is pushed. If reading throws, run catches it in the
    // drawing stream, and the form and state stacks are still as they were.
    const std::shared_ptr<const std::string> data = formContent(stream);

    formStack_.push_back(stream);
    stack_.push_back(gs_);
    // The matrix comes before the box because /BBox is given in the form's own coordinates, which
    // mapped reaches only through the changed ctm.
    if (matrix) {
        const std::vector<double>& m = *matrix;
        gs_.ctm = AffineTransform{m[0], m[1], m[2], m[3], m[4], m[5]}.concatenating(gs_.ctm);
    }
    if (box) {
        const double x0 = (*box)[0], y0 = (*box)[1], x1 = (*box)[2], y1 = (*box)[3];
        // The clip is the upright box around the four mapped corners, so a rotated form may show
        // somewhat more than its true box.
        const Rect b = bbox({mapped({x0, y0}), mapped({x1, y0}), mapped({x1, y1}), mapped({x0, y1})});
        gs_.clip = gs_.clip ? gs_.clip->intersected(b) : b;
    }
    // The drawing stream's unfinished path, with its pending clip, is set aside. Otherwise the
    // first painting operator inside the form would paint and clear it.
    Path outer;
    std::swap(outer, path_);
    resourceChain_.push_back(resources);
    if (data) run(*data);
    resourceChain_.pop_back();
    path_ = std::move(outer);
    popState();
    formStack_.pop_back();
}

// ---------------------------------------------------------------------------------------
// Text

std::shared_ptr<const PDFFontInfo> Interpreter::font(const std::string& fontName) {
    // Null for a name without a font dictionary. Loaded fonts go into the caller's fonts_, so a
    // caller that passes the same Fonts to several scans loads each font once.
    QPDFObjectHandle dict = resource("/Font", fontName);
    if (!dict.isDictionary()) return nullptr;
    if (const std::int64_t id = identity(dict); id != 0) {
        if (auto found = fonts_.byObject.find(id); found != fonts_.byObject.end()) return found->second;
        auto info = std::make_shared<const PDFFontInfo>(PDFFontInfo::load(ref(dict)));
        fonts_.byObject.emplace(id, info);
        return info;
    }
    // A dictionary without an identity is keyed by its written form, so the same text met again
    // shares one loaded font.
    const std::string text = dict.unparse();
    if (auto found = fonts_.written.find(text); found != fonts_.written.end()) return found->second;
    auto info = std::make_shared<const PDFFontInfo>(PDFFontInfo::load(ref(dict)));
    fonts_.written.emplace(text, info);
    return info;
}

void Interpreter::nextLine(double tx, double ty) {
    // The step starts from the beginning of the current line, not from where its text ended: after
    // a long string, "0 -12 Td" returns to the line's left edge, 12 lower. Both matrices are set,
    // so the next string starts there.
    tlm_ = AffineTransform::translation(tx, ty).concatenating(tlm_);
    tm_ = tlm_;
}

// Adds up the advance of all parts in text space, records one run from start to end, and moves the
// text matrix. A TJ array thus becomes a single run however many pieces it has.
void Interpreter::show(const std::vector<ShowPart>& parts) {
    const double fs = gs_.fontSize;
    const PDFFontInfo* f = gs_.font.get();
    const PDFFontInfo::CodeLayout layout = f ? f->layout : PDFFontInfo::CodeLayout::single;
    const bool multiByteJapanese =
        layout == PDFFontInfo::CodeLayout::shiftJIS || layout == PDFFontInfo::CodeLayout::euc;
    // Vertical fonts advance down the page: their runs go from the first glyph's top to
    // below the last one.
    const bool vertical = f && f->vertical;
    double tx = 0, ty = 0;
    int glyphs = 0, wide = 0;
    for (const ShowPart& part : parts) {
        if (part.isKern) {
            // Kerns are thousandths of the font size and count backwards: 120 at size 10 moves by
            // -1.2. Horizontal scaling applies only to horizontal text.
            if (vertical)
                ty += (-part.kern / 1000) * fs;
            else
                tx += (-part.kern / 1000) * fs * gs_.hScale;
            continue;
        }
        const std::string& bytes = *part.bytes;
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        while (i < n) {
            const unsigned b = static_cast<unsigned char>(bytes[i]);
            bool two = false;
            // Decides whether this byte and the next form one code. In Shift JIS 0x83 0x41 is read
            // as 0x8341, while 0xB1, a half-width kana, stands alone. A lead byte with nothing
            // after it is taken as a single code, so no read goes past the end.
            switch (layout) {
                case PDFFontInfo::CodeLayout::single:
                    break;
                case PDFFontInfo::CodeLayout::doubleByte:
                    two = i + 1 < n;
                    break;
                case PDFFontInfo::CodeLayout::shiftJIS:
                    two = i + 1 < n && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
                    break;
                case PDFFontInfo::CodeLayout::euc:
                    two = i + 1 < n && (b == 0x8E || (b >= 0xA1 && b <= 0xFE));
                    break;
            }
            const unsigned code = two ? (b << 8) | static_cast<unsigned char>(bytes[i + 1]) : b;
            i += two ? 2 : 1;
            bool space = false;
            // Codes the font maps to white space are not counted as glyphs but still advance. Word
            // spacing is added only for code 0x20, so another blank, such as 0x8140, gets its
            // width without it.
            if (f && f->whiteSpaceCodes.count(code) != 0) {
                // Blank whatever its code: the font's ToUnicode map makes it a space.
                space = code == 0x20;
            } else if (two && (code >> 8) != 0) {
                ++glyphs;
                if (multiByteJapanese) ++wide;
            } else if (code == 0x20) {
                space = true;
            } else {
                // Two-byte codes with a high byte of 0, such as 0x0041, are counted here too, as
                // glyphs but not as wide ones.
                ++glyphs;
            }
            if (vertical) {
                const auto found = f->verticalAdvances.find(static_cast<int>(code));
                const double w1 = (found != f->verticalAdvances.end() ? found->second : f->defaultVerticalAdvance) *
                                  f->scale;
                ty += w1 * fs + gs_.charSpace + (space ? gs_.wordSpace : 0);
                continue;
            }
            // Without a font each code is taken as half the font size wide: three codes at size 10
            // advance 15 when there is no spacing or scaling.
            double w = 0.5;
            if (f) {
                const auto found = f->widths.find(static_cast<int>(code));
                w = (found != f->widths.end() ? found->second : f->defaultWidth) * f->scale;
            }
            // A space 0.6 wide at size 10, with character spacing 0.5 and word spacing 2, advances
            // 8.5; a horizontal scale of 0.8 makes that 6.8.
            const double advance = w * fs + gs_.charSpace + (space ? gs_.wordSpace : 0);
            tx += advance * gs_.hScale;
        }
    }
    // These conditions concern the record alone. The text matrix below moves in any case, so text
    // after an unrecorded run keeps its place.
    const bool record = fs != 0 && result_.textRuns.size() < GraphicsScanner::maxTextRuns && std::isfinite(fs) &&
                        std::isfinite(tx) && std::isfinite(ty);
    if (record) {
        const AffineTransform m = tm_.concatenating(gs_.ctm);
        const Point start = geo_.mapPoint(m.apply(Point{0, gs_.rise}));
        const Point end = geo_.mapPoint(m.apply(Point{tx, ty + gs_.rise}));
        // Sizes are transformed without the shift, so u is the height direction of a glyph and v
        // its baseline direction. The length of u is the font size as the matrices leave it, even
        // when Tf says 1 and Tm does the scaling.
        const Size u = m.apply(Size{0, fs});
        const Size v = m.apply(Size{fs, 0});
        auto inBounds = [](double x) { return std::isfinite(x) && std::abs(x) < 10'000'000; };
        if (inBounds(start.x) && inBounds(start.y) && inBounds(end.x) && inBounds(end.y) && inBounds(u.width) &&
            inBounds(u.height)) {
            const double lu = std::hypot(u.width, u.height);
            const double lv = std::hypot(v.width, v.height);
            // The cosine of the angle between the two directions, 0 when they are square to each
            // other. A text matrix of 1 0 0.2 1 gives 0.2 / 1.02, about 0.196, and is marked as
            // slanted; the limit of 0.12 is a lean of about 7 degrees. The max keeps a collapsed
            // matrix from dividing by zero.
            const double skew = std::abs(u.width * v.width + u.height * v.height) / std::max(lu * lv, 0.000001);
            result_.textRuns.push_back({start, end, lu, gs_.font, gs_.renderMode, glyphs, wide, skew > 0.12, gs_.clip});
        }
    }
    tm_ = AffineTransform::translation(tx, ty).concatenating(tm_);
}

}  // namespace

PageGraphics GraphicsScanner::scan(const PdfPage& page, const PageGeometry& geo, bool vectors) {
    // Fonts loaded here last for this scan only; the overload below lets several scans share them.
    Fonts fonts;
    return scan(page, geo, vectors, fonts);
}

PageGraphics GraphicsScanner::scan(const PdfPage& page, const PageGeometry& geo, bool vectors, Fonts& fonts) {
    Interpreter interpreter(geo, vectors, fonts);
    return interpreter.scanPage(PdfNative::pageObject(page).getObjectHandle());
}

namespace GraphicsScannerQpdf {

// The same scan for code that already holds the qpdf page object, with a font cache of its own.
PageGraphics scan(QPDFObjectHandle page, const PageGeometry& geo, bool vectors) {
    GraphicsScanner::Fonts fonts;
    Interpreter interpreter(geo, vectors, fonts);
    return interpreter.scanPage(page);
}

}  // namespace GraphicsScannerQpdf

}  // namespace zelk
