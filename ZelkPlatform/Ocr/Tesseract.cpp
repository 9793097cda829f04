// The text recogniser on tesseract 5: LSTM models only, page segmentation with layout
// analysis, lines read back with their boxes and confidences. Pictures are handed over as
// 8-bit grey pixels; nothing is ever given to tesseract by file name or address (its own
// readers would fetch URLs).
#include "ZelkPlatform/Ocr/TextRecognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace zelk {

namespace {

// Tesseract runs parts of every recognition as OpenMP parallel loops of their own size.
// With several recognisers at work those threads oversubscribe the processors many times
// over, so each recognising thread allows itself no active parallel level: its loops then
// run on that thread alone. The setting belongs to the calling thread in libgomp, so it is
// made before every recognition; OMP_THREAD_LIMIT would have to be in the environment before
// libgomp initialises, which is before main().
void keepOpenMpOnThisThread() {
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set) set(0);
}

// Resolutions a picture may state for tesseract to believe them.
constexpr int kMinStatedPpi = 100;
constexpr int kMaxStatedPpi = 2400;

struct Language {
    std::string_view tag;
    std::string_view tesseract;
};

// The languages we offer recognition in, with tesseract's name for each.
constexpr std::array<Language, 14> kLanguages{{
    {"en-US", "eng"},
    {"fr-FR", "fra"},
    {"it-IT", "ita"},
    {"de-DE", "deu"},
    {"es-ES", "spa"},
    {"pt-BR", "por"},
    {"zh-Hans", "chi_sim"},
    {"zh-Hant", "chi_tra"},
    {"ko-KR", "kor"},
    {"ja-JP", "jpn"},
    {"ru-RU", "rus"},
    {"uk-UA", "ukr"},
    {"th-TH", "tha"},
    {"vi-VN", "vie"},
}};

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
    bool init(const QString& folder, const std::string& languages) {
        // Warnings (an estimated resolution, a line too small) would go to stderr.
        api_.SetVariable("debug_file", "/dev/null");
        const QByteArray path = QFile::encodeName(folder);
        if (api_.Init(path.constData(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return false;
        api_.SetPageSegMode(tesseract::PSM_AUTO);
        return true;
    }

    ~TesseractRecognizer() override { api_.End(); }

    std::optional<std::vector<RecognizedLine>> recognize(const QImage& image,
                                                         const std::function<bool()>& cancelled) override {
        if (image.isNull() || image.width() < 1 || image.height() < 1) return std::nullopt;
        const QImage grey =
            image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
        if (grey.isNull()) return std::nullopt;
        api_.SetImage(grey.constBits(), grey.width(), grey.height(), 1, static_cast<int>(grey.bytesPerLine()));
        // A resolution the picture states, where it means something: cameras and screenshots
        // state 72 or 96 whatever they show. Otherwise tesseract estimates one from the text.
        const int ppi = static_cast<int>(std::lround(grey.dotsPerMeterX() * 0.0254));
        if (ppi >= kMinStatedPpi && ppi <= kMaxStatedPpi) api_.SetSourceResolution(ppi);

        keepOpenMpOnThisThread();
        CancelHook hook{&cancelled};
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &cancelRequested;
        monitor.cancel_this = &hook;
        const int status = api_.Recognize(&monitor);
        if (status != 0 || cancelRequested(&hook, 0)) {
            api_.Clear();
            return std::nullopt;
        }

        std::vector<RecognizedLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        constexpr tesseract::PageIteratorLevel level = tesseract::RIL_TEXTLINE;
        if (it && !it->Empty(level)) {
            do {
                const std::unique_ptr<char[]> utf8(it->GetUTF8Text(level));
                if (!utf8) continue;
                QString text = QString::fromUtf8(utf8.get());
                while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
                if (text.trimmed().isEmpty()) continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
                const float confidence = std::clamp(it->Confidence(level) / 100.0f, 0.0f, 1.0f);
                lines.push_back({std::move(text), Rect(left, top, right - left, bottom - top), confidence});
            } while (it->Next(level));
        }
        api_.Clear();
        return lines;
    }

private:
    tesseract::TessBaseAPI api_;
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

    std::unique_ptr<TextRecognizer> makeRecognizer(const std::vector<QString>& languages) const override {
        std::string names;
        for (const QString& tag : languages) {
            const Language* found = find(tag);
            if (!found) continue;
            const std::string name(found->tesseract);
            // "jpn+eng": each model once, in the order asked.
            if (("+" + names + "+").find("+" + name + "+") != std::string::npos) continue;
            if (!names.empty()) names += '+';
            names += name;
        }
        if (names.empty()) return nullptr;
        auto recognizer = std::make_unique<TesseractRecognizer>();
        if (!recognizer->init(folder_, names)) return nullptr;
        return recognizer;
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
