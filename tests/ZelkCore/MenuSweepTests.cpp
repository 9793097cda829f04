// Every action the menus offer, run as a user meets it: for sample files made by real programs
// (tests/fixtures/sweep, see its README) and for each kind of selection of several files, every
// engine action of every menu node runs on a fresh copy of the files. Each ends in its outputs
// beside the files, of the right kind and not empty, or in a message of its own; never in
// "not supported", and never leaving anything else behind in the folder.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Engine/EngineError.h"
#include "ZelkCore/Engine/ErrorText.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkCore/TempFolder.h"
#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkShared/Catalog/Act.h"
#include "ZelkShared/Catalog/ActionCatalog.h"
#include "ZelkShared/Localization/Localization.h"
#include "ZelkShared/Localization/StringFormat.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

QString text(const char* japanese) { return QString::fromStdString(L(japanese)); }

// ---- the samples and selections

struct Sample {
    // Below tests/fixtures.
    const char* fixture;
    // A word of its text, looked for in every text made from it; none for pictures.
    const char* word;
};

const Sample kPdf{"sweep/document.pdf", "見積書"};
const Sample kPdf2{"pdf/libreoffice.pdf", nullptr};
const Sample kScan{"sweep/scan.pdf", "Quote"};
const Sample kPng{"sweep/photo.png", "Vantrel"};
const Sample kJpeg{"sweep/photo.jpg", nullptr};
const Sample kHeic{"sweep/photo.heic", nullptr};
const Sample kTiff{"sweep/photo.tiff", nullptr};
const Sample kGif{"sweep/photo.gif", nullptr};
const Sample kWebp{"sweep/photo.webp", nullptr};
const Sample kBmp{"sweep/photo.bmp", nullptr};
const Sample kDocx{"sweep/document.docx", "見積書"};
const Sample kOdt{"sweep/document.odt", "見積書"};
const Sample kDoc{"sweep/document.doc", "見積書"};
const Sample kRtf{"sweep/letter.rtf", "見積書"};
const Sample kRtfd{"sweep/notes.rtfd", "出張メモ"};
const Sample kMd{"sweep/notes.md", "議事録"};
const Sample kTxt{"sweep/memo.txt", "連絡メモ"};
const Sample kHtml{"sweep/document.html", "見積書"};
const Sample kXlsx{"sweep/sales.xlsx", "ノートパソコン"};
const Sample kCsv{"sweep/sales.csv", "ノートパソコン"};
const Sample kTsv{"sweep/sales.tsv", "ノートパソコン"};
const Sample kPptx{"pptx/impress.pptx", "四半期の報告"};

struct Selection {
    const char* name;
    std::vector<Sample> samples;
    // When not empty, only these of the offered actions run; the others must resolve. For
    // samples whose every action is slow in the same way (DOC goes through LibreOffice).
    std::set<std::string> runOnly = {};
    // These of the offered actions do not run, and must resolve: the same slow work as an
    // action that runs (a scanned page recognised for each conversion into a document).
    std::set<std::string> notRun = {};
};

void PrintTo(const Selection& selection, std::ostream* out) { *out << selection.name; }

const std::vector<Selection>& selections() {
    static const std::vector<Selection> all = {
        {"PDF", {kPdf}},
        {"scanned PDF", {kScan}, {}, {"to.md", "to.txt", "to.html", "to.rtf", "to.xlsx"}},
        {"PNG", {kPng}},
        {"JPEG", {kJpeg}},
        {"HEIC", {kHeic}},
        {"TIFF", {kTiff}},
        {"GIF", {kGif}},
        {"WebP", {kWebp}},
        {"BMP", {kBmp}},
        {"DOCX", {kDocx}},
        {"ODT", {kOdt}},
        {"DOC", {kDoc}, {"to.md"}},
        {"RTF", {kRtf}},
        {"RTFD", {kRtfd}},
        {"Markdown", {kMd}},
        {"text", {kTxt}},
        {"HTML", {kHtml}},
        {"XLSX", {kXlsx}},
        {"CSV", {kCsv}},
        {"TSV", {kTsv}},
        {"PPTX", {kPptx}},
        {"several PDFs", {kPdf, kPdf2}},
        {"several images", {kPng, kJpeg, kHeic, kTiff, kGif}},
        {"PDFs and images", {kPdf, kPng, kJpeg}},
        {"several documents", {kDocx, kRtf, kMd, kTxt, kHtml, kXlsx, kCsv, kPptx, kPdf}},
    };
    return all;
}

QString fixturePath(const Sample& s) { return QStringLiteral(ZELK_SOURCE_DIR "/tests/fixtures/") + s.fixture; }
QString nameOf(const Sample& s) { return QFileInfo(QString::fromUtf8(s.fixture)).fileName(); }
QString extensionOf(const QString& path) { return QFileInfo(path).suffix().toLower(); }

