#pragma once
// The package the Word targets read: the input itself when it is a ZIP, else a package
// around it as its main part, so that the walk of the body's XML is reached as well.
#include "ZelkOffice/Package/ZipWriter.h"

#include <QByteArray>
#include <QDateTime>

namespace zelk::fuzzing {

inline QByteArray wordPackage(const QByteArray& bytes) {
    if (bytes.startsWith("PK")) return bytes;
    ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    zip.add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>)",
            true);
    zip.add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>)",
            true);
    zip.add("word/document.xml", bytes, true);
    return zip.finalize();
}

}  // namespace zelk::fuzzing
