/*
 * Holds the rules behind the prompts' fields: reading typed numbers, comparing passwords,
 * inspecting files and keeping width and height in proportion. ResizeForm keeps both fields as
 * text; an edit goes through store(), which reports the change and runs that field's handler, and
 * the handler stores the matching value in the other field. The file checks turn exceptions into a
 * plain "no" or an empty size.
 */
#include "ZelkEditors/Framework/PromptForms.h"

#include "ZelkCore/Files/SourceFile.h"
#include "ZelkDoc/Image/ImageFile.h"
#include "ZelkDoc/Image/ImageMetadata.h"
#include "ZelkDoc/Model/SafeInt.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <charconv>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace zelk::Prompts {

namespace {

constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
constexpr int kMaxLinkDepth = 4;

QString decimal(std::int64_t value) { return QString::number(value); }

}  // namespace

// The whole text must be one number: "+12" gives 12 and "-5" gives -5, while "", "+", "12 " and
// full-width digits give nothing, as does a value beyond 64 bits.
std::optional<std::int64_t> number(const QString& text) {
    std::string ascii;
    ascii.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool digit = c >= u'0' && c <= u'9';
        const bool sign = i == 0 && (c == u'+' || c == u'-');
        if (!digit && !sign) return std::nullopt;
        ascii.push_back(char(c));
    }
    // from_chars takes a minus sign but not a plus sign.
    std::string_view digits(ascii);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits == "-") return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Empty text is blank too; a line break is not.
bool isBlank(const QString& text) {
    for (const QChar c : text)
        if (c != u'\t' && c.category() != QChar::Separator_Space) return false;
    return true;
}

bool passwordValid(bool removing, const QString& password, const QString& repeated) {
    if (password.isEmpty()) return false;
    return removing || password == repeated;
}

// Stays quiet while the second field is empty: "abc" and "" are not yet a mismatch, though
// passwordValid() already refuses them.
bool passwordMismatch(bool removing, const QString& password, const QString& repeated) {
    return !removing && !repeated.isEmpty() && repeated != password;
}

bool isProtectedPdf(const QString& path) {
    try {
        const std::unique_ptr<PdfDocument> document = PdfDocument::open(SourceFile::read(path));
        return document && document->isEncrypted();
    } catch (const std::exception&) {
        return false;
    }
}

PixelSize uprightSize(const QString& path) {
    try {
        const QByteArray bytes = SourceFile::read(path);
        const std::optional<ImageProbe> probe = ImageFile::probe(bytes);
        if (!probe) return {};
        PixelSize size{probe->width, probe->height};
        // Orientations 5 to 8 include a quarter turn: a picture stored as 4000 by 3000 stands
        // upright as 3000 by 4000.
        if (ImageMetadata::read(bytes).orientation() >= 5) std::swap(size.width, size.height);
        return size;
    } catch (const std::exception&) {
        return {};
    }
}

ResizeForm::ResizeForm(PixelSize original) : original_(original) {}

void ResizeForm::open() {
    // Both fields are filled before `changed` runs, so a listener never sees one without the
    // other.
    width_ = decimal(original_.width / 2);
    height_ = decimal(original_.height / 2);
    if (changed) changed();
    widthChanged();
    heightChanged();
}

void ResizeForm::setWidth(const QString& text) { store(width_, text, &ResizeForm::widthChanged); }
void ResizeForm::setHeight(const QString& text) { store(height_, text, &ResizeForm::heightChanged); }

void ResizeForm::store(QString& field, const QString& text, void (ResizeForm::*handler)()) {
    if (field == text) return;
    field = text;
    if (changed) changed();
    // The handlers call store() again, so rounding could pass values back and forth; at this depth
    // the text is still stored but no handler follows.
    if (linkDepth_ >= kMaxLinkDepth) return;
    ++linkDepth_;
    (this->*handler)();
    --linkDepth_;
}

void ResizeForm::widthChanged() {
    const std::optional<std::int64_t> typed = number(width_);
    if (!typed || original_.width < 1) return;
    const double ratio = original_.height > 0 ? double(original_.width) / double(original_.height) : 1.0;
    // Typed values reach the 64-bit ends: the result is kept inside them.
    const QString linked = decimal(SafeInt::round(double(*typed) / ratio, kLowest, kHighest));
    // For an original of 4000 by 3000, width 801 gives height 601, which gives 801 back; the texts
    // agree and the exchange ends.
    if (height_ != linked) store(height_, linked, &ResizeForm::heightChanged);
}

void ResizeForm::heightChanged() {
    const std::optional<std::int64_t> typed = number(height_);
    // Also keeps the ratio from dividing by zero.
    if (!typed || original_.height < 1) return;
    const double ratio = double(original_.width) / double(original_.height);
    const QString linked = decimal(SafeInt::round(ratio * double(*typed), kLowest, kHighest));
    if (width_ != linked) store(width_, linked, &ResizeForm::widthChanged);
}

bool ResizeForm::canConfirm() const { return number(width_).value_or(0) > 0; }

// A field that is no number counts as 0, so "800" beside an empty field gives 800.
std::int64_t ResizeForm::longEdge() const {
    return std::max(number(width_).value_or(0), number(height_).value_or(0));
}

}  // namespace zelk::Prompts
