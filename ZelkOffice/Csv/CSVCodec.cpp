#include "ZelkOffice/Csv/CSVCodec.h"

#include <functional>

#include "ZelkDoc/Files/AtomicFile.h"
#include "ZelkOffice/Csv/Internal/CSVFiles.h"
#include "ZelkOffice/Package/ByteBuilder.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Xlsx/XlsxWriter.h"
#include "ZelkPlatform/Text/TextEncoding.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Well-formed UTF-8 as UTF-16: no stray or missing continuation bytes, no over-long forms,
// no surrogates, nothing past U+10FFFF; nothing for any other bytes. What a strict decoder
// gives, in one pass.
std::optional<QString> strictUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    // Never more units than bytes; the room left over is given back at the end.
    QString text(bytes.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const first = out;
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                for (int i = 0; i < 8; ++i) out[i] = p[i];
                p += 8;
                out += 8;
                continue;
            }
        }
        const unsigned char b = *p;
        if (b < 0x80) {
            *out++ = b;
            ++p;
            continue;
        }
        int n = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            c = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            c = b & 0x0Fu;
            if (b == 0xE0) low = 0xA0;   // over-long
            if (b == 0xED) high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            c = b & 0x07u;
            if (b == 0xF0) low = 0x90;   // over-long
            if (b == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return std::nullopt;
        }
        if (end - p <= n) return std::nullopt;
        if (p[1] < low || p[1] > high) return std::nullopt;
        c = c << 6 | (p[1] & 0x3Fu);
        for (int k = 2; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return std::nullopt;
            c = c << 6 | (p[k] & 0x3Fu);
        }
        p += n + 1;
        if (c < 0x10000) {
            *out++ = char16_t(c);
        } else {
            *out++ = QChar::highSurrogate(c);
            *out++ = QChar::lowSurrogate(c);
        }
    }
    text.resize(out - first);
    return text;
}

std::optional<QString> strict(const QByteArray& bytes, const char* converter) {
    return TextEncoding::decode(bytes, converter, TextEncoding::OnError::fail);
}

// The parser of one text: the field being collected is the text already gathered plus a
// span of the input still to be copied, so that plain runs of characters are copied once.
// Each field goes to the sink as it ends, as a view of the input where it is one span:
// sink.field(text, gathered, quoted), where `gathered` is the field's own string (which the
// sink may take) or null, and sink.record() at each record's end.
template <class Sink>
class Parser {
public:
    Parser(QStringView text, char32_t delimiter, Sink& sink) : text_(text), delimiter_(delimiter), sink_(sink) {}

    void run() {
        const qsizetype n = text_.size();
        const char16_t* units = text_.utf16();
        // A delimiter of one UTF-16 unit lets runs of plain characters be taken unit by unit:
        // no unit of a surrogate pair can equal it, a quote or a line break.
        const bool oneUnit = delimiter_ < 0xD800 || (delimiter_ > 0xDFFF && delimiter_ <= 0xFFFF);
        const auto d = char16_t(oneUnit ? delimiter_ : 0);
        for (qsizetype i = 0; i < n;) {
            if (oneUnit && !quotePending_) {
                qsizetype j = i;
                if (inQuotes_) {
                    // Everything up to the next quote belongs to the field.
                    while (j < n && units[j] != quote) ++j;
                } else if (!(atFieldStart_ && units[i] == quote)) {
                    // Ordinary characters up to the delimiter or a line break.
                    while (j < n && units[j] != d && units[j] != cr && units[j] != lf) ++j;
                    if (j > i) lastWasCR_ = atFieldStart_ = false;
                }
                if (j > i) {
                    append(i, j - i);
                    i = j;
                    continue;
                }
            }
            qsizetype length = 1;
            const char32_t c = scalarAt(text_, i, length);
            step(c, i, length);
            i += length;
        }
        if (!(fieldIsEmpty() && !quoted_ && fields_ == 0)) {
            appendField();
            sink_.record();
        }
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
        if (gathered_.isEmpty()) {
            const QStringView span =
                spanEnd_ > spanStart_ ? text_.sliced(spanStart_, spanEnd_ - spanStart_) : QStringView();
            sink_.field(span, nullptr, quoted_);
        } else {
            flushSpan();
            sink_.field(gathered_, &gathered_, quoted_);
            gathered_ = QString();
        }
        ++fields_;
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
        sink_.record();
        fields_ = 0;
    }

