// The text recogniser on tesseract 5: LSTM models only, page segmentation with layout
// analysis, lines read back with their boxes, confidences and directions; the layout
// detector on its orientation and script detection. Pictures are handed over as
// 8-bit grey pixels; nothing is ever given to tesseract by file name or address (its own
// readers would fetch URLs).
//
// The library is opened when the first recogniser is made, through its C interface: it and
// the two dozen libraries it brings (leptonica, curl, archive, OpenMP and theirs) take tens
// of milliseconds to load and initialise, which every start of the program would pay
// otherwise, recognition or not.
#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include "ZelkPlatform/Base/OptionalLibrary.h"

#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace zelk {

namespace {

#define ZELK_STRINGIFY2(x) #x
#define ZELK_STRINGIFY(x) ZELK_STRINGIFY2(x)
// The library of the headers we were built with, by its shared-object name.
constexpr const char* kLibrary = "libtesseract.so." ZELK_STRINGIFY(TESSERACT_MAJOR_VERSION);

// The functions of tesseract's C interface that recognition uses.
#define ZELK_TESSERACT_FUNCTIONS(X)      \
    X(TessBaseAPICreate)                 \
    X(TessBaseAPIDelete)                 \
    X(TessBaseAPISetVariable)            \
    X(TessBaseAPIInit2)                  \
    X(TessBaseAPISetPageSegMode)         \
    X(TessBaseAPISetImage)               \
    X(TessBaseAPISetSourceResolution)    \
    X(TessBaseAPIRecognize)              \
    X(TessBaseAPIGetIterator)            \
    X(TessBaseAPIClear)                  \
    X(TessBaseAPIEnd)                    \
    X(TessMonitorCreate)                 \
    X(TessMonitorDelete)                 \
    X(TessMonitorSetCancelFunc)          \
    X(TessMonitorSetCancelThis)          \
    X(TessResultIteratorDelete)          \
    X(TessResultIteratorGetPageIterator) \
    X(TessResultIteratorNext)            \
    X(TessResultIteratorGetUTF8Text)     \
    X(TessResultIteratorConfidence)      \
    X(TessPageIteratorBoundingBox)       \
    X(TessDeleteText)

// Those of the orientation and script detection and the layout analysis; a library built
// without its older engine lacks the detection, and recognition goes on without it.
#define ZELK_TESSERACT_LAYOUT_FUNCTIONS(X)  \
    X(TessBaseAPIDetectOrientationScript) \
    X(TessBaseAPIAnalyseLayout)           \
    X(TessPageIteratorNext)               \
    X(TessPageIteratorOrientation)        \
    X(TessPageIteratorDelete)

struct Api {
    ZELK_TESSERACT_FUNCTIONS(ZELK_OPTIONAL_MEMBER)
    ZELK_TESSERACT_LAYOUT_FUNCTIONS(ZELK_OPTIONAL_MEMBER)
    bool layout = false;
    // libgomp's, from the libraries tesseract brought; absent without OpenMP.
    void (*setMaxActiveLevels)(int) = nullptr;
};

// The library opened once, on first use; null when it or one of its functions is missing.
const Api* api() {
    static const Api* const loaded = []() -> const Api* {
        void* handle = OptionalLibrary::open(kLibrary);
        if (!handle) return nullptr;
        static Api functions;
        bool complete = true;
        ZELK_TESSERACT_FUNCTIONS(ZELK_OPTIONAL_LOAD)
        const bool required = complete;
        ZELK_TESSERACT_LAYOUT_FUNCTIONS(ZELK_OPTIONAL_LOAD)
        functions.layout = complete;
        complete = required;
        // A handle's look-up also searches the libraries it depends on.
        functions.setMaxActiveLevels = reinterpret_cast<void (*)(int)>(::dlsym(handle, "omp_set_max_active_levels"));
        return complete ? &functions : nullptr;
    }();
    return loaded;
}

// Tesseract runs parts of every recognition as OpenMP parallel loops of their own size.
// With several recognisers at work those threads oversubscribe the processors many times
// over, so each recognising thread allows itself no active parallel level: its loops then
// run on that thread alone. The setting belongs to the calling thread in libgomp, so it is
// made before every recognition; OMP_THREAD_LIMIT would have to be in the environment before
// libgomp initialises, which is before main().
void keepOpenMpOnThisThread(const Api& tess) {
    if (tess.setMaxActiveLevels) tess.setMaxActiveLevels(0);
}

// Resolutions a picture may state for tesseract to believe them.
constexpr int kMinStatedPpi = 100;
constexpr int kMaxStatedPpi = 2400;

struct Language {
    std::string_view tag;
    std::string_view tesseract;
    // The data for text in columns, where the language has it.
    std::string_view vertical = {};
};

// The languages we offer recognition in, with tesseract's names for each.
constexpr std::array<Language, 14> kLanguages{{
    {"en-US", "eng"},
    {"fr-FR", "fra"},
    {"it-IT", "ita"},
    {"de-DE", "deu"},
    {"es-ES", "spa"},
    {"pt-BR", "por"},
    {"zh-Hans", "chi_sim", "chi_sim_vert"},
    {"zh-Hant", "chi_tra", "chi_tra_vert"},
    {"ko-KR", "kor", "kor_vert"},
    {"ja-JP", "jpn", "jpn_vert"},
    {"ru-RU", "rus"},
    {"uk-UA", "ukr"},
    {"th-TH", "tha"},
    {"vi-VN", "vie"},
}};

// The orientation and script detection's data.
constexpr std::string_view kLayoutModel = "osd";

bool hasModel(const QString& folder, std::string_view name) {
    const QFileInfo file(folder + QLatin1Char('/') + QString::fromLatin1(name.data(), qsizetype(name.size())) +
                         QStringLiteral(".traineddata"));
    return file.isFile() && file.isReadable() && file.size() > 0;
}

bool holdsModels(const QString& folder) {
    return !folder.isEmpty() &&
           !QDir(folder).entryList({QStringLiteral("*.traineddata")}, QDir::Files | QDir::Readable).isEmpty();
}

// Where tesseract's data is: $TESSDATA_PREFIX (the folder itself or its "tessdata"), then
// the folders of Debian's packages.
QString systemDataFolder() {
    const QString prefix = QString::fromLocal8Bit(qgetenv("TESSDATA_PREFIX"));
    if (!prefix.isEmpty()) {
        if (holdsModels(prefix)) return prefix;
        if (holdsModels(prefix + QStringLiteral("/tessdata"))) return prefix + QStringLiteral("/tessdata");
    }
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata"})
        if (holdsModels(QString::fromLatin1(folder))) return QString::fromLatin1(folder);
    return {};
}

struct CancelHook {
    const std::function<bool()>* cancelled;
};

bool cancelRequested(void* hook, int) {
    const auto* h = static_cast<CancelHook*>(hook);
    return h->cancelled && *h->cancelled && (*h->cancelled)();
}

class TesseractRecognizer final : public TextRecognizer {
public:
    explicit TesseractRecognizer(const Api& tess) : tess_(tess), api_(tess.TessBaseAPICreate()) {}

