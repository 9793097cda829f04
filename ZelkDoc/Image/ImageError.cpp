/*
 * Gives each kind of image failure a fixed text, so what() needs no allocation.
 */
#include "ZelkDoc/Image/ImageError.h"

namespace zelk {

const char* ImageError::what() const noexcept {
    switch (kind_) {
        case Kind::unreadable:
            return "image unreadable";
        case Kind::noSize:
            return "image declares no size";
        case Kind::tooLarge:
            return "image beyond the pixel limit";
        case Kind::unwritable:
            return "image could not be encoded";
    }
    // Reached only by a value outside the enumerators.
    return "image error";
}

}  // namespace zelk
