// Menu actions through the running application, as the file manager's extension sends them:
// a "vantrel:" request with the current token on the standard input of a second start. The
// cases walk every menu (one per file kind and the menus for several files) and send every
// engine action that any menu offers at least once, on copies of the sample files made by
// real programs (tests/fixtures/sweep). Each leaves its files beside the samples, or ends in
// a message of its own; the log says which. The engine's own sweep (ZelkCore) runs every
// action of every menu; this one checks that each reaches the engine from a request.
#include "ZelkShared/Bridge/Bridge.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Catalog/FileKind.h"

#include "PrivateFolders.h"
#include "QtPrinting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

namespace zelk {
namespace {

struct Case {
    const char* folder;
    const char* action;
    // Below tests/fixtures.
    QStringList fixtures;
    // Suffixes of the new entries, sorted ("/" for a folder); empty: none, the file changed
    // in place or text went to the clipboard.
    QStringList made;
    // The run's message when it ends without any result.
    const char* failure = nullptr;
    // Files of the selection that the run names as not done, with their message.
    std::vector<std::pair<const char*, const char*>> notDone = {};
};

const QString kPdf = QStringLiteral("sweep/document.pdf");
const QString kScan = QStringLiteral("sweep/scan.pdf");
const QString kPng = QStringLiteral("sweep/photo.png");
const QString kJpeg = QStringLiteral("sweep/photo.jpg");
const QString kHeic = QStringLiteral("sweep/photo.heic");
const QString kTiff = QStringLiteral("sweep/photo.tiff");
const QString kGif = QStringLiteral("sweep/photo.gif");
const QString kWebp = QStringLiteral("sweep/photo.webp");
const QString kBmp = QStringLiteral("sweep/photo.bmp");
const QString kDocx = QStringLiteral("sweep/document.docx");
const QString kOdt = QStringLiteral("sweep/document.odt");
const QString kRtf = QStringLiteral("sweep/letter.rtf");
const QString kRtfd = QStringLiteral("sweep/notes.rtfd");
const QString kMd = QStringLiteral("sweep/notes.md");
const QString kTxt = QStringLiteral("sweep/memo.txt");
const QString kHtml = QStringLiteral("sweep/document.html");
const QString kXlsx = QStringLiteral("sweep/sales.xlsx");
const QString kCsv = QStringLiteral("sweep/sales.csv");
const QString kTsv = QStringLiteral("sweep/sales.tsv");
const QString kPptx = QStringLiteral("pptx/impress.pptx");
const QString kPdf2 = QStringLiteral("pdf/libreoffice.pdf");

const char* const kAlready = "すでにこの形式です";

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // One PDF.
        {"pdf-docx", "to.docx", {kPdf}, {"docx"}},
        {"pdf-xlsx", "to.xlsx", {kPdf}, {"xlsx"}},
        {"pdf-pptx", "to.pptx", {kPdf}, {"pptx"}},
        {"pdf-png", "to.png", {kPdf}, {"png"}},
        // The picture of the page goes into a folder beside the Markdown file.
        {"pdf-md", "to.md", {kPdf}, {"/", "md"}},
        // Rich text with a picture is one RTF file, the picture in it.
        {"pdf-rtf", "to.rtf", {kPdf}, {"rtf"}},
        {"pdf-right", "pdf.rotate.right", {kPdf}, {}},
        {"pdf-left", "pdf.rotate.left", {kPdf}, {}},
        {"pdf-split", "pdf.split", {kPdf}, {"pdf"}},
        {"pdf-images", "pdf.extractimages", {kPdf}, {"/"}},
        {"pdf-light", "pdf.compress.light", {kPdf}, {"pdf"}},
        {"pdf-standard", "pdf.compress.standard", {kPdf}, {"pdf"}},
        {"pdf-strong", "pdf.compress.strong", {kPdf}, {"pdf"}},
        {"pdf-numbers", "pdf.pagenumbers", {kPdf}, {"pdf"}},
        {"pdf-copy", "util.copytext", {kPdf}, {}},
        {"scan-ocr", "pdf.ocr", {kScan}, {"pdf"}},

