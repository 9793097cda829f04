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

    bool operator==(const RecognizedLine&) const = default;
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
    virtual std::unique_ptr<TextRecognizer> makeRecognizer(const std::vector<QString>& languages) const = 0;

    // Tesseract with the data in `dataFolder`, or the system's language data when empty
    // ($TESSDATA_PREFIX, then the folders Debian installs to).
    static std::shared_ptr<const OcrService> tesseract(const QString& dataFolder = {});
    // The system's service, made once.
    static const OcrService& standard();
};

}  // namespace zelk