const std::set<QString> kImageExtensions = {QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("heic"),
                                            QStringLiteral("tiff"), QStringLiteral("gif"), QStringLiteral("webp"),
                                            QStringLiteral("bmp")};

// Text recognition is slow: one picture is enough for it.
bool recognises(const std::string& action, const QString& file) {
    return (action == Act::imgOCR || action == Act::copyText) && kImageExtensions.count(extensionOf(file));
}

// ---- the messages an action may end in for a file

// The file is already in the format of the conversion's target.
bool alreadyIn(const std::string& action, const QString& file) {
    static const std::map<std::string, std::set<QString>> own = {
        {"to.pdf", {QStringLiteral("pdf")}},
        {"to.png", {QStringLiteral("png")}},
        {"to.jpeg", {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {"to.heic", {QStringLiteral("heic"), QStringLiteral("heif")}},
        {"to.tiff", {QStringLiteral("tif"), QStringLiteral("tiff")}},
        {"to.md", {QStringLiteral("md")}},
        {"to.txt", {QStringLiteral("txt")}},
        {"to.html", {QStringLiteral("html")}},
        {"to.docx", {QStringLiteral("docx")}},
        {"to.xlsx", {QStringLiteral("xlsx")}},
        {"to.csv", {QStringLiteral("csv")}},
        {"to.rtf", {QStringLiteral("rtf")}},
    };
    const auto it = own.find(action);
    return it != own.end() && it->second.count(extensionOf(file));
}

std::vector<QString> ownMessages(const std::string& action, const QString& file) {
    std::vector<QString> messages;
    if (action.starts_with("pdf.compress.") || action.starts_with("img.compress."))
        messages.push_back(text("これ以上小さくできませんでした"));
    if (action == Act::pdfOCR) {
        messages.push_back(text("この PDF にはすでに文字があります"));  // no page needs recognition
        messages.push_back(text("文字が見つかりませんでした"));
    }
    if (action == Act::imgOCR || action == Act::copyText) messages.push_back(text("文字が見つかりませんでした"));
    if (action == Act::imgRemoveBackground) messages.push_back(text("被写体が見つかりませんでした"));
    if (action == Act::pdfExtractImages) messages.push_back(text("画像が見つかりませんでした"));
    if (action == Act::toXLSX && extensionOf(file) == QLatin1String("pdf")) {
        messages.push_back(text("表が見つかりませんでした"));
        messages.push_back(text("表や文字が見つかりませんでした"));
    }
    if (alreadyIn(action, file)) messages.push_back(text("すでにこの形式です"));
    return messages;
}

bool isUnsupported(const QString& message) {
    return message.startsWith(ErrorText::describe(EngineError::unsupported()));
}

// ---- what an output is

QByteArray head(const QString& path, qint64 size = 64) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(size) : QByteArray();
}

bool isImage(const QByteArray& b) {
    return b.startsWith("\x89PNG\r\n\x1a\n") || b.startsWith("\xFF\xD8\xFF") || b.startsWith("II*") ||
           b.startsWith("MM\0*") || b.startsWith("GIF8") || b.startsWith("BM") ||
           (b.startsWith("RIFF") && b.mid(8, 4) == "WEBP") || b.mid(4, 4) == "ftyp";
}

bool isPackageWith(const QString& path, const QString& part) {
    try {
        return ZipReader(TempFolder::read(path)).entry(part).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

bool isText(const QByteArray& bytes) {
    if (bytes.isEmpty()) return false;
    QString decoded = QString::fromUtf8(bytes);
    return !decoded.contains(QChar::ReplacementCharacter);
}

// Files below a folder output, or the output itself.
QStringList filesOf(const QString& output) {
    if (!QFileInfo(output).isDir()) return {output};
    QStringList files;
    for (const QFileInfo& entry : QDir(output).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        files << filesOf(entry.filePath());
    return files;
}

// Why `output` of `action` is not what the action makes; empty when it is.
std::string wrongOutput(const std::string& action, const QString& output, const Selection& selection) {
    const QFileInfo info(output);
    if (!info.exists()) return "does not exist";
    const QStringList files = filesOf(output);
    if (files.isEmpty()) return "is an empty folder";
    for (const QString& file : files)
        if (QFileInfo(file).size() == 0) return "holds an empty file " + file.toStdString();
    const QByteArray first = head(files.front());
    const QString ext = extensionOf(output);

    // A word of the sample's text, for the text outputs.
    const auto holdsWord = [&](const QByteArray& bytes) {
        const QString found = QString::fromUtf8(bytes);
        for (const Sample& s : selection.samples)
            if (s.word && QFileInfo(output).completeBaseName().startsWith(QFileInfo(nameOf(s)).completeBaseName()))
                return found.contains(QString::fromUtf8(s.word));
        return true;
    };

    if (action == Act::toPDF || action == Act::combineToPDF || action == Act::pdfSplit ||
        action.starts_with("pdf.rotate.") || action.starts_with("pdf.compress.") || action == Act::pdfPageNumbers ||
        action == Act::pdfOCR) {
        for (const QString& file : files)
            if (!head(file).startsWith("%PDF-")) return "is no PDF: " + file.toStdString();
        return {};
    }
    if (action == Act::toDOCX) return isPackageWith(output, QStringLiteral("word/document.xml")) ? "" : "is no DOCX";
    if (action == Act::toXLSX) return isPackageWith(output, QStringLiteral("xl/workbook.xml")) ? "" : "is no XLSX";
    if (action == Act::toPPTX) return isPackageWith(output, QStringLiteral("ppt/presentation.xml")) ? "" : "is no PPTX";
    if (action == Act::toRTF) {
        if (info.isDir() || ext != QLatin1String("rtf")) return "is no single RTF file";
        return head(output).startsWith("{\\rtf") ? "" : "is no RTF";
    }
    if (action == Act::toMD || action == Act::toTXT || action == Act::toCSV || action == Act::toHTML ||
        action == Act::imgOCR) {
        const QString main = info.isDir() ? QString() : output;
        if (main.isEmpty()) return "is a folder, not a text file";
        const QByteArray bytes = TempFolder::read(main);
        if (!isText(bytes)) return "is no UTF-8 text";
        if (action == Act::toHTML && !bytes.contains("<html")) return "is no HTML";
        if (!holdsWord(bytes)) return "lost the text of its source";
        return {};
    }
    if (action == Act::imgRemoveBackground) return first.startsWith("\x89PNG\r\n\x1a\n") ? "" : "is no PNG";
    if (action.starts_with("to.") || action.starts_with("img.") || action == Act::pdfExtractImages) {
        for (const QString& file : files)
            if (!isImage(head(file))) return "is no picture: " + file.toStdString();
        return {};
    }
    return "is an output of an action the sweep does not know";
}

void collect(const std::vector<MenuNode>& nodes, std::vector<std::string>& into) {
    for (const MenuNode& node : nodes) {
        if (node.action && std::find(into.begin(), into.end(), *node.action) == into.end())
            into.push_back(*node.action);
        collect(node.children, into);
    }
}

std::string joined(const QStringList& names) { return names.join(QStringLiteral(", ")).toStdString(); }

bool copyInto(const QString& from, const QString& to) {
    if (!QFileInfo(from).isDir()) return QFile::copy(from, to);
    if (!QDir().mkpath(to)) return false;
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        if (!copyInto(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name)) return false;
    return true;
}

class MenuSweep : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cache_.path().toUtf8());
        // Pages become pictures at a small size: the same work, less of it.
        options_.imageDPI = 50;
    }
    void TearDown() override { qputenv("XDG_CACHE_HOME", previous_); }

    // Runs `action` on fresh copies of the selection's files and checks how it ended.
    void sweep(const Selection& selection, const std::string& action) {
        SCOPED_TRACE(std::string(selection.name) + ": " + action);
        TempFolder dir;
        std::vector<QString> files;
        for (const Sample& s : selection.samples) {
            files.push_back(dir.path(nameOf(s)));
            ASSERT_TRUE(copyInto(fixturePath(s), files.back())) << s.fixture;
        }
        const QStringList before = dir.entries();

        // The file a failure names, and the messages allowed for it.
        const auto checkFailure = [&](const QString& file, const QString& message) {
            SCOPED_TRACE(QFileInfo(file).fileName().toStdString() + ": " + message.toStdString());
            EXPECT_FALSE(isUnsupported(message)) << "offered, but not supported";
            const std::vector<QString> own = ownMessages(action, file);
            EXPECT_TRUE(std::find(own.begin(), own.end(), message) != own.end()) << "a message the action does not own";
        };

        EngineResult result;
        try {
            result = Engine(options_).run(action, files);
        } catch (const std::exception& e) {
            checkFailure(files.front(), ErrorText::describe(e));
            EXPECT_EQ(joined(dir.entries()), joined(before)) << "a run that failed left files behind";
            return;
        }

        for (const EngineResult::Failure& f : result.failures) {
            const auto it = std::find_if(files.begin(), files.end(),
                                         [&](const QString& p) { return QFileInfo(p).fileName() == f.file; });
            ASSERT_NE(it, files.end()) << "a failure of a file not selected: " << f.file.toStdString();
            checkFailure(*it, f.message);
        }

        // Several files count what was done: "3 of 5 done" when some failed.
        const std::size_t whole = files.size();
        if (result.failures.empty()) {
            EXPECT_FALSE(result.message.isEmpty());
        } else {
            EXPECT_EQ(result.message, QString::fromStdString(formatString(L("%d 件中 %d 件できました"),
                                                                          {whole, whole - result.failures.size()})));
        }

        if (action == Act::copyText) {
            ASSERT_TRUE(result.clipboardText.has_value());
            EXPECT_TRUE(result.outputs.empty());
            EXPECT_FALSE(result.clipboardText->trimmed().isEmpty());
            for (const Sample& s : selection.samples)
                if (s.word) {
                    EXPECT_TRUE(result.clipboardText->contains(QString::fromUtf8(s.word))) << s.fixture;
                }
            EXPECT_EQ(joined(dir.entries()), joined(before)) << "copying text wrote files";
            return;
        }

        if (result.outputs.empty()) {
            const std::vector<QString> own = ownMessages(action, files.front());
            EXPECT_TRUE(std::find(own.begin(), own.end(), result.message) != own.end())
                << "done without outputs: " << result.message.toStdString();
        }
        QStringList expected = before;
        for (const QString& output : result.outputs) {
            SCOPED_TRACE(output.toStdString());
            EXPECT_EQ(QFileInfo(output).absolutePath(), QFileInfo(dir.path()).absoluteFilePath())
                << "not beside its source";
            EXPECT_EQ(wrongOutput(action, output, selection), "");
            if (!expected.contains(QFileInfo(output).fileName())) expected << QFileInfo(output).fileName();
            // A Markdown file's pictures go into a folder named after it.
            const QString pictures = QFileInfo(output).completeBaseName() + QStringLiteral("_images");
            if (action == Act::toMD && QFileInfo(dir.path(pictures)).isDir()) {
                expected << pictures;
                for (const QString& file : filesOf(dir.path(pictures)))
                    EXPECT_TRUE(isImage(head(file))) << file.toStdString();
            }
        }
        expected.sort();
        EXPECT_EQ(joined(dir.entries()), joined(expected)) << "the folder holds what the result does not name";
    }

    TempFolder cache_;
    QByteArray previous_;
    EngineOptions options_;
};

}  // namespace