        // One picture.
        {"png-pdf", "to.pdf", {kPng}, {"pdf"}},
        {"png-png", "to.png", {kPng}, {}, kAlready},
        {"png-heic", "to.heic", {kPng}, {"heic"}},
        {"png-25", "img.resize.25", {kPng}, {"png"}},
        {"png-2048", "img.resize.2048", {kPng}, {"png"}},
        {"png-1080", "img.resize.1080", {kPng}, {"png"}},
        {"png-fliph", "img.flip.h", {kPng}, {}},
        {"png-flipv", "img.flip.v", {kPng}, {}},
        {"png-light", "img.compress.light", {kPng}, {"png"}},
        {"png-strong", "img.compress.strong", {kPng}, {"png"}},
        {"png-removebg", "img.removebg", {kPng}, {"png"}},
        {"png-ocr", "img.ocr", {kPng}, {"txt"}},
        {"png-copy", "util.copytext", {kPng}, {}},
        // The other picture formats.
        {"jpeg-png", "to.png", {kJpeg}, {"png"}},
        {"jpeg-strip", "img.stripmeta", {kJpeg}, {}},
        {"heic-jpeg", "to.jpeg", {kHeic}, {"jpeg"}},
        {"heic-light", "img.compress.light", {kHeic}, {}, "これ以上小さくできませんでした"},
        // TIFF is compressed into PNG.
        {"tiff-standard", "img.compress.standard", {kTiff}, {"png"}},
        {"gif-right", "img.rotate.right", {kGif}, {}},
        {"webp-50", "img.resize.50", {kWebp}, {"webp"}},
        {"bmp-tiff", "to.tiff", {kBmp}, {"tiff"}},

        // Documents.
        {"docx-pdf", "to.pdf", {kDocx}, {"pdf"}},
        {"docx-rtf", "to.rtf", {kDocx}, {"rtf"}},
        {"odt-txt", "to.txt", {kOdt}, {"txt"}},
        {"rtf-docx", "to.docx", {kRtf}, {"docx"}},
        {"rtf-html", "to.html", {kRtf}, {"html"}},
        {"rtfd-md", "to.md", {kRtfd}, {"/", "md"}},
        {"md-rtf", "to.rtf", {kMd}, {"rtf"}},
        {"txt-html", "to.html", {kTxt}, {"html"}},
        {"txt-copy", "util.copytext", {kTxt}, {}},
        {"html-md", "to.md", {kHtml}, {"/", "md"}},
        {"xlsx-csv", "to.csv", {kXlsx}, {"csv"}},
        {"csv-xlsx", "to.xlsx", {kCsv}, {"xlsx"}},
        {"tsv-md", "to.md", {kTsv}, {"md"}},
        {"pptx-pdf", "to.pdf", {kPptx}, {"pdf"}},
        {"pptx-images", "pdf.extractimages", {kPptx}, {"/"}},

        // Several files.
        {"pdfs-combine", "multi.topdf", {kPdf, kPdf2}, {"pdf"}},
        {"pdfs-docx", "to.docx", {kPdf, kPdf2}, {"docx", "docx"}},
        {"images-left", "img.rotate.left", {kPng, kJpeg, kGif}, {}},
        {"images-jpeg", "to.jpeg", {kPng, kJpeg, kGif}, {"jpeg", "jpeg"}, nullptr, {{"photo.jpg", kAlready}}},
        {"mixed-combine", "multi.topdf", {kPdf, kPng}, {"pdf"}},
        // Each document through its own route; the one already in the target's format says so.
        {"documents-md", "to.md", {kRtf, kTxt, kCsv, kMd}, {"md", "md", "md"}, nullptr, {{"notes.md", kAlready}}},
        {"documents-pdf",
         "to.pdf",
         {kDocx, kXlsx, kPptx, kPdf},
         {"pdf", "pdf", "pdf"},
         nullptr,
         {{"document.pdf", kAlready}}},
    };
    return all;
}

std::vector<std::string> namesOf(const QStringList& fixtures) {
    std::vector<std::string> names;
    for (const QString& fixture : fixtures) names.push_back(QFileInfo(fixture).fileName().toStdString());
    return names;
}

void collect(const std::vector<MenuNode>& nodes, std::set<std::string>& into) {
    for (const MenuNode& node : nodes) {
        if (node.action && !Act::isEditor(*node.action) && *node.action != Act::openSettings) into.insert(*node.action);
        collect(node.children, into);
    }
}

// The engine actions of the menu of the selection.
std::set<std::string> offered(const QStringList& fixtures) {
    std::set<std::string> actions;
    collect(ActionCatalog::menu(namesOf(fixtures)), actions);
    return actions;
}

// The menu of the selection, as the identifiers of its nodes: selections with the same menu
// give the same text.
std::string menuOf(const QStringList& fixtures) {
    std::string key;
    const auto walk = [&](const auto& self, const std::vector<MenuNode>& nodes) -> void {
        for (const MenuNode& node : nodes) {
            key += node.id + "(";
            self(self, node.children);
            key += ")";
        }
    };
    walk(walk, ActionCatalog::menu(namesOf(fixtures)));
    return key;
}

