#pragma once
// The style table of a Word document: document defaults and the styles that inherit
// from one another through w:basedOn. Records are kept as the part gives them; nothing is
// merged at load time. A paragraph resolves its properties on top of the defaults by
// laying each style of its chain over them, root first.

#include "ZelkOffice/Docx/DocxProperties.h"
#include "ZelkOffice/Package/XNode.h"

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zelk {

struct DocxStyle {
    QString type;  // "paragraph" when the part says nothing
    std::optional<QString> basedOn;
    PProps p;
    RProps r;
    QString name;  // the style id when the style has no name

    bool operator==(const DocxStyle&) const = default;
};

struct DocxStyles {
    // Chains longer than this keep the given style and its nearest ancestors.
    static constexpr int maxChainLength = 20;

    QHash<QString, DocxStyle> styles;  // all types share one table; the later id wins
    std::optional<QString> defaultParagraphStyle;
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

    bool operator==(const DocxStyles&) const = default;
};

}  // namespace zelk
