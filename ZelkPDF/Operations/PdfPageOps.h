#pragma once
// Whole-page operations on PDF documents: combining, splitting, turning, and setting or
// removing a password. Each answers the new document's bytes built in memory; nothing is
// written to disk here. No state; one document per thread (PdfDocument.h).

#include "ZelkPlatform/Pdf/PdfDocument.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelk::PdfPageOps {

// Opens the bytes of the file named `fileName` for an operation. Throws
// DocIOError::unreadable(fileName) when they are no PDF or too damaged to read, and
// DocIOError::encrypted() when the document is locked and `password` does not open it.
std::unique_ptr<PdfDocument> open(const QByteArray& bytes, const QString& fileName,
                                  const std::optional<QString>& password = std::nullopt);

// A new document of every page of `documents`, in order, each page with its boxes, rotation,
// annotations and form fields; a link to a page of the same source (also through a named
// destination) goes to that page in the new document. The document information names our
// application as its creator. Empty when it cannot be written. The sources are prepared for copying (their
// inherited page attributes move onto the pages), which changes nothing they show.
QByteArray combine(const std::vector<PdfDocument*>& documents);

// One new document per page, handed to `take` in page order as soon as it is written, so that
// only one is held at a time; a link to the page itself keeps going there, one to another
// page goes nowhere. False (and no more pages) when one of them cannot be written.
// What `take` throws goes to the caller.
bool split(PdfDocument& document, const std::function<void(QByteArray page)>& take);

// The document with every page turned by `degrees` (a multiple of 90; positive turns
// clockwise), its encryption kept; empty when it cannot be written.
QByteArray rotated(PdfDocument& document, int degrees);

// The document encrypted with AES-256 (every permission granted) under the two passwords;
// an empty owner password makes the user password the owner password too. Empty when it
// cannot be written.
QByteArray encrypted(PdfDocument& document, const QString& userPassword, const QString& ownerPassword);

// The document without any encryption; empty when it cannot be written.
QByteArray decrypted(PdfDocument& document);

}  // namespace zelk::PdfPageOps