    bool init(const QString& folder, const std::string& languages) {
        if (!api_) return false;
        // Warnings (an estimated resolution, a line too small) would go to stderr.
        tess_.TessBaseAPISetVariable(api_, "debug_file", "/dev/null");
        const QByteArray path = QFile::encodeName(folder);
        if (tess_.TessBaseAPIInit2(api_, path.constData(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
            return false;
        tess_.TessBaseAPISetPageSegMode(api_, tesseract::PSM_AUTO);
        return true;
    }

    ~TesseractRecognizer() override {
        if (!api_) return;
        tess_.TessBaseAPIEnd(api_);
        tess_.TessBaseAPIDelete(api_);
    }

    TesseractRecognizer(const TesseractRecognizer&) = delete;
    TesseractRecognizer& operator=(const TesseractRecognizer&) = delete;

    std::optional<std::vector<RecognizedLine>> recognize(const QImage& image,
                                                         const std::function<bool()>& cancelled) override {
        if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
        const QImage grey =
            image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
        if (grey.isNull()) return std::nullopt;
        tess_.TessBaseAPISetImage(api_, grey.constBits(), grey.width(), grey.height(), 1,
                                  static_cast<int>(grey.bytesPerLine()));
        // A resolution the picture states, where it means something: cameras and screenshots
        // state 72 or 96 whatever they show. Otherwise tesseract estimates one from the text.
        const int ppi = static_cast<int>(std::lround(grey.dotsPerMeterX() * 0.0254));
        if (ppi >= kMinStatedPpi && ppi <= kMaxStatedPpi) tess_.TessBaseAPISetSourceResolution(api_, ppi);

        keepOpenMpOnThisThread(tess_);
        CancelHook hook{&cancelled};
        const std::unique_ptr<ETEXT_DESC, void (*)(ETEXT_DESC*)> monitor(tess_.TessMonitorCreate(),
                                                                         tess_.TessMonitorDelete);
        if (!monitor) return std::nullopt;
        tess_.TessMonitorSetCancelFunc(monitor.get(), &cancelRequested);
        tess_.TessMonitorSetCancelThis(monitor.get(), &hook);
        const int status = tess_.TessBaseAPIRecognize(api_, monitor.get());
        if (status != 0 || cancelRequested(&hook, 0)) {
            tess_.TessBaseAPIClear(api_);
            return std::nullopt;
        }

        std::vector<RecognizedLine> lines;
        const std::unique_ptr<TessResultIterator, void (*)(TessResultIterator*)> it(tess_.TessBaseAPIGetIterator(api_),
                                                                                    tess_.TessResultIteratorDelete);
        constexpr TessPageIteratorLevel level = tesseract::RIL_TEXTLINE;
        if (it) {
            const TessPageIterator* page = tess_.TessResultIteratorGetPageIterator(it.get());
            // At no text the line's text is null and the loop ends at once.
            do {
                const std::unique_ptr<char, void (*)(const char*)> utf8(
                    tess_.TessResultIteratorGetUTF8Text(it.get(), level), tess_.TessDeleteText);
                if (!utf8) continue;
                QString text = QString::fromUtf8(utf8.get());
                while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
                if (text.trimmed().isEmpty()) continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!tess_.TessPageIteratorBoundingBox(page, level, &left, &top, &right, &bottom)) continue;
                const float confidence =
                    std::clamp(tess_.TessResultIteratorConfidence(it.get(), level) / 100.0f, 0.0f, 1.0f);
                bool vertical = false;
                if (tess_.layout) {
                    TessOrientation orientation{};
                    TessWritingDirection direction{};
                    TessTextlineOrder order{};
                    float deskew = 0;
                    // Only reads the iterator's position.
                    tess_.TessPageIteratorOrientation(const_cast<TessPageIterator*>(page), &orientation, &direction,
                                                      &order, &deskew);
                    vertical = direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;
                }
                lines.push_back({std::move(text), Rect(left, top, right - left, bottom - top), confidence, vertical});
            } while (tess_.TessResultIteratorNext(it.get(), level));
        }
        tess_.TessBaseAPIClear(api_);
        return lines;
    }

private:
    const Api& tess_;
    TessBaseAPI* api_;
};

// Orientation and script detection on the engine's older classifier (the "osd" data), then
// the layout analysis of the upright picture for the direction of its lines.
class TesseractDetector final : public LayoutDetector {
public:
    explicit TesseractDetector(const Api& tess) : tess_(tess), api_(tess.TessBaseAPICreate()) {}

    bool init(const QString& folder) {
        if (!api_) return false;
        tess_.TessBaseAPISetVariable(api_, "debug_file", "/dev/null");
        const QByteArray path = QFile::encodeName(folder);
        if (tess_.TessBaseAPIInit2(api_, path.constData(), std::string(kLayoutModel).c_str(),
                                   tesseract::OEM_TESSERACT_ONLY) != 0)
            return false;
        tess_.TessBaseAPISetPageSegMode(api_, tesseract::PSM_AUTO);
        return true;
    }

    ~TesseractDetector() override {
        if (!api_) return;
        tess_.TessBaseAPIEnd(api_);
        tess_.TessBaseAPIDelete(api_);
    }

    TesseractDetector(const TesseractDetector&) = delete;
    TesseractDetector& operator=(const TesseractDetector&) = delete;

    std::optional<TextLayout> detect(const QImage& image) override {
        if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
        const QImage grey =
            image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
        if (grey.isNull()) return std::nullopt;
        keepOpenMpOnThisThread(tess_);
        setImage(grey);
        int degrees = 0;
        float rotationConfidence = 0, scriptConfidence = 0;
        // Points into the data's character set; not to be freed.
        const char* script = nullptr;
        const bool found = tess_.TessBaseAPIDetectOrientationScript(api_, &degrees, &rotationConfidence, &script,
                                                                   &scriptConfidence) != 0;
        TextLayout layout;
        if (found) {
            layout.rotation = ((degrees % 360 + 360) % 360 + 45) / 90 % 4 * 90;
            layout.rotationConfidence = rotationConfidence;
            layout.script = script ? QString::fromUtf8(script) : QString();
            layout.scriptConfidence = scriptConfidence;
        }
        tess_.TessBaseAPIClear(api_);
        if (!found) return std::nullopt;

        if (layout.rotation == 0) {
            setImage(grey);
        } else {
            QImage upright = grey.transformed(QTransform().rotate(-layout.rotation));
            upright.setDotsPerMeterX(grey.dotsPerMeterX());
            upright.setDotsPerMeterY(grey.dotsPerMeterY());
            setImage(upright);
        }
        layout.vertical = mostlyVertical();
        tess_.TessBaseAPIClear(api_);
        return layout;
    }

private:
    void setImage(const QImage& grey) {
        tess_.TessBaseAPISetImage(api_, grey.constBits(), grey.width(), grey.height(), 1,
                                  static_cast<int>(grey.bytesPerLine()));
        const int ppi = static_cast<int>(std::lround(grey.dotsPerMeterX() * 0.0254));
        if (ppi >= kMinStatedPpi && ppi <= kMaxStatedPpi) tess_.TessBaseAPISetSourceResolution(api_, ppi);
    }

    // The lines the layout analysis finds running top to bottom cover more than those that
    // run across.
    bool mostlyVertical() {
        const std::unique_ptr<TessPageIterator, void (*)(TessPageIterator*)> it(tess_.TessBaseAPIAnalyseLayout(api_),
                                                                                tess_.TessPageIteratorDelete);
        if (!it) return false;
        constexpr TessPageIteratorLevel level = tesseract::RIL_TEXTLINE;
        double down = 0, across = 0;
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!tess_.TessPageIteratorBoundingBox(it.get(), level, &left, &top, &right, &bottom)) continue;
            TessOrientation orientation{};
            TessWritingDirection direction{};
            TessTextlineOrder order{};
            float deskew = 0;
            tess_.TessPageIteratorOrientation(it.get(), &orientation, &direction, &order, &deskew);
            const double area = double(std::max(right - left, 0)) * double(std::max(bottom - top, 0));
            (direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM ? down : across) += area;
        } while (tess_.TessPageIteratorNext(it.get(), level));
        return down > across;
    }

