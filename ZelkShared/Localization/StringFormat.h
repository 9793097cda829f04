#pragma once
// printf-style formatting of the localised format texts, applied after L(...):
//   formatString(L("%d 件中 %d 件できました"), {total, done})
// Conversions: %d %i %u (integers), %x %X (hexadecimal), %f (fixed, precision 6 unless
// given), %@ and %s (text, or a number in its shortest form), %%. Flags "0" and "-", a
// width and ".precision" are honoured; length modifiers (l, ll, h, z, q, j, t) are
// accepted and ignored. Positional forms ("%2$d") take the numbered argument, so an
// English text may use the arguments in another order. Numbers never depend on the C
// locale. A placeholder without an argument becomes empty; an unknown conversion is
// copied as written.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace zelk {

class FormatArg {
public:
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_signed_v<T>) FormatArg(T v)
        : value_(static_cast<std::int64_t>(v)) {}  // NOLINT
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_unsigned_v<T>) FormatArg(T v)
        : value_(static_cast<std::uint64_t>(v)) {}                 // NOLINT
    FormatArg(double v) : value_(v) {}                             // NOLINT
    FormatArg(std::string_view v) : value_(std::string(v)) {}      // NOLINT
    FormatArg(const char* v) : value_(std::string(v ? v : "")) {}  // NOLINT
    FormatArg(std::string v) : value_(std::move(v)) {}             // NOLINT

    using Value = std::variant<std::int64_t, std::uint64_t, double, std::string>;
    const Value& value() const { return value_; }

private:
    Value value_;
};

std::string formatString(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace zelk
