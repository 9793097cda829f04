#pragma once
// The test seam of the frosted backdrop: the compositor check answered by the test.

#include <optional>

namespace zelk::FrostedBackdrop::Testing {

// Answers compositorRunning() with `running` (nullopt: ask the display again).
void setCompositorRunning(std::optional<bool> running);

}  // namespace zelk::FrostedBackdrop::Testing
