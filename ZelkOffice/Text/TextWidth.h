#pragma once
// How wide a text is in monospaced columns: East Asian wide characters and the common
// emoji blocks take two columns, every other Unicode scalar one (combining marks,
// controls and variation selectors included). Knows nothing of fonts; used to size
// table and sheet columns from their contents.

#include <QStringView>

#include <cstdint>

namespace zelk::TextWidth {

// Whether one scalar value takes two columns.
bool isWide(char32_t scalar);

// The sum over the text's scalars; 0 for an empty text.
std::int64_t columns(QStringView text);

}  // namespace zelk::TextWidth
