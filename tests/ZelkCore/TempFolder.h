#pragma once
// A fresh folder per test, with helpers to put and read files in it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelk::test {

class TempFolder {
public:
    TempFolder() { EXPECT_TRUE(dir_.isValid()); }

    QString path(const QString& name = {}) const { return name.isEmpty() ? dir_.path() : dir_.filePath(name); }

    QString put(const QString& name, const QByteArray& bytes) const {
        QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(bytes);
        return p;
    }

    static void putAt(const QString& p, const QByteArray& bytes) {
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(bytes);
    }

    static QByteArray read(const QString& p) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return f.readAll();
    }

    // Every entry of the folder, hidden ones included, sorted.
    QStringList entries(const QString& sub = {}) const {
        return QDir(sub.isEmpty() ? path() : path(sub))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir dir_;
};

}  // namespace zelk::test
