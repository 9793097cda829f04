// Outputs are as private as their source: made readable by the owner alone, then given the
// source's read and write bits within the creation mask.
#include "ZelkCore/Engine/Engine.h"
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/OutputNamer.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkCore/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelk;
using zelk::test::TempFolder;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Sets the creation mask for one scope.
class Mask {
public:
    explicit Mask(mode_t mask) : old_(::umask(mask)) {}
    ~Mask() { ::umask(old_); }

private:
    mode_t old_;
};

// A Markdown-like writer: the text and one picture in a folder named after the output.
Registry withPictureFolder() {
    Registry registry;
    registry.add(ReaderEntry{.format = "txt",
                             .kind = FileKind::text,
                             .document = [](const QString&, const QByteArray& bytes, const StepContext&) {
                                 DocModel model;
                                 model.blocks.push_back(
                                     DocBlock::paragraph(DocParagraph::fromText(QString::fromUtf8(bytes))));
                                 return model;
                             }});
    registry.add(
        WriterEntry{.target = "md",
                    .extension = "md",
                    .formatName = "Markdown",
                    .document = [](const DocModel& model, const QString& stem, const StepContext&) {
                        return RenderedDocument{model.plainText().toUtf8(), stem + "_images", {{"1.png", "PNG"}}, {}};
                    }});
    return registry;
}

}  // namespace

TEST(OutputPermissions, OutputsTakeTheSourcesBitsWithinTheMask) {
    struct Case {
        const char* name;
        mode_t source;
        mode_t mask;
        mode_t file;
        mode_t folder;
    };
    const Case cases[] = {
        {"private source", 0600, 022, 0600, 0700},
        {"shared source", 0644, 022, 0644, 0755},
        {"group-writable source under a strict mask", 0664, 077, 0600, 0700},
        {"group-readable source", 0640, 027, 0640, 0750},
        {"executable source gives no executable output", 0755, 022, 0644, 0755},
        {"read-only source stays the owner's to change", 0444, 022, 0644, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const Mask mask(c.mask);
        const QString source = dir.put("notes.txt", "text");
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), c.source), 0);

        EXPECT_EQ(modeOf(OutputNamer::create(source, "pdf", std::nullopt, QByteArray("pdf"))), c.file);
        EXPECT_EQ(modeOf(OutputNamer::createFolder(source, QStringLiteral("pages"))), c.folder);

        const Registry routes = withPictureFolder();
        const EngineResult result = Engine({}, &routes).run("to.md", {source});
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(modeOf(result.outputs.front()), c.file);
        EXPECT_EQ(modeOf(dir.path("notes_images")), c.folder);
        EXPECT_EQ(modeOf(dir.path("notes_images/1.png")), c.file);
    }
}

// A link in a shared folder to a readable file inside a private folder: outputs beside the
// link are no more open than the private folder let the file be. Outputs that stay behind
// the same fence keep the file's bits.
TEST(OutputPermissions, OutputsOfALinkIntoAPrivateFolderStayPrivate) {
    struct Case {
        const char* name;
        const char* linkFolder;
        mode_t file;
        mode_t folder;
    };
    const Case cases[] = {
        {"link in a shared folder", "shared", 0600, 0700},
        {"link beside the private folder's own files", "home/Desktop", 0644, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const Mask mask(022);
        const QString source = dir.put("home/Documents/notes.txt", "text");
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path("home")).constData(), 0700), 0);
        ASSERT_TRUE(QDir().mkpath(dir.path(c.linkFolder)));
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path(c.linkFolder)).constData(), 0777), 0);
        const QString link = dir.path(QString::fromLatin1(c.linkFolder) + "/notes.txt");
        ASSERT_EQ(::symlink(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()), 0);

        EXPECT_EQ(modeOf(OutputNamer::create(link, "pdf", std::nullopt, QByteArray("pdf"))), c.file);
        EXPECT_EQ(modeOf(OutputNamer::createFolder(link, QStringLiteral("pages"))), c.folder);
        const Registry routes = withPictureFolder();
        const EngineResult result = Engine({}, &routes).run("to.md", {link});
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_EQ(modeOf(result.outputs.front()), c.file);
        EXPECT_EQ(modeOf(dir.path(QString::fromLatin1(c.linkFolder) + "/notes_images/1.png")), c.file);
        // The file itself, converted where it is, keeps its bits.
        EXPECT_EQ(modeOf(OutputNamer::create(source, "pdf", std::nullopt, QByteArray("pdf"))), 0644u);
    }
}

// The pictures go into the folder that was made, through its descriptor: when its name is
// taken over by a link meanwhile, the link's target receives nothing.
TEST(OutputPermissions, PicturesAreWrittenThroughTheFolderMadeForThem) {
    TempFolder dir;
    const QString made = dir.path("notes_images");
    ASSERT_TRUE(QDir().mkdir(made));
    const Files::Descriptor folder(Files::openOwnFolder(made));
    ASSERT_GE(folder.get(), 0);

    const QString elsewhere = dir.path("elsewhere");
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::rename(made, dir.path("moved")));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(made).constData()), 0);

    Files::writeNewAt(folder.get(), "1.png", "PNG", 0644);
    EXPECT_EQ(TempFolder::read(dir.path("moved/1.png")), "PNG");
    EXPECT_TRUE(dir.entries("elsewhere").isEmpty());
    // A link in the folder's place is never opened as the folder.
    EXPECT_THROW(Files::openOwnFolder(made), std::system_error);
}

// A folder filled through createFolderWith: its files get the source's bits and land in it;
// when filling fails the folder goes again, whatever was written, and the error goes on.
TEST(OutputPermissions, AFilledFolderIsWholeOrGone) {
    TempFolder dir;
    const Mask mask(027);
    const QString source = dir.put("Slides.pdf", "x");
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0664), 0);

    const QString made =
        OutputNamer::createFolderWith(source, QStringLiteral("画像"), {}, [](const OutputNamer::AddFile& add) {
            add("1.png", "one");
            add("2.jpg", "two");
        });
    EXPECT_EQ(made, dir.path("Slides (画像)"));
    EXPECT_EQ(modeOf(made), 0750u);
    EXPECT_EQ(TempFolder::read(dir.path("Slides (画像)/2.jpg")), "two");
    EXPECT_EQ(modeOf(dir.path("Slides (画像)/1.png")), 0640u);

    struct Case {
        const char* name;
        std::function<void(const OutputNamer::AddFile&)> fill;
    };
    const Case failing[] = {
        {"the filler fails after a file",
         [](const OutputNamer::AddFile& add) {
             add("1.png", "one");
             throw std::runtime_error("stopped");
         }},
        {"a name given twice",
         [](const OutputNamer::AddFile& add) {
             add("1.png", "one");
             add("1.png", "again");
         }},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(OutputNamer::createFolderWith(source, QStringLiteral("画像"), {}, c.fill));
        EXPECT_EQ(dir.entries(), (QStringList{"Slides (画像)", "Slides.pdf"}));
    }
}
