#pragma once
// Why an image file could not be read or written. The engine turns it into user text
// (ErrorText::describe); the image layer itself shows nothing.

#include <exception>

namespace zelk {

class ImageError : public std::exception {
public:
    enum class Kind {
        // Not an image that the readers understand, or its pixels cannot be decoded.
        unreadable,
        // The header declares no size: nothing tells how much a decode would allocate.
        noSize,
        // The declared size exceeds SafeInt::maxImagePixels.
        tooLarge,
        // The encoder gave nothing.
        unwritable,
    };

    explicit ImageError(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

private:
    Kind kind_;
};

}  // namespace zelk
