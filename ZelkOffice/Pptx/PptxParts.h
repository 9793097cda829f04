#pragma once
// The fixed parts of the decks PptxWriter writes and the fragments they share with its
// slides. Internal to the writer.

#include <QString>

namespace zelk::PptxParts {

// The XML declaration every part starts with, and the namespaces of PresentationML roots.
extern const QString declaration;
extern const QString namespaces;
// The first two children of every p:spTree.
extern const QString emptyGroupProperties;
// Closes slides, notes slides and the layout.
extern const QString masterColorMapping;

// The slide master, naming its layout through `layoutRel`.
QString slideMaster(const QString& layoutRel);
// Built once, on first use; the same text for every package.
const QString& slideLayout();
const QString& notesMaster();
const QString& theme();

QString presentationProperties();
QString viewProperties();
QString tableStyles();

}  // namespace zelk::PptxParts
