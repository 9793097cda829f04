#pragma once
// The test seam of PdfDocument: a shorter time for one rendering than kRenderBudget.

#include <chrono>
#include <optional>

namespace zelk {

// For tests: the longest one rendering may take in this process (nullopt goes back to
// PdfDocument::kRenderBudget).
void setPdfRenderBudgetForTesting(std::optional<std::chrono::milliseconds> budget);

}  // namespace zelk
