/*
 * Wraps qpdf's objects for the page code: reads that check an object's type before asking for its
 * value, an equality and an identity number, and a stream read with an upper limit. numberArray
 * takes its entries through number, so the finite check holds there too. readStream has qpdf push
 * decoded bytes into a LimitedSink, which writes straight into the result's string and ends
 * decoding by throwing. What arrived before a stop stays in the result.
 */
#include "ZelkPDF/Content/Internal/Qpdf.h"

#include <qpdf/Pipeline.hh>

#include <cmath>
#include <limits>

namespace zelk {

bool PdfObjectRef::operator==(const PdfObjectRef& other) const {
    // Covers a shared handle and two empty ones, so past the next line both can be dereferenced.
    if (handle_ == other.handle_) return true;
    if (!handle_ || !other.handle_) return false;
    return handle_->object.isSameObjectAs(other.handle_->object);
}

namespace PdfObjects {

std::int64_t identity(const QPDFObjectHandle& object) {
    const QPDFObjGen og = object.getObjGen();
    if (og.getObj() <= 0) return 0;
    // The generation fills the low 16 bits: object 12, generation 0 gives 12 * 65536 = 786432.
    return (static_cast<std::int64_t>(og.getObj()) << 16) ^ static_cast<std::int64_t>(og.getGen() & 0xFFFF);
}

std::optional<double> number(QPDFObjectHandle object) {
    if (!object.isNumber()) return std::nullopt;
    const double v = object.getNumericValue();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long long> integer(QPDFObjectHandle object) {
    // A real is refused even when its value is whole, such as 3.0.
    if (!object.isInteger()) return std::nullopt;
    return object.getIntValue();
}

std::optional<std::string> name(QPDFObjectHandle object) {
    if (!object.isName()) return std::nullopt;
    std::string n = object.getName();
    if (!n.empty() && n.front() == '/') n.erase(0, 1);
    return n;
}

QPDFObjectHandle dictionary(QPDFObjectHandle object) {
    return object.isDictionary() ? object : QPDFObjectHandle::newNull();
}

std::optional<std::vector<double>> numberArray(QPDFObjectHandle object, int count) {
    if (!object.isArray() || object.getArrayNItems() != count) return std::nullopt;
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::optional<double> v = number(object.getArrayItem(i));
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

namespace {

// Keeps what the filters produce up to the limit, then stops them by throwing.
class LimitedSink : public Pipeline {
public:
    // Not derived from std::exception, so handlers for that type let it pass.
    struct Full {};

    LimitedSink(std::string& out, std::size_t limit) : Pipeline("limited read", nullptr), out_(out), limit_(limit) {}

    void write(unsigned char const* data, size_t len) override {
        // Cannot wrap, since no write takes out_ past limit_. With limit 10 and 8 bytes held, a
        // write of 5 keeps 2 and throws; a write of 2 fits exactly and is no overrun.
        const std::size_t room = limit_ - out_.size();
        if (len > room) {
            out_.append(reinterpret_cast<const char*>(data), room);
            full = true;
            throw Full{};
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

    bool full = false;

private:
    std::string& out_;
    std::size_t limit_;
};

}  // namespace

StreamData readStream(QPDFObjectHandle stream, std::size_t limit) {
    StreamData out;
    if (!stream.isStream()) {
        out.stop = ReadStop::damaged;
        return out;
    }
    LimitedSink sink(out.bytes, limit);
    try {
        // Warnings are the document's to silence; the result says whether decoding went well.
        const bool ok = stream.pipeStreamData(&sink, 0, qpdf_dl_specialized, true, false);
        // The flag outlives the exception, so a stop at the limit is not reported as damage
        // however the pipeline ends.
        if (sink.full)
            out.stop = ReadStop::limit;
        else if (!ok)
            out.stop = ReadStop::damaged;
    } catch (const LimitedSink::Full&) {
        out.stop = ReadStop::limit;
    } catch (const std::exception&) {
        out.stop = sink.full ? ReadStop::limit : ReadStop::damaged;
    }
    return out;
}

}  // namespace PdfObjects

}  // namespace zelk
