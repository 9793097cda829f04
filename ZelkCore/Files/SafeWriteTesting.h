#pragma once
// Test seam of the safe writer: a call between reading the file and putting the new bytes in
// its place, where another process could swap the name for a link.

#include <functional>

namespace zelk::SafeWrite::Testing {

// Called by replace() once the new content is ready and before the name is checked and
// replaced (nullptr: no call). Set it only while no replace() runs.
void setBeforeSwap(std::function<void()> hook);

}  // namespace zelk::SafeWrite::Testing
