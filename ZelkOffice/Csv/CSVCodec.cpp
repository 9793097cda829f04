#include "ZelkOffice/Csv/CSVCodec.h"

#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"
#include "ZelkPlatform/Text/TextEncoding.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace zelk::CSVCodec {

namespace {

constexpr char32_t tab = U'\t';
constexpr char32_t comma = U',';
constexpr char32_t semicolon = U';';
constexpr char16_t quote = u'"';
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';

// The bytes the UTF-16 statistics look at, and the line breaks delimiter detection counts.
constexpr qsizetype utf16SampleBytes = 4096;
constexpr int detectionLineBreaks = 20;

// The scalar at `i` and how many code units it takes; a lone surrogate stands for itself.
inline char32_t scalarAt(QStringView text, qsizetype i, qsizetype& length) {
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        length = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1].unicode());
    }
    length = 1;
    return unit;
}

QString scalarText(char32_t scalar) {
    const char32_t one[1] = {scalar};
    return QString::fromUcs4(one, 1);
}

std::optional<QString> strict(const QByteArray& bytes, const char* converter) {
    return TextEncoding::decode(bytes, converter, TextEncoding::OnError::fail);
}

// The parser of one text: the field being collected is the text already gathered plus a
// span of the input still to be copied, so that plain runs of characters are copied once.
class Parser {
public:
    Parser(QStringView text, char32_t delimiter) : text_(text), delimiter_(delimiter) {}

    Records run() {
        const qsizetype n = text_.size();
        for (qsizetype i = 0; i < n;) {
            qsizetype length = 1;
            const char32_t c = scalarAt(text_, i, length);
            step(c, i, length);
            i += length;
        }
        if (!(fieldIsEmpty() && !quoted_ && record_.empty())) {
            appendField();
            records_.push_back(std::move(record_));
        }
        return std::move(records_);
    }

private:
    void step(char32_t c, qsizetype i, qsizetype length) {
        if (quotePending_) {
            if (c == lf) {
                inQuotes_ = quotePending_ = false;
                notInQuotes(c, i, length);
            } else if (c == quote) {
                append(i, length);
                quotePending_ = false;
            } else {
                inQuotes_ = quotePending_ = false;
                rest(c, i, length);
            }
            return;
        }
        if (inQuotes_) {
            if (c == quote)
                quotePending_ = true;
            else
                append(i, length);
            return;
        }
        notInQuotes(c, i, length);
    }

    void notInQuotes(char32_t c, qsizetype i, qsizetype length) {
        if (c == quote) {
            if (atFieldStart_) {
                quoted_ = inQuotes_ = true;
                atFieldStart_ = lastWasCR_ = false;
            } else if (delimiter_ == quote) {
                endField();
            } else {
                rest(c, i, length);
            }
        } else if (c == lf) {
            if (lastWasCR_) {
                lastWasCR_ = false;
            } else if (delimiter_ == lf) {
                endField();
            } else {
                lastWasCR_ = false;
                endRecord();
            }
        } else {
            rest(c, i, length);
        }
    }

    void rest(char32_t c, qsizetype i, qsizetype length) {
        if (c == delimiter_) {
            endField();
        } else if (c == cr) {
            endRecord();
            lastWasCR_ = true;
        } else {
            append(i, length);
            lastWasCR_ = atFieldStart_ = false;
        }
    }

    void append(qsizetype i, qsizetype length) {
        if (spanEnd_ != i) {
            flushSpan();
            spanStart_ = i;
        }
        spanEnd_ = i + length;
    }
    void flushSpan() {
        if (spanEnd_ > spanStart_) gathered_ += text_.sliced(spanStart_, spanEnd_ - spanStart_);
        spanStart_ = spanEnd_ = -1;
    }
    bool fieldIsEmpty() const { return gathered_.isEmpty() && spanEnd_ <= spanStart_; }

