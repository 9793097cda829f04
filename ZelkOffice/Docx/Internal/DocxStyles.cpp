#include "ZelkOffice/Docx/Internal/DocxStyles.h"

#include <algorithm>

namespace zelk {

namespace {
constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }
using DocxXml::attr;
using DocxXml::kid;
}  // namespace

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
        const std::optional<QString> isDefault = attr(style, L("default"));
        if (record.type == QLatin1StringView("paragraph") &&
            (isDefault == QStringLiteral("1") || isDefault == QStringLiteral("true"))) {
            out.defaultParagraphStyle = id;
        }
        out.styles.insert(*id, std::move(record));
    }
    return out;
}

const DocxStyle* DocxStyles::find(const std::optional<QString>& id) const {
    if (!id) return nullptr;
    const auto it = styles.constFind(*id);
    return it == styles.constEnd() ? nullptr : &*it;
}

std::vector<QString> DocxStyles::styleChain(const std::optional<QString>& id) const {
    std::vector<QString> chain;  // leaf first while building
    std::optional<QString> current = id;
    while (current) {
        const DocxStyle* style = find(current);
        if (!style) break;
        if (std::find(chain.begin(), chain.end(), *current) != chain.end()) break;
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
    for (const QString& id : styleChain(styleId ? styleId : defaultParagraphStyle)) {
        const DocxStyle& style = *find(id);
        p.apply(style.p);
        r.apply(style.r);
    }
    return {std::move(p), std::move(r)};
}

}  // namespace zelk
