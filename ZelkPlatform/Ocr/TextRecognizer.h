#pragma once
// Text recognition of a picture, behind two small types: an OcrService knows which languages
// it has data for and makes recognisers; a TextRecognizer, made for a fixed set of languages,
// recognises one picture after another on the thread that owns it. A recogniser holds a whole
// engine (its models loaded once), so it is made once per worker thread and never shared.
//
// The service behind it is tesseract 5, LSTM only, with the language data of the system (or
// of a folder the caller names). Languages are spoken of as BCP-47 tags ("ja-JP", "en-US")
// everywhere outside this module; one table in the implementation maps them to tesseract's
// names.
//
// Tesseract as Debian builds it runs OpenMP threads inside every recognition; with several
// recognisers at work those threads fight each other and everything gets many times slower.
// A recogniser therefore keeps its OpenMP work on the thread that calls it.
//
// Before a picture is read, a LayoutDetector tells how its text lies (turned by a quarter or
// half turn, in columns) and what script it is written in, from the engine's orientation and
// script detection; the caller turns the picture and picks the languages and the direction
// of the recogniser from that.

#include "ZelkPlatform/Base/Geometry.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelk {

// One recognised line of a picture.
struct RecognizedLine {
    // As the engine wrote it, without the engine's line break at its end; may hold blanks.
    QString text;
    // In pixels of the picture: origin at its top-left corner, y downwards.
    Rect box;
    // The engine's confidence in the line, 0 to 1.
    float confidence = 0;
    // The line is a column: its text runs top to bottom.
    bool vertical = false;

    bool operator==(const RecognizedLine&) const = default;
};

// How the text of a picture lies and what it is written in.
struct TextLayout {
    // Degrees, 0, 90, 180 or 270, that the picture is turned clockwise from upright: turned
    // back by as much counter-clockwise, its text stands upright.
    int rotation = 0;
    // The engine's confidence in the rotation; a clean page of text has 10 or more.
    float rotationConfidence = 0;
    // The script by the engine's name ("Latin", "Cyrillic", "Japanese" for kana with kanji,
    // "Han", "Korean", "Thai", "Greek", "Arabic", ...), and the engine's confidence in it; a
    // clean page has 1 or more.
    QString script;
    float scriptConfidence = 0;
    // In the upright picture, more of the text runs top to bottom in columns than across.
    bool vertical = false;

    bool operator==(const TextLayout&) const = default;
};

class LayoutDetector {
public:
    virtual ~LayoutDetector() = default;

    // The layout of the picture's text; nothing when it holds too little text to tell (or
    // the picture cannot be read). Like a recogniser, it belongs to the thread that made it.
    virtual std::optional<TextLayout> detect(const QImage& image) = 0;
};

// How the lines of a picture run.
enum class WritingMode {
    horizontal,
    // In columns, top to bottom: the languages' vertical data first (Japanese, Chinese and
    // Korean have it), then their horizontal data for the lines of the page that run across.
    vertical,
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of the picture in reading order. `cancelled` is polled while the engine works
    // and may be called on this recogniser's thread; when it answers true the recognition
    // stops. Nothing when the picture cannot be recognised or was cancelled; an empty list
    // when it holds no text.
    virtual std::optional<std::vector<RecognizedLine>> recognize(const QImage& image,
                                                                 const std::function<bool()>& cancelled = {}) = 0;
};

class OcrService {
public:
    virtual ~OcrService() = default;

    // The BCP-47 tags of the languages there is data for, in a fixed order; empty without data.
    virtual std::vector<QString> supportedLanguages() const = 0;

    // A recogniser for `languages` (tags; one that supportedLanguages() does not hold exactly
    // is taken by its first two letters, one that matches nothing is left out). Nothing when
    // no language is left or the engine cannot load its data. Callable from any thread; the
    // recogniser belongs to the calling thread.
    // `direction` vertical reads columns with the vertical data of the languages that have it.
    virtual std::unique_ptr<TextRecognizer> makeRecognizer(
        const std::vector<QString>& languages, WritingMode direction = WritingMode::horizontal) const = 0;

    // A detector of the layout and script of pictures; nothing without the engine's
    // orientation and script data.
    virtual std::unique_ptr<LayoutDetector> makeLayoutDetector() const { return nullptr; }

    // Tesseract with the data in `dataFolder`, or the system's language data when empty
    // ($TESSDATA_PREFIX, then the folders Debian installs to).
    static std::shared_ptr<const OcrService> tesseract(const QString& dataFolder = {});
    // The system's service, made once.
    static const OcrService& standard();
};

}  // namespace zelk