    QStringView text_;
    char32_t delimiter_;
    Sink& sink_;
    QString gathered_;
    qsizetype spanStart_ = -1;
    qsizetype spanEnd_ = -1;
    bool quoted_ = false;
    bool inQuotes_ = false;
    bool quotePending_ = false;
    bool atFieldStart_ = true;
    bool lastWasCR_ = false;
    std::size_t fields_ = 0;  // of the current record
};

// Records of Field, as parse() gives them.
struct RecordSink {
    Records records;
    std::vector<Field> current;

    void field(QStringView text, QString* gathered, bool quoted) {
        current.push_back(Field{gathered ? std::move(*gathered) : text.toString(), quoted});
    }
    void record() {
        records.push_back(std::move(current));
        current = {};
    }
};

// One string per distinct short text: the cells of a column often repeat a handful of texts,
// which then share one string instead of each holding a copy. Longer texts, and new texts
// once the table is full, get strings of their own.
class Interner {
public:
    QString operator()(QStringView text) {
        if (text.size() > maxLength) return text.toString();
        if (slots_.empty()) slots_.resize(slotCount);
        std::size_t at = hashOf(text) & (slotCount - 1);
        for (;; at = (at + 1) & (slotCount - 1)) {
            const QString& slot = slots_[at];
            if (slot.isNull()) break;
            if (QStringView(slot) == text) return slot;
        }
        QString made = text.toString();
        // A null string marks a free slot; an empty text is never looked up.
        if (used_ < maxEntries && !made.isNull()) {
            slots_[at] = made;
            ++used_;
        }
        return made;
    }

private:
    // FNV-1a over the UTF-16 units: short texts need no stronger mixing.
    static std::size_t hashOf(QStringView text) {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (QChar ch : text) h = (h ^ ch.unicode()) * 0x100000001b3u;
        return std::size_t(h ^ h >> 29);
    }

    static constexpr qsizetype maxLength = 64;
    static constexpr std::size_t slotCount = std::size_t(1) << 17;
    static constexpr std::size_t maxEntries = slotCount / 2;

    std::vector<QString> slots_;
    std::size_t used_ = 0;
};

// The rows of a sheet, each field typed as it ends.
struct CellSink {
    std::vector<std::vector<CellValue>>& rows;
    std::vector<CellValue> row;
    Interner strings;
    // The texts of numbers whose text form is not the one written ("5%", "19.90"), by row.
    std::vector<std::vector<QString>>* shown = nullptr;
    std::vector<QString> rowShown;
    // Set where each row is handed over as it ends instead of kept in `rows`.
    const std::function<void(const std::vector<CellValue>&)>* each = nullptr;

    // A number shows as written when its text form would read otherwise.
    void keepWritten(QStringView text, double value) {
        if (!shown) return;
        const QStringView written = CellValue::trimmedView(text);
        // Digits alone, after an optional minus, are their own text form.
        bool plain = written.size() <= 15;
        for (qsizetype i = 0; plain && i < written.size(); ++i)
            plain = (written[i] >= u'0' && written[i] <= u'9') || (i == 0 && written[i] == u'-');
        if (plain) return;
        if (CellValue::number(value).displayString() == written) return;
        rowShown.resize(row.size());
        rowShown.back() = written.toString();
    }

