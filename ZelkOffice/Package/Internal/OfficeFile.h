#pragma once
// Whole package files read and written by path, failures reported as OfficeError::io with
// the file's name.

#include <QByteArray>
#include <QString>

namespace zelk::OfficeFile {

// Every byte of the file at `path`.
QByteArray read(const QString& path);

// `bytes` as the file at `path`, replacing it only once all of them are written.
void write(const QString& path, const QByteArray& bytes);

}  // namespace zelk::OfficeFile
