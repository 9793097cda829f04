#pragma once
// The package layer over ZipReader and ZipWriter: relationships, the main part, content
// types and the core and app properties, read and written the same way by every Office
// reader and writer. Package paths carry no leading "/".

#include "ZelkOffice/Package/ZipReader.h"
#include "ZelkOffice/Package/ZipWriter.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zelk {

struct OPCRelationship {
    QString id;
    QString type;
    // A package path resolved against the source part's folder; as written when external.
    QString target;
    bool external = false;

    bool operator==(const OPCRelationship&) const = default;
};

namespace OPC {

namespace RelType {
inline constexpr char officeDocument[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr char coreProperties[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr char extendedProperties[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
}  // namespace RelType

// The target of the first internal package relationship whose type ends with
// "/officeDocument" and that exists in the archive; else the fallback when it exists; else
// throws OfficeError::missingPart(fallback).
QString mainPart(const ZipReader& zip, const QString& fallback);

// The relationships of a part ("" for the package itself), in the order of its
// relationships part; empty when there is none. Throws OfficeError::malformedXML for
// malformed XML or a document type declaration, and what reading the entry throws.
std::vector<OPCRelationship> relationships(const ZipReader& zip, const QString& part);

// folder + "/_rels/" + name + ".rels"; "_rels/" + name + ".rels" at the root.
QString relsPath(const QString& part);

// A target resolved against the folder of `source`: "." and ".." segments applied, a
// leading "/" meaning the package root.
QString resolveTarget(const QString& source, const QString& target);

// The trimmed dc:title of the core properties; nothing when missing, empty or unreadable.
std::optional<QString> coreTitle(const ZipReader& zip);

// "[Content_Types].xml": Defaults for "rels" and "xml", then one Default per pair, then one
// Override per pair with "/" put before the part name.
QString contentTypes(const std::vector<std::pair<QString, QString>>& defaults,
                     const std::vector<std::pair<QString, QString>>& overrides);

// "_rels/.rels": rId1 the main part, rId2 "docProps/core.xml", rId3 "docProps/app.xml".
QString packageRels(const QString& mainPart);

// "docProps/core.xml": dc:title when the trimmed title is not empty; created and modified
// both `date` in UTC, W3CDTF.
QString coreProperties(const std::optional<QString>& title, const QDateTime& date);

// "docProps/app.xml" naming the application, then `extra` as it is.
QString appProperties(const QString& extra = {});

// The Defaults of the pictures a package stores: "png", then "jpeg", each when it has some.
std::vector<std::pair<QString, QString>> pictureDefaults(bool png, bool jpeg);

// The Overrides of "docProps/core.xml" and "docProps/app.xml", put after `overrides`.
void addPropertiesOverrides(std::vector<std::pair<QString, QString>>& overrides);

// The parts every package written opens with, in this order and deflated:
// "[Content_Types].xml" of `defaults` and `overrides`, "_rels/.rels" naming `mainPart`, the
// core properties of `title` and `date`, and the app properties with `appExtra`.
void addPackageParts(ZipWriter& zip, const QString& mainPart, const std::vector<std::pair<QString, QString>>& defaults,
                     const std::vector<std::pair<QString, QString>>& overrides, const std::optional<QString>& title,
                     const QDateTime& date, const QString& appExtra = {});

// The relationships of one part being written; ids "rId1", "rId2", ... in the order added.
class RelsBuilder {
public:
    QString add(const QString& type, const QString& target, bool external = false);
    QString xml() const;
    int count() const { return int(items_.size()); }

private:
    std::vector<OPCRelationship> items_;
};

}  // namespace OPC
}  // namespace zelk
