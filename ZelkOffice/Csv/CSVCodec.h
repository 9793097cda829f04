#pragma once
// One sheet to and from delimited text (CSV, TSV). Reading finds the encoding by itself
// (byte-order marks, strict UTF-8, UTF-16 without a mark, Windows-31J, EUC-JP, the Western
// single-byte code pages), honours a "sep=" first line, detects tab, comma or semicolon when
// no delimiter is given, parses quoted fields and all three kinds of line break, and types
// every field through CellValue::guess. Writing gives UTF-8 with CR LF line ends, optionally
// after a byte-order mark, quoting only the fields that need it.
//
// Every decoder is strict (ICU with a stop callback): a truncated sequence, an odd byte count
// of UTF-16 or a lone surrogate never passes as text of that encoding. A cell beginning with
// "=" is data like any other and is written as it is.

#include "ZelkDoc/Model/Workbook.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::CSVCodec {

// The encoding decode() found.
enum class Encoding { utf8, utf8BOM, utf16LE, utf16BE, shiftJIS, eucJP, latin1 };

// The case's own name ("utf8BOM"), and back; nothing for an unknown name.
QString rawValue(Encoding encoding);
std::optional<Encoding> encodingFromRawValue(QStringView raw);

// One parsed field: its characters without the enclosing quotes, doubled quotes reduced to
// one, and whether it opened with a quote.
struct Field {
    QString text;
    bool quoted = false;
    bool operator==(const Field&) const = default;
};
using Records = std::vector<std::vector<Field>>;

struct Decoded {
    QString text;
    Encoding encoding = Encoding::utf8;
};

// Decodes, removes a "sep=" first line, picks the delimiter (the given one, else the
// announced one, else detectDelimiter), parses and types the fields.
// Throws OfficeError::invalidDocument when no encoding fits.
Sheet read(const QByteArray& data, std::optional<char32_t> delimiter, const QString& name);
// The rows of read() one at a time as they are parsed (without the shown texts of numbers,
// which only a document uses); throws what read() throws, before the first row, and what
// `row` throws.
void readRows(const QByteArray& data, std::optional<char32_t> delimiter,
              const std::function<void(const std::vector<CellValue>& cells)>& row);

// The text of the bytes and the encoding that gave it; throws
// OfficeError::invalidDocument("text encoding not recognised").
Decoded decode(const QByteArray& data);

// Tab, comma or semicolon, from the counts of the first 20 lines (line breaks inside quotes
// do not count); a comma when none of them occurs.
char32_t detectDelimiter(QStringView text);

// The records of the text: a state machine over its scalars, never failing.
Records parse(QStringView text, char32_t delimiter);

// UTF-8 with CR LF after each row, preceded by EF BB BF when `bom`; trailing empty cells of
// a row are left out.
QByteArray encode(const Sheet& sheet, char32_t delimiter, bool bom);

// What encode() writes, a row at a time, for rows that never stand together in a Sheet.
class Encoder {
public:
    Encoder(char32_t delimiter, bool bom);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void row(const std::vector<CellValue>& cells);
    qsizetype size() const;
    void reserve(qsizetype bytes);
    QByteArray take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zelk::CSVCodec