bool copyInto(const QString& from, const QString& to) {
    if (!QFileInfo(from).isDir()) return QFile::copy(from, to);
    if (!QDir().mkpath(to)) return false;
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        if (!copyInto(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) return false;
    return true;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The suffixes of the entries of `folder` that are not among `sources`, sorted; a folder
// counts as "/".
QStringList newEntries(const QString& folder, const QStringList& sources) {
    QStringList found;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (sources.contains(entry.filePath())) continue;
        if (entry.isDir()) {
            found << QStringLiteral("/");
            EXPECT_FALSE(QDir(entry.filePath()).isEmpty()) << entry.fileName().toStdString();
        } else {
            found << entry.suffix().toLower();
            EXPECT_GT(entry.size(), 0) << entry.fileName().toStdString();
        }
    }
    found.sort();
    return found;
}

class MenuSweepProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(makePrivateFolders(root_, environment_));
        // The messages below are the Japanese ones.
        environment_.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ja"));
    }

    void TearDown() override {
        if (instance_.state() != QProcess::NotRunning) {
            instance_.terminate();
            if (!instance_.waitForFinished(10000)) instance_.kill();
            instance_.waitForFinished(5000);
        }
        Bridge::setTestGroupOverride(std::nullopt);
    }

    void start() {
        instance_.setProcessEnvironment(environment_);
        instance_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        instance_.start(QStringLiteral(VANTREL_BINARY), {});
        ASSERT_TRUE(instance_.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QFileInfo::exists(root_.filePath(QStringLiteral("run/vantrel/instance"))) &&
                       Bridge::storedToken().has_value() && log().contains(QStringLiteral(" INFO  launched "));
            },
            30000));
    }

    // Sends the request as the extension does and waits until the instance has taken it (the
    // token it used has rotated).
    void request(const std::string& action, const QStringList& files) {
        const std::optional<std::string> token = Bridge::storedToken();
        ASSERT_TRUE(token.has_value());
        std::vector<std::string> paths;
        for (const QString& file : files) paths.push_back(file.toStdString());
        const QString url = QString::fromStdString(Bridge::url({action, paths, Point{100, 200}, token}));
        QProcess extension;
        extension.setProcessEnvironment(environment_);
        extension.start(QStringLiteral(VANTREL_BINARY), {QStringLiteral("--request-on-stdin")});
        ASSERT_TRUE(extension.waitForStarted(10000));
        extension.write((url + QLatin1Char('\n')).toUtf8());
        extension.closeWriteChannel();
        ASSERT_TRUE(extension.waitForFinished(60000));
        ASSERT_EQ(extension.exitCode(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Bridge::storedToken() != token; }, 30000))
            << "the request was not taken";
    }

    QString log() const {
        return QString::fromUtf8(bytesOf(root_.filePath(QStringLiteral("state/Vantrel/vantrel.log"))));
    }

    // A folder of its own under docs/ for each case, holding copies of the samples.
    QStringList samples(const QString& folder, const QStringList& fixtures) {
        const QString where = root_.filePath(QStringLiteral("docs/") + folder);
        EXPECT_TRUE(QDir().mkpath(where));
        QStringList copies;
        for (const QString& fixture : fixtures) {
            copies << where + QLatin1Char('/') + QFileInfo(fixture).fileName();
            EXPECT_TRUE(copyInto(QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + fixture, copies.back()))
                << fixture.toStdString();
        }
        return copies;
    }

    QTemporaryDir root_;
    QProcessEnvironment environment_;
    QProcess instance_;
};

// The lines of the log that end runs of `action`: done, or failed as a whole.
int lines(const QString& log, const QString& pattern) {
    return static_cast<int>(log.count(QRegularExpression(QRegularExpression::escape(pattern))));
}

}  // namespace

