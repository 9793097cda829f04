/*
 * Turns the numbering part's XML into lookup tables and draws running numbers from them. parse
 * fills two tables: abstract definitions by id, and instances that name an abstract and may
 * override its starts. level follows that chain from a numId to a level record. count takes such a
 * record and keeps state per numId, so it has to be called once per list paragraph, in reading
 * order.
 */
#include "ZelkOffice/Docx/DocxNumbering.h"

#include <algorithm>

namespace zelk {

namespace {
constexpr QLatin1StringView L(const char* text) { return QLatin1StringView(text); }
using DocxXml::attr;
using DocxXml::kid;

std::int64_t clampStart(long long value) { return std::clamp<long long>(value, 0, DocxNumbering::maxStart); }
}  // namespace

DocxNumbering DocxNumbering::parse(const XNode& root) {
    DocxNumbering out;
    for (const XNode* abstractNum : DocxXml::kids(root, L("abstractNum"))) {
        const std::optional<QString> id = attr(abstractNum, L("abstractNumId"));
        if (!id) continue;
        std::map<int, DocxNumberingLevel> levels;
        for (const XNode* lvl : DocxXml::kids(*abstractNum, L("lvl"))) {
            const std::optional<QString> ilvl = attr(lvl, L("ilvl"));
            // A missing or unreadable ilvl counts as level 0, while a readable one outside 0 to 8
            // drops the level.
            const long long level = ilvl ? DocxXml::decimal(ilvl).value_or(0) : 0;
            if (level < 0 || level >= levelCount) continue;
            DocxNumberingLevel record;
            if (const std::optional<long long> start = DocxXml::decimal(attr(kid(lvl, L("start")), L("val")))) {
                record.start = clampStart(*start);
            }
            if (const std::optional<QString> fmt = attr(kid(lvl, L("numFmt")), L("val"))) record.fmt = *fmt;
            record.text = attr(kid(lvl, L("lvlText")), L("val")).value_or(QString());
            record.p = DocxProperties::pprops(kid(lvl, L("pPr")));
            record.r = DocxProperties::rprops(kid(lvl, L("rPr")));
            if (const std::optional<QString> suff = attr(kid(lvl, L("suff")), L("val"))) record.suff = *suff;
            // A level given twice keeps the later record whole; the two are not merged.
            levels[static_cast<int>(level)] = std::move(record);
        }
        out.abstractLevels.insert(*id, std::move(levels));
    }
    for (const XNode* num : DocxXml::kids(root, L("num"))) {
        const std::optional<QString> numId = attr(num, L("numId"));
        if (!numId) continue;
        const std::optional<QString> abstract = attr(kid(num, L("abstractNumId")), L("val"));
        if (!abstract) continue;
        DocxNumberingInstance instance{*abstract, {}};
        for (const XNode* override : DocxXml::kids(*num, L("lvlOverride"))) {
            const std::optional<long long> level = DocxXml::decimal(attr(override, L("ilvl")));
            // An override needs a readable level of its own; here a missing ilvl does not fall
            // back to 0.
            if (!level || *level < 0 || *level >= levelCount) continue;
            if (const std::optional<long long> start =
                    DocxXml::decimal(attr(kid(override, L("startOverride")), L("val")))) {
                instance.starts[static_cast<int>(*level)] = clampStart(*start);
            }
        }
        out.nums.insert(*numId, std::move(instance));
    }
    return out;
}

// Null when the instance, its abstract or the level is absent. The pointer aims into
// abstractLevels, so changing that table can invalidate it.
const DocxNumberingLevel* DocxNumbering::level(const QString& numId, int level) const {
    const auto num = nums.constFind(numId);
    if (num == nums.constEnd()) return nullptr;
    const auto abstract = abstractLevels.constFind(num->abstract);
    if (abstract == abstractLevels.constEnd()) return nullptr;
    const auto record = abstract->find(level);
    return record == abstract->end() ? nullptr : &record->second;
}

std::int64_t DocxListCounters::count(const DocxNumbering& numbering, const QString& numId, int level,
                                     const DocxNumberingLevel& record) {
    // Clamping keeps the index inside the array: level 12 counts as level 8.
    const auto at = static_cast<std::size_t>(std::clamp(level, 0, DocxNumbering::levelCount - 1));
    level = static_cast<int>(at);
    auto& counters = counters_[numId];
    if (!counters[at]) {
        std::int64_t start = record.start;
        if (const auto num = numbering.nums.constFind(numId); num != numbering.nums.constEnd()) {
            if (const auto it = num->starts.find(level); it != num->starts.end()) start = it->second;
        }
        // One below the start, because the increment below also runs for the first paragraph:
        // start 3 stores 2, returns 3, then 4.
        counters[at] = start - 1;
    }
    const std::int64_t value = ++*counters[at];
    // After items 1, then 1 and 2 one level down, the next upper item returns 2 and the level
    // below it begins at its start again.
    for (std::size_t deeper = at + 1; deeper < counters.size(); ++deeper) counters[deeper].reset();
    return value;
}

}  // namespace zelk
