// Reading and writing the text formats, at 1 MB and 4 MB of generated input (and one long
// numbered list at two lengths), so that the printed time ratios show whether each stays
// linear (4 MB should take about 4 times as long as 1 MB). The headline path is Markdown to HTML: MarkdownReader, then HTMLWriter.
//
//   bench_markdown                          in-process timings and the linearity table
//   bench_markdown --generate MB FILE       writes the generated GitHub Markdown of MB megabytes
//   bench_markdown --convert IN.md OUT.html one whole conversion, as a command, for comparing
//                                           process against process (see run-peers)

#include "ZelkDoc/HTML/HTMLReader.h"
#include "ZelkDoc/HTML/HTMLWriter.h"
#include "ZelkDoc/Markdown/MarkdownParser.h"
#include "ZelkDoc/Markdown/MarkdownReader.h"
#include "ZelkDoc/Markdown/MarkdownWriter.h"
#include "ZelkDoc/PlainText/PlainTextReader.h"
#include "ZelkDoc/PlainText/PlainTextWriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- generated input -------------------------------------------------------------------

// GitHub Markdown as people write it: headings, paragraphs with inline styles, links and
// Japanese text, nested bullet lists, numbered lists, quotes, fenced code, pipe tables,
// strike-through and rules. Deterministic; at least `bytes` UTF-8 bytes.
QByteArray generatedMarkdown(qsizetype bytes) {
    QByteArray out;
    // The loop stops only after a whole chapter, so the text runs past the target by up to one
    // chapter, which fits in the extra 4096 bytes.
    out.reserve(bytes + 4096);
    // The size is checked between chapters, so no character, table or code fence is cut in half.
    // The number n goes into headings, links and code, so chapters differ from one another.
    for (int n = 1; out.size() < bytes; ++n) {
        const QByteArray k = QByteArray::number(n);
        out += "# Chapter " + k + "\n\n";
        out += "This is paragraph " + k +
               " with **bold text**, *emphasis*, `inline code` and a "
               "[link to the docs](https://example.com/docs/" +
               k +
               "). It goes on for a while so that "
               "the line wraps like real prose does, with ~~struck words~~ and a second sentence.\n"
               "A soft line break continues it.\n\n";
        // Most of these characters take three bytes in UTF-8, so byte counts and QString lengths
        // differ; the sizes here are bytes.
        out += "日本語の段落です。**太字**と*斜体*を含み、[リンク](docs/page" + k +
               ".md)もあります。"
               "文章はもう少し続きます。\n\n";
        out += "## Section " + k + ".1\n\n";
        // Two more spaces of indent open each deeper level, three levels in all.
        out +=
            "- First item with `code`\n"
            "- Second item\n"
            "  - Nested item one\n"
            "  - Nested item **two**\n"
            "    - Deeper still\n"
            "- Third item\n\n";
        out +=
            "1. Step one\n"
            "2. Step two with a [relative link](../notes/" +
            k +
            ".md)\n"
            "3. Step three\n\n";
        out +=
            "> A quoted remark that spans\n"
            "> two lines of the source.\n\n";
        // The angle brackets and the ampersand make the HTML writer meet characters that need
        // escaping.
        out +=
            "```cpp\n"
            "int answer" +
            k +
            "() {\n"
            "    return 42; // <not> a tag & not an entity\n"
            "}\n"
            "```\n\n";
        out +=
            "| Name | Value | Note |\n"
            "| :--- | ---: | :---: |\n"
            "| alpha | " +
            k +
            " | first |\n"
            "| beta | 2.5 | *second* |\n"
            "| gamma | 1e3 | `third` |\n\n";
        // The blank line that ends the block before is needed: right under a paragraph, --- would
        // turn that paragraph into a heading.
        out += "---\n\n";
    }
    return out;
}

// What each stage takes in, prepared beforehand, so that a benchmark of one stage does not time
// the others. The byte forms feed the readers that take bytes and give the sizes for the
// throughput.
struct Input {
    QByteArray markdownBytes;
    QString markdown;
    zelk::DocModel model;
    QString html;
    QByteArray htmlBytes;
    QByteArray plainBytes;
    QString plain;
};

