#pragma once
// The style table of a Word document: document defaults and the styles that inherit
// from one another through w:basedOn. Records are kept as the part gives them; nothing is
// merged at load time. A paragraph resolves its properties on top of the defaults by
// laying each style of its chain over them, root first.

#include "ZelkOffice/Docx/DocxProperties.h"
#include "ZelkOffice/Package/XNode.h"

#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace zelk {

using DocxCellMargins = std::array<std::optional<double>, 4>;

// Lays the sides of a w:tblCellMar or w:tcMar element over `into`: w:top, w:left (else
// w:start), w:bottom, w:right (else w:end), each a width in twips of type "dxa" or "nil"
// (none); widths of other types and unreadable ones are passed over.
void overlayCellMargins(const XNode* margins, DocxCellMargins& into);

using DocxTableRules = std::array<std::optional<double>, 3>;

// Lays the horizontal lines of a w:tblBorders element over `into`: w:top, w:insideH and
// w:bottom, each as its width in points (w:sz in eighths, 0.25 to 12), 0 for "none" or "nil".
void overlayTableRules(const XNode* borders, DocxTableRules& into);

struct DocxStyle {
    QString type;  // "paragraph" when the part says nothing
    std::optional<QString> basedOn;
    PProps p;
    RProps r;
    QString name;  // the style id when the style has no name
    // A table style's cell margins (w:tblPr/w:tblCellMar): top, left, bottom, right in
    // points, each absent where the style leaves it to the style it is based on.
    DocxCellMargins cellMargins;
    // A table style's horizontal border lines (w:tblPr/w:tblBorders): the widths in points of
    // top, insideH and bottom, each absent where the style leaves it to the one it is based on.
    DocxTableRules rules;

    bool operator==(const DocxStyle&) const = default;
};

struct DocxStyles {
    // Chains longer than this keep the given style and its nearest ancestors.
    static constexpr int maxChainLength = 20;

    QHash<QString, DocxStyle> styles;  // all types share one table; the later id wins
    std::optional<QString> defaultParagraphStyle;
    std::optional<QString> defaultTableStyle;
    RProps defaultsR;
    PProps defaultsP;

    static DocxStyles parse(const XNode& stylesRoot);

    const DocxStyle* find(const std::optional<QString>& id) const;
    // The ids a style inherits from, the most basic first and the given style last; cut at
    // a cycle, a missing style or maxChainLength ids. No or an unknown id gives none.
    std::vector<QString> styleChain(const std::optional<QString>& id) const;
    // The paragraph and run properties of the defaults with the chain of the style (or of
    // the default paragraph style when none is named) laid over them.
    std::pair<PProps, RProps> resolvedP(const std::optional<QString>& styleId) const;
    // The cell margins of a table style's chain (or of the default table style when none is
    // named), each side from the nearest style that sets it.
    DocxCellMargins cellMargins(const std::optional<QString>& tableStyleId) const;
    // The paragraph properties a table style's chain gives the paragraphs of its cells.
    PProps tableParagraphProps(const std::optional<QString>& tableStyleId) const;
    // The horizontal border lines of a table style's chain (or of the default table style).
    DocxTableRules tableRules(const std::optional<QString>& tableStyleId) const;

    bool operator==(const DocxStyles&) const = default;
};

}  // namespace zelk
