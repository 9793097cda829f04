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

    // The text of a number in a w:numFmt format (exact, case-sensitive names): decimalZero,
    // upper and lower Roman and letters, full-width decimals, circled numbers up to 20,
    // aiueo and iroha katakana, the kanji formats, none; anything else is decimal. Any
    // integer is accepted; where a format has no form for it, the decimal text stands.
    static QString format(std::int64_t n, const QString& fmt);
    // 1 to 3999 in upper-case Roman numerals; the decimal text otherwise.
    static QString roman(std::int64_t n);
    // A to Z, then AA to ZZ, AAA ...; empty below 1.
    static QString letters(std::int64_t n);
    // Kanji numerals up to 99 (十, 二十一); 0 and below 〇; from 100 the decimal text.
    static QString kanji(std::int64_t n);
    // A bullet level's text as shown: symbol-font characters (U+F000...U+F0FF) through the
    // symbol table ("•" for codes it lacks), "o" as "◦"; "•" for an empty result.
    static QString bullet(const QString& levelText);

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
    // The counter of numId at level, or nothing while that level has not begun.
    std::optional<std::int64_t> value(const QString& numId, int level) const;

private:
    QHash<QString, std::array<std::optional<std::int64_t>, DocxNumbering::levelCount>> counters_;
};

}  // namespace zelk
