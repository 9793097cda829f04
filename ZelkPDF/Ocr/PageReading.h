#pragma once
// How one picture of a page is read: its orientation and script detected first, the picture
// turned upright, then recognised in the languages of its script, in columns when its text
// runs top to bottom. A page in a script that no installed language data reads gets no text
// (recognised in the wrong script it would be gibberish) and says which script it was.

#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include <QImage>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelk::PDFOCR {

// The detection's confidence below which a picture is read as it lies, and below which its
// script is not believed (the languages asked for are used).
inline constexpr float kMinRotationConfidence = 2.0f;
inline constexpr float kMinScriptConfidence = 1.0f;

struct Reading {
    // Degrees the picture is turned clockwise from upright (as TextLayout has them); it is
    // turned back before recognition.
    int rotation = 0;
    // The languages to recognise in; empty when no language data fits the script.
    std::vector<QString> languages;
    WritingMode direction = WritingMode::horizontal;
    // The engine's name of the script that no data fits ("Arabic"); empty otherwise.
    QString missingScript;

    bool operator==(const Reading&) const = default;
};

// The reading of a picture of `layout` (nothing: the detection could not tell), for the
// languages asked for (as chooseLanguages gives them) and those there is data for:
// - turned when the rotation's confidence is at least kMinRotationConfidence;
// - in columns when the text runs top to bottom and the script is written so (Japanese,
//   Chinese, Korean);
// - in the languages asked for when the script is not known with kMinScriptConfidence, or
//   when one of them is written in it; otherwise in the first supported language of the
//   script, followed by the Latin-script languages asked for (the page's English words);
//   with no supported language of the script, none, and the script is missing.
Reading chooseReading(const std::optional<TextLayout>& layout, const std::vector<QString>& requested,
                      const std::vector<QString>& supported);

// The script's name in Japanese, for messages ("キリル文字"); null for a script without
// one here.
const char* scriptName(const QString& script);

// Recognition of one picture after another as chooseReading says, with one detector and a
// recogniser per reading, made when first needed and kept. Belongs to the thread that made
// it, like the recognisers it holds.
class PageReader {
public:
    struct Result {
        // Nothing when the recognition failed or was cancelled; empty for a page of a script
        // without data. Boxes in pixels of the picture as it was given (origin lower left).
        std::optional<std::vector<OCRLine>> lines;
        QString missingScript;
    };

    // `languages`: tags the service has data for, as chooseLanguages gives them.
    PageReader(const OcrService& service, std::vector<QString> languages);

    // The recogniser for the languages asked for could be made; without it nothing is read.
    bool ready() const { return fallback_ != nullptr; }

    Result read(const QImage& image, const std::function<bool()>& cancelled = {});

private:
    TextRecognizer* recognizer(const Reading& reading);

    const OcrService& service_;
    const std::vector<QString> requested_;
    const std::vector<QString> supported_;
    std::unique_ptr<LayoutDetector> detector_;
    std::unique_ptr<TextRecognizer> fallback_;
    std::map<std::pair<std::vector<QString>, WritingMode>, std::unique_ptr<TextRecognizer>> recognizers_;
};

}  // namespace zelk::PDFOCR
