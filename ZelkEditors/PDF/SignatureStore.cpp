/*
 * Fits drawn strokes into the signature box and keeps them as JSON in a folder private to the
 * user. Loading and saving both start by asking for the path, which also prepares the folder, so
 * even a load can create or copy files. Loading opens the file, checks the open descriptor, limits
 * the size and only then decodes; saving encodes first and replaces the old file in one step.
 * Nothing is cached, so each load reads the disk again.
 */
#include "ZelkEditors/PDF/SignatureStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace zelk {

namespace SignatureFit {

// Scales by the tighter direction and centres the other. Strokes spanning (100, 50) to (300, 100)
// have w = 200 and h = 50, so s = min(0.005, 0.008) = 0.005, offX = 0 and offY = (0.4 - 0.25) / 2
// = 0.075. The first corner becomes (0, 0.325) and the second (1, 0.075), upright because y is
// subtracted from the height.
Signature normalized(const Signature& strokes) {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    bool any = false;
    for (const SignatureStroke& s : strokes)
        for (const Point& p : s) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
            any = true;
        }
    // Input made only of empty strokes gives an empty signature, not a list of empty strokes.
    if (!any) return {};
    const double w = std::max(maxX - minX, kMinExtent), h = std::max(maxY - minY, kMinExtent);
    const double s = std::min(kWidth / w, kHeight / h);
    const double offX = (kWidth - w * s) / 2, offY = (kHeight - h * s) / 2;
    Signature out;
    out.reserve(strokes.size());
    for (const SignatureStroke& stroke : strokes) {
        SignatureStroke fitted;
        fitted.reserve(stroke.size());
        for (const Point& p : stroke)
            fitted.push_back({(p.x - minX) * s + offX, kHeight - ((p.y - minY) * s + offY)});
        out.push_back(std::move(fitted));
    }
    return out;
}

}  // namespace SignatureFit

namespace SignatureStore {

namespace {

constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// The most files the old folder's copy takes.
constexpr int kMaxLegacyFiles = 64;

// Takes only plain files directly in the old folder, leaving links and subfolders behind. The new
// folder is made private before anything is copied into it.
void copyLegacy(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return;
    QFile::setPermissions(to, kPrivateFolder);
    QDirIterator it(from, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (int n = 0; it.hasNext() && n < kMaxLegacyFiles; ++n) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(it.fileName());
        // QFile::copy refuses to overwrite, so a file already at the target keeps its content and
        // permissions.
        if (QFile::copy(source, target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

}  // namespace

QString fileURL() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = QDir(base).filePath(QStringLiteral("Vantrel"));
    const QString legacy = QDir(base).filePath(QStringLiteral("Zelk"));
    // Must run before the folder is created below: once the new folder exists, the old one is not
    // looked at again, even if some files failed to copy.
    if (!QFileInfo::exists(folder) && QFileInfo(legacy).isDir()) copyLegacy(legacy, folder);
    if (!QFileInfo::exists(folder)) {
        if (QDir().mkpath(folder)) QFile::setPermissions(folder, kPrivateFolder);
    } else if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) {
        // Applied on each call, so loosened permissions are narrowed again. Changing permissions
        // follows links, hence the check that leaves a linked folder's target alone.
        QFile::setPermissions(folder, kPrivateFolder);
    }
    return QDir(folder).filePath(QStringLiteral("signature.json"));
}

QByteArray encode(const Signature& signature) {
    QJsonArray strokes;
    for (const SignatureStroke& s : signature) {
        QJsonArray points;
        for (const Point& p : s) points.append(QJsonArray{p.x, p.y});
        strokes.append(points);
    }
    return QJsonDocument(strokes).toJson(QJsonDocument::Compact);
}

// Strict about types, lenient about point length: [[[1,2],[3]]] gives one stroke with one point,
// while [[["a",2]]] rejects the whole file. An empty array decodes to an empty signature, not to
// nothing.
std::optional<Signature> decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    Signature out;
    for (const QJsonValue& stroke : doc.array()) {
        if (!stroke.isArray()) return std::nullopt;
        SignatureStroke points;
        for (const QJsonValue& point : stroke.toArray()) {
            if (!point.isArray()) return std::nullopt;
            const QJsonArray pair = point.toArray();
            bool numbers = true;
            for (const QJsonValue& v : pair) numbers = numbers && v.isDouble();
            if (!numbers) return std::nullopt;
            if (pair.size() == 2) points.push_back({pair[0].toDouble(), pair[1].toDouble()});
        }
        out.push_back(std::move(points));
    }
    return out;
}

std::optional<Signature> load() {
    const QString path = fileURL();
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link. A missing file also
    // ends here, without a warning, as it is the normal state before the first save.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    // After success the QFile owns the descriptor and closes it on each later return; after
    // failure it must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Asking for one byte beyond the limit tells a file of exactly 1048576 bytes, which is
    // accepted, from a larger one.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        qWarning().noquote() << "signature file larger than" << kMaxFileBytes << "bytes, not read:" << path;
        return std::nullopt;
    }
    std::optional<Signature> signature = decode(bytes);
    if (!signature) qWarning().noquote() << "signature file is not a list of strokes, ignored:" << path;
    return signature;
}

void save(const Signature& signature) {
    const QString path = fileURL();
    const QByteArray bytes = encode(signature);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "signature file could not be written:" << path;
        return;
    }
    // Private before the first byte lands.
    if (file.handle() >= 0) ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    // A short write skips the commit, and QSaveFile then discards its temporary file, so the
    // previous signature survives.
    if (file.write(bytes) != bytes.size() || !file.commit())
        qWarning().noquote() << "signature file could not be written:" << path;
}

}  // namespace SignatureStore

}  // namespace zelk
