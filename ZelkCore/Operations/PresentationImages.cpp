// "pdf.extractimages" of a presentation: the pictures stored in the package, copied as they
// are into a new folder beside it. The names come from the package, which anyone may have
// written, so each is made into a plain file name of that folder first.
#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkCore/Files/SourceFile.h"
#include "ZelkCore/Internal/Text.h"
#include "ZelkCore/Operations/Internal/PictureFolder.h"
#include "ZelkCore/Registry/Registrations.h"
#include "ZelkCore/Registry/Registry.h"
#include "ZelkOffice/Pptx/PptxReader.h"
#include "ZelkShared/Catalog/Act.h"

#include <QSet>

namespace zelk {

namespace {

// Longest file name written, in UTF-8 bytes; file systems take 255.
constexpr qsizetype maxNameBytes = 200;

bool dropped(uint c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate ||
           category == QChar::Other_NotAssigned || category == QChar::Other_PrivateUse;
}

QString fromScalars(const QList<uint>& scalars) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

// The last path component of a package name with controls and invisible format characters
// dropped (a right-to-left override could disguise the extension), without leading dots
// (no hidden files) and blanks, shortened to fit; "image" when nothing is left of the stem.
QString plainName(const QString& raw) {
    QString name = raw.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QList<uint> kept;
    for (uint c : name.toUcs4())
        if (!dropped(c)) kept.push_back(c);
    name = fromScalars(kept);

    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).trimmed().toLower();
    QString stem = dot < 0 ? name : name.left(dot);
    while (!stem.isEmpty() && (stem.front() == QLatin1Char('.') || stem.front().isSpace())) stem.remove(0, 1);
    while (!stem.isEmpty() && (stem.back() == QLatin1Char('.') || stem.back().isSpace())) stem.chop(1);
    if (stem.isEmpty()) stem = QStringLiteral("image");

    const qsizetype room = maxNameBytes - (ext.isEmpty() ? 0 : ext.toUtf8().size() + 1);
    QList<uint> scalars = stem.toUcs4();
    while (scalars.size() > 1 && fromScalars(scalars).toUtf8().size() > room) scalars.pop_back();
    stem = fromScalars(scalars);
    return ext.isEmpty() ? stem : stem + QLatin1Char('.') + ext;
}

// Names of one folder: a name taken already (letter case aside, for file systems that
// ignore it) gets " 2", " 3", ... after its stem.
class FolderNames {
public:
    QString claim(const QString& plain) {
        const QString stem = Files::stemOf(plain);
        const QString ext = Files::extensionOf(plain);
        QString name = plain;
        for (int n = 2; taken_.contains(name.toLower()); ++n)
            name = stem + QLatin1Char(' ') + QString::number(n) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
        taken_.insert(name.toLower());
        return name;
    }

private:
    QSet<QString> taken_;
};

FileOutcome extract(const QString& path, const StepContext& step) {
    const std::vector<std::pair<QString, QByteArray>> media = PptxReader::mediaImagesFromData(SourceFile::read(path));
    step.poll();
    FolderNames names;
    return PictureFolder::write(
        path, step, media.size(),
        [&](std::size_t i) { return std::pair(names.claim(plainName(media[i].first)), media[i].second); }, 0);
}

}  // namespace

void registerPresentationImages(Registry& registry) {
    registry.add(OperationEntry{
        .action = std::string(Act::pdfExtractImages),
        .kinds = {FileKind::presentation},
        .extensions = {"pptx"},
        .eachFile = extract,
        .message = [] { return tr("画像を取り出しました"); },
    });
}

}  // namespace zelk