    const Api& tess_;
    TessBaseAPI* api_;
};

class TesseractService final : public OcrService {
public:
    explicit TesseractService(QString folder) : folder_(std::move(folder)) {}

    std::vector<QString> supportedLanguages() const override {
        std::vector<QString> tags;
        if (folder_.isEmpty()) return tags;
        for (const Language& language : kLanguages)
            if (hasModel(folder_, language.tesseract))
                tags.push_back(QString::fromLatin1(language.tag.data(), qsizetype(language.tag.size())));
        return tags;
    }

    std::unique_ptr<TextRecognizer> makeRecognizer(const std::vector<QString>& languages,
                                                   WritingMode direction) const override {
        std::string names;
        // "jpn+eng": each model once, in the order asked.
        const auto add = [&](std::string_view model) {
            const std::string name(model);
            if (("+" + names + "+").find("+" + name + "+") != std::string::npos) return;
            if (!names.empty()) names += '+';
            names += name;
        };
        std::vector<const Language*> found;
        for (const QString& tag : languages)
            if (const Language* language = find(tag)) found.push_back(language);
        if (found.empty()) return nullptr;
        // Columns: "jpn_vert+jpn+eng", the vertical data ahead of the rest.
        if (direction == WritingMode::vertical)
            for (const Language* language : found)
                if (!language->vertical.empty() && hasModel(folder_, language->vertical)) add(language->vertical);
        for (const Language* language : found) add(language->tesseract);
        const Api* tess = api();
        if (!tess) return nullptr;
        auto recognizer = std::make_unique<TesseractRecognizer>(*tess);
        if (!recognizer->init(folder_, names)) return nullptr;
        return recognizer;
    }

