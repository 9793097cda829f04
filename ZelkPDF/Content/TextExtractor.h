#pragma once
// A page's text layer as positioned, styled glyphs, and their grouping into segments and
// lines: the text as the layout analysis reads it. The font-name tests of the same namespace
// are in FontNames.h.

#include "ZelkPDF/Content/FontNames.h"
#include "ZelkPDF/Content/GraphicsScanner.h"
#include "ZelkPDF/Content/TextModel.h"

#include <vector>

namespace zelk {

class PdfPage;

namespace TextExtractor {

// The glyphs of the page's text layer in its text order: one per composed character that has
// a box, white space recorded as spaceBefore of the next glyph, styles interned into `styles`,
// links from the page's link annotations; boxes that a ligature shares spread over its
// letters, font names and faces taken from the content stream's runs (when given), and
// symbol fonts' private-use codes given the characters they draw, and copies of text drawn
// twice to look bold removed (the first made bold). Empty for a page without text. A page
// whose inline images declare more pixels than the pixel guard allows is read from a copy of
// it without them (InlineImageGuard), and has no text when no such copy can be made.
std::vector<Glyph> glyphs(const PdfPage& page, const PageGeometry& geo, StyleTable& styles,
                          const std::vector<TextRun>& textRuns);
// The same with the page's scan, whose runs lend their fonts.
std::vector<Glyph> glyphsWithScan(const PdfPage& page, const PageGeometry& geo, StyleTable& styles,
                                  const PageGraphics& graphics);

// The glyphs, in the order given, cut into horizontal runs: a glyph starts a new segment when
// it does not overlap the previous one vertically by half the smaller height, starts well to
// its left, or stands splitGap × the larger size or more to its right.
// Taken by value: a caller done with its glyphs moves them in.
std::vector<Segment> segments(std::vector<Glyph> glyphs, const StyleTable& styles, double splitGap);

// Removes ruby: short kana segments set just above base text at least 1.5 times their size.
void removeRuby(std::vector<Segment>& segments, const StyleTable& styles);

// The lines the segments form, sorted top to bottom, then left to right, each with its
// segments merged where they belong together and its statistics computed.
std::vector<TextLine> lines(std::vector<Segment> segments, int page, const StyleTable& styles);

// Cuts the segments of a page's lines at the white channel between two columns that are set
// closer than the join distance, so that the reading order can find their gutter. A channel
// is a strip at least 0.75 × the text size wide that no glyph of the lines around it reaches
// into, where at least three lines have a gap whose edges line up to within a point with
// those of the other lines (a justified column's right edge and the next column's left
// edge), at least half of the gaps there do, and the text on either side of the gaps reads
// as prose (12 glyphs and three words each, by the median). Ordinary word spaces, which
// never line up, and table columns with ragged cells or short entries are left alone.
void splitAtColumnGaps(std::vector<TextLine>& lines, const StyleTable& styles);

}  // namespace TextExtractor

}  // namespace zelk
