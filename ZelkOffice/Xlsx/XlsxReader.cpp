#include "ZelkOffice/Xlsx/XlsxReader.h"

#include "ZelkDoc/Model/DocLimits.h"
#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OOXMLValue.h"
#include "ZelkOffice/Package/OPC.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Xlsx/Internal/XlsxFiles.h"
#include "ZelkOffice/Xlsx/Internal/XlsxReaderParts.h"
#include "ZelkOffice/Xlsx/Internal/XmlScan.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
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
std::optional<double> doubleOf(std::string_view text) {
    if (text.empty() || text.size() > 400) return std::nullopt;
    // Up to 15 digits, the common case, are exact as a double.
    if (text.size() <= 15) {
        std::int64_t whole = 0;
        std::size_t i = text[0] == '-' && text.size() > 1 ? 1 : 0;
        for (; i < text.size(); ++i) {
            const auto digit = unsigned(text[i] - '0');
            if (digit >= 10) break;
            whole = whole * 10 + digit;
        }
        if (i == text.size()) return text[0] == '-' ? -double(whole) : double(whole);
    }
    const char* first = text.data();
    const char* last = first + text.size();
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
        if (big && (e == last || (e + 1 < last && e[1] != '-'))) value = HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negate ? -value : value;
}

// A decimal integer with an optional sign.
std::optional<std::int64_t> integerOf(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (INT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The text as ASCII bytes, or nothing when it holds anything else.
std::optional<std::string> ascii(QStringView text) {
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (QChar ch : text) {
        if (ch.unicode() > 0x7F) return std::nullopt;
        out += char(ch.unicode());
    }
    return out;
}

QString twoDigits(const char* format, std::int64_t a, std::int64_t b, std::int64_t c = -1) {
    char buffer[64];
    const int n = c < 0 ? std::snprintf(buffer, sizeof buffer, format, long(a), long(b))
                        : std::snprintf(buffer, sizeof buffer, format, long(a), long(b), long(c));
    return QString::fromLatin1(buffer, n);
}

QString dateText(std::int64_t days, bool date1904) {
    NumberFormat::CivilDate d;
    if (date1904) {
        d = NumberFormat::civil(days - 24'107);
    } else if (days == 60) {
        return QStringLiteral("1900-02-29");
    } else {
        d = NumberFormat::civil(days < 60 ? days - 25'568 : days - 25'569);
    }
    return twoDigits("%04ld-%02ld-%02ld", d.year, d.month, d.day);
}

// Letters, then digits ("$" anywhere), naming a column past XFD or a row past 1,048,576.
bool isBeyondLimits(std::string_view reference) {
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool digits = false;
    for (char u : reference) {
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
            if (digits) return false;
            column = std::min<std::int64_t>(column * 26 + ((u | 0x20) - 'a' + 1), maxColumn + 2);
        } else if (u >= '0' && u <= '9') {
            row = std::min<std::int64_t>(row * 10 + (u - '0'), maxRow + 1);
            digits = true;
        } else if (u != '$') {
            return false;
        }
    }
    return column > 0 && digits && (column > maxColumn + 1 || row > maxRow);
}

// An A1 reference read byte by byte.
std::optional<CellRef> parseRefBytes(std::string_view reference) {
    // The form writers use, up to three capitals and seven digits, in two plain loops; any
    // other form goes through the general loop below.
    {
        const std::size_t n = reference.size();
        std::size_t i = 0;
        int column = 0;
        for (unsigned letter = 0; i < n && i < 3 && (letter = unsigned(reference[i] - 'A')) < 26; ++i)
            column = column * 26 + int(letter) + 1;
        const std::size_t letters = i;
        int row = 0;
        for (unsigned digit = 0; i < n && i - letters < 7 && (digit = unsigned(reference[i] - '0')) < 10; ++i)
            row = row * 10 + int(digit);
        if (i == n && letters > 0 && i > letters && row >= 1 && row <= maxRow && column <= maxColumn + 1)
            return CellRef{column - 1, row};
    }
    std::int64_t column = 0;
    std::int64_t row = 0;
    bool letters = false;
    bool digits = false;
    for (char u : reference) {
        if (const auto digit = unsigned(u - '0'); digit < 10) {
            row = row * 10 + digit;
            if (row > maxRow) return std::nullopt;
            digits = true;
        } else if (const auto letter = unsigned((u | 0x20) - 'a'); letter < 26) {
            if (digits) return std::nullopt;
            column = column * 26 + letter + 1;
            if (column > maxColumn + 1) return std::nullopt;
            letters = true;
        } else if (u != '$') {
            return std::nullopt;
        }
    }
    if (!letters || !digits || row == 0) return std::nullopt;
    return CellRef{int(column - 1), int(row)};
}

// Where a part's bytes come from: streamed out of the archive as they are inflated, or a
// part held in memory fed in the same pieces.
struct PartSource {
    std::function<void(const std::function<void(const char*, std::size_t)>&)> stream;
    std::function<QByteArray()> whole;
    // Inflated on a thread of its own while the pieces are read: the entry's size is worth it.
    bool inflatedAside = false;

    static PartSource of(const ZipReader& zip, const ZipEntry& entry) {
        constexpr std::uint64_t asideFrom = std::uint64_t(4) << 20;
        return {[&zip, entry](const auto& sink) { zip.read(entry, sink); }, [&zip, entry] { return zip.data(entry); },
                entry.method != 0 && entry.uncompressedSize >= asideFrom};
    }
    static PartSource of(const QByteArray& bytes) {
        return {[&bytes](const auto& sink) {
                    constexpr qsizetype piece = 256 * 1024;
                    for (qsizetype at = 0; at < bytes.size(); at += piece)
                        sink(bytes.constData() + at, std::size_t(std::min(piece, bytes.size() - at)));
                },
                [&bytes] { return bytes; }};
    }
};

// The pieces of `stream` handed to `consume` in order, inflated on a second thread a few
// pieces ahead. What either side throws comes out here, after the other side has stopped:
// the stream's error once every piece before it was consumed, as when both run in turn.
void streamAside(const std::function<void(const std::function<void(const char*, std::size_t)>&)>& stream,
                 const std::function<void(const char*, std::size_t)>& consume) {
    constexpr std::size_t ahead = 4;
    struct Stopped {};
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<char>> full;
    std::vector<std::vector<char>> spare;
    bool done = false;
    bool stop = false;
    std::exception_ptr error;
    const auto produce = [&] {
        try {
            stream([&](const char* data, std::size_t size) {
                std::vector<char> piece;
                {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return stop || full.size() < ahead; });
                    if (stop) throw Stopped{};
                    if (!spare.empty()) {
                        piece = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                piece.assign(data, data + size);
                {
                    const std::lock_guard guard(lock);
                    full.push_back(std::move(piece));
                }
                changed.notify_all();
            });
        } catch (const Stopped&) {
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
    };
    std::thread producer;
    try {
        producer = std::thread(produce);
    } catch (const std::system_error&) {
        // No thread to be had: the pieces as they come.
        stream(consume);
        return;
    }
    try {
        for (;;) {
            std::vector<char> piece;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return done || !full.empty(); });
                if (full.empty()) break;
                piece = std::move(full.front());
                full.pop_front();
            }
            changed.notify_all();
            consume(piece.data(), piece.size());
            const std::lock_guard guard(lock);
            spare.push_back(std::move(piece));
        }
    } catch (...) {
        {
            const std::lock_guard guard(lock);
            stop = true;
        }
        changed.notify_all();
        producer.join();
        throw;
    }
    producer.join();
    if (error) std::rethrow_exception(error);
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

// The characters that cells take over the whole workbook: what shared strings put into
// cells, each reference counted (one long string used by every cell of a column would
// otherwise unfold into gigabytes of output), and, for a workbook read as the tables of a
// document, all text of the cells against the document's bound.
struct TextBudget {
    bool asDocument = false;
    std::uint64_t shared = 0;
    std::uint64_t all = 0;

    void take(const CellValue& cell, bool fromShared) {
        if (const CellValue::Text* text = cell.as<CellValue::Text>())
            take(std::uint64_t(text->text.size()), fromShared);
    }
    // What another budget counted, as if counted here.
    void absorb(const TextBudget& other) {
        all += other.all - other.shared;
        take(other.shared, true);
    }
    // A text of n characters.
    void take(std::uint64_t n, bool fromShared) {
        all += n;
        if (fromShared) shared += n;
        if (shared > OfficeLimits::maxSharedStringText)
            throw OfficeError::tooLarge(QStringLiteral("the workbook's shared strings unfold into more than %1 "
                                                       "characters")
                                            .arg(OfficeLimits::maxSharedStringText));
        if (asDocument && all > std::uint64_t(DocLimits::maxDocumentCharacters))
            throw OfficeError::tooLarge(QStringLiteral("the workbook's cells hold more text than a document may"));
    }
};

// One stored cell in 16 bytes: a number or a truth value as it is, a shared string by its
// index in the workbook's table, any other text by its index among the sheet's own texts.
struct StoredCell {
    enum class Kind : std::uint8_t { empty, number, boolean, shared, text };
    Kind kind = Kind::empty;
    bool truth = false;
    std::uint32_t index = 0;
    double number = 0;

    bool isEmpty() const { return kind == Kind::empty; }
};

// A stored cell as a value, its shared string copied; its own text is moved out of `texts`
// when that is given as a changeable list, copied when not.
template <class Texts>
CellValue valueOf(const StoredCell& cell, const std::vector<QString>& shared, Texts& texts) {
    switch (cell.kind) {
        case StoredCell::Kind::number:
            return CellValue::number(cell.number);
        case StoredCell::Kind::boolean:
            return CellValue::boolean(cell.truth);
        case StoredCell::Kind::shared:
            return CellValue::text(shared[cell.index]);
        case StoredCell::Kind::text:
            if constexpr (std::is_const_v<Texts>)
                return CellValue::text(texts[cell.index]);
            else
                return CellValue::text(std::move(texts[cell.index]));
        case StoredCell::Kind::empty:
            break;
    }
    return CellValue::empty();
}

struct Slot {
    int col;
    StoredCell value;
};

// A list that most rows leave empty, one pointer wide until it holds something.
template <class T>
class RareList {
public:
    bool empty() const { return !items_ || items_->empty(); }
    std::size_t size() const { return items_ ? items_->size() : 0; }
    T* begin() const { return items_ ? items_->data() : nullptr; }
    T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
    T& back() const { return items_->back(); }
    template <class... Args>
    void emplace_back(Args&&... args) {
        if (!items_) items_ = std::make_unique<std::vector<T>>();
        items_->emplace_back(std::forward<Args>(args)...);
    }
    template <class Predicate>
    std::size_t eraseIf(Predicate predicate) {
        return items_ ? std::erase_if(*items_, predicate) : 0;
    }
    void clear() { items_.reset(); }

private:
    std::unique_ptr<std::vector<T>> items_;
};

// The stored cells of one row. Cells that come in order, or after a small gap, go straight
// into `cells`, which becomes the row; a cell far beyond the others waits in `far` until the
// row's width has been charged to the budget.
struct GatheredRow {
    static constexpr std::size_t nearGap = 16;

    int row;
    int width = 0;  // the largest column + 1
    std::vector<StoredCell> cells;
    RareList<Slot> far;
    // The texts of the cells whose number format shows them otherwise, by column.
    RareList<std::pair<int, QString>> shown;

    // True when the cell takes the place of one stored before in the row's near cells.
    bool put(int col, StoredCell value) {
        const auto c = std::size_t(col);
        width = std::max(width, col + 1);
        if (c < cells.size() || c <= cells.size() + nearGap) {
            // A far cell of the same column came earlier: this one is the later value.
            bool replaced = false;
            if (!far.empty()) replaced = far.eraseIf([col](const Slot& s) { return s.col == col; }) > 0;
            if (c == cells.size()) {
                cells.push_back(value);
                return replaced;
            }
            if (c > cells.size()) cells.resize(c + 1);
            replaced = replaced || !cells[c].isEmpty();
            cells[c] = value;
            return replaced;
        }
        far.emplace_back(Slot{col, value});
        return false;
    }
};

// The stored cells of one worksheet, row by row in order, before they are made dense.
struct GatheredSheet {
    // A deque grows without moving the rows it holds.
    std::deque<GatheredRow> rows;
    std::vector<double> columnWidths;  // Sheet::columnWidths
    std::vector<QString> texts;        // of StoredCell::Kind::text

    // What the dense rows take: one unit per row and one per cell, gaps included.
    std::uint64_t denseSize() const {
        if (rows.empty()) return 0;
        std::uint64_t total = std::uint64_t(rows.back().row);
        for (const GatheredRow& row : rows) total += std::uint64_t(row.width);
        return total;
    }

    // What the cells show under their number formats, row by row; taken before dense().
    std::vector<std::vector<QString>> shown() const {
        std::vector<std::vector<QString>> out;
        for (const GatheredRow& row : rows) {
            if (row.shown.empty()) continue;
            if (out.size() < std::size_t(row.row)) out.resize(std::size_t(row.row));
            auto& texts = out[std::size_t(row.row - 1)];
            for (const auto& [col, text] : row.shown) {
                if (texts.size() <= std::size_t(col)) texts.resize(std::size_t(col) + 1);
                texts[std::size_t(col)] = text;
            }
        }
        return out;
    }

    // The cells of the sheet as a table: its rows, each completed to the widest.
    std::int64_t laidOut() const { return DocLimits::cells(rows.empty() ? 0 : rows.back().row, widest()); }

    int widest() const {
        int out = 0;
        for (const GatheredRow& row : rows) out = std::max(out, row.width);
        return out;
    }

    // A stored cell as a value; its own text is taken, a shared one copied.
    CellValue take(const StoredCell& cell, const std::vector<QString>& shared) { return valueOf(cell, shared, texts); }

    // One row made dense into `out`, its cells taken.
    void dense(GatheredRow& row, const std::vector<QString>& shared, std::vector<CellValue>& out) {
        out.clear();
        out.reserve(std::size_t(row.width));
        const std::size_t near = std::min(row.cells.size(), std::size_t(row.width));
        for (std::size_t c = 0; c < near; ++c) out.push_back(take(row.cells[c], shared));
        out.resize(std::size_t(row.width));
        // Far cells came later than the near ones of their column, so they win.
        for (const Slot& slot : row.far) out[std::size_t(slot.col)] = take(slot.value, shared);
        // Given back as the row goes: memory holds the rows not yet handed over.
        std::vector<StoredCell>().swap(row.cells);
        row.far.clear();
    }

    Rows dense(const std::vector<QString>& shared) {
        if (rows.empty()) return {};
        Rows out(std::size_t(rows.back().row));
        for (GatheredRow& row : rows) dense(row, shared, out[std::size_t(row.row - 1)]);
        rows = std::deque<GatheredRow>();
        texts = std::vector<QString>();
        return out;
    }
};

// The events of a part, from the fast scanner or from the full parser, as the readers'
// handlers take them: element tags, the unprefixed attributes and UTF-8 text.
using XmlScan::Attribute;
using XmlScan::Tag;

Tag tagOf(const QString& name) {
    if (name == QLatin1String("x:c")) return Tag::c;
    if (name == QLatin1String("x:v")) return Tag::v;
    if (name == QLatin1String("x:row")) return Tag::row;
    if (name == QLatin1String("x:is")) return Tag::is;
    if (name == QLatin1String("x:t")) return Tag::t;
    if (name == QLatin1String("x:rPh")) return Tag::rPh;
    if (name == QLatin1String("x:si")) return Tag::si;
    if (name == QLatin1String("x:col")) return Tag::col;
    return Tag::other;
}

// Reads a part into `handler`: first with the fast scanner while the part is inflated, and,
// when the part holds XML the scanner does not take, again from the start with the full
// parser (which also reports a malformed part). `reset` clears what the handler gathered.
void readPart(const PartSource& source, const QString& partName, XmlScan::Handler& handler,
              const std::function<void()>& reset) {
    {
        XmlScan::Scanner scanner(handler);
        bool taken = true;
        const auto feed = [&](const char* data, std::size_t size) {
            if (taken) taken = scanner.feed(data, size);
        };
        if (source.inflatedAside)
            streamAside(source.stream, feed);
        else
            source.stream(feed);
        if (taken && scanner.finish()) return;
    }
    reset();
    std::vector<Attribute> attributes;
    std::vector<QByteArray> storage;
    OOXMLSAX sax;
    sax.onStart = [&](const QString& name, const XAttributes& attrs) {
        attributes.clear();
        storage.clear();
        storage.reserve(2 * attrs.size());
        for (const auto& [key, value] : attrs) {
            if (key.contains(u':')) continue;
            storage.push_back(key.toUtf8());
            storage.push_back(value.toUtf8());
        }
        for (std::size_t i = 0; i < storage.size(); i += 2)
            attributes.push_back(
                Attribute{std::string_view(storage[i].constData(), std::size_t(storage[i].size())),
                          std::string_view(storage[i + 1].constData(), std::size_t(storage[i + 1].size()))});
        handler.start(tagOf(name), attributes);
    };
    sax.onEnd = [&](const QString& name) { handler.end(tagOf(name)); };
    sax.onText = [&](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        handler.text(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    };
    sax.parse(source.whole(), partName);
}

QString fromUtf8(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

bool isAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// OOXMLValue::toInt of an attribute's bytes; plain digits without a detour.
std::optional<std::int64_t> intOf(std::string_view bytes) {
    if (!bytes.empty() && bytes.size() <= 9 &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int64_t v = 0;
        for (char c : bytes) v = v * 10 + (c - '0');
        return v;
    }
    return OOXMLValue::toInt(fromUtf8(bytes));
}

// The cell types, by their exact text.
enum class CellType { number, shared, inlineString, string, error, boolean, date };

CellType cellTypeOf(std::string_view t) {
    if (t == "s") return CellType::shared;
    if (t == "inlineStr") return CellType::inlineString;
    if (t == "str") return CellType::string;
    if (t == "e") return CellType::error;
    if (t == "b") return CellType::boolean;
    if (t == "d") return CellType::date;
    return CellType::number;
}

// The text cellValue() takes for a type: every text other than these types a cell as a
// number, as "n" does.
QString typeName(CellType type) {
    switch (type) {
        case CellType::shared:
            return QStringLiteral("s");
        case CellType::inlineString:
            return QStringLiteral("inlineStr");
        case CellType::string:
            return QStringLiteral("str");
        case CellType::error:
            return QStringLiteral("e");
        case CellType::boolean:
            return QStringLiteral("b");
        case CellType::date:
            return QStringLiteral("d");
        case CellType::number:
            break;
    }
    return QStringLiteral("n");
}

std::string_view trimAsciiBlanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// One pass over a worksheet part. Cells are gathered per row as they come; the rows are made
// dense only after the size of every sheet was charged to the workbook's budget, so memory
// follows the cells the parts hold, however far apart their references lie.
class SheetParser final : public XmlScan::Handler {
public:
    // `deferShared`: the shared strings are still being read; cells keep the index they give
    // and settle() looks them up once the table is complete.
    SheetParser(const std::vector<QString>& shared, const std::vector<std::optional<DateKind>>& dateKinds,
                bool date1904, TextBudget& text, const std::vector<NumberFormat>* formats = nullptr,
                bool deferShared = false)
        : shared_(shared),
          dateKinds_(dateKinds),
          date1904_(date1904),
          text_(text),
          formats_(formats),
          deferShared_(deferShared) {}

    GatheredSheet run(const PartSource& source, const QString& partName) {
        // Read again from the start, the sheet's text is counted once.
        const TextBudget before = text_;
        readPart(source, partName, *this, [this, before] {
            *this = SheetParser(shared_, dateKinds_, date1904_, text_, formats_, deferShared_);
            text_ = before;
        });
        return gathered();
    }

    // What the events handed so far gathered.
    GatheredSheet gathered() {
        // Rows nearly always come in order: sorted only when one did not.
        const auto byRow = [](const GatheredRow& a, const GatheredRow& b) { return a.row < b.row; };
        if (!std::is_sorted(rows_.begin(), rows_.end(), byRow)) std::sort(rows_.begin(), rows_.end(), byRow);
        return GatheredSheet{std::move(rows_), std::move(widths_), std::move(texts_)};
    }

    // Between two cells, as at the start of a row: no cell, value, text or reading open.
    bool betweenCells() const { return !inCell_ && !inValue_ && !inInline_ && !countedT_ && phonetic_ == 0; }
    // Whether the first element was a row that gives its number: what came before it in
    // the part does not change where its cells go.
    bool ledByNumberedRow() const { return ledByNumberedRow_; }

    // Whether a deferred cell of a shared string took the place of another cell, or another
    // took its place: which one stands then depends on the table, and the sheet is read again.
    bool replacedDeferred() const { return replacedDeferred_; }

    SheetParser& operator=(SheetParser&& other) noexcept {
        rows_ = std::move(other.rows_);
        widths_ = std::move(other.widths_);
        texts_ = std::move(other.texts_);
        replacedDeferred_ = other.replacedDeferred_;
        started_ = other.started_;
        ledByNumberedRow_ = other.ledByNumberedRow_;
        index_ = std::move(other.index_);
        indexed_ = other.indexed_;
        last_ = other.last_;
        row_ = other.row_;
        col_ = other.col_;
        type_ = other.type_;
        style_ = other.style_;
        value_ = std::move(other.value_);
        inline_ = std::move(other.inline_);
        inCell_ = other.inCell_;
        inValue_ = other.inValue_;
        inInline_ = other.inInline_;
        countedT_ = other.countedT_;
        phonetic_ = other.phonetic_;
        formats_ = other.formats_;
        return *this;
    }

    void start(Tag tag, const std::vector<Attribute>& attributes) override {
        if (!started_) {
            started_ = true;
            if (tag == Tag::row)
                for (const Attribute& a : attributes)
                    if (a.name.size() == 1 && a.name[0] == 'r')
                        if (const auto r = intOf(a.value); r && *r >= 1 && *r <= maxRow) ledByNumberedRow_ = true;
        }
        switch (tag) {
            case Tag::c:
                startCell(attributes);
                break;
            case Tag::v:
                inValue_ = inCell_;
                break;
            case Tag::row: {
                std::optional<std::int64_t> r;
                for (const Attribute& a : attributes)
                    if (a.name.size() == 1 && a.name[0] == 'r') r = intOf(a.value);
                if (r && *r >= 1 && *r <= maxRow)
                    row_ = int(*r);
                else
                    row_ = std::min(row_ + 1, maxRow + 1);
                col_ = -1;
                break;
            }
            case Tag::is:
                inInline_ = inCell_;
                break;
            case Tag::col:
                column(attributes);
                break;
            case Tag::rPh:
                ++phonetic_;
                break;
            case Tag::t:
                countedT_ = inInline_ && phonetic_ == 0;
                break;
            case Tag::si:
            case Tag::other:
                break;
        }
    }

    void end(Tag tag) override {
        switch (tag) {
            case Tag::c:
                inCell_ = false;
                store();
                break;
            case Tag::v:
                inValue_ = false;
                break;
            case Tag::is:
                inInline_ = false;
                break;
            case Tag::t:
                countedT_ = false;
                break;
            case Tag::rPh:
                --phonetic_;
                break;
            case Tag::row:
            case Tag::si:
            case Tag::col:
            case Tag::other:
                break;
        }
    }

    void text(std::string_view utf8) override {
        if (inValue_)
            value_ += utf8;
        else if (countedT_)
            inline_ += utf8;
    }

private:
    // A run of columns of one width (x:col): min and max from 1, the width in characters; a
    // hidden run is 0 wide. Columns past the last one given keep no width.
    void column(const std::vector<Attribute>& attributes) {
        std::optional<std::int64_t> min, max;
        std::optional<double> width;
        bool hidden = false;
        for (const Attribute& a : attributes) {
            if (a.name == "min") min = intOf(a.value);
            if (a.name == "max") max = intOf(a.value);
            if (a.name == "width") width = OOXMLValue::toDouble(fromUtf8(a.value));
            if (a.name == "hidden") hidden = a.value == "1" || a.value == "true";
        }
        if (!min || !max || *min < 1 || *max < *min || !width || !std::isfinite(*width) || *width < 0) return;
        const auto last = std::size_t(std::min<std::int64_t>(*max, maxColumn + 1));
        const auto first = std::size_t(*min);
        if (first > last) return;
        if (widths_.size() < last) widths_.resize(last, -1);
        for (std::size_t c = first; c <= last; ++c) widths_[c - 1] = hidden ? 0 : std::min(*width, 255.0);
    }

    void startCell(const std::vector<Attribute>& attributes) {
        std::optional<CellRef> ref;
        bool refBeyondLimits = false;
        type_ = CellType::number;
        style_ = 0;
        for (const Attribute& a : attributes) {
            if (a.name.size() != 1) continue;
            if (a.name[0] == 'r') {
                ref = parseRefBytes(a.value);
                refBeyondLimits = !ref && isBeyondLimits(a.value);
            } else if (a.name[0] == 't') {
                type_ = cellTypeOf(a.value);
            } else if (a.name[0] == 's') {
                style_ = intOf(a.value).value_or(0);
            }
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
    }

    StoredCell storedText(QString&& text) {
        texts_.push_back(std::move(text));
        return StoredCell{StoredCell::Kind::text, false, std::uint32_t(texts_.size() - 1), 0};
    }

    StoredCell stored(CellValue&& value) {
        switch (value.kind()) {
            case CellValue::Kind::text:
                return storedText(std::move(std::get<CellValue::Text>(value.value).text));
            case CellValue::Kind::number:
                return StoredCell{StoredCell::Kind::number, false, 0, value.as<CellValue::Number>()->value};
            case CellValue::Kind::boolean:
                return StoredCell{StoredCell::Kind::boolean, value.as<CellValue::Bool>()->value, 0, 0};
            case CellValue::Kind::empty:
                break;
        }
        return {};
    }

    // The index a shared-string cell gives, trimmed as cellValue() trims it.
    std::optional<std::int64_t> sharedIndex() const {
        const std::string_view v = value_;
        if (isAscii(v)) return integerOf(trimAsciiBlanks(v));
        const QString text = fromUtf8(v);
        const QStringView trimmed = trimBlanks(text);
        const auto digits = ascii(trimmed);
        return digits ? integerOf(*digits) : std::nullopt;
    }

    // The cell's value; the common cases straight from the bytes, the rest as the reader's
    // own cellValue gives them.
    StoredCell value(std::optional<DateKind> kind) {
        if (type_ == CellType::shared) {
            const auto index = sharedIndex();
            // No table holds 2^32 strings: each takes bytes of its part, which is bounded.
            if (!index || *index < 0 || *index >= std::int64_t(UINT32_MAX)) return {};
            if (!deferShared_ && (*index >= std::int64_t(shared_.size()) || shared_[std::size_t(*index)].isEmpty()))
                return {};
            return StoredCell{StoredCell::Kind::shared, false, std::uint32_t(*index), 0};
        }
        const std::string_view v = value_;
        if (type_ == CellType::number && isAscii(v)) {
            const std::string_view trimmed = trimAsciiBlanks(v);
            if (trimmed.empty()) return {};
            const auto number = doubleOf(trimmed);
            if (!number) return storedText(QString::fromLatin1(trimmed.data(), qsizetype(trimmed.size())));
            if (kind)
                if (auto text = formatSerial(*number, *kind, date1904_)) return storedText(std::move(*text));
            return StoredCell{StoredCell::Kind::number, false, 0, *number};
        }
        return stored(cellValue(typeName(type_), fromUtf8(value_), fromUtf8(inline_), shared_, kind, date1904_));
    }

    // The characters of a stored cell's text.
    std::uint64_t textLength(const StoredCell& cell) const {
        if (cell.kind == StoredCell::Kind::shared) return std::uint64_t(shared_[cell.index].size());
        if (cell.kind == StoredCell::Kind::text) return std::uint64_t(texts_[cell.index].size());
        return 0;
    }

    void store() {
        if (row_ < 1 || row_ > maxRow || col_ < 0 || col_ > maxColumn) return;
        std::optional<DateKind> kind;
        if (style_ >= 0 && style_ < std::int64_t(dateKinds_.size())) kind = dateKinds_[std::size_t(style_)];
        const StoredCell cell = value(kind);
        if (cell.isEmpty()) return;
        const bool deferred = deferShared_ && cell.kind == StoredCell::Kind::shared;
        if (!deferred) text_.take(textLength(cell), cell.kind == StoredCell::Kind::shared);
        std::optional<QString> shown;
        if (formats_) {
            // What a cell shows is text of the document too.
            shown = shownText(materialized(cell));
            if (shown) text_.take(CellValue::text(*shown), false);
        }
        GatheredRow& row = rowFor(row_);
        const bool replaced = row.put(col_, cell);
        if (deferShared_ && replaced) replacedDeferred_ = true;
        // A cell of the same column came earlier: this one is the later value.
        if (!row.shown.empty() && row.shown.back().first >= col_)
            row.shown.eraseIf([this](const auto& s) { return s.first == col_; });
        if (shown) row.shown.emplace_back(col_, std::move(*shown));
    }

    CellValue materialized(const StoredCell& cell) const { return valueOf(cell, shared_, texts_); }

    // The cell's text under its style's number format, when that differs from its value's.
    std::optional<QString> shownText(const CellValue& cell) const {
        if (!formats_ || style_ < 0 || style_ >= std::int64_t(formats_->size())) return std::nullopt;
        const NumberFormat& format = (*formats_)[std::size_t(style_)];
        if (format.isGeneral()) return std::nullopt;
        QString text;
        if (type_ == CellType::number) {
            const auto number = doubleOf(trimAsciiBlanks(value_));
            if (!number) return std::nullopt;
            text = format.number(*number, date1904_).text;
        } else if (const auto* t = cell.as<CellValue::Text>()) {
            text = format.text(t->text).text;
        } else {
            return std::nullopt;
        }
        if (text == cell.displayString()) return std::nullopt;
        return text;
    }

    // Rows mostly come in order: a new last row is appended without a look-up; the index of
    // row numbers is built only once a row comes back out of order.
    GatheredRow& rowFor(int number) {
        if (last_ < rows_.size() && rows_[last_].row == number) return rows_[last_];
        if (!indexed_ && (rows_.empty() || number > rows_.back().row)) return append(number);
        if (!indexed_) {
            for (std::size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].row, i);
            indexed_ = true;
        }
        const auto found = index_.find(number);
        if (found != index_.end()) {
            last_ = found->second;
            return rows_[last_];
        }
        index_.emplace(number, rows_.size());
        return append(number);
    }

    GatheredRow& append(int number) {
        last_ = rows_.size();
        GatheredRow row{number};
        // The previous row's width is the best guess of this one's.
        // Room for as many cells as the row before stored near each other; its far cells
        // (a reference beyond a gap) are not room this row is given.
        if (!rows_.empty()) row.cells.reserve(rows_.back().cells.size());
        rows_.push_back(std::move(row));
        return rows_.back();
    }

    const std::vector<QString>& shared_;
    const std::vector<std::optional<DateKind>>& dateKinds_;
    const bool date1904_;
    TextBudget& text_;
    const std::vector<NumberFormat>* formats_;

    const bool deferShared_;
    bool replacedDeferred_ = false;
    bool started_ = false;
    bool ledByNumberedRow_ = false;

    std::deque<GatheredRow> rows_;
    std::vector<double> widths_;  // by column, as x:col gives them
    std::vector<QString> texts_;
    std::unordered_map<int, std::size_t> index_;
    bool indexed_ = false;
    std::size_t last_ = 0;
    int row_ = 0;
    int col_ = -1;
    CellType type_ = CellType::number;
    std::int64_t style_ = 0;
    std::string value_;
    std::string inline_;
    bool inCell_ = false;
    bool inValue_ = false;
    bool inInline_ = false;
    bool countedT_ = false;
    int phonetic_ = 0;
};

GatheredSheet gatherSheet(const PartSource& source, const QString& partName, const std::vector<QString>& shared,
                          const std::vector<std::optional<DateKind>>& dateKinds, bool date1904, TextBudget& text,
                          const std::vector<NumberFormat>* formats = nullptr) {
    return SheetParser(shared, dateKinds, date1904, text, formats).run(source, partName);
}

// A sheet gathered while the shared strings were still being read (SheetParser's
// deferShared), made what gatherSheet would have made once the table is complete: a cell
// whose string is missing or empty is no cell, each row as wide as its last remaining cell,
// a row left without cells no row, and the strings' text charged. False when the sheet must
// be read again: a deferred cell took another's place, or another took its place.
bool settle(GatheredSheet& sheet, const std::vector<QString>& shared, TextBudget& text) {
    std::vector<int> columns;
    for (const GatheredRow& row : sheet.rows) {
        if (row.far.size() < 2) continue;
        columns.clear();
        for (const Slot& slot : row.far) columns.push_back(slot.col);
        std::sort(columns.begin(), columns.end());
        if (std::adjacent_find(columns.begin(), columns.end()) != columns.end()) return false;
    }
    const auto look = [&](StoredCell& cell) {
        if (cell.kind != StoredCell::Kind::shared) return;
        if (cell.index >= shared.size() || shared[cell.index].isEmpty()) {
            cell = {};
            return;
        }
        text.take(std::uint64_t(shared[cell.index].size()), true);
    };
    for (GatheredRow& row : sheet.rows) {
        int width = 0;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            look(row.cells[c]);
            if (!row.cells[c].isEmpty()) width = int(c) + 1;
        }
        for (Slot& slot : row.far) {
            look(slot.value);
            if (!slot.value.isEmpty()) width = std::max(width, slot.col + 1);
        }
        row.width = width;
    }
    std::erase_if(sheet.rows, [](const GatheredRow& row) { return row.width == 0; });
    return true;
}

// A large sheet read in stretches as it is inflated, each further stretch on a thread of its
// own. The part is cut before rows ("><row"): first right before the first row, the stretch
// before it read here, then about every megabyte, each stretch read by a scanner that starts
// in the context the first one ended in. The stretches give the sheet when each was taken,
// began with a row that gives its number, ended between two cells where the next one begins
// and left its rows after those before; anything else, and any error, gives nothing, and the
// caller reads the sheet in one pass, which then gives what it gives.
struct Stretched {
    GatheredSheet sheet;
    bool replacedDeferred = false;
};

std::optional<Stretched> gatherInStretches(const PartSource& source, const std::vector<QString>& shared,
                                           const std::vector<std::optional<DateKind>>& dateKinds, bool date1904,
                                           TextBudget& text, bool deferShared) {
    constexpr std::size_t stretchSize = std::size_t(1) << 20;
    // Stretches handed over and not yet read: room for one more per reader.
    const std::size_t readers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4) - 1;
    struct NotInStretches {};
    struct Stretch {
        std::string bytes;
        bool last = false;
        TextBudget text;
        GatheredSheet sheet;
        bool replacedDeferred = false;
        bool taken = false;
    };

    SheetParser first(shared, dateKinds, date1904, text, nullptr, deferShared);
    XmlScan::Scanner scanner(first);
    std::optional<XmlScan::Context> context;
    std::string pending;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Stretch> stretches;  // a deque keeps their addresses while it grows
    std::size_t next = 0;           // the next stretch to read
    std::size_t read = 0;
    bool closed = false;
    bool abandon = false;
    std::vector<std::thread> pool;

    const auto readStretches = [&] {
        for (;;) {
            Stretch* stretch = nullptr;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return abandon || closed || next < stretches.size(); });
                if (abandon || next == stretches.size()) return;
                stretch = &stretches[next++];
            }
            try {
                SheetParser parser(shared, dateKinds, date1904, stretch->text, nullptr, deferShared);
                XmlScan::Scanner part(parser, *context);
                bool taken = part.feed(stretch->bytes.data(), stretch->bytes.size());
                taken = taken && (stretch->last ? part.finish() : part.context() == context);
                stretch->taken = taken && parser.betweenCells() && parser.ledByNumberedRow();
                stretch->replacedDeferred = parser.replacedDeferred();
                stretch->sheet = parser.gathered();
            } catch (...) {
                stretch->taken = false;
            }
            std::string().swap(stretch->bytes);
            {
                const std::lock_guard guard(lock);
                ++read;
            }
            changed.notify_all();
        }
    };
    const auto stop = [&](bool abandoned) {
        {
            const std::lock_guard guard(lock);
            closed = true;
            abandon = abandoned;
        }
        changed.notify_all();
        for (std::thread& reader : pool) reader.join();
        pool.clear();
    };

    const auto handOver = [&](std::string bytes, bool last) {
        if (!context) {
            if (!scanner.feed(bytes.data(), bytes.size())) throw NotInStretches{};
            if (last) {
                if (!scanner.finish()) throw NotInStretches{};
                return;
            }
            context = scanner.context();
            if (!context || !first.betweenCells()) throw NotInStretches{};
            for (std::size_t i = 0; i < readers; ++i) pool.emplace_back(readStretches);
            return;
        }
        {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return stretches.size() - read <= readers; });
            stretches.push_back(Stretch{std::move(bytes), last, {}, {}, false, false});
        }
        changed.notify_all();
    };

    try {
        streamAside(source.stream, [&](const char* data, std::size_t size) {
            pending.append(data, size);
            if (context && pending.size() < stretchSize) return;
            // Before the first row, then before the last row of what came.
            const std::string_view view(pending);
            const auto isCut = [&](std::size_t at) {
                return at + 5 < view.size() && (view[at + 5] == ' ' || view[at + 5] == '>');
            };
            std::size_t cut = std::string_view::npos;
            if (!context) {
                for (std::size_t at = view.find("><row"); at != std::string_view::npos; at = view.find("><row", at + 1))
                    if (isCut(at)) {
                        cut = at + 1;
                        break;
                    }
            } else {
                for (std::size_t at = view.rfind("><row"); at != std::string_view::npos && at > 0;
                     at = view.rfind("><row", at - 1))
                    if (isCut(at)) {
                        cut = at + 1;
                        break;
                    }
            }
            if (cut == std::string_view::npos) {
                // A part that is not cut into stretches is read in one pass.
                if (pending.size() > 8 * stretchSize) throw NotInStretches{};
                return;
            }
            // The rest begins the next stretch, with room for a whole one.
            std::string rest;
            rest.reserve(stretchSize + (std::size_t(1) << 19));
            rest.assign(pending, cut);
            pending.resize(cut);
            handOver(std::exchange(pending, std::move(rest)), false);
        });
        handOver(std::move(pending), true);
    } catch (...) {
        stop(true);
        return std::nullopt;
    }
    stop(false);

    Stretched out{first.gathered(), first.replacedDeferred()};
    GatheredSheet& sheet = out.sheet;
    for (Stretch& stretch : stretches) {
        if (!stretch.taken) return std::nullopt;
        std::deque<GatheredRow>& rows = stretch.sheet.rows;
        if (!rows.empty() && !sheet.rows.empty() && rows.front().row <= sheet.rows.back().row) return std::nullopt;
        // The stretch's own texts follow those before.
        if (const auto offset = std::uint32_t(sheet.texts.size()); offset > 0 && !stretch.sheet.texts.empty()) {
            const auto shift = [offset](StoredCell& cell) {
                if (cell.kind == StoredCell::Kind::text) cell.index += offset;
            };
            for (GatheredRow& row : rows) {
                for (StoredCell& cell : row.cells) shift(cell);
                for (Slot& slot : row.far) shift(slot.value);
            }
        }
        sheet.texts.insert(sheet.texts.end(), std::make_move_iterator(stretch.sheet.texts.begin()),
                           std::make_move_iterator(stretch.sheet.texts.end()));
        for (GatheredRow& row : rows) sheet.rows.push_back(std::move(row));
        // A later width of a column is the one that stands.
        const std::vector<double>& widths = stretch.sheet.columnWidths;
        if (sheet.columnWidths.size() < widths.size()) sheet.columnWidths.resize(widths.size(), -1);
        for (std::size_t c = 0; c < widths.size(); ++c)
            if (widths[c] >= 0) sheet.columnWidths[c] = widths[c];
        out.replacedDeferred = out.replacedDeferred || stretch.replacedDeferred;
        text.absorb(stretch.text);
        stretch.sheet = GatheredSheet();
    }
    return out;
}

