#include "ZelkOffice/Xlsx/XlsxReader.h"

#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OOXMLValue.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace zelk::XlsxReader {

namespace {

constexpr int maxRow = 1'048'576;
constexpr int maxColumn = 16'383;  // from 0
// Serials from here on lie past 9999-12-31.
constexpr double serialLimit = 2'958'466;

// Spaces, tabs and the other Unicode space separators; line breaks stay.
bool isBlank(QChar ch) { return ch == u'\t' || ch.category() == QChar::Separator_Space; }

QStringView trimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.sliced(begin, end - begin);
}

// A double as the standard parser reads it: an optional sign, digits, point, exponent, or
// "inf", "nan"; the whole text must be used.
std::optional<double> parseDouble(QStringView text) {
    if (text.isEmpty() || text.size() > 400) return std::nullopt;
    char buffer[401];
    qsizetype n = 0;
    for (QChar ch : text) {
        if (ch.unicode() > 0x7F) return std::nullopt;
        buffer[n++] = char(ch.unicode());
    }
    const char* first = buffer;
    const char* last = buffer + n;
    bool negate = false;
    if (*first == '+' || *first == '-') {
        negate = *first == '-';
        ++first;
        // A second sign is no number.
        if (first == last || *first == '+' || *first == '-') return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond a double: infinity or zero, as the standard parser rounds.
        value = 0;
        bool big = false;
        for (const char* p = first; p < last && *p != 'e' && *p != 'E'; ++p)
            if (*p >= '1' && *p <= '9') big = true;
        const char* e = std::find_if(first, last, [](char c) { return c == 'e' || c == 'E'; });
        if (big && e != last && e + 1 < last && e[1] != '-') value = HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negate ? -value : value;
}

// A decimal integer with an optional sign.
std::optional<std::int64_t> parseInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        if (value > (INT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (u - u'0');
    }
    return negative ? -value : value;
}

QString twoDigits(const char* format, std::int64_t a, std::int64_t b, std::int64_t c = -1) {
    char buffer[64];
    const int n = c < 0 ? std::snprintf(buffer, sizeof buffer, format, long(a), long(b))
                        : std::snprintf(buffer, sizeof buffer, format, long(a), long(b), long(c));
    return QString::fromLatin1(buffer, n);
}

QString dateText(std::int64_t days, bool date1904) {
    CivilDate d;
    if (date1904) {
        d = civil(days - 24'107);
    } else if (days == 60) {
        return QStringLiteral("1900-02-29");
    } else {
        d = civil(days < 60 ? days - 25'568 : days - 25'569);
    }
    return twoDigits("%04ld-%02ld-%02ld", d.year, d.month, d.day);
}

// Letters, then digits ("$" anywhere), naming a column past XFD or a row past 1,048,576.
bool isBeyondLimits(QStringView reference) {
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool digits = false;
    for (QChar ch : reference) {
        const char16_t u = ch.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            if (digits) return false;
            column = std::min<std::int64_t>(column * 26 + ((u | 0x20) - u'a' + 1), maxColumn + 2);
        } else if (u >= u'0' && u <= u'9') {
            row = std::min<std::int64_t>(row * 10 + (u - u'0'), maxRow + 1);
            digits = true;
        } else if (u != u'$') {
            return false;
        }
    }
    return column > 0 && digits && (column > maxColumn + 1 || row > maxRow);
}

// The workbook-wide budget of rows and cells that come out, gaps included.
struct CellBudget {
    std::uint64_t used = 0;
    void take(std::uint64_t n) {
        used += n;
        if (used > OfficeLimits::maxWorkbookCells)
            throw OfficeError::tooLarge(
                QStringLiteral("the workbook's sheets hold more than %1 cells").arg(OfficeLimits::maxWorkbookCells));
    }
};

struct Slot {
    int col;
    CellValue value;
};
struct GatheredRow {
    int row;
    int width;  // the largest column + 1
    std::vector<Slot> gathered;
};

// The stored cells of one worksheet, row by row in order, before they are made dense.
struct GatheredSheet {
    std::vector<GatheredRow> rows;

    // What the dense rows take: one unit per row and one per cell, gaps included.
    std::uint64_t denseSize() const {
        if (rows.empty()) return 0;
        std::uint64_t total = std::uint64_t(rows.back().row);
        for (const GatheredRow& row : rows) total += std::uint64_t(row.width);
        return total;
    }

    Rows dense() {
        if (rows.empty()) return {};
        Rows out(std::size_t(rows.back().row));
        for (GatheredRow& row : rows) {
            auto& cells = out[std::size_t(row.row - 1)];
            cells.resize(std::size_t(row.width));
            for (Slot& slot : row.gathered) cells[std::size_t(slot.col)] = std::move(slot.value);
            row.gathered = {};
        }
        rows = {};
        return out;
    }
};

// One pass over a worksheet part. Cells are gathered per row as they come; the rows are made
// dense only after the size of every sheet was charged to the workbook's budget, so memory
// follows the cells the parts hold, however far apart their references lie.
class SheetParser {
public:
    SheetParser(const std::vector<QString>& shared, const std::vector<std::optional<DateKind>>& dateKinds,
                bool date1904)
        : shared_(shared), dateKinds_(dateKinds), date1904_(date1904) {}

    GatheredSheet run(const QByteArray& part, const QString& partName) {
        OOXMLSAX sax;
        sax.onStart = [this](const QString& name, const XAttributes& attrs) { start(name, attrs); };
        sax.onEnd = [this](const QString& name) { end(name); };
        sax.onText = [this](const QString& text) {
            if (inValue_)
                value_ += text;
            else if (countedT_)
                inline_ += text;
        };
        sax.parse(part, partName);
        std::sort(rows_.begin(), rows_.end(), [](const GatheredRow& a, const GatheredRow& b) { return a.row < b.row; });
        return GatheredSheet{std::move(rows_)};
    }

private:
    void start(const QString& name, const XAttributes& attrs) {
        if (name == QLatin1String("x:c")) {
            std::optional<CellRef> ref;
            bool refBeyondLimits = false;
            type_ = QStringLiteral("n");
            style_ = 0;
            for (const auto& [key, value] : attrs) {
                if (key == QLatin1String("r")) {
                    ref = parseRef(value);
                    refBeyondLimits = !ref && isBeyondLimits(value);
                } else if (key == QLatin1String("t"))
                    type_ = value;
                else if (key == QLatin1String("s"))
                    style_ = OOXMLValue::toInt(value).value_or(0);
            }
            if (ref) {
                col_ = ref->col;
                row_ = ref->row;
            } else if (refBeyondLimits) {
                // A reference past XFD or row 1,048,576 names no cell of the format: the cell
                // is dropped, not moved into the next column.
                col_ = maxColumn + 1;
            } else {
                ++col_;
            }
            if (row_ == 0) row_ = 1;
            value_.clear();
            inline_.clear();
            inCell_ = true;
        } else if (name == QLatin1String("x:v")) {
            inValue_ = inCell_;
        } else if (name == QLatin1String("x:row")) {
            const auto r = OOXMLValue::toInt(attrs.value(QStringLiteral("r")));
            if (r && *r >= 1 && *r <= maxRow)
                row_ = int(*r);
            else
                row_ = std::min(row_ + 1, maxRow + 1);
            col_ = -1;
        } else if (name == QLatin1String("x:is")) {
            inInline_ = inCell_;
        } else if (name == QLatin1String("x:rPh")) {
            ++phonetic_;
        } else if (name == QLatin1String("x:t")) {
            countedT_ = inInline_ && phonetic_ == 0;
        }
    }

    void end(const QString& name) {
        if (name == QLatin1String("x:c")) {
            inCell_ = false;
            store();
        } else if (name == QLatin1String("x:v")) {
            inValue_ = false;
        } else if (name == QLatin1String("x:is")) {
            inInline_ = false;
        } else if (name == QLatin1String("x:t")) {
            countedT_ = false;
        } else if (name == QLatin1String("x:rPh")) {
            --phonetic_;
        }
    }

    void store() {
        if (row_ < 1 || row_ > maxRow || col_ < 0 || col_ > maxColumn) return;
        std::optional<DateKind> kind;
        if (style_ >= 0 && style_ < std::int64_t(dateKinds_.size())) kind = dateKinds_[std::size_t(style_)];
        CellValue value = cellValue(type_, value_, inline_, shared_, kind, date1904_);
        if (value.kind() == CellValue::Kind::empty) return;
        GatheredRow& row = rowFor(row_);
        row.width = std::max(row.width, col_ + 1);
        row.gathered.push_back(Slot{col_, std::move(value)});
    }

    GatheredRow& rowFor(int number) {
        if (last_ < rows_.size() && rows_[last_].row == number) return rows_[last_];
        const auto found = index_.find(number);
        if (found != index_.end()) {
            last_ = found->second;
        } else {
            last_ = rows_.size();
            index_.emplace(number, last_);
            rows_.push_back(GatheredRow{number, 0, {}});
        }
        return rows_[last_];
    }

    const std::vector<QString>& shared_;
    const std::vector<std::optional<DateKind>>& dateKinds_;
    const bool date1904_;

    std::vector<GatheredRow> rows_;
    std::unordered_map<int, std::size_t> index_;
    std::size_t last_ = 0;
    int row_ = 0;
    int col_ = -1;
    QString type_ = QStringLiteral("n");
    std::int64_t style_ = 0;
    QString value_;
    QString inline_;
    bool inCell_ = false;
    bool inValue_ = false;
    bool inInline_ = false;
    bool countedT_ = false;
    int phonetic_ = 0;
};

GatheredSheet gatherSheet(const QByteArray& part, const QString& partName, const std::vector<QString>& shared,
                          const std::vector<std::optional<DateKind>>& dateKinds, bool date1904) {
    return SheetParser(shared, dateKinds, date1904).run(part, partName);
}

bool uses1904(const XNode& workbook) {
    QString flag = QStringLiteral("0");
    if (const XNode* pr = workbook.child(QStringLiteral("x:workbookPr")))
        flag = (*pr)[QStringLiteral("date1904")].value_or(QStringLiteral("0"));
    flag = flag.toLower();
    return !(flag == QLatin1String("0") || flag == QLatin1String("false") || flag == QLatin1String("off") ||
             flag == QLatin1String("none"));
}

const OPCRelationship* firstOfType(const std::vector<OPCRelationship>& rels, QLatin1String suffix) {
    for (const OPCRelationship& rel : rels)
        if (rel.type.endsWith(suffix)) return &rel;
    return nullptr;
}

}  // namespace

