/*
 * Composes the what() text once in the constructor, so what() can return it without allocating or
 * throwing.
 */
#include "ZelkCore/Engine/EngineError.h"

namespace zelk {

EngineError::EngineError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {
    // Indexed by the value of Kind, so both must keep the same order.
    static const char* const names[] = {"unsupported", "failed", "nothingToDo", "cancelled", "noGain"};
    what_ = names[static_cast<int>(kind_)];
    if (!message_.isEmpty()) what_ += ": " + message_.toStdString();
}

}  // namespace zelk