// Builds the input of a size at the first call and shares it afterwards. References stay valid
// because std::map does not move its entries when others are added. There is no lock: the
// benchmarks here run on one thread.
const Input& input(int megabytes) {
    static std::map<int, Input> inputs;
    auto [it, inserted] = inputs.try_emplace(megabytes);
    if (inserted) {
        Input& in = it->second;
        // The shift turns megabytes into bytes: 4 becomes 4,194,304.
        in.markdownBytes = generatedMarkdown(qsizetype(megabytes) << 20);
        in.markdown = QString::fromUtf8(in.markdownBytes);
        in.model = zelk::MarkdownReader::model(in.markdown, std::nullopt);
        in.html = zelk::HTMLWriter::string(in.model);
        in.htmlBytes = in.html.toUtf8();
        in.plain = zelk::PlainTextWriter::string(in.model);
        in.plainBytes = in.plain.toUtf8();
    }
    return it->second;
}

// ---- in-process timings -----------------------------------------------------------------

void BM_MarkdownToHTML(benchmark::State& state) {
    // Fetched before the loop, so building the input is not part of the time.
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) {
        // The model is built anew in each pass, and the conversion of the page to UTF-8 is timed
        // along with the writing. Decoding the Markdown bytes is not.
        const zelk::DocModel model = zelk::MarkdownReader::model(in.markdown, std::nullopt);
        benchmark::DoNotOptimize(zelk::HTMLWriter::string(model).toUtf8());
    }
    state.SetBytesProcessed(state.iterations() * in.markdownBytes.size());
}

void BM_MarkdownParse(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::MarkdownParser::parse(in.markdown));
    state.SetBytesProcessed(state.iterations() * in.markdownBytes.size());
}

void BM_MarkdownRead(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::MarkdownReader::model(in.markdown, std::nullopt));
    state.SetBytesProcessed(state.iterations() * in.markdownBytes.size());
}

void BM_MarkdownWrite(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::MarkdownWriter::string(in.model, std::nullopt));
    // The rate is measured against the Markdown the model came from, not against the text written.
    state.SetBytesProcessed(state.iterations() * in.markdownBytes.size());
}

void BM_HTMLWrite(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::HTMLWriter::string(in.model));
    // Counted in bytes of HTML, as in BM_HTMLRead, so the two rates can be compared.
    state.SetBytesProcessed(state.iterations() * in.htmlBytes.size());
}

void BM_HTMLRead(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::HTMLReader::model(in.htmlBytes, std::nullopt));
    state.SetBytesProcessed(state.iterations() * in.htmlBytes.size());
}

void BM_PlainTextRead(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) {
        // Starts from bytes, so the time includes decoding as well as building the model.
        benchmark::DoNotOptimize(zelk::PlainTextReader::model(zelk::PlainTextReader::decode(in.plainBytes)));
    }
    state.SetBytesProcessed(state.iterations() * in.plainBytes.size());
}

void BM_PlainTextWrite(benchmark::State& state) {
    const Input& in = input(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::PlainTextWriter::string(in.model));
    state.SetBytesProcessed(state.iterations() * in.plainBytes.size());
}

// One list of many items: each item's number must not cost a walk over the items before it.
QString longList(int items) {
    QString out;
    // arg() replaces every %1, so one number fills both places: 3 gives "3. item 3".
    for (int i = 1; i <= items; ++i) out += QStringLiteral("%1. item %1\n").arg(i);
    return out;
}

// The argument is a number of items here, not megabytes, so the text is built directly instead of
// through input().
void BM_MarkdownLongList(benchmark::State& state) {
    const QString markdown = longList(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zelk::MarkdownReader::model(markdown, std::nullopt));
    state.SetBytesProcessed(state.iterations() * markdown.toUtf8().size());
}