    void appendField() {
        QString value;
        if (gathered_.isEmpty()) {
            if (spanEnd_ > spanStart_) value = text_.sliced(spanStart_, spanEnd_ - spanStart_).toString();
        } else {
            flushSpan();
            value = std::move(gathered_);
        }
        record_.push_back(Field{std::move(value), quoted_});
        gathered_ = QString();
        spanStart_ = spanEnd_ = -1;
        quoted_ = inQuotes_ = quotePending_ = false;
        atFieldStart_ = true;
    }
    void endField() {
        appendField();
        lastWasCR_ = false;
    }
    void endRecord() {
        appendField();
        records_.push_back(std::move(record_));
        record_ = {};
    }

    QStringView text_;
    char32_t delimiter_;
    QString gathered_;
    qsizetype spanStart_ = -1;
    qsizetype spanEnd_ = -1;
    bool quoted_ = false;
    bool inQuotes_ = false;
    bool quotePending_ = false;
    bool atFieldStart_ = true;
    bool lastWasCR_ = false;
    std::vector<Field> record_;
    Records records_;
};

CellValue cellOf(Field&& field) {
    if (field.text.isEmpty()) return CellValue::empty();
    CellValue guessed = CellValue::guess(field.text);
    switch (guessed.kind()) {
        case CellValue::Kind::number:
            return guessed;
        case CellValue::Kind::empty:
            return field.quoted ? CellValue::text(std::move(field.text)) : CellValue::empty();
        default:
            return CellValue::text(std::move(field.text));
    }
}

bool startsWithSep(QStringView text) {
    static constexpr char16_t sep[] = u"sep=";
    if (text.size() < 4) return false;
    for (int i = 0; i < 4; ++i) {
        char16_t u = text[i].unicode();
        if (u >= u'A' && u <= u'Z') u = char16_t(u - u'A' + u'a');
        if (u != sep[i]) return false;
    }
    return true;
}

bool needsQuotes(const QString& s, const QString& delimiter) {
    if (s.isEmpty()) return false;
    if (s.front() == u' ' || s.back() == u' ') return true;
    for (QChar ch : s)
        if (ch == quote || ch == lf || ch == cr) return true;
    return s.contains(delimiter);
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

QString rawValue(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf8:
            return QStringLiteral("utf8");
        case Encoding::utf8BOM:
            return QStringLiteral("utf8BOM");
        case Encoding::utf16LE:
            return QStringLiteral("utf16LE");
        case Encoding::utf16BE:
            return QStringLiteral("utf16BE");
        case Encoding::shiftJIS:
            return QStringLiteral("shiftJIS");
        case Encoding::eucJP:
            return QStringLiteral("eucJP");
        case Encoding::latin1:
            return QStringLiteral("latin1");
    }
    return {};
}