    void field(QStringView text, QString* gathered, bool quoted) {
        const auto own = [&] { return gathered ? std::move(*gathered) : strings(text); };
        if (text.isEmpty()) {
            row.push_back(CellValue::empty());
        } else if (const auto number = CellValue::guessNumber(text)) {
            row.push_back(CellValue::number(*number));
            keepWritten(text, *number);
        } else if (CellValue::trimmedView(text).isEmpty()) {
            // Only white space: a text when quoted, otherwise nothing.
            row.push_back(quoted ? CellValue::text(own()) : CellValue::empty());
        } else {
            // Any other text exactly as parsed, surrounding blanks included.
            row.push_back(CellValue::text(own()));
        }
    }
    void record() {
        const std::size_t width = row.size();
        if (each) {
            (*each)(row);
            row.clear();
            return;
        }
        if (!rowShown.empty()) {
            shown->resize(rows.size());
            shown->push_back(std::move(rowShown));
            rowShown = {};
        }
        rows.push_back(std::move(row));
        row = {};
        row.reserve(width);
    }
};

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
    const auto mark = TextEncoding::byteOrderMark(data);
    if (mark && mark->form == TextEncoding::ByteOrderMark::Form::utf8) {
        const QByteArrayView rest = QByteArrayView(data).sliced(3);
        // Well-formed text has nothing to replace.
        if (auto text = strictUtf8(rest)) return {*text, Encoding::utf8BOM};
        auto text = TextEncoding::decode(data.sliced(3), TextEncoding::utf8, TextEncoding::OnError::replace);
        return {text.value_or(QString()), Encoding::utf8BOM};
    }
    if (mark) {
        const bool little = mark->form == TextEncoding::ByteOrderMark::Form::utf16LE;
        if (auto text = strict(data.sliced(mark->length), mark->converter))
            return {*text, little ? Encoding::utf16LE : Encoding::utf16BE};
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
    if (auto text = strictUtf8(data)) return {*text, Encoding::utf8};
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

Records parse(QStringView text, char32_t delimiter) {
    RecordSink sink;
    Parser(text, delimiter, sink).run();
    return std::move(sink.records);
}

namespace {

// The text after a "sep=" first line, and the delimiter: the given one, else the announced
// one, else the detected one.
struct Prepared {
    QString decoded;
    QStringView text;
    char32_t delimiter = U',';
};

Prepared prepare(const QByteArray& data, std::optional<char32_t> delimiter) {
    Prepared out;
    out.decoded = decode(data).text;
    QStringView text(out.decoded);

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
    out.delimiter = delimiter ? *delimiter : announced ? *announced : detectDelimiter(text);
    out.text = text;
    return out;
}

}  // namespace

Sheet read(const QByteArray& data, std::optional<char32_t> delimiter, const QString& name) {
    const Prepared prepared = prepare(data, delimiter);
    Sheet sheet;
    sheet.name = name;
    CellSink sink{sheet.rows, {}, {}, &sheet.shown};
    Parser(prepared.text, prepared.delimiter, sink).run();
    return sheet;
}

void readRows(const QByteArray& data, std::optional<char32_t> delimiter,
              const std::function<void(const std::vector<CellValue>& cells)>& row) {
    const Prepared prepared = prepare(data, delimiter);
    std::vector<std::vector<CellValue>> none;
    CellSink sink{none, {}, {}, nullptr};
    sink.each = &row;
    Parser(prepared.text, prepared.delimiter, sink).run();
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

struct Encoder::State {
    QString separator;
    QByteArray separatorUtf8;
    // A delimiter of one UTF-16 unit is looked for unit by unit, while the field is written.
    char16_t separatorUnit = u'"';
    // Number texts hold only digits, signs, a point and an exponent's "e": never a quote, a
    // line break or a blank, so only a delimiter among those characters makes them quoted.
    bool numbersBare = true;
    // The ASCII characters that make a field quoted; a delimiter beyond ASCII is looked for
    // apart.
    bool quoted[128] = {};
    ByteBuilder out;

    // A field as it stands, or quoted when it holds the delimiter, a quote or a line break, or
    // begins or ends with a blank. Written at once; rewritten quoted in the rare case.
    void appendField(QStringView cell) {
        if (cell.isEmpty()) return;
        const qsizetype mark = out.size();
        bool quote = out.appendUtf8(cell, quoted);
        quote = quote || cell.front() == u' ' || cell.back() == u' ';
        if (!quote && separatorUnit >= 0x80) quote = cell.contains(QChar(separatorUnit));
        if (!quote && separator.size() != 1) quote = cell.contains(separator);
        if (!quote) return;
        out.truncate(mark);
        out.append('"');
        qsizetype from = 0;
        for (qsizetype q = cell.indexOf(u'"'); q >= 0; q = cell.indexOf(u'"', q + 1)) {
            out.appendUtf8(cell.sliced(from, q + 1 - from));
            out.append('"');
            from = q + 1;
        }
        out.appendUtf8(cell.sliced(from));
        out.append('"');
    }
};

Encoder::Encoder(char32_t delimiter, bool bom) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.separator = scalarText(delimiter);
    s.separatorUtf8 = s.separator.toUtf8();
    s.separatorUnit = s.separator.size() == 1 ? s.separator.front().unicode() : u'"';
    if (bom) s.out.append("\xEF\xBB\xBF");
    s.numbersBare = delimiter > 0x7F || !std::strchr("0123456789+-.e", int(delimiter)) || delimiter == 0;
    s.quoted[u'"'] = s.quoted[u'\n'] = s.quoted[u'\r'] = true;
    if (s.separatorUnit < 0x80) s.quoted[s.separatorUnit] = true;
}

Encoder::~Encoder() = default;

void Encoder::row(const std::vector<CellValue>& cells) {
    State& s = *state_;
    auto end = cells.end();
    while (end != cells.begin() && (end - 1)->kind() == CellValue::Kind::empty) --end;
    for (auto it = cells.begin(); it != end; ++it) {
        if (it != cells.begin()) s.out.append(s.separatorUtf8);
        const CellValue& value = *it;
        if (const auto* text = value.as<CellValue::Text>()) {
            s.appendField(text->text);
            continue;
        }
        const auto* number = value.as<CellValue::Number>();
        if (number && std::isfinite(number->value)) {
            char digits[40];
            const int length = XlsxWriter::numberChars(number->value, digits);
            if (s.numbersBare)
                s.out.append(digits, length);
            else
                s.appendField(QString::fromLatin1(digits, length));
            continue;
        }
        s.appendField(value.displayString());
    }
    s.out.append("\r\n");
}

qsizetype Encoder::size() const { return state_->out.size(); }

void Encoder::reserve(qsizetype bytes) { state_->out.reserve(bytes); }

QByteArray Encoder::take() { return state_->out.take(); }

QByteArray encode(const Sheet& sheet, char32_t delimiter, bool bom) {
    Encoder encoder(delimiter, bom);
    // After a sample of rows, room for all of them at the sample's pace.
    constexpr std::size_t sampleRows = 1000;
    std::size_t written = 0;
    for (const auto& row : sheet.rows) {
        if (++written == sampleRows && sheet.rows.size() > 2 * sampleRows)
            encoder.reserve(
                qsizetype(double(encoder.size()) / double(sampleRows) * double(sheet.rows.size() - sampleRows) * 1.1));
        encoder.row(row);
    }
    return encoder.take();
}

void write(const Sheet& sheet, const QString& path, std::optional<char32_t> delimiter, bool bom) {
    const char32_t used =
        delimiter ? *delimiter : (QFileInfo(path).suffix().toLower() == QLatin1String("tsv") ? tab : comma);
    const QByteArray bytes = encode(sheet, used, bom);
    if (const auto reason = AtomicFile::write(path, bytes))
        throw OfficeError::io(fileName(path) + QStringLiteral(": ") + *reason);
}

}  // namespace zelk::CSVCodec
