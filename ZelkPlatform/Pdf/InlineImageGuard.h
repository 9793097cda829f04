#pragma once
// Inline images past the pixel guard, kept from poppler's page text: poppler reads every
// byte of an inline image's declared size while it collects a page's text, so three JBIG2
// images of 100,000 × 100,000 pixels in a page of 3 KB take seconds to minutes and gigabytes.
// Such a page's text is read from a copy of the page without them.

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::InlineImageGuard {

// The pixel guard of decoded images, and the limits of a page's scan that the copy keeps
// to: the same numbers as the image decoder's and the graphics scanner's.
inline constexpr std::int64_t maxPixels = 60'000'000;
inline constexpr std::size_t maxFormDepth = 12;
inline constexpr std::size_t maxContentBytes = 64u << 20;

// An image of w × h pixels is past the pixel guard of decoded images.
bool pastGuard(double width, double height);

// `content` without the inline images (BI ... ID data EI) past the guard; nothing when it
// holds none. Everything else stays as it is, byte for byte.
std::optional<std::string> withoutOversized(std::string_view content);

// A one-page document of `page` whose content and forms hold no inline image past the
// guard, for reading its text; nothing when it cannot be made.
std::unique_ptr<PdfDocument> pageWithoutOversized(const PdfPage& page);

}  // namespace zelk::InlineImageGuard