// ---- parts

std::vector<QString> sharedStrings(const QByteArray& part, const QString& partName) {
    std::vector<QString> list;
    QString text;
    bool inSi = false;
    bool countedT = false;
    int phonetic = 0;
    OOXMLSAX sax;
    sax.onStart = [&](const QString& name, const XAttributes&) {
        if (name == QLatin1String("x:t")) {
            countedT = inSi && phonetic == 0;
        } else if (name == QLatin1String("x:si")) {
            inSi = true;
            text.clear();
        } else if (name == QLatin1String("x:rPh")) {
            ++phonetic;
        }
    };
    sax.onEnd = [&](const QString& name) {
        if (name == QLatin1String("x:t")) {
            countedT = false;
        } else if (name == QLatin1String("x:si")) {
            list.push_back(decodeEscapes(text));
            text = QString();
            inSi = false;
        } else if (name == QLatin1String("x:rPh")) {
            --phonetic;
        }
    };
    sax.onText = [&](const QString& chunk) {
        if (countedT) text += chunk;
    };
    sax.parse(part, partName);
    return list;
}

std::optional<DateKind> dateKind(const QString& formatCode) {
    QString cleaned;
    bool elapsed = false;
    const qsizetype n = formatCode.size();
    for (qsizetype i = 0; i < n;) {
        const QChar ch = formatCode[i];
        if (ch == u'"') {
            const qsizetype close = formatCode.indexOf(u'"', i + 1);
            i = close < 0 ? n : close + 1;
        } else if (ch == u'\\' || ch == u'_' || ch == u'*') {
            i += 2;
        } else if (ch == u'[') {
            const qsizetype close = formatCode.indexOf(u']', i + 1);
            if (close < 0) break;
            const QString section = formatCode.sliced(i + 1, close - i - 1).toLower();
            const bool hms = !section.isEmpty() && std::all_of(section.begin(), section.end(), [](QChar c) {
                return c == u'h' || c == u'm' || c == u's';
            });
            if (hms) {
                cleaned += section;
                elapsed = true;
            }
            i = close + 1;
        } else if (ch == u';') {
            break;
        } else {
            cleaned += ch;
            ++i;
        }
    }
    cleaned = cleaned.toLower();
    cleaned.remove(QLatin1String("am/pm"));
    cleaned.remove(QLatin1String("a/p"));
    if (cleaned.contains(QLatin1String("general")) || cleaned == QLatin1String("@")) return std::nullopt;
    const bool time = cleaned.contains(u'h') || cleaned.contains(u's');
    if (cleaned.contains(u'y') || cleaned.contains(u'd')) return time ? DateKind::dateTime : DateKind::date;
    if (!time && cleaned.contains(u'm')) return DateKind::date;
    if (time) return elapsed ? DateKind::elapsed : DateKind::time;
    return std::nullopt;
}

