// One keystroke in the paged view of a 300-page text, on page 1 and on page 300: the edit,
// the layout it sets off (the pages after it move), the page count, and the repaint of what
// changed in a window of 900 x 1100 over that page; and a full repaint of that window.
// Keystrokes alternate between typing a character and deleting it.
//   bench_PagedViewBench

#include "ZelkEditors/Text/PagedDocumentView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kPages = 300;

struct Fixture {
    std::unique_ptr<QTextDocument> doc = std::make_unique<QTextDocument>();
    std::unique_ptr<zelk::PagedDocumentView> view;

    Fixture() {
        QTextCursor cursor(doc.get());
        QTextCharFormat format;
        format.setFontFamilies({QStringLiteral("DejaVu Serif")});
        format.setFontPointSize(11);
        QTextBlockFormat block;
        block.setBottomMargin(8);
        const QString text = QStringLiteral(
            "本文の段落です。The paged view lays this paragraph out over two lines of a page, "
            "with Japanese and Latin text mixed as in an ordinary report. ");
        // 19 paragraphs of two lines fill one page.
        for (int i = 0; i < kPages * 19; ++i) {
            if (i > 0) cursor.insertBlock(block);
            cursor.insertText(text + QString::number(i), format);
        }
        view = std::make_unique<zelk::PagedDocumentView>(doc.get(), QSizeF(595.3, 841.9), QMarginsF(72, 72, 72, 72),
                                                         std::nullopt);
        view->resize(900, 1100);
        view->show();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Keystroke(benchmark::State& state) {
    Fixture& f = fixture();
    const int page = int(state.range(0)) - 1;
    const auto contents = f.view->pageContents();
    if (page >= int(contents.size())) {
        state.SkipWithError("the text has fewer pages");
        return;
    }
    QTextCursor cursor(f.doc.get());
    cursor.setPosition(contents[size_t(page)].location + contents[size_t(page)].length / 2);
    f.view->centerOn(f.view->pageRect(page).center());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("あ"));
        typed = !typed;
        // The layout of the rest of the text, the page count, then the repaint of the window.
        benchmark::DoNotOptimize(f.doc->documentLayout()->documentSize());
        // The queued page count, the scene's dirty items, the repaint of what changed.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    state.counters["pages"] = f.view->pageCount();
}
BENCHMARK(BM_Keystroke)->Arg(1)->Arg(kPages)->Unit(benchmark::kMillisecond);

void BM_LayoutOnly(benchmark::State& state) {
    Fixture& f = fixture();
    const int page = int(state.range(0)) - 1;
    const auto contents = f.view->pageContents();
    QTextCursor cursor(f.doc.get());
    cursor.setPosition(contents[size_t(page)].location + contents[size_t(page)].length / 2);
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("あ"));
        typed = !typed;
        benchmark::DoNotOptimize(f.doc->documentLayout()->documentSize());
    }
}
BENCHMARK(BM_LayoutOnly)->Arg(1)->Arg(kPages)->Unit(benchmark::kMillisecond);

// The repaint of the window over one sheet, without an edit.
void BM_PaintSheet(benchmark::State& state) {
    Fixture& f = fixture();
    QImage frame(900, 1100, QImage::Format_ARGB32_Premultiplied);
    const QRectF sheet = f.view->pageRect(int(state.range(0)) - 1);
    f.view->centerOn(sheet.center());
    for (auto _ : state) f.view->viewport()->render(&frame);
}
BENCHMARK(BM_PaintSheet)->Arg(1)->Arg(kPages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::printf("pages: %d\n", fixture().view->pageCount());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