// The arguments are megabytes for input(), and they come back as the size keys of the linearity
// table, which needs two sizes per benchmark.
#define ZELK_SIZES(b) BENCHMARK(b)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)
ZELK_SIZES(BM_MarkdownToHTML);
ZELK_SIZES(BM_MarkdownParse);
ZELK_SIZES(BM_MarkdownRead);
ZELK_SIZES(BM_MarkdownWrite);
ZELK_SIZES(BM_HTMLWrite);
ZELK_SIZES(BM_HTMLRead);
ZELK_SIZES(BM_PlainTextRead);
ZELK_SIZES(BM_PlainTextWrite);
// Again a factor of 4 between the sizes, as for the other benchmarks.
BENCHMARK(BM_MarkdownLongList)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Prints to the console as usual and also keeps one time per benchmark and size, from which main
// works out the ratios after the run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Function name -> size argument -> real time per run.
    std::map<std::string, std::map<long, double>> realTime;

    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            // Creates the entry with 0 if it is new; the args text "4" becomes the key 4. An entry
            // that gets no time stays at 0, which main checks for.
            double& slot = realTime[run.run_name.function_name][std::atol(run.run_name.args.c_str())];
            // Each repetition overwrites the one before until the median arrives. From then on the
            // key is in medians_, and a later single run cannot replace it.
            if (run.run_type == Run::RT_Iteration && !medians_.count(key)) {
                slot = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                slot = run.GetAdjustedRealTime();
                medians_.insert(key);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    // Holds "function/args" keys whose entry is already the median.
    std::set<std::string> medians_;
};

// ---- whole-command modes ------------------------------------------------------------------

int generate(int megabytes, const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    const QByteArray bytes = generatedMarkdown(qsizetype(megabytes) << 20);
    // The write may sit in QFile's buffer, so a full disk can show only at the flush; both must
    // succeed for exit code 0.
    return file.write(bytes) == bytes.size() && file.flush() ? 0 : 1;
}

// What converting a Markdown file to an HTML page does: read, decode, parse, write.
int convert(const char* from, const char* to) {
    const QString path = QString::fromLocal8Bit(from);
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", from);
        return 1;
    }
    const QString text = zelk::PlainTextReader::decode(source.readAll());
    // The file's own folder goes along here, whereas the benchmarks pass nullopt because their
    // text comes from no file.
    const zelk::DocModel model = zelk::MarkdownReader::model(text, QFileInfo(path).absolutePath());
    const QByteArray html = zelk::HTMLWriter::string(model).toUtf8();
    QFile target(QString::fromLocal8Bit(to));
    // Opened only after the conversion is done, so an unreadable source leaves an existing target
    // as it was. The checks run left to right and stop at the first failure.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(html) != html.size() ||
        !target.flush()) {
        std::fprintf(stderr, "cannot write %s\n", to);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so at least one megabyte is
    // written.
    if (argc == 4 && std::string(argv[1]) == "--generate") return generate(std::max(1, std::atoi(argv[2])), argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--convert") return convert(argv[2], argv[3]);

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    // Has to finish before the table below, which reads what the reporter collected.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nLinearity (time at the larger size / (size factor x time at the smaller); about 1.0 is linear):\n");
    for (const auto& [name, bySize] : reporter.realTime) {
        // A filter on the command line can leave a benchmark with one size, and then there is no
        // ratio to form.
        if (bySize.size() < 2) continue;
        // The map is sorted by size, so its first entry is the smallest and its last the largest.
        const auto small = bySize.begin();
        const auto large = std::prev(bySize.end());
        // Both values are divided by below, so a missing time or a size of 0 is passed over.
        if (small->second <= 0 || small->first <= 0) continue;
        // With 10 ms at 1 MB and 44 ms at 4 MB this is 44 / (4 * 10) = 1.10. At 60 ms it would be
        // 1.50, above the 1.25 that allows for noise, and the line gets the remark.
        const double ratio = large->second / (double(large->first) / double(small->first) * small->second);
        std::printf("  %-20s %.2f%s\n", name.c_str(), ratio, ratio > 1.25 ? "  (grows faster than the input)" : "");
    }
    return 0;
}