std::vector<std::optional<DateKind>> styleDateKinds(const XNode& styles) {
    std::map<std::int64_t, QString> custom;
    if (const XNode* formats = styles.child(QStringLiteral("x:numFmts"))) {
        for (const XNode* format : formats->childrenNamed(QStringLiteral("x:numFmt"))) {
            const auto id = OOXMLValue::toInt((*format)[QStringLiteral("numFmtId")]);
            if (!id) continue;
            custom[*id] = (*format)[QStringLiteral("formatCode")].value_or(QString());
        }
    }
    std::vector<std::optional<DateKind>> kinds;
    const XNode* xfs = styles.child(QStringLiteral("x:cellXfs"));
    if (!xfs) return kinds;
    for (const XNode* xf : xfs->childrenNamed(QStringLiteral("x:xf"))) {
        const std::int64_t id = OOXMLValue::toInt((*xf)[QStringLiteral("numFmtId")]).value_or(0);
        if (const auto found = custom.find(id); found != custom.end()) {
            kinds.push_back(dateKind(found->second));
        } else if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) {
            kinds.emplace_back(DateKind::date);
        } else if ((id >= 18 && id <= 21) || id == 45 || id == 47) {
            kinds.emplace_back(DateKind::time);
        } else if (id == 22) {
            kinds.emplace_back(DateKind::dateTime);
        } else if (id == 46) {
            kinds.emplace_back(DateKind::elapsed);
        } else {
            kinds.emplace_back(std::nullopt);
        }
    }
    return kinds;
}

