#include "ZelkCore/Files/OutputNamer.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>
#include <cerrno>

namespace zelk::OutputNamer {

namespace {

// The text without its format characters (Unicode category Cf).
QString withoutFormatCharacters(const QString& text) {
    const auto isFormat = [](char32_t c) { return QChar::category(c) == QChar::Other_Format; };
    bool any = false;
    for (qsizetype i = 0; i < text.size() && !any; ++i) {
        const QChar ch = text[i];
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            any = isFormat(QChar::surrogateToUcs4(ch, text[i + 1]));
            ++i;
        } else {
            any = isFormat(ch.unicode());
        }
    }
    if (!any) return text;
    QList<uint> scalars = text.toUcs4();
    scalars.removeIf([&](uint c) { return isFormat(c); });
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
}

}  // namespace

QString candidate(const QString& source, const QString& ext, const std::optional<QString>& tag, std::int64_t counter) {
    const QString stem = Files::stemOf(Files::nameOf(source));
    QString name = withoutFormatCharacters(stem);
    // A stem of format characters alone, or one that only they kept from starting with a
    // dot, would give a hidden or empty name.
    if (name.isEmpty() || (name.startsWith(QLatin1Char('.')) && !stem.startsWith(QLatin1Char('.'))))
        name.prepend(QLatin1Char('_'));
    if (tag) name += QStringLiteral(" (") + withoutFormatCharacters(*tag) + QLatin1Char(')');
    if (counter >= 2) name += QLatin1Char(' ') + QString::number(counter);
    if (!ext.isEmpty()) name += QLatin1Char('.') + withoutFormatCharacters(ext);
    QString folder = Files::folderOf(source);
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString fileTag(const QString& text) {
    constexpr qsizetype maxTag = 64;
    QString tag;
    tag.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool unsafe = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == u'/' || u == u'\\';
        tag += unsafe ? QChar(u'_') : ch;
    }
    qsizetype start = 0;
    while (start < tag.size() && (tag[start] == u'.' || tag[start].isSpace())) ++start;
    tag.remove(0, start);
    if (tag.size() > maxTag) {
        qsizetype cut = 0;
        bool done = false;
        forEachGrapheme(tag, [&](QStringView, qsizetype, qsizetype end) {
            if (done || end > maxTag)
                done = true;
            else
                cut = end;
        });
        tag.truncate(cut);
    }
    return tag.trimmed();
}

namespace {

QString firstFree(const QString& source, const QString& ext, const std::optional<QString>& tag, std::int64_t& counter) {
    for (;; ++counter) {
        QString path = candidate(source, ext, tag, counter);
        if (!Files::lexists(path)) return path;
    }
}

}  // namespace

QString file(const QString& source, const QString& ext, const std::optional<QString>& tag) {
    std::int64_t counter = 1;
    return firstFree(source, ext, tag, counter);
}

QString folder(const QString& source, const std::optional<QString>& tag) { return file(source, QString(), tag); }

QString create(const QString& source, const QString& ext, const std::optional<QString>& tag, const NewFile& newFile) {
    QString dir = Files::folderOf(source);
    QString suffix = ext.isEmpty() ? QString() : QLatin1Char('.') + ext;
    auto dropCompanions = [&](const QString& target) {
        if (newFile.discard) newFile.discard(target);
    };
    for (std::int64_t counter = 1;; ++counter) {
        QString target = firstFree(source, ext, tag, counter);
        QString temporary = dir + QStringLiteral("/.vantrel-") + Files::uuid() + suffix;
        try {
            newFile.write(temporary, target);
        } catch (const NameTaken&) {
            Files::removeAll(temporary);
            dropCompanions(target);
            continue;
        } catch (...) {
            Files::removeAll(temporary);
            dropCompanions(target);
            throw;
        }
        bool claimed = false;
        try {
            Files::setMode(temporary, Files::outputMode(source));
            claimed = Files::renameNoReplace(temporary, target);
        } catch (...) {
            Files::removeAll(temporary);
            dropCompanions(target);
            throw;
        }
        if (claimed) return target;
        // Someone else took the name after we looked: try the next one.
        Files::removeAll(temporary);
        dropCompanions(target);
    }
}

QString create(const QString& source, const QString& ext, const std::optional<QString>& tag, const QByteArray& bytes) {
    return create(source, ext, tag,
                  NewFile{[&](const QString& temporary, const QString&) { Files::writeNew(temporary, bytes); }, {}});
}

QString createFolder(const QString& source, const std::optional<QString>& tag, const QString& ext) {
    for (std::int64_t counter = 1;; ++counter) {
        QString target = firstFree(source, ext, tag, counter);
        if (::mkdir(QFile::encodeName(target).constData(), 0700) == 0) {
            try {
                Files::setMode(target, Files::folderMode(Files::outputMode(source)));
            } catch (...) {
                Files::removeAll(target);
                throw;
            }
            return target;
        }
        if (errno != EEXIST) Files::throwErrno("mkdir", target);
    }
}

QString createFolderWith(const QString& source, const std::optional<QString>& tag, const QString& ext,
                         const std::function<void(const AddFile& add)>& fill) {
    const QString folder = createFolder(source, tag, ext);
    try {
        const Files::Descriptor made(Files::openOwnFolder(folder));
        const mode_t mode = Files::outputMode(source);
        fill([&](const QString& name, const QByteArray& bytes) {
            Files::writeNewAtUnsynced(made.get(), name, bytes, mode);
        });
        // Many files reach the disk in one flush, not one flush each.
        Files::syncFileSystem(made.get(), folder);
    } catch (...) {
        Files::removeAll(folder);
        throw;
    }
    return folder;
}

}  // namespace zelk::OutputNamer
