#pragma once
// The neutral form of tabular data. Readers of spreadsheets, CSV/TSV and PDF tables
// produce a Workbook; writers and the engine consume one. Plain values throughout.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zelk {

struct CellValue {
    struct Text {
        QString text;
        bool operator==(const Text&) const = default;
    };
    struct Number {
        double value = 0;
        bool operator==(const Number&) const = default;
    };
    struct Bool {
        bool value = false;
        bool operator==(const Bool&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    // The cases in their fixed order; Kind follows the same order.
    using Value = std::variant<Text, Number, Bool, Empty>;
    enum class Kind { text, number, boolean, empty };

    Value value = Empty{};

    static CellValue text(QString text) { return {Text{std::move(text)}}; }
    static CellValue number(double value) { return {Number{value}}; }
    static CellValue boolean(bool value) { return {Bool{value}}; }
    static CellValue empty() { return {Empty{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    // Types a cell from untyped text: empty, number (thousands separators, currency
    // signs, percent, accounting negatives) or text holding the trimmed input.
    // Never gives a bool.
    static CellValue guess(const QString& text);
    // The number guess() makes of a text, or nothing when it makes text or empty; builds no
    // string for the common forms.
    static std::optional<double> guessNumber(QStringView text);
    // The text without white space and line breaks at either end, as guess() trims it.
    static QStringView trimmedView(QStringView text);

    // The one text form of a cell: integral numbers below 1e15 without a fraction,
    // other numbers in the shortest form that reads back the same, TRUE / FALSE.
    QString displayString() const;

    bool operator==(const CellValue&) const = default;
};

struct Sheet {
    QString name;
    std::vector<std::vector<CellValue>> rows;
    // What cells show where that differs from their value's text form: a number under its
    // number format ("1,234", "5%", "2024/1/1"), a number typed from text as it was written
    // ("19.90"). Rows and cells may be fewer than in `rows`; a null text shows the value's
    // displayString. Only outputs meant for reading use it.
    std::vector<std::vector<QString>> shown;
    // The widths the sheet gives its columns, in characters of its default font, by column;
    // negative where it gives none, 0 for a hidden column. Only outputs meant for reading use it.
    std::vector<double> columnWidths;

    // The length of the longest row; 0 without rows.
    std::int64_t columnCount() const;
    // The text a cell shows: its entry in `shown`, or its value's displayString.
    QString shownText(std::size_t row, std::size_t column) const;
};

struct Workbook {
    std::vector<Sheet> sheets;
};

}  // namespace zelk