    std::unique_ptr<LayoutDetector> makeLayoutDetector() const override {
        if (folder_.isEmpty() || !hasModel(folder_, kLayoutModel)) return nullptr;
        const Api* tess = api();
        if (!tess || !tess->layout) return nullptr;
        auto detector = std::make_unique<TesseractDetector>(*tess);
        if (!detector->init(folder_)) return nullptr;
        return detector;
    }

private:
    // The table's language of the tag that has data: the exact tag, else the first of the
    // same two leading letters.
    const Language* find(const QString& tag) const {
        const std::string wanted = tag.toStdString();
        for (const Language& language : kLanguages)
            if (language.tag == wanted && hasModel(folder_, language.tesseract)) return &language;
        const std::string prefix = wanted.substr(0, 2);
        if (prefix.empty()) return nullptr;
        for (const Language& language : kLanguages)
            if (language.tag.substr(0, 2) == prefix && hasModel(folder_, language.tesseract)) return &language;
        return nullptr;
    }

    QString folder_;
};

}  // namespace

std::shared_ptr<const OcrService> OcrService::tesseract(const QString& dataFolder) {
    return std::make_shared<TesseractService>(dataFolder.isEmpty() ? systemDataFolder() : dataFolder);
}

const OcrService& OcrService::standard() {
    static const std::shared_ptr<const OcrService> service = tesseract();
    return *service;
}

}  // namespace zelk
