/*
 * Builds numbered names beside a source and makes an output under the first one that is free.
 * Files are written in full under a hidden temporary name and then renamed, while folders are made
 * directly under their target name; in both cases losing the name to another writer sends the loop
 * on to the next counter. Claims share one set of held names behind one mutex, and each search for
 * a free name takes that mutex, so a held name is passed over before anything exists on disk.
 */
#include "ZelkCore/Files/OutputNamer.h"

#include "ZelkCore/Files/Internal/Files.h"
#include "ZelkPlatform/Text/Graphemes.h"

#include <QByteArray>
#include <QFile>

#include <sys/stat.h>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

namespace zelk::OutputNamer {

namespace {

// The text without its format characters (Unicode category Cf).
QString withoutFormatCharacters(const QString& text) {
    const auto isFormat = [](char32_t c) { return QChar::category(c) == QChar::Other_Format; };
    bool any = false;
    // Looks before converting, so that a text without format characters is returned as it is.
    // Surrogate pairs are joined first because some format characters lie above U+FFFF and neither
    // half alone has that category.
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

// For "/a/report.txt" with the extension "pdf", the tag "Q1" and counter 3 this gives "/a/report
// (Q1) 3.pdf"; counter 1 gives "/a/report (Q1).pdf". It only builds text and does not look at the
// disk.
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
    // The root folder already ends in a slash, so a second one is not added.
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
    // Runs after the replacement above, so a leading "/" has already become "_" and stays, while
    // "..  Q1" becomes "Q1".
    qsizetype start = 0;
    while (start < tag.size() && (tag[start] == u'.' || tag[start].isSpace())) ++start;
    tag.remove(0, start);
    if (tag.size() > maxTag) {
        qsizetype cut = 0;
        bool done = false;
        // `cut` follows the end of the last whole character that fits. If one spans units 62 to
        // 66, the tag is cut at 62; if the very first is longer than 64 units, nothing is left.
        forEachGrapheme(tag, [&](QStringView, qsizetype, qsizetype end) {
            if (done || end > maxTag)
                done = true;
            else
                cut = end;
        });
        tag.truncate(cut);
    }
    // Blanks at the end go last, because the cut may have exposed new ones.
    return tag.trimmed();
}

namespace {

// The names claimed by the outputs of this process that are being made.
std::mutex claimsLock;
// Holds full paths, of outputs and companions alike. Claim's constructor adds them and its
// destructor takes them out, both under claimsLock.
std::set<QString> claimed;

// Whether nothing is at `path` and no claim holds it; the caller holds claimsLock.
bool freeLocked(const QString& path) { return !claimed.count(path) && !Files::lexists(path); }

// `counter` is also an answer: it stays at the number of the name found, so a caller that loses
// the name goes on from there. With "x.pdf" and "x 2.pdf" taken it ends at 3, and the caller's
// loop tries 4 next. The lock is released on return, so the name is not reserved.
QString firstFree(const QString& source, const QString& ext, const std::optional<QString>& tag, std::int64_t& counter) {
    const std::lock_guard lock(claimsLock);
    for (;; ++counter) {
        QString path = candidate(source, ext, tag, counter);
        if (freeLocked(path)) return path;
    }
}

// Writes the new file through `newFile` and moves it to `target` without replacing anything.
// Answers false when the name (or a companion the write needs) was taken meanwhile; nothing is
// left behind then, nor when a step fails.
bool writeAt(const QString& source, const QString& ext, const QString& target, const NewFile& newFile) {
    // The temporary lies in the source's folder, which is also the target's, so the later rename
    // stays within one folder.
    const QString temporary = Files::folderOf(source) + QStringLiteral("/.vantrel-") + Files::uuid() +
                              (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    // `discard` may be empty, and calling an empty std::function would throw.
    auto dropCompanions = [&] {
        if (newFile.discard) newFile.discard(target);
    };
    try {
        newFile.write(temporary, target);
    } catch (const NameTaken&) {
        Files::removeAll(temporary);
        dropCompanions();
        return false;
    } catch (...) {
        Files::removeAll(temporary);
        dropCompanions();
        throw;
    }
    bool moved = false;
    try {
        // The mode is set before the move, so the output never appears under its final name with
        // the temporary's permissions.
        Files::setMode(temporary, Files::outputMode(source));
        moved = Files::renameNoReplace(temporary, target);
    } catch (...) {
        Files::removeAll(temporary);
        dropCompanions();
        throw;
    }
    if (moved) return true;
    Files::removeAll(temporary);
    dropCompanions();
    return false;
}

}  // namespace

QString file(const QString& source, const QString& ext, const std::optional<QString>& tag) {
    std::int64_t counter = 1;
    return firstFree(source, ext, tag, counter);
}

QString folder(const QString& source, const std::optional<QString>& tag) { return file(source, QString(), tag); }

// `newFile.write` runs again from the start for each name tried, so it must be fit to be called
// more than once.
QString create(const QString& source, const QString& ext, const std::optional<QString>& tag, const NewFile& newFile) {
    for (std::int64_t counter = 1;; ++counter) {
        QString target = firstFree(source, ext, tag, counter);
        // Someone else took the name after we looked: try the next one.
        if (writeAt(source, ext, target, newFile)) return target;
    }
}

Claim::Claim(QString source, QString ext, std::optional<QString> tag,
             const std::function<QString(const QString& stem)>& companion)
    : source_(std::move(source)), ext_(std::move(ext)), tag_(std::move(tag)) {
    // One lock covers both the search and the insertion, so two claims cannot settle on the same
    // name. `companion` is called while it is held and must not call back into functions here that
    // take claimsLock, which is not recursive.
    const std::lock_guard lock(claimsLock);
    for (;; ++counter_) {
        QString path = candidate(source_, ext_, tag_, counter_);
        if (!freeLocked(path)) continue;
        QString folder;
        if (companion) {
            // The companion is named after the numbered candidate: for "/a/notes 2.md" the
            // callback gets "notes 2". If either path is taken, both move on to the next counter.
            folder = Files::folderOf(path) + QLatin1Char('/') + companion(Files::stemOf(Files::nameOf(path)));
            if (!freeLocked(folder)) continue;
        }
        path_ = std::move(path);
        companion_ = std::move(folder);
        claimed.insert(path_);
        if (!companion_.isEmpty()) claimed.insert(companion_);
        return;
    }
}

Claim::~Claim() {
    const std::lock_guard lock(claimsLock);
    claimed.erase(path_);
    if (!companion_.isEmpty()) claimed.erase(companion_);
}

QString Claim::stem() const { return Files::stemOf(Files::nameOf(path_)); }

// Writes straight to the claimed path, since firstFree() would pass over it as held. The claim
// stays held afterwards, until its destructor runs.
QString create(const Claim& claim, const NewFile& newFile) {
    if (writeAt(claim.source_, claim.ext_, claim.path_, newFile)) return claim.path_;
    // Another program took the name after it was claimed. What was made for the name's own
    // companion cannot serve another name; anything else goes to the next free name as it is.
    if (!claim.companion_.isEmpty()) {
        // No failing call has set errno at this point, and throwErrno() builds its error from it.
        errno = EEXIST;
        Files::throwErrno("rename", claim.path_);
    }
    for (std::int64_t counter = claim.counter_ + 1;; ++counter) {
        QString target = firstFree(claim.source_, claim.ext_, claim.tag_, counter);
        if (writeAt(claim.source_, claim.ext_, target, newFile)) return target;
    }
}

QString create(const QString& source, const QString& ext, const std::optional<QString>& tag, const QByteArray& bytes) {
    return create(source, ext, tag,
                  NewFile{[&](const QString& temporary, const QString&) { Files::writeNew(temporary, bytes); }, {}});
}

QString createFolder(const QString& source, const std::optional<QString>& tag, const QString& ext) {
    for (std::int64_t counter = 1;; ++counter) {
        QString target = firstFree(source, ext, tag, counter);
        // mkdir itself fails when the name exists, so it both tests and takes the name, and no
        // temporary is needed.
        if (::mkdir(QFile::encodeName(target).constData(), 0700) == 0) {
            try {
                Files::setMode(target, Files::folderMode(Files::outputMode(source)));
            } catch (...) {
                Files::removeAll(target);
                throw;
            }
            return target;
        }
        // Only a taken name is worth another counter; another error could repeat for each one and
        // keep the loop going forever.
        if (errno != EEXIST) Files::throwErrno("mkdir", target);
    }
}

QString createFolderWith(const QString& source, const std::optional<QString>& tag, const QString& ext,
                         const std::function<void(const AddFile& add)>& fill) {
    for (std::int64_t counter = 1;; ++counter) {
        QString target = firstFree(source, ext, tag, counter);
        if (Files::newFolderWith(target, Files::outputMode(source), fill)) return target;
    }
}

}  // namespace zelk::OutputNamer
