// Text recognition of scanned pages: the inputs of the whole-process comparison
// (bench/run-ocr), the recall of what a searchable PDF says against what the scans show,
// and the same work in process.
//   bench_ocr --generate DIR [PAGES]   writes DIR/scan.pdf, PAGES (default 10) A4 pages
//                                      scanned at 300 dpi (Japanese paragraphs with English
//                                      lines among them), each page also as
//                                      DIR/page-NN.png, and the text of every page's
//                                      Japanese lines as DIR/truth-NN.txt
//   bench_ocr --recall DIR PDF         the character recall of the Japanese text of each
//                                      page of PDF against DIR's truth: blanks left out of
//                                      both sides, then every blank that PDF's text puts
//                                      between two CJK characters counted as one error
// Without a mode: BM_RecognizePage recognises one page picture at 180 dpi on one
// recogniser; BM_MakeSearchable/N makes the 10 pages searchable in process with N workers.
#include "ZelkPDF/Ocr/PDFOCR.h"
#include "ZelkPDF/Ocr/SearchablePDF.h"
#include "ZelkPDF/Operations/PDFPageFactory.h"
#include "ZelkPDF/Operations/PdfPageOps.h"
#include "ZelkPlatform/Fonts/Fonts.h"
#include "ZelkPlatform/Ocr/TextRecognizer.h"
#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zelk;

// Both command modes and the timings draw on one repeatable page generator: pageText picks the
// sentences, scanOf paints them as a picture, and generate writes the pictures, the truth files
// and the combined PDF. recall later finds the truth files through the same pageName numbering, so
// generate must have filled the directory first, with a truth file for each page of the PDF under
// test. The benchmarks take the generated PDF from memory through tenPages. main chooses the path
// from the arguments once the Qt application exists, which painting text needs.
constexpr double kScanDpi = 300;

// pageText picks entries by remainder of the list length, so adding, removing or reordering
// sentences changes the generated pages, and truth files made earlier no longer match new scans.
const char* const kJapanese[] = {
    "本書は、紙の書類を読み取った画像から文字を取り出す手順を説明します。",
    "読み取った文字は、検索やコピーに使えるように目に見えない層として重ねます。",
    "会議の議事録は翌営業日までに関係者全員へ共有してください。",
    "見積書の有効期限は発行日から三十日間とし、以降は再見積もりとなります。",
    "新しい就業規則は来月一日から施行されますので、各自内容を確認すること。",
    "倉庫の在庫数は毎週金曜日の午後に棚卸しを行い、台帳と照合します。",
    "申請書には氏名、住所、電話番号を記入し、担当窓口へ提出してください。",
    "本製品を使用する前に、必ず取扱説明書をよくお読みください。",
    "東京駅から新幹線で約二時間半、京都の町並みは今も昔の面影を残しています。",
    "データの保存先を変更する場合は、設定画面の保存タブを開きます。",
    "契約の更新を希望しない場合は、満了日の一か月前までに書面で通知します。",
    "雨の日が続いたため、工事の完了予定は十日ほど遅れる見込みです。",
    "図書館の開館時間は平日が午前九時から午後八時まで、土日は午後五時までです。",
    "経費の精算には領収書の原本が必要です。写しでは受け付けられません。",
    "第三四半期の売上高は前年同期比で一二パーセント増加しました。",
    "お問い合わせの件につきましては、担当者より改めてご連絡いたします。",
    "安全のため、作業中は保護眼鏡と手袋を着用してください。",
    "研修の参加者は当日、筆記用具と社員証を持参してください。",
    "台風の接近に伴い、明日の説明会は中止とさせていただきます。",
    "請求書の送付先が変わりましたので、以下の住所までお送りください。",
    "この資料は社外秘です。許可なく複製や配布をしないでください。",
    "駅前の再開発により、商店街には新しい店舗が次々と開店しています。",
    "健康診断の結果は、封筒に入れて各部署の責任者から配布します。",
    "応募書類は返却いたしませんので、あらかじめご了承ください。",
};

const char* const kEnglish[] = {
    "Quarterly report: revenue grew 12 percent year over year.",
    "Please return the signed form by Friday, March 14.",
    "Invoice number 2024-0381 is due within thirty days.",
    "The meeting room on the third floor is reserved until noon.",
    "Contact support at the address printed on the back cover.",
    "Section 4.2 describes the safety checks before each shift.",
    "All measurements are given in millimetres unless noted.",
    "The warehouse inventory was counted on Thursday afternoon.",
};

// The two vectors run in parallel: japanese[l] tells whether lines[l] belongs in the truth file,
// so both must grow together.
struct PageText {
    std::vector<QString> lines;
    std::vector<bool> japanese;
};