std::optional<Encoding> encodingFromRawValue(QStringView raw) {
    for (Encoding e : {Encoding::utf8, Encoding::utf8BOM, Encoding::utf16LE, Encoding::utf16BE, Encoding::shiftJIS,
                       Encoding::eucJP, Encoding::latin1})
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

Decoded decode(const QByteArray& data) {
    const auto begins = [&](std::initializer_list<unsigned char> mark) {
        if (data.size() < qsizetype(mark.size())) return false;
        qsizetype i = 0;
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(data[i++]) != b) return false;
        return true;
    };
    if (begins({0xEF, 0xBB, 0xBF})) {
        auto text = TextEncoding::decode(data.sliced(3), TextEncoding::utf8, TextEncoding::OnError::replace);
        return {text.value_or(QString()), Encoding::utf8BOM};
    }
    if (begins({0xFF, 0xFE})) {
        if (auto text = strict(data.sliced(2), "UTF-16LE")) return {*text, Encoding::utf16LE};
    } else if (begins({0xFE, 0xFF})) {
        if (auto text = strict(data.sliced(2), "UTF-16BE")) return {*text, Encoding::utf16BE};
    }
    // The zero-byte statistics come before strict UTF-8: ASCII text in UTF-16 is valid UTF-8
    // as well (every other byte a U+0000), which no delimited text holds.
    if (data.size() >= 4) {
        const qsizetype n = std::min(data.size(), utf16SampleBytes);
        qsizetype evenZeros = 0;
        qsizetype oddZeros = 0;
        for (qsizetype i = 0; i < n; ++i)
            if (data[i] == 0) ++(i % 2 == 0 ? evenZeros : oddZeros);
        if (oddZeros > n / 4 && evenZeros < n / 20) {
            if (auto text = strict(data, "UTF-16LE")) return {*text, Encoding::utf16LE};
        } else if (evenZeros > n / 4 && oddZeros < n / 20) {
            if (auto text = strict(data, "UTF-16BE")) return {*text, Encoding::utf16BE};
        }
    }
    if (auto text = strict(data, TextEncoding::utf8)) return {*text, Encoding::utf8};
    if (auto text = strict(data, TextEncoding::shiftJIS)) return {*text, Encoding::shiftJIS};
    if (auto text = strict(data, TextEncoding::eucJP)) return {*text, Encoding::eucJP};
    if (auto text = strict(data, "windows-1252")) return {*text, Encoding::latin1};
    if (auto text = strict(data, "ISO-8859-1")) return {*text, Encoding::latin1};
    throw OfficeError::invalidDocument(QStringLiteral("text encoding not recognised"));
}

char32_t detectDelimiter(QStringView text) {
    constexpr std::array<char32_t, 3> candidates = {tab, comma, semicolon};
    std::array<std::vector<int>, 3> counts = {std::vector<int>{0}, std::vector<int>{0}, std::vector<int>{0}};
    bool inQuotes = false;
    bool lastWasCR = false;
    int breaks = 0;
    // The candidates, quotes and line breaks are all ASCII, so code units serve as scalars.
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == quote) {
            inQuotes = !inQuotes;
            lastWasCR = false;
        } else if (inQuotes) {
            lastWasCR = false;
        } else if (c == lf && lastWasCR) {
            lastWasCR = false;
        } else if (c == lf || c == cr) {
            lastWasCR = c == cr;
            if (++breaks == detectionLineBreaks) break;
            for (auto& list : counts) list.push_back(0);
        } else {
            lastWasCR = false;
            for (std::size_t k = 0; k < candidates.size(); ++k)
                if (c == candidates[k]) ++counts[k].back();
        }
    }
    char32_t best = comma;
    double bestScore = 0.0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        std::vector<int>& list = counts[k];
        if (list.size() >= 2 && list.back() == 0) list.pop_back();
        if (std::none_of(list.begin(), list.end(), [](int v) { return v > 0; })) continue;
        const int first = list.front();
        const auto consistent = std::count(list.begin(), list.end(), first);
        double score = double(first + 1) * double(consistent) / double(list.size());
        if (first > 0) score += 0.5;
        if (score > bestScore) {
            best = candidates[k];
            bestScore = score;
        }
    }
    return best;
}

Records parse(QStringView text, char32_t delimiter) { return Parser(text, delimiter).run(); }

Sheet read(const QByteArray& data, std::optional<char32_t> delimiter, const QString& name) {
    const Decoded decoded = decode(data);
    QStringView text(decoded.text);

    std::optional<char32_t> announced;
    if (startsWithSep(text)) {
        qsizetype lineBreak = -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == cr || text[i] == lf) {
                lineBreak = i;
                break;
            }
        }
        if (lineBreak >= 0) {
            if (lineBreak > 4) {
                qsizetype length = 1;
                announced = scalarAt(text, 4, length);
            }
            qsizetype next = lineBreak + 1;
            if (text[lineBreak] == cr && next < text.size() && text[next] == lf) ++next;
            text = text.sliced(next);
        }
    }
    const char32_t used = delimiter ? *delimiter : announced ? *announced : detectDelimiter(text);

    Records records = parse(text, used);
    Sheet sheet;
    sheet.name = name;
    sheet.rows.reserve(records.size());
    for (auto& record : records) {
        std::vector<CellValue> row;
        row.reserve(record.size());
        for (Field& field : record) row.push_back(cellOf(std::move(field)));
        sheet.rows.push_back(std::move(row));
        record = {};
    }
    return sheet;
}