// The shared-string table: one entry per x:si, its counted text runs joined.
class StringsParser final : public XmlScan::Handler {
public:
    std::vector<QString> run(const PartSource& source, const QString& partName) {
        readPart(source, partName, *this, [this] {
            list_.clear();
            text_.clear();
            inSi_ = countedT_ = false;
            phonetic_ = 0;
        });
        return std::move(list_);
    }

    void start(Tag tag, const std::vector<Attribute>&) override {
        if (tag == Tag::t) {
            countedT_ = inSi_ && phonetic_ == 0;
        } else if (tag == Tag::si) {
            inSi_ = true;
            text_.clear();
        } else if (tag == Tag::rPh) {
            ++phonetic_;
        }
    }
    void end(Tag tag) override {
        if (tag == Tag::t) {
            countedT_ = false;
        } else if (tag == Tag::si) {
            // "_x" in the text is "_x" in its bytes: most strings have no escape to look for.
            QString text = fromUtf8(text_);
            if (text_.find("_x") != std::string::npos) text = decodeEscapes(text);
            list_.push_back(std::move(text));
            text_.clear();
            inSi_ = false;
        } else if (tag == Tag::rPh) {
            --phonetic_;
        }
    }
    void text(std::string_view utf8) override {
        if (countedT_) text_ += utf8;
    }

private:
    std::vector<QString> list_;
    std::string text_;
    bool inSi_ = false;
    bool countedT_ = false;
    int phonetic_ = 0;
};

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
    return StringsParser().run(PartSource::of(part), partName);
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