Rows sheetRows(const QByteArray& part, const QString& partName, const std::vector<QString>& shared,
               const std::vector<std::optional<DateKind>>& dateKinds, bool date1904) {
    GatheredSheet sheet = gatherSheet(part, partName, shared, dateKinds, date1904);
    CellBudget().take(sheet.denseSize());
    return sheet.dense();
}

// ---- values

std::optional<CellRef> parseRef(QStringView reference) {
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool letters = false;
    bool digits = false;
    for (QChar ch : reference) {
        const char16_t u = ch.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')) {
            if (digits) return std::nullopt;
            column = column * 26 + ((u | 0x20) - u'a' + 1);
            if (column > maxColumn + 1) return std::nullopt;
            letters = true;
        } else if (u >= u'0' && u <= u'9') {
            row = row * 10 + (u - u'0');
            if (row > maxRow) return std::nullopt;
            digits = true;
        } else if (u != u'$') {
            return std::nullopt;
        }
    }
    if (!letters || !digits || row == 0) return std::nullopt;
    return CellRef{int(column - 1), int(row)};
}

CellValue cellValue(QStringView type, const QString& value, const QString& inlineText,
                    const std::vector<QString>& shared, std::optional<DateKind> kind, bool date1904) {
    if (type == u"s") {
        const QStringView trimmed = trimBlanks(value);
        if (trimmed.isEmpty()) return CellValue::empty();
        const auto index = parseInteger(trimmed);
        if (!index || *index < 0 || *index >= std::int64_t(shared.size())) return CellValue::empty();
        const QString& text = shared[std::size_t(*index)];
        return text.isEmpty() ? CellValue::empty() : CellValue::text(text);
    }
    if (type == u"inlineStr") {
        QString text = decodeEscapes(inlineText.isEmpty() ? value : inlineText);
        return text.isEmpty() ? CellValue::empty() : CellValue::text(std::move(text));
    }
    if (type == u"str" || type == u"e") {
        QString text = decodeEscapes(value);
        return text.isEmpty() ? CellValue::empty() : CellValue::text(std::move(text));
    }
    const QStringView trimmed = trimBlanks(value);
    if (trimmed.isEmpty()) return CellValue::empty();
    if (type == u"b") {
        if (trimmed == u"1") return CellValue::boolean(true);
        return CellValue::boolean(trimmed.compare(u"true", Qt::CaseInsensitive) == 0);
    }
    if (type == u"d") {
        if (trimmed.endsWith(u"T00:00:00") || trimmed.endsWith(u"T00:00:00Z"))
            return CellValue::text(trimmed.first(std::min<qsizetype>(10, trimmed.size())).toString());
        return CellValue::text(trimmed.toString().replace(u'T', u' '));
    }
    const auto number = parseDouble(trimmed);
    if (!number) return CellValue::text(trimmed.toString());
    if (kind)
        if (auto text = formatSerial(*number, *kind, date1904)) return CellValue::text(std::move(*text));
    return CellValue::number(*number);
}