// Page `index`: about 24 lines, mostly Japanese, an English line every few; the sentence
// order depends on the page so that no two pages read alike.
PageText pageText(int index) {
    // The fixed seed makes a page the same on each run. The raw mt19937 output is reduced with %
    // because the standard fixes that sequence, while the results of its distributions vary
    // between libraries.
    std::mt19937 random(static_cast<unsigned>(1234 + index));
    PageText page;
    for (int line = 0; line < 24; ++line) {
        const bool english = line % 5 == 4;
        if (english)
            page.lines.push_back(QString::fromUtf8(kEnglish[random() % std::size(kEnglish)]));
        else
            page.lines.push_back(QString::fromUtf8(kJapanese[random() % std::size(kJapanese)]));
        page.japanese.push_back(!english);
    }
    return page;
}

// The page as a flatbed scanner gives it: grey, at 300 dpi, a faint tint and a slight skew.
QImage scanOf(const PageText& text) {
    // Pixels per point: 300 / 72 is about 4.17, so the 595 x 842 point page becomes 2479 x 3508
    // pixels. The layout below is in points times this factor.
    const double scale = kScanDpi / 72.0;
    QImage image(static_cast<int>(std::lround(595 * scale)), static_cast<int>(std::lround(842 * scale)),
                 QImage::Format_RGB32);
    image.fill(QColor(246, 245, 241));
    // QImage keeps its resolution per metre: 300 / 0.0254 rounds to 11811.
    const int dotsPerMeter = static_cast<int>(std::lround(kScanDpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Moving the origin to the centre and back makes the page turn about its middle; rotate alone
    // would turn it about the top left corner. At 0.3 degrees a line drifts about 13 pixels over
    // the page width.
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.rotate(0.3);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.setPen(QColor(30, 30, 30));
    QFont font = *Fonts::named(QStringLiteral("HiraginoSans-W3"), 12);
    // The pixel size replaces the size asked for above: 11 points become 46 pixels, tied to the
    // scan resolution and not to the screen's.
    font.setPixelSize(static_cast<int>(std::lround(11 * scale)));
    painter.setFont(font);
    // With baselines 26 points apart from 72 on, the 24th line sits at 72 + 23 * 26 = 670 points,
    // inside the 842 point page.
    const double lineHeight = 26 * scale;
    double y = 72 * scale;
    for (const QString& line : text.lines) {
        painter.drawText(QPointF(60 * scale, y), line);
        y += lineHeight;
    }
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// Turns a zero-based index into a one-based number of at least two digits: "page", 0, "png" gives
// page-01.png, and index 99 gives page-100.png.
QString pageName(const QString& stem, int index, const QString& ext) {
    return stem + QStringLiteral("-%1.").arg(index + 1, 2, 10, QLatin1Char('0')) + ext;
}

int generate(const QString& dir, int pages) {
    QDir().mkpath(dir);
    // parts owns the one-page documents and order lists them in page order for combine, so parts
    // must outlive that call. The raw pointers stay valid when the vector grows, since only the
    // unique_ptrs move.
    std::vector<std::unique_ptr<PdfDocument>> parts;
    std::vector<PdfDocument*> order;
    for (int i = 0; i < pages; ++i) {
        const PageText text = pageText(i);
        const QImage scan = scanOf(text);
        scan.save(dir + QLatin1Char('/') + pageName(QStringLiteral("page"), i, QStringLiteral("png")));
        parts.push_back(PDFPageFactory::page(scan));
        order.push_back(parts.back().get());
        QFile truth(dir + QLatin1Char('/') + pageName(QStringLiteral("truth"), i, QStringLiteral("txt")));
        if (!truth.open(QIODevice::WriteOnly)) return 1;
        for (std::size_t l = 0; l < text.lines.size(); ++l)
            if (text.japanese[l]) truth.write((text.lines[l] + QLatin1Char('\n')).toUtf8());
    }
    QFile out(dir + QStringLiteral("/scan.pdf"));
    if (!out.open(QIODevice::WriteOnly)) return 1;
    out.write(PdfPageOps::combine(order));
    return 0;
}

// Works on whole code points, so a character outside the basic plane counts once. Line breaks and
// the ideographic space go too, so differing line breaks do not affect the match.
std::vector<char32_t> withoutBlanks(const QString& text) {
    std::vector<char32_t> out;
    for (const char32_t c : text.toUcs4())
        if (!QChar::isSpace(c)) out.push_back(c);
    return out;
}

// Length of the longest common subsequence, keeping just two rows of the table. For ABC against AC
// the rows end as 0 1 1, 0 1 1 and 0 1 2, giving 2. Extra characters in b cost nothing, but
// characters out of order do not all match.
std::size_t commonSubsequence(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<std::size_t> previous(b.size() + 1, 0), row(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j)
            row[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
        std::swap(row, previous);
    }
    // After the swap the latest finished row is in previous; with an empty a it is still all
    // zeros.
    return previous[b.size()];
}

// Counts a single U+0020 with a CJK character directly on both sides; a line break or two spaces
// in a row do not count. The signed index keeps texts shorter than three characters out of the
// loop.
int cjkBlanks(const QString& text) {
    const QList<uint> s = text.toUcs4();
    int count = 0;
    for (qsizetype i = 1; i + 1 < s.size(); ++i)
        if (s[i] == ' ' && CharClass::isCJK(s[i - 1]) && CharClass::isCJK(s[i + 1])) ++count;
    return count;
}

int recall(const QString& dir, const QString& pdfPath) {
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const auto document = PdfDocument::open(file.readAll());
    if (!document) return 1;
    std::size_t known = 0, matched = 0;
    int blanks = 0;
    for (int i = 0; i < document->pageCount(); ++i) {
        QFile truth(dir + QLatin1Char('/') + pageName(QStringLiteral("truth"), i, QStringLiteral("txt")));
        if (!truth.open(QIODevice::ReadOnly)) return 1;
        const std::vector<char32_t> expected = withoutBlanks(QString::fromUtf8(truth.readAll()));
        const QString text = document->page(i)->text();
        known += expected.size();
        matched += commonSubsequence(expected, withoutBlanks(text));
        blanks += cjkBlanks(text);
    }
    // Totals are summed over the pages before dividing, so longer pages weigh more. With 1000
    // known, 980 matched and 30 blanks, plain is 0.98 and scored 0.95. scored stops at 0 when
    // blanks exceed matches, and an empty truth gives 0 instead of a division by zero.
    const double plain = known ? static_cast<double>(matched) / static_cast<double>(known) : 0;
    const double scored = known ? std::max(0.0, static_cast<double>(matched) - blanks) / static_cast<double>(known) : 0;
    std::printf("recall %.4f (characters %zu of %zu; blanks between CJK characters %d; without counting them %.4f)\n",
                scored, matched, known, blanks, plain);
    return 0;
}

// ---- in process

const QByteArray& tenPages() {
    // Built on the first call and reused afterwards. The bytes are read into memory because the
    // temporary directory is deleted when the lambda returns.
    static const QByteArray pdf = [] {
        QTemporaryDir dir;
        generate(dir.path(), 10);
        QFile file(dir.filePath(QStringLiteral("scan.pdf")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return pdf;
}

void BM_RecognizePage(benchmark::State& state) {
    const auto document = PdfDocument::open(tenPages());
    // Rendering and creating the recogniser stay ahead of the loop, so the time covers recognition
    // alone.
    const QImage picture = *PDFOCR::render(*document->page(0), PDFOCR::kRenderScale);
    const auto recognizer = OcrService::standard().makeRecognizer({QStringLiteral("ja-JP"), QStringLiteral("en-US")});
    if (!recognizer) {
        state.SkipWithError("no Japanese and English language data");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(PDFOCR::recognize(*recognizer, picture));
}
BENCHMARK(BM_RecognizePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MakeSearchable(benchmark::State& state) {
    RecognitionPool::Options pool;
    pool.workers = static_cast<std::size_t>(state.range(0));
    // Generates the pages before timing starts; otherwise the first iteration would include
    // painting them.
    tenPages();
    for (auto _ : state) {
        // Each iteration opens its own document from the same bytes, so opening it is part of the
        // measured time.
        const auto document = PdfDocument::open(tenPages());
        const PDFOCR::SearchableResult result = PDFOCR::makeSearchable(
            *document, {QStringLiteral("ja-JP"), QStringLiteral("en-US")}, OcrService::standard(), {}, {}, pool);
        if (result.outcome != PDFOCR::SearchableResult::Outcome::madeSearchable) {
            state.SkipWithError("the pages were not made searchable");
            return;
        }
    }
}
// The arguments are the worker counts read by state.range(0). Wall-clock time is used because the
// default CPU time covers the main thread and would miss work done on others.
BENCHMARK(BM_MakeSearchable)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which reads the variable when constructed. A platform set
    // by the caller is kept; offscreen lets the program run without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A page count that is zero, negative or not a number becomes 1, since atoi yields 0 for text.
    // Arguments that fit neither mode fall through to the benchmarks.
    if (argc >= 3 && std::string(argv[1]) == "--generate")
        return generate(QString::fromLocal8Bit(argv[2]), argc >= 4 ? std::max(1, std::atoi(argv[3])) : 10);
    if (argc == 4 && std::string(argv[1]) == "--recall")
        return recall(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