std::vector<NumberFormat> styleFormats(const XNode& styles) {
    std::map<std::int64_t, QString> custom;
    if (const XNode* formats = styles.child(QStringLiteral("x:numFmts"))) {
        for (const XNode* format : formats->childrenNamed(QStringLiteral("x:numFmt"))) {
            const auto id = OOXMLValue::toInt((*format)[QStringLiteral("numFmtId")]);
            if (!id) continue;
            custom[*id] = (*format)[QStringLiteral("formatCode")].value_or(QString());
        }
    }
    std::vector<NumberFormat> out;
    const XNode* xfs = styles.child(QStringLiteral("x:cellXfs"));
    if (!xfs) return out;
    // Styles mostly share a few formats: each code is compiled once.
    std::map<QString, NumberFormat> compiled;
    for (const XNode* xf : xfs->childrenNamed(QStringLiteral("x:xf"))) {
        const std::int64_t id = OOXMLValue::toInt((*xf)[QStringLiteral("numFmtId")]).value_or(0);
        QString code;
        if (const auto found = custom.find(id); found != custom.end()) {
            code = found->second;
        } else if (auto builtIn = NumberFormat::builtInCode(id)) {
            code = std::move(*builtIn);
        }
        auto at = compiled.find(code);
        if (at == compiled.end()) at = compiled.emplace(code, NumberFormat(code)).first;
        out.push_back(at->second);
    }
    return out;
}

