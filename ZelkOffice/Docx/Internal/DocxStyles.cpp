/*
 * Reads the styles tree into a table of records that each hold just what their own style states,
 * and resolves inheritance on request. styleChain follows basedOn and returns the ids root first;
 * the resolving methods lay the records over each other in that order, so the style nearest to the
 * one asked for wins. The overlay functions write only the sides an element states and leave the
 * rest of their target alone.
 */
#include "ZelkOffice/Docx/Internal/DocxStyles.h"

#include <algorithm>

namespace zelk {

namespace {
constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }
using DocxXml::attr;
using DocxXml::kid;
}  // namespace

void overlayCellMargins(const XNode* margins, DocxCellMargins& into) {
    if (!margins) return;
    // The position in this list is the index in DocxCellMargins. The second name is tried only
    // when the first is absent, so left wins over start.
    const std::array<std::pair<const char*, const char*>, 4> sides = {
        {{"top", "top"}, {"left", "start"}, {"bottom", "bottom"}, {"right", "end"}}};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const XNode* side = kid(margins, L(sides[i].first));
        if (!side) side = kid(margins, L(sides[i].second));
        if (!side) continue;
        const std::optional<QString> type = attr(side, L("type"));
        if (type == QStringLiteral("nil")) {
            // nil is stored as an explicit 0, which differs from an absent side, where the target
            // is not touched.
            into[i] = 0.0;
            continue;
        }
        // A missing type is read as dxa; a side in another unit is ignored.
        if (type && *type != QStringLiteral("dxa")) continue;
        const std::optional<double> width = DocxXml::twips(attr(side, L("w")));
        // A negative or unreadable width leaves the earlier value, while one that is too large is
        // cut to 1584.
        if (width && *width >= 0) into[i] = std::min(*width, 1584.0);
    }
}

void overlayTableRules(const XNode* borders, DocxTableRules& into) {
    if (!borders) return;
    const std::array<const char*, 3> sides = {"top", "insideH", "bottom"};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const XNode* side = kid(borders, L(sides[i]));
        if (!side) continue;
        const QString val = attr(side, L("val")).value_or(QString());
        if (val == QStringLiteral("none") || val == QStringLiteral("nil")) {
            into[i] = 0.0;
            continue;
        }
        const std::optional<double> eighths = DocxXml::number(attr(side, L("sz")));
        // sz counts eighths of a point: 4 gives 0.5 and 200 gives 25, cut to 12. Without a
        // readable sz the rule is 2 / 8 = 0.25. A side without val also gets a width, as only none
        // and nil mean no rule.
        into[i] = std::clamp(eighths.value_or(2) / 8.0, 0.25, 12.0);
    }
}

DocxStyles DocxStyles::parse(const XNode& root) {
    DocxStyles out;
    if (const XNode* defaults = kid(&root, L("docDefaults"))) {
        if (const XNode* rPr = kid(kid(defaults, L("rPrDefault")), L("rPr")))
            out.defaultsR = DocxProperties::rprops(rPr);
        if (const XNode* pPr = kid(kid(defaults, L("pPrDefault")), L("pPr")))
            out.defaultsP = DocxProperties::pprops(pPr);
    }
    for (const XNode* style : DocxXml::kids(root, L("style"))) {
        const std::optional<QString> id = attr(style, L("styleId"));
        if (!id) continue;
        DocxStyle record;
        record.type = attr(style, L("type")).value_or(QStringLiteral("paragraph"));
        record.basedOn = attr(kid(style, L("basedOn")), L("val"));
        record.p = DocxProperties::pprops(kid(style, L("pPr")));
        record.r = DocxProperties::rprops(kid(style, L("rPr")));
        record.name = attr(kid(style, L("name")), L("val")).value_or(*id);
        overlayCellMargins(kid(kid(style, L("tblPr")), L("tblCellMar")), record.cellMargins);
        overlayTableRules(kid(kid(style, L("tblPr")), L("tblBorders")), record.rules);
        const std::optional<QString> isDefault = attr(style, L("default"));
        const bool byDefault = isDefault == QStringLiteral("1") || isDefault == QStringLiteral("true");
        // If several styles are marked as default, the last one in the document is used.
        if (record.type == QLatin1StringView("paragraph") && byDefault) out.defaultParagraphStyle = id;
        if (record.type == QLatin1StringView("table") && byDefault) out.defaultTableStyle = id;
        out.styles.insert(*id, std::move(record));
    }
    return out;
}

// The pointer refers into styles and is valid only until that table changes.
const DocxStyle* DocxStyles::find(const std::optional<QString>& id) const {
    if (!id) return nullptr;
    const auto it = styles.constFind(*id);
    return it == styles.constEnd() ? nullptr : &*it;
}

// For A based on B based on C the result is C, B, A. An unknown parent ends the walk, keeping the
// ids found so far; an unknown or absent id gives an empty chain.
std::vector<QString> DocxStyles::styleChain(const std::optional<QString>& id) const {
    std::vector<QString> chain;  // leaf first while building
    std::optional<QString> current = id;
    while (current) {
        const DocxStyle* style = find(current);
        if (!style) break;
        // Stops a basedOn cycle: A based on B based on A yields B, A.
        if (std::find(chain.begin(), chain.end(), *current) != chain.end()) break;
        // Past the limit it is the most distant ancestors that are left out, since the walk starts
        // at the leaf.
        if (static_cast<int>(chain.size()) >= maxChainLength) break;
        chain.push_back(*current);
        current = style->basedOn;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::pair<PProps, RProps> DocxStyles::resolvedP(const std::optional<QString>& styleId) const {
    PProps p = defaultsP;
    RProps r = defaultsR;
    // The default style stands in only when no id is given. An id that is not in the table gives
    // an empty chain, and so the document defaults alone.
    for (const QString& id : styleChain(styleId ? styleId : defaultParagraphStyle)) {
        // find cannot return null here, because styleChain adds only ids it has found.
        const DocxStyle& style = *find(id);
        p.apply(style.p);
        r.apply(style.r);
    }
    return {std::move(p), std::move(r)};
}

DocxCellMargins DocxStyles::cellMargins(const std::optional<QString>& tableStyleId) const {
    DocxCellMargins margins;
    for (const QString& id : styleChain(tableStyleId ? tableStyleId : defaultTableStyle)) {
        const DocxCellMargins& own = find(id)->cellMargins;
        for (std::size_t i = 0; i < own.size(); ++i) {
            // Sides are merged one by one, so a style that sets only the left margin keeps its
            // parent's other three.
            if (own[i]) margins[i] = own[i];
        }
    }
    return margins;
}

DocxTableRules DocxStyles::tableRules(const std::optional<QString>& tableStyleId) const {
    DocxTableRules rules;
    for (const QString& id : styleChain(tableStyleId ? tableStyleId : defaultTableStyle)) {
        const DocxTableRules& own = find(id)->rules;
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (own[i]) rules[i] = own[i];
        }
    }
    return rules;
}

// Starts from empty properties rather than defaultsP, so the result holds only what the table
// styles themselves state.
PProps DocxStyles::tableParagraphProps(const std::optional<QString>& tableStyleId) const {
    PProps p;
    for (const QString& id : styleChain(tableStyleId ? tableStyleId : defaultTableStyle)) p.apply(find(id)->p);
    return p;
}

}  // namespace zelk
