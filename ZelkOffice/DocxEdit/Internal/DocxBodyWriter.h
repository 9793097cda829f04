#pragma once
// The edited text back into the content of a Word body. Every paragraph and table whose
// content is what the reader made goes back as the XML it was read from; changed ones are
// written anew, reusing the kept paragraph and run properties and editing only the parts
// whose fingerprints changed. Wrappers the reader went through (content controls, custom XML,
// hyperlinks, smart tags) are opened and closed again around what they held. One writer
// serves one save.

#include "ZelkOffice/DocxEdit/DocxDocument.h"
#include "ZelkOffice/DocxEdit/Internal/DocxTree.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <vector>

namespace zelk {

struct DocxNewPicture {
    QString id;      // "rIdVantrel" + N
    QString target;  // "media/vantrel_image" + N + ".png", beside the main part
    QByteArray data;  // PNG
};

class DocxBodyWriter {
public:
    struct Setup {
        QString w;                // the body's prefix, empty for none
        QString namespaces;       // the root's declarations, for parsing kept fragments
        const ZipReader* zip = nullptr;
        QString mainPart;
        QSet<QString> relationshipIds;  // of the main part
        qint64 maxDrawingId = 0;        // the largest docPr id of the main part
        const std::vector<DocxGroup>* groups = nullptr;
    };

    explicit DocxBodyWriter(Setup setup);

    // The body's content, without the final section properties.
    QString body(const QTextDocument& text);

    const std::vector<DocxNewPicture>& newPictures() const { return pictures_; }
    // Why this save cannot replace the opened file (localised), found while writing.
    const QStringList& lossyReasons() const { return lossy_; }

    // The end tag of a start tag ("<w:hyperlink r:id=\"x\">" gives "</w:hyperlink>").
    static QString endTagOf(const QString& startTag);

private:
    // Body level.
    void moveTo(const QStringList& path, QString& out);
    void keptBetween(const QTextFormat& format, int before, int path, QString& out, bool atBody);
    QString paragraphXML(const QTextBlock& block);
    QString paragraphProperties(const QTextBlockFormat& format, bool hasMarker);
    QString tableXML(const QTextTable& table);
    QString cellXML(const QTextTable& table, const QTextTableCell& cell);

    // Inline level.
    QString runsXML(const QTextBlock& block);
    QString runProperties(const QTextCharFormat& format);
    QString contentXML(const QString& text) const;
    QString pictureRun(const QTextImageFormat& format, const QString& rPr, const QTextDocument& doc);

    // Kept fragments: parsed inside an element that declares the root's namespaces.
    xmlNode* fragment(const QString& xmlText);
    xmlNode* element(xmlNode* parent, const char* local, std::initializer_list<std::pair<const char*, QString>> attrs);
    static void setAttr(xmlNode* element, const char* local, const QString& value);
    static void removeAttr(xmlNode* element, const char* local);
    static void remove(xmlNode* parent, const char* local);
    static void set(xmlNode* parent, xmlNode* child, const std::vector<const char*>& order);
    QString serialise(xmlNode* element) const;

    Setup setup_;
    QString pre_;
    std::vector<DocxTree::Doc> scratch_;
    std::vector<DocxNewPicture> pictures_;
    QStringList lossy_;
    QSet<qint64> written_;
    QStringList open_;
    int pictureNumber_ = 0;
    const QTextDocument* doc_ = nullptr;
};

}  // namespace zelk