Rows sheetRows(const QByteArray& part, const QString& partName, const std::vector<QString>& shared,
               const std::vector<std::optional<DateKind>>& dateKinds, bool date1904) {
    TextBudget text;
    GatheredSheet sheet = gatherSheet(PartSource::of(part), partName, shared, dateKinds, date1904, text);
    CellBudget().take(sheet.denseSize());
    return sheet.dense(shared);
}

// ---- values

std::optional<CellRef> parseRef(QStringView reference) { return parseRefBytes(reference.toUtf8().toStdString()); }

CellValue cellValue(QStringView type, const QString& value, const QString& inlineText,
                    const std::vector<QString>& shared, std::optional<DateKind> kind, bool date1904) {
    if (type == u"s") {
        const QStringView trimmed = trimBlanks(value);
        if (trimmed.isEmpty()) return CellValue::empty();
        const auto digits = ascii(trimmed);
        const auto index = digits ? integerOf(*digits) : std::nullopt;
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
    const auto digits = ascii(trimmed);
    const auto number = digits ? doubleOf(*digits) : std::nullopt;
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

namespace {

// The sheets of a workbook, gathered and charged to the bounds, not yet made dense.
struct GatheredBook {
    std::vector<QString> names;
    std::deque<GatheredSheet> sheets;
    std::vector<QString> shared;
};

// The shared strings of a large workbook are read on a thread of their own while the first
// sheet is gathered.
constexpr std::uint64_t sharedAsideFrom = std::uint64_t(1) << 20;

void gatherSheets(const ZipReader& zip, const XNode& root, const std::vector<OPCRelationship>& rels,
                  const QHash<QString, const OPCRelationship*>& byId, Purpose purpose, GatheredBook& book,
                  const std::thread& strings, const std::function<void()>& joinStrings);

GatheredBook gatherBook(const QByteArray& data, Purpose purpose) {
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

    GatheredBook book;
    std::vector<QString>& shared = book.shared;
    const OPCRelationship* sharedRel = firstOfType(rels, QLatin1String("/sharedStrings"));
    const std::optional<ZipEntry> sharedEntry = sharedRel ? zip.entry(sharedRel->target) : std::nullopt;
    // Only for the cells as they are: a document's shown texts need the strings at once.
    std::exception_ptr sharedError;
    std::thread strings;
    if (sharedEntry && purpose == Purpose::workbook && sharedEntry->uncompressedSize >= sharedAsideFrom) {
        try {
            strings = std::thread([&] {
                try {
                    shared = StringsParser().run(PartSource::of(zip, *sharedEntry), sharedRel->target);
                } catch (...) {
                    sharedError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the table first, as a small one.
            shared = StringsParser().run(PartSource::of(zip, *sharedEntry), sharedRel->target);
        }
    } else if (sharedEntry) {
        shared = StringsParser().run(PartSource::of(zip, *sharedEntry), sharedRel->target);
    }
    // The table complete, or its error thrown: it comes before what the sheets throw, as
    // the table is read first.
    const auto joinStrings = [&] {
        if (!strings.joinable()) return;
        strings.join();
        if (sharedError) std::rethrow_exception(sharedError);
    };
    try {
        gatherSheets(zip, root, rels, byId, purpose, book, strings, joinStrings);
    } catch (...) {
        joinStrings();
        throw;
    }
    joinStrings();
    return book;
}

void gatherSheets(const ZipReader& zip, const XNode& root, const std::vector<OPCRelationship>& rels,
                  const QHash<QString, const OPCRelationship*>& byId, Purpose purpose, GatheredBook& book,
                  const std::thread& strings, const std::function<void()>& joinStrings) {
    const bool date1904 = uses1904(root);
    const std::vector<QString>& shared = book.shared;
    std::vector<std::optional<DateKind>> dateKinds;
    std::vector<NumberFormat> formats;
    if (const OPCRelationship* rel = firstOfType(rels, QLatin1String("/styles")))
        if (const auto entry = zip.entry(rel->target)) {
            const XNode styles = XNode::parse(zip.data(*entry), rel->target);
            dateKinds = styleDateKinds(styles);
            formats = styleFormats(styles);
        }

    const XNode* sheets = root.child(QStringLiteral("x:sheets"));
    if (!sheets) return;
    std::deque<GatheredSheet>& gathered = book.sheets;
    TextBudget text;
    text.asDocument = purpose == Purpose::document;
    for (const XNode* sheet : sheets->childrenNamed(QStringLiteral("x:sheet"))) {
        const auto id = (*sheet)[QStringLiteral("r:id")];
        if (!id) continue;
        const OPCRelationship* rel = byId.value(*id);
        if (!rel || !rel->type.endsWith(QLatin1String("/worksheet"))) continue;
        const auto entry = zip.entry(rel->target);
        if (!entry) continue;
        QString name = (*sheet)[QStringLiteral("name")].value_or(QStringLiteral("Sheet%1").arg(book.names.size() + 1));
        const PartSource source = PartSource::of(zip, *entry);
        const std::vector<NumberFormat>* shownBy = purpose == Purpose::document ? &formats : nullptr;
        const bool deferred = strings.joinable();
        const TextBudget before = text;
        std::optional<Stretched> read;
        if (purpose == Purpose::workbook && source.inflatedAside)
            read = gatherInStretches(source, shared, dateKinds, date1904, text, deferred);
        if (!read) {
            text = before;
            SheetParser parser(shared, dateKinds, date1904, text, shownBy, deferred);
            read = Stretched{parser.run(source, rel->target), parser.replacedDeferred()};
        }
        if (deferred) {
            joinStrings();
            if (read->replacedDeferred || !settle(read->sheet, shared, text)) {
                read = std::nullopt;
                text = before;
                read = Stretched{gatherSheet(source, rel->target, shared, dateKinds, date1904, text, shownBy)};
            }
        }
        gathered.push_back(std::move(read->sheet));
        book.names.push_back(std::move(name));
    }
    CellBudget budget;
    std::int64_t tableCells = 0;
    for (const GatheredSheet& sheet : gathered) {
        budget.take(sheet.denseSize());
        // As tables, each sheet is laid out to its widest row, and within the document's
        // bounds before a single row is made: a long sheet is laid out as several tables, so
        // only its widest row must fit one.
        const std::int64_t cells = sheet.laidOut();
        const bool beyond = cells > DocLimits::maxDocumentCells - tableCells;
        tableCells = beyond ? DocLimits::maxDocumentCells + 1 : tableCells + cells;
        if (purpose == Purpose::document && (sheet.widest() > DocLimits::maxTableCells || beyond))
            throw OfficeError::tooLarge(QStringLiteral("the workbook's sheets hold more cells than a document may"));
    }
}

}  // namespace

Workbook readData(const QByteArray& data, Purpose purpose) {
    GatheredBook book = gatherBook(data, purpose);
    Workbook workbook;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        Sheet sheet{std::move(book.names[i]), {}};
        sheet.shown = book.sheets[i].shown();
        sheet.columnWidths = std::move(book.sheets[i].columnWidths);
        sheet.rows = book.sheets[i].dense(book.shared);
        workbook.sheets.push_back(std::move(sheet));
    }
    return workbook;
}

void readRows(const QByteArray& data, const RowSink& sink) {
    GatheredBook book = gatherBook(data, Purpose::workbook);
    const std::vector<CellValue> none;
    std::vector<CellValue> cells;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        GatheredSheet& sheet = book.sheets[i];
        sink.sheet(book.names[i]);
        int next = 1;
        for (GatheredRow& row : sheet.rows) {
            for (; next < row.row; ++next) sink.row(none);
            sheet.dense(row, book.shared, cells);
            sink.row(cells);
            next = row.row + 1;
        }
        sheet.rows = std::deque<GatheredRow>();
        sheet.texts = std::vector<QString>();
    }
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