class MenuSweepOf : public MenuSweep, public ::testing::WithParamInterface<Selection> {};

// The selection's menu, node by node, every engine action (editors open windows and the
// settings item opens settings, so those are not the engine's).
TEST_P(MenuSweepOf, EveryOfferedActionEndsInItsOutputsOrItsOwnMessage) {
    const Selection& selection = GetParam();
    const QString first = nameOf(selection.samples.front());
    if (extensionOf(first) == QLatin1String("doc") &&
        QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "DOC files are read through LibreOffice (soffice), which is not installed";

    std::vector<std::string> names;
    for (const Sample& s : selection.samples) names.push_back(nameOf(s).toStdString());
    std::vector<std::string> actions;
    collect(ActionCatalog::menu(names), actions);
    ASSERT_FALSE(actions.empty());
    for (const std::string& action : actions) {
        if (Act::isEditor(action) || action == Act::openSettings) continue;
        const bool skipped =
            (!selection.runOnly.empty() && !selection.runOnly.count(action)) || selection.notRun.count(action);
        const bool slowRecognition =
            selection.samples.size() == 1 && recognises(action, first) && first != QLatin1String("photo.png");
        if (skipped || slowRecognition) {
            // Not run: the same work as a run of another sample. It must still have a route.
            EXPECT_FALSE(std::holds_alternative<Registry::Unsupported>(Registry::standard().resolve(action, first)))
                << action << " has no route";
            continue;
        }
        sweep(selection, action);
    }
}

std::string selectionName(const ::testing::TestParamInfo<Selection>& info) {
    std::string name;
    for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Selections, MenuSweepOf, ::testing::ValuesIn(selections()), selectionName);

// The selections cover every menu the catalogue builds: one per file kind and the four
// menus for several files.
TEST_F(MenuSweep, SelectionsCoverEveryMenu) {
    std::set<std::string> kinds;
    std::set<std::set<std::string>> multi;
    for (const Selection& selection : selections()) {
        std::set<std::string> of;
        for (const Sample& s : selection.samples)
            of.insert(std::string(FileKind::of(nameOf(s).toStdString()).rawValue()));
        if (selection.samples.size() == 1)
            kinds.insert(*of.begin());
        else
            multi.insert(of);
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"pdf", "image", "word", "rtf", "markdown", "text", "html", "spreadsheet",
                                            "csv", "presentation"}));
    EXPECT_TRUE(multi.count({"pdf"}));
    EXPECT_TRUE(multi.count({"image"}));
    EXPECT_TRUE(multi.count({"pdf", "image"}));
    EXPECT_TRUE(std::any_of(multi.begin(), multi.end(), [](const std::set<std::string>& s) {
        return s.size() > 2 && s.count("pdf") && !s.count("image");
    }));
}
