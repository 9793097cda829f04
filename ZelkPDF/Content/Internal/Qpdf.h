#pragma once
// The PDF page code's meeting point with qpdf: for the .cpp files of ZelkPDF and their tests
// only, never for a header that another module includes.

#include "ZelkPDF/Content/PdfObjectRef.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

struct PdfObjectRef::Handle {
    QPDFObjectHandle object;
};

namespace PdfObjects {

inline PdfObjectRef ref(const QPDFObjectHandle& object) {
    return PdfObjectRef(std::make_shared<const PdfObjectRef::Handle>(PdfObjectRef::Handle{object}));
}
inline QPDFObjectHandle object(const PdfObjectRef& ref) {
    return ref.handle() ? ref.handle()->object : QPDFObjectHandle::newNull();
}

// A stable, distinct number for an indirect object while its document is open; 0 for a
// direct object, which has no identity of its own.
std::int64_t identity(const QPDFObjectHandle& object);

// Typed reads that never warn: nothing when the entry is missing or of another type.
std::optional<double> number(QPDFObjectHandle object);  // a finite integer or real
std::optional<long long> integer(QPDFObjectHandle object);
std::optional<std::string> name(QPDFObjectHandle object);  // without the leading "/"
QPDFObjectHandle dictionary(QPDFObjectHandle object);      // a null object unless a dictionary
// Exactly `count` entries, every one a finite number; nothing otherwise.
std::optional<std::vector<double>> numberArray(QPDFObjectHandle object, int count);

// Why a limited read stopped short.
enum class ReadStop { none, limit, damaged };

struct StreamData {
    std::string bytes;
    ReadStop stop = ReadStop::none;
};

// The decoded data of a stream (the general filters and run length; image codecs are left
// in place), never more than `limit` bytes: inflation stops at the limit, so a small stream
// that would expand without end costs no more than the limit. Damaged data keeps what was
// decoded before the damage.
StreamData readStream(QPDFObjectHandle stream, std::size_t limit);

}  // namespace PdfObjects

}  // namespace zelk
