/*
 * Picks rotation, direction and languages for a picture from the engine's layout guess, has it
 * recognised that way and returns the lines in the coordinates of the picture as it came.
 * PageReader::read runs the whole path: detection, chooseReading, the matching recogniser and, for
 * a turned picture, the way back for boxes and angles. A fixed table ties the engine's script
 * names to language prefixes and to labels for messages. Recognisers are kept from picture to
 * picture, so a reading that comes up again costs no second load.
 */
#include "ZelkPDF/Ocr/PageReading.h"

#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <string_view>

namespace zelk::PDFOCR {

namespace {

struct Script {
    std::string_view name;
    // The first two letters of the tags of the languages written in it, the most read first.
    std::vector<std::string_view> languages;
    // Also written in columns.
    bool vertical = false;
    const char* label = nullptr;
};

// The engine's scripts that we have a language or a name for.
const std::vector<Script>& scripts() {
    // An entry without languages serves its label alone: a page confidently detected as Greek ends
    // in chooseReading as a missing script.
    static const std::vector<Script> table = {
        {"Latin", {"en", "fr", "de", "es", "it", "pt", "vi"}, false, "ラテン文字"},
        {"Fraktur", {"de", "en", "fr", "es", "it", "pt", "vi"}, false, "ラテン文字"},
        {"Cyrillic", {"ru", "uk"}, false, "キリル文字"},
        {"Japanese", {"ja"}, true, "日本語"},
        {"Hiragana", {"ja"}, true, "日本語"},
        {"Katakana", {"ja"}, true, "日本語"},
        // Kanji alone are read as Japanese when Japanese is asked for.
        {"Han", {"zh", "ja"}, true, "漢字"},
        {"Korean", {"ko"}, true, "ハングル"},
        {"Hangul", {"ko"}, true, "ハングル"},
        {"Thai", {"th"}, false, "タイ文字"},
        {"Greek", {}, false, "ギリシャ文字"},
        {"Arabic", {}, false, "アラビア文字"},
        {"Hebrew", {}, false, "ヘブライ文字"},
        {"Armenian", {}, false, "アルメニア文字"},
        {"Georgian", {}, false, "ジョージア文字"},
        {"Devanagari", {}, false, "デーヴァナーガリー文字"},
        {"Bengali", {}, false, "ベンガル文字"},
        {"Tamil", {}, false, "タミル文字"},
        {"Telugu", {}, false, "テルグ文字"},
        {"Kannada", {}, false, "カンナダ文字"},
        {"Malayalam", {}, false, "マラヤーラム文字"},
        {"Gujarati", {}, false, "グジャラート文字"},
        {"Gurmukhi", {}, false, "グルムキー文字"},
        {"Oriya", {}, false, "オリヤー文字"},
        {"Sinhala", {}, false, "シンハラ文字"},
        {"Khmer", {}, false, "クメール文字"},
        {"Lao", {}, false, "ラオ文字"},
        {"Myanmar", {}, false, "ミャンマー文字"},
        {"Tibetan", {}, false, "チベット文字"},
        {"Ethiopic", {}, false, "エチオピア文字"},
    };
    return table;
}

// Matches the engine's spelling exactly. The pointer leads into the static table and so stays
// valid; null means an unknown script.
const Script* findScript(const QString& name) {
    const std::string wanted = name.toStdString();
    for (const Script& script : scripts())
        if (script.name == wanted) return &script;
    return nullptr;
}

// Two letters decide, so zh-Hans and zh-Hant both match zh.
bool writes(const Script& script, const QString& tag) {
    const std::string prefix = tag.left(2).toStdString();
    return std::find(script.languages.begin(), script.languages.end(), prefix) != script.languages.end();
}

// The box of a line of the upright picture (origin lower left) in the picture as it was given.
Rect backFromUpright(const Rect& box, const QTransform& toUpright, Size given, Size upright) {
    // QTransform works with y down, so the box is flipped, mapped back and flipped again, each
    // time with the height of the picture it lies in. A 200 by 100 picture turned by 90 is 100 by
    // 200 upright: the box (10, 170, 60, 20) there becomes y-down (10, 10, 60, 20), maps back to
    // (170, 10, 20, 60) and ends as (170, 30, 20, 60).
    const QRectF down(box.minX(), upright.height - box.maxY(), box.width(), box.height());
    const QRectF back = toUpright.inverted().mapRect(down);
    return Rect(back.left(), given.height - back.bottom(), back.width(), back.height());
}

}  // namespace

Reading chooseReading(const std::optional<TextLayout>& layout, const std::vector<QString>& requested,
                      const std::vector<QString>& supported) {
    Reading reading;
    reading.languages = requested;
    if (!layout) return reading;
    if (layout->rotationConfidence >= kMinRotationConfidence) reading.rotation = layout->rotation;
    const Script* script = findScript(layout->script);
    if (!script) return reading;
    // Settled before the script's confidence is looked at, so a doubtful Japanese page seen in
    // columns is still read in columns, in the languages asked for.
    if (script->vertical && layout->vertical) reading.direction = WritingMode::vertical;
    if (layout->scriptConfidence < kMinScriptConfidence) return reading;
    if (std::any_of(requested.begin(), requested.end(), [&](const QString& tag) { return writes(*script, tag); }))
        return reading;

    // With en asked for, en and ja supported and the script Han, zh finds nothing, ja is taken,
    // and en follows as a Latin-script language: ja, en.
    reading.languages.clear();
    for (const std::string_view prefix : script->languages) {
        const auto found = std::find_if(supported.begin(), supported.end(), [&](const QString& tag) {
            return tag.left(2).toStdString() == prefix;
        });
        if (found != supported.end()) {
            reading.languages.push_back(*found);
            break;
        }
    }
    if (reading.languages.empty()) {
        reading.missingScript = layout->script;
        reading.direction = WritingMode::horizontal;
        return reading;
    }
    // Adds no language twice: for a Latin or Fraktur page this point is reached only when none of
    // the requested tags is written in Latin.
    const Script* latin = findScript(QStringLiteral("Latin"));
    for (const QString& tag : requested)
        if (writes(*latin, tag)) reading.languages.push_back(tag);
    return reading;
}

const char* scriptName(const QString& script) {
    const Script* found = findScript(script);
    return found ? found->label : nullptr;
}

// The recogniser is made from requested_, as the parameter has been moved from by then; this
// relies on requested_ being declared before fallback_.
PageReader::PageReader(const OcrService& service, std::vector<QString> languages)
    : service_(service),
      requested_(std::move(languages)),
      supported_(service.supportedLanguages()),
      detector_(service.makeLayoutDetector()),
      fallback_(service.makeRecognizer(requested_)) {}

TextRecognizer* PageReader::recognizer(const Reading& reading) {
    if (reading.languages == requested_ && reading.direction == WritingMode::horizontal) return fallback_.get();
    auto key = std::make_pair(reading.languages, reading.direction);
    // A null recogniser is stored too, so data that failed to load is not tried again for each
    // page.
    auto found = recognizers_.find(key);
    if (found == recognizers_.end())
        found = recognizers_.emplace(key, service_.makeRecognizer(reading.languages, reading.direction)).first;
    // Data that cannot be loaded: the languages asked for, as before.
    return found->second ? found->second.get() : fallback_.get();
}

PageReader::Result PageReader::read(const QImage& image, const std::function<bool()>& cancelled) {
    Result result;
    if (!fallback_) return result;
    const std::optional<TextLayout> layout = detector_ ? detector_->detect(image) : std::nullopt;
    if (cancelled && cancelled()) return result;
    const Reading reading = chooseReading(layout, requested_, supported_);
    if (reading.languages.empty()) {
        // An engaged but empty list tells a script without data from a failure, which leaves lines
        // unset.
        result.lines.emplace();
        result.missingScript = reading.missingScript;
        return result;
    }
    TextRecognizer* engine = recognizer(reading);
    if (reading.rotation == 0) {
        result.lines = recognize(*engine, image, cancelled);
        return result;
    }
    const QTransform turn = QTransform().rotate(-reading.rotation);
    QImage upright = image.transformed(turn);
    upright.setDotsPerMeterX(image.dotsPerMeterY());
    upright.setDotsPerMeterY(image.dotsPerMeterX());
    result.lines = recognize(*engine, upright, cancelled);
    if (!result.lines) return result;
    // transformed() shifts the turned picture so that its corner lies at the origin. trueMatrix
    // includes that shift; with turn alone the boxes would land outside the picture.
    const QTransform toUpright = QImage::trueMatrix(turn, image.width(), image.height());
    const Size given{static_cast<double>(image.width()), static_cast<double>(image.height())};
    const Size turned{static_cast<double>(upright.width()), static_cast<double>(upright.height())};
    // The remainder of a negative number is negative in C++, hence the added 360: an upright line
    // at 0 in a picture turned by 90 gives -90, then 270.
    for (OCRLine& line : *result.lines) {
        line.boundingBox = backFromUpright(line.boundingBox, toUpright, given, turned);
        // The picture lies turned clockwise, its text with it.
        line.angle = ((line.angle - reading.rotation) % 360 + 360) % 360;
    }
    return result;
}

}  // namespace zelk::PDFOCR
