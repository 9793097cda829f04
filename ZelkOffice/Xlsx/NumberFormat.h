#pragma once
// Spreadsheet number formats: a cell's value as the sheet shows it under its format code
// ("#,##0", "0.00%", "yyyy/m/d", "[$¥-411]#,##0;[Red]-#,##0", "# ?/?", "@"). A code is
// compiled once and then shows any number of values.
//
//   sections   up to four, positive;negative;zero;text, or chosen by conditions ([>=1000]);
//              a negative number in its own section is shown without its sign
//   numbers    0 # ? placeholders, grouping and scaling commas, %, E+ E- (engineering when
//              the mantissa has several integer places), fractions with a fixed or a
//              bounded denominator, literal text ("..." \c), _c as a space, *c dropped
//   dates      y m d h s in all their lengths, [h] [m] [s], fractional seconds, AM/PM and
//              A/P, English month and day names, Japanese weekdays (aaa, aaaa) and eras
//              (g gg ggg, e ee), in the 1900 date system of serials (day 60 is 1900-02-29)
//   tags       colours ([Red], [Color10]) reported with the text, currency tags [$¥-411]
//              shown as their symbol, locale tags and the rest dropped
//   General    15 significant digits, as spreadsheets show them; exponent form only for
//              magnitudes from 1e16 and below 1e-9
//
// Rounding is half away from zero on the decimal digits of the value held to 15 significant
// digits, so 1.005 under "0.00" is 1.01, as spreadsheets show it.

#include "ZelkDoc/Model/DocModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zelk {

class NumberFormat {
public:
    // What a cell shows: its text and, when its section names one, its colour.
    struct Shown {
        QString text;
        std::optional<DocColor> color;
        bool operator==(const Shown&) const = default;
    };

    // An empty code and "General" show numbers in the general way.
    explicit NumberFormat(const QString& code = QString());

    // The number as the code shows it. A number under a date or time section is a serial of
    // the 1900 date system, or of the 1904 one when `date1904`; one that no date has
    // (negative, or after 9999-12-31) is shown in the general way.
    Shown number(double value, bool date1904 = false) const;
    // A text cell: the code's text section with "@" standing for the text, or the text itself
    // when the code has none.
    Shown text(const QString& text) const;

    // Whether the section that positive numbers take shows a date or a time.
    bool showsDateTime() const;
    bool isGeneral() const;

    // The code of a built-in format id (0 to 58), as a Japanese spreadsheet program shows
    // the ids whose form depends on the locale (14 is "yyyy/m/d"); nothing for other ids.
    static std::optional<QString> builtInCode(std::int64_t id);
    // A number in the general way: "741.2", "0.3", "123456789012", "1E+20", "1E-10".
    static QString general(double value);
    // A number in the general way as a cell of limited width shows it: the general form when
    // `fits` takes it, else the longest that fits of the value rounded to fewer decimals (while
    // a significant digit is left), of the exponent form with fewer digits ("1.23457E+14"), and
    // of the value rounded to whole units; "###" when none fits.
    static QString generalFitting(double value, const std::function<bool(const QString&)>& fits);

    struct CivilDate {
        std::int64_t year = 0;
        int month = 1;
        int day = 1;
        bool operator==(const CivilDate&) const = default;
    };
    // The proleptic Gregorian date of a day count from 1970-01-01.
    static CivilDate civil(std::int64_t daysSince1970);

    struct Compiled;

private:
    // Shared between copies: a compiled code never changes.
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace zelk
