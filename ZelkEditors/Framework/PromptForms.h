#pragma once
// What the prompts decide, without widgets: whether their input may be confirmed, the
// linked width and height of the size prompt, and what they read of the file (whether a
// PDF is protected, an image's upright size). A prompt checks only the form of its input;
// the engine checks the rest when the action runs.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace zelk::Prompts {

// A number as the size fields take one: an optional "+" or "-", then ASCII digits, within
// the 64-bit range. Empty text, blanks, a lone sign, any other character (full-width
// digits too) and larger values are not numbers.
std::optional<std::int64_t> number(const QString& text);

// Whether `text` holds nothing but blanks: the space separators (U+0020, U+3000 and the
// others of category Zs) and the tab. Line breaks count as text.
bool isBlank(const QString& text);

// The password prompt: removing needs one password, setting needs two that match.
bool passwordValid(bool removing, const QString& password, const QString& repeated);
// Whether the "doesn't match" line shows: setting, something repeated, and it differs.
bool passwordMismatch(bool removing, const QString& password, const QString& repeated);

// Whether the PDF at `path` is protected (also by an owner password alone); false when it
// cannot be read as a PDF, so that the prompt sets a password and the engine reports.
bool isProtectedPdf(const QString& path);

// An image's size as it is shown: its stored pixel size, width and height swapped for the
// orientations 5 to 8 (a quarter turn). Each side is 0 when it cannot be read.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize uprightSize(const QString& path);

// The two fields of the size prompt, kept in the image's aspect ratio: a number typed into
// one field sets the other, rounded halves away from zero. A linked write happens only when
// the other field's text differs, so the exchange stops once both agree.
class ResizeForm {
public:
    explicit ResizeForm(PixelSize original);

    // As the prompt opens: half the size in both fields (dropping the fraction), then each
    // field's change handled as if typed, the width first. 999 x 500 opens at 499 x 250
    // and settles at 500 x 250.
    void open();
    // A field's text as the user left it.
    void setWidth(const QString& text);
    void setHeight(const QString& text);

    const QString& width() const { return width_; }
    const QString& height() const { return height_; }
    PixelSize original() const { return original_; }

    // Confirming needs a width above 0; the height is not checked.
    bool canConfirm() const;
    // The larger of the two numbers, 0 for a field that holds none.
    std::int64_t longEdge() const;

    // After either field's text changed.
    std::function<void()> changed;

private:
    void widthChanged();
    void heightChanged();
    void store(QString& field, const QString& text, void (ResizeForm::*handler)());

    PixelSize original_;
    QString width_;
    QString height_;
    // How deep linked writes go; a few steps settle every real size, the limit keeps values
    // near the 64-bit ends from trading rounding errors for ever.
    int linkDepth_ = 0;
};

}  // namespace zelk::Prompts
