#pragma once
// Which of twelve features that make a Word document complex a package holds: pictures,
// tables, headers or footers with content, notes, comments, tracked changes, shapes and text
// boxes, floating objects, several sections, fields, equations, embedded objects. The main
// part is read once, streaming; only header and footer parts are built as trees, and the
// search among them stops at the first with content. Nothing is written; any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zelk {

struct DocxComplexity {
    bool hasImages = false;
    bool hasTables = false;
    bool hasHeadersOrFooters = false;
    bool hasFootnotes = false;
    bool hasComments = false;
    bool hasTrackedChanges = false;
    bool hasTextBoxesOrShapes = false;
    bool hasFloatingObjects = false;
    bool hasMultipleSections = false;
    bool hasFieldsOrTOC = false;
    bool hasEquations = false;
    bool hasEmbeddedObjects = false;

    bool operator==(const DocxComplexity&) const = default;

    // The English labels of the features found, in the order of the fields.
    QStringList features() const;
    bool isSimple() const { return features().isEmpty(); }
};

namespace DocxInspector {

// Throws what the package layer throws opening the package and its main part's
// relationships, missingPart for a missing main part, malformedXML for a document type
// declaration or a parse failure in it. Header and footer parts that fail are skipped.
DocxComplexity inspect(const QByteArray& package);

// Whether a field instruction names a field other than a hyperlink (an empty one does not).
bool isNonLinkField(const QString& instruction);

}  // namespace DocxInspector

}  // namespace zelk
