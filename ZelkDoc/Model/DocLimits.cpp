/*
 * Counts a document's table cells, paragraphs and characters against fixed bounds, either step by
 * step while a reader runs (Tally) or over a finished model (withinLimits). Tally adds before it
 * compares, so a total exactly at its bound still passes and one beyond it stays beyond.
 */
#include "ZelkDoc/Model/DocLimits.h"

#include <limits>

namespace zelk::DocLimits {

std::int64_t cells(std::int64_t rows, std::int64_t columns) {
    if (rows <= 0 || columns <= 0) return 0;
    std::int64_t product = 0;
    if (__builtin_mul_overflow(rows, columns, &product)) return std::numeric_limits<std::int64_t>::max();
    return product;
}

std::int64_t cells(const DocTable& table) {
    return cells(static_cast<std::int64_t>(table.rows.size()), table.columnCount());
}

bool admit(std::int64_t tableCells, std::int64_t& total) {
    // Checked before the sum: a count that cells() saturated is refused here and never reaches the
    // addition, where it could overflow the total.
    if (tableCells > maxTableCells) return false;
    total += tableCells;
    return total <= maxDocumentCells;
}

bool Tally::addParagraphs(std::int64_t n) {
    paragraphs += n;
    return paragraphs <= maxDocumentParagraphs;
}

bool Tally::addCharacters(std::int64_t n) {
    characters += n;
    return characters <= maxDocumentCharacters;
}

bool Tally::addCells(std::int64_t n) {
    cells += n;
    return cells <= maxDocumentCells;
}

bool beyondBounds(const Tally& tally) {
    return tally.paragraphs > maxDocumentParagraphs || tally.characters > maxDocumentCharacters ||
           tally.cells > maxDocumentCells;
}

bool withinLimits(const DocModel& model) {
    std::int64_t total = 0;
    for (const DocBlock& block : model.blocks)
        if (const auto* table = block.as<DocTable>(); table && !admit(cells(*table), total)) return false;
    return true;
}

}  // namespace zelk::DocLimits