// Every case sends an action its selection's menu offers; together they send every engine
// action of every menu, and every menu and every sample is met at least once.
TEST(MenuSweepCases, WalkEveryMenuAndSendEveryOfferedAction) {
    std::set<std::string> sent, menus, folders;
    std::set<QString> fixtures;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.folder);
        EXPECT_TRUE(folders.insert(c.folder).second) << "two cases share a folder";
        EXPECT_TRUE(offered(c.fixtures).count(c.action)) << c.action << " is not in the menu of the selection";
        sent.insert(c.action);
        menus.insert(menuOf(c.fixtures));
        for (const QString& f : c.fixtures) fixtures.insert(f);
    }
    // The menus of sample selections, one for each kind of file and each kind of several.
    const std::vector<QStringList> selections = {
        {kPdf},  {kPng}, {kDocx}, {kRtf},        {kMd},         {kTxt},       {kHtml},
        {kXlsx}, {kCsv}, {kPptx}, {kPdf, kPdf2}, {kPng, kJpeg}, {kPdf, kPng}, {kDocx, kMd, kPdf},
    };
    std::set<std::string> every;
    for (const QStringList& selection : selections) {
        SCOPED_TRACE(menuOf(selection));
        EXPECT_TRUE(menus.count(menuOf(selection))) << "no case of this menu";
        const std::set<std::string> actions = offered(selection);
        every.insert(actions.begin(), actions.end());
    }
    for (const std::string& action : every) EXPECT_TRUE(sent.count(action)) << action << " is never sent";
    for (const QString& sample : {kPdf, kScan, kPng,  kJpeg, kHeic, kTiff, kGif,  kWebp, kBmp, kDocx,
                                  kOdt, kRtf,  kRtfd, kMd,   kTxt,  kHtml, kXlsx, kCsv,  kTsv, kPptx})
        EXPECT_TRUE(fixtures.count(sample)) << sample.toStdString() << " is never used";
}

TEST_F(MenuSweepProcess, RequestedActionsLeaveTheirFilesBesideTheSamples) {
    start();
    std::map<const Case*, QStringList> sources;
    std::map<const Case*, QByteArray> before;
    for (const Case& c : cases()) {
        sources[&c] = samples(QString::fromLatin1(c.folder), c.fixtures);
        before[&c] = bytesOf(sources[&c].front());
    }
    for (const Case& c : cases()) request(c.action, sources[&c]);

    // How many runs of each action end done, and how many fail with each message.
    std::map<QString, int> done, failed;
    for (const Case& c : cases()) {
        const QString action = QString::fromLatin1(c.action);
        if (c.failure)
            ++failed[action + QStringLiteral(" failed: ") + QString::fromUtf8(c.failure)];
        else
            ++done[QStringLiteral(" INFO  done ") + action + QStringLiteral(": ")];
    }
    const auto finished = [&](const QString& text) {
        int count = 0;
        for (const auto& [line, n] : done) count += std::min(lines(text, line), n);
        for (const auto& [line, n] : failed) count += std::min(lines(text, QStringLiteral(" ERROR ") + line), n);
        return count;
    };
    const int runs = static_cast<int>(cases().size());
    // A run's files that were not done are logged after its "done" line.
    std::size_t filesNotDone = 0;
    for (const Case& c : cases()) filesNotDone += c.notDone.size();
    const auto allLogged = [&](const QString& text) {
        return finished(text) >= runs && lines(text, QStringLiteral(" failed on ")) >= int(filesNotDone);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return allLogged(log()); }, 120000))
        << "finished " << finished(log()) << " of " << runs << "\n"
        << log().toStdString();
    const QString text = log();
    for (const auto& [line, n] : done) EXPECT_EQ(lines(text, line), n) << line.toStdString();
    for (const auto& [line, n] : failed)
        EXPECT_EQ(lines(text, QStringLiteral(" ERROR ") + line), n) << line.toStdString();
    // No other failure, as a whole or of a file.
    int notDone = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.folder) + ": " + c.action);
        EXPECT_EQ(newEntries(root_.filePath(QStringLiteral("docs/") + QString::fromLatin1(c.folder)), sources[&c]),
                  c.made);
        for (const auto& [file, message] : c.notDone) {
            ++notDone;
            EXPECT_TRUE(text.contains(QStringLiteral(" ERROR ") + QString::fromLatin1(c.action) +
                                      QStringLiteral(" failed on ") + QString::fromUtf8(file) + QStringLiteral(": ") +
                                      QString::fromUtf8(message)));
        }
    }
    EXPECT_EQ(lines(text, QStringLiteral(" failed on ")), notDone) << text.toStdString();
    int wholeFailures = 0;
    for (const auto& [line, n] : failed) wholeFailures += n;
    EXPECT_EQ(lines(text, QStringLiteral(" failed: ")), wholeFailures) << text.toStdString();

    // Turned in place: the same file, other bytes, still a GIF.
    const auto gif = std::find_if(cases().begin(), cases().end(),
                                  [](const Case& c) { return QLatin1String(c.folder) == QLatin1String("gif-right"); });
    ASSERT_NE(gif, cases().end());
    const QByteArray turned = bytesOf(sources[&*gif].front());
    EXPECT_NE(turned, before[&*gif]);
    EXPECT_TRUE(turned.startsWith("GIF89a"));
    EXPECT_TRUE(text.contains(QStringLiteral(" INFO  done img.rotate.right: [\"photo.gif\"]")));
    EXPECT_EQ(instance_.state(), QProcess::Running);
}

}  // namespace zelk