Sheet read(const QString& path) {
    QFile file(path);
    const QString name = fileName(path);
    if (!file.open(QIODevice::ReadOnly)) throw OfficeError::io(name + QStringLiteral(": ") + file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) throw OfficeError::io(name + QStringLiteral(": ") + file.errorString());

    const QString ext = QFileInfo(path).suffix().toLower();
    std::optional<char32_t> delimiter;
    if (ext == QLatin1String("tsv") || ext == QLatin1String("tab")) delimiter = tab;
    QString sheetName = QFileInfo(path).completeBaseName();
    if (sheetName.isEmpty()) sheetName = QStringLiteral("Sheet1");
    return read(data, delimiter, sheetName);
}

QByteArray encode(const Sheet& sheet, char32_t delimiter, bool bom) {
    const QString separator = scalarText(delimiter);
    const QByteArray separatorUtf8 = separator.toUtf8();
    QByteArray out = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    // The UTF-8 text is built directly: one pass over each cell's characters.
    const auto appendUtf8 = [&out](QStringView text) {
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = text[i].unicode();
            if (c < 0x80) {
                out += char(c);
                continue;
            }
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
                ++i;
            } else if (QChar::isSurrogate(c)) {
                c = 0xFFFD;  // as Qt's own encoder writes a lone surrogate
            }
            if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
            }
            out += char(0x80 | (c & 0x3F));
        }
    };
    // Number texts hold only digits, signs, a point and an exponent's "e": never a quote, a
    // line break or a blank, so only a delimiter among those characters makes them quoted.
    const bool numbersBare = delimiter > 0x7F || !std::strchr("0123456789+-.e", int(delimiter)) || delimiter == 0;
    // After a sample of rows, room for all of them at the sample's pace.
    constexpr std::size_t sampleRows = 1000;
    std::size_t written = 0;
    for (const auto& row : sheet.rows) {
        if (++written == sampleRows && sheet.rows.size() > 2 * sampleRows)
            out.reserve(qsizetype(double(out.size()) / double(sampleRows) * double(sheet.rows.size()) * 1.1));
        auto end = row.end();
        while (end != row.begin() && (end - 1)->kind() == CellValue::Kind::empty) --end;
        for (auto it = row.begin(); it != end; ++it) {
            if (it != row.begin()) out += separatorUtf8;
            const CellValue& value = *it;
            const auto* number = value.as<CellValue::Number>();
            if (number && std::isfinite(number->value) && numbersBare) {
                char digits[40];
                out.append(digits, XlsxWriter::numberChars(number->value, digits));
                continue;
            }
            const QString cell = number && std::isfinite(number->value) ? XlsxWriter::numberString(number->value)
                                                                        : value.displayString();
            if (needsQuotes(cell, separator)) {
                out += '"';
                qsizetype from = 0;
                for (qsizetype q = cell.indexOf(QChar(quote)); q >= 0; q = cell.indexOf(QChar(quote), q + 1)) {
                    appendUtf8(QStringView(cell).sliced(from, q + 1 - from));
                    out += '"';
                    from = q + 1;
                }
                appendUtf8(QStringView(cell).sliced(from));
                out += '"';
            } else {
                appendUtf8(cell);
            }
        }
        out += "\r\n";
    }
    return out;
}

void write(const Sheet& sheet, const QString& path, std::optional<char32_t> delimiter, bool bom) {
    const char32_t used =
        delimiter ? *delimiter : (QFileInfo(path).suffix().toLower() == QLatin1String("tsv") ? tab : comma);
    const QByteArray bytes = encode(sheet, used, bom);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw OfficeError::io(fileName(path) + QStringLiteral(": ") + reason);
    }
}

}  // namespace zelk::CSVCodec
