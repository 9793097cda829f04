#pragma once
// List numbering of a Word document: the abstract numberings with their nine levels, the
// numbering instances (w:num) that paragraphs name, and the counters that number the
// paragraphs of each instance as the body is read.

#include "ZelkOffice/Docx/DocxProperties.h"
#include "ZelkOffice/Package/XNode.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace zelk {

struct DocxNumberingLevel {
    std::int64_t start = 1;  // clamped to 0...maxStart
    QString fmt = QStringLiteral("decimal");
    QString text;  // "%1." and the like: %k stands for level k - 1
    PProps p;
    RProps r;
    QString suff = QStringLiteral("tab");

    bool operator==(const DocxNumberingLevel&) const = default;
};

struct DocxNumberingInstance {
    QString abstract;
    std::map<int, std::int64_t> starts;  // level -> start override

    bool operator==(const DocxNumberingInstance&) const = default;
};

struct DocxNumbering {
    static constexpr int levelCount = 9;
    static constexpr std::int64_t maxStart = 32767;

    QHash<QString, std::map<int, DocxNumberingLevel>> abstractLevels;
    QHash<QString, DocxNumberingInstance> nums;

    static DocxNumbering parse(const XNode& numberingRoot);

    // The level record a paragraph of numId at level (0...8) uses, or nothing.
    const DocxNumberingLevel* level(const QString& numId, int level) const;

    bool operator==(const DocxNumbering&) const = default;
};

// One counter per level for every numbering instance met so far. Counters live for the
// whole body, across tables and text boxes, separately for each numId.
class DocxListCounters {
public:
    // Counts one paragraph of numId at `level` (0...8) whose level record is `record`:
    // a level not begun starts at the instance's override or the record's start; deeper
    // levels begin again afterwards. Returns the paragraph's number.
    std::int64_t count(const DocxNumbering& numbering, const QString& numId, int level,
                       const DocxNumberingLevel& record);

private:
    QHash<QString, std::array<std::optional<std::int64_t>, DocxNumbering::levelCount>> counters_;
};

}  // namespace zelk
