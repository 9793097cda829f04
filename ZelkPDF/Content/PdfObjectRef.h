#pragma once
// A PDF object (a stream, a dictionary, a colour space) borrowed from an open document, for
// the records of a page scan that point back into the file. Valid only while the document
// stays open; copies refer to the same object.

#include <memory>

namespace zelk {

class PdfObjectRef {
public:
    // What the PDF library holds; defined where that library is used.
    struct Handle;

    PdfObjectRef() = default;
    explicit PdfObjectRef(std::shared_ptr<const Handle> handle) : handle_(std::move(handle)) {}

    bool isNull() const { return !handle_; }
    const Handle* handle() const { return handle_.get(); }

    // The same object of the same document.
    bool operator==(const PdfObjectRef& other) const;

private:
    std::shared_ptr<const Handle> handle_;
};

}  // namespace zelk
