/*
 * Builds the text that what() returns once, at construction; the order of the names must follow
 * that of Kind.
 */
#include "ZelkDoc/Model/DocIOError.h"

namespace zelk {

DocIOError::DocIOError(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {
    static const char* const names[] = {"unreadable", "unsupported", "writeFailed", "encrypted", "tooLarge"};
    what_ = names[static_cast<int>(kind_)];
    if (!payload_.isEmpty()) what_ += ": " + payload_.toStdString();
}

}  // namespace zelk