std::optional<QString> formatSerial(double serial, DateKind kind, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= serialLimit) return std::nullopt;
    auto days = std::int64_t(std::floor(serial));
    auto seconds = std::int64_t(std::round((serial - double(days)) * 86'400.0));
    if (seconds >= 86'400) {
        ++days;
        seconds -= 86'400;
    }
    const std::int64_t h = seconds / 3600;
    const std::int64_t m = (seconds % 3600) / 60;
    const std::int64_t s = seconds % 60;
    const auto timeText = [&] {
        return s != 0 ? twoDigits("%02ld:%02ld:%02ld", h, m, s) : twoDigits("%02ld:%02ld", h, m);
    };
    switch (kind) {
        case DateKind::date:
            return dateText(days, date1904);
        case DateKind::time:
            return timeText();
        case DateKind::dateTime:
            return dateText(days, date1904) + QLatin1Char(' ') + timeText();
        case DateKind::elapsed: {
            const std::int64_t hours = days * 24 + h;
            return s != 0 ? twoDigits("%ld:%02ld:%02ld", hours, m, s) : twoDigits("%ld:%02ld", hours, m);
        }
    }
    return std::nullopt;
}

CivilDate civil(std::int64_t z) {
    z += 719'468;
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    return {month <= 2 ? y + 1 : y, int(month), int(d)};
}

QString decodeEscapes(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (text[i] == u'_' && i + 6 < n && text[i + 1] == u'x' && text[i + 6] == u'_') {
            // The standard unsigned parse: hexadecimal digits, a leading "+", "-" only for zero.
            QStringView digits = QStringView(text).sliced(i + 2, 4);
            bool negative = false;
            if (digits.front() == u'+' || digits.front() == u'-') {
                negative = digits.front() == u'-';
                digits = digits.sliced(1);
            }
            bool ok = !digits.isEmpty();
            char32_t value = 0;
            for (QChar ch : digits) {
                const char16_t u = ch.unicode();
                int d = -1;
                if (u >= u'0' && u <= u'9') d = u - u'0';
                if (u >= u'a' && u <= u'f') d = u - u'a' + 10;
                if (u >= u'A' && u <= u'F') d = u - u'A' + 10;
                if (d < 0) ok = false;
                value = value * 16 + char32_t(std::max(d, 0));
            }
            if (negative && value != 0) ok = false;
            if (ok && !(value >= 0xD800 && value <= 0xDFFF)) {
                const char32_t one[1] = {value};
                out += QString::fromUcs4(one, 1);
                i += 7;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

// ---- the package

Workbook readData(const QByteArray& data) {
    const ZipReader zip(data);
    const QString main = OPC::mainPart(zip, QStringLiteral("xl/workbook.xml"));
    const auto mainEntry = zip.entry(main);
    if (!mainEntry) throw OfficeError::missingPart(main);
    const XNode root = XNode::parse(zip.data(*mainEntry), main);
    if (root.tag != QLatin1String("x:workbook"))
        throw OfficeError::invalidDocument(main + QStringLiteral(" is not an Excel workbook"));

    const std::vector<OPCRelationship> rels = OPC::relationships(zip, main);
    QHash<QString, const OPCRelationship*> byId;
    for (const OPCRelationship& rel : rels)
        if (!byId.contains(rel.id)) byId.insert(rel.id, &rel);

    const bool date1904 = uses1904(root);

    std::vector<QString> shared;
    if (const OPCRelationship* rel = firstOfType(rels, QLatin1String("/sharedStrings")))
        if (const auto entry = zip.entry(rel->target)) shared = sharedStrings(zip.data(*entry), rel->target);

    std::vector<std::optional<DateKind>> dateKinds;
    if (const OPCRelationship* rel = firstOfType(rels, QLatin1String("/styles")))
        if (const auto entry = zip.entry(rel->target))
            dateKinds = styleDateKinds(XNode::parse(zip.data(*entry), rel->target));

    Workbook workbook;
    const XNode* sheets = root.child(QStringLiteral("x:sheets"));
    if (!sheets) return workbook;
    std::vector<GatheredSheet> gathered;
    for (const XNode* sheet : sheets->childrenNamed(QStringLiteral("x:sheet"))) {
        const auto id = (*sheet)[QStringLiteral("r:id")];
        if (!id) continue;
        const OPCRelationship* rel = byId.value(*id);
        if (!rel || !rel->type.endsWith(QLatin1String("/worksheet"))) continue;
        const auto entry = zip.entry(rel->target);
        if (!entry) continue;
        QString name =
            (*sheet)[QStringLiteral("name")].value_or(QStringLiteral("Sheet%1").arg(workbook.sheets.size() + 1));
        gathered.push_back(gatherSheet(zip.data(*entry), rel->target, shared, dateKinds, date1904));
        workbook.sheets.push_back(Sheet{std::move(name), {}});
    }
    CellBudget budget;
    for (const GatheredSheet& sheet : gathered) budget.take(sheet.denseSize());
    for (std::size_t i = 0; i < gathered.size(); ++i) workbook.sheets[i].rows = gathered[i].dense();
    return workbook;
}

Workbook read(const QString& path) {
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) throw OfficeError::io(name + QStringLiteral(": ") + file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) throw OfficeError::io(name + QStringLiteral(": ") + file.errorString());
    return readData(data);
}

}  // namespace zelk::XlsxReader
