/*
 * Assembles a Word file in memory from fragments of WordprocessingML. A test makes paragraphs and
 * runs with the free functions, puts the text into the fields of a package, and build() writes the
 * content types and root relationships, then the surrounding parts, and the main part last.
 * Fragments go in as they are, without escaping or checking, so the caller answers for well-formed
 * XML and a test can also produce damaged packages. Where the main part lies decides the folder of
 * the generated parts around it.
 */
#pragma once
// A Word package built from its parts for the editing tests: body, styles, numbering, theme,
// settings, headers and footers, pictures and further parts, each left out when empty.

#include "ZelkOffice/Package/ZipWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

namespace zelk::test {

// Each piece starts with a space, so the whole can follow a tag name directly. Fragments may use
// these prefixes freely; any other prefix has to be declared inside the fragment itself.
inline const char* const kWordNamespaces =
    R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")"
    R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape")"
    R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";

struct WordPackage {
    QString body;       // inside w:body
    QString styles;     // inside w:styles
    QString numbering;  // inside w:numbering
    QString settings;   // inside w:settings
    QString theme;      // the whole theme part
    QString rels;       // extra Relationship elements of the main part
    // When set, neither rels nor the relationship of the theme is written, though the theme part
    // itself still is.
    QByteArray rawRels;  // replaces the main part's relationships part when set
    // A path from the package root without a leading slash, since the content types entry adds its
    // own.
    QString mainPart = QStringLiteral("word/document.xml");
    // Paths count from the package root, not from the main part's folder. A part added here gets
    // no relationship, so one that must be reached through the main part also needs an entry in
    // rels.
    std::vector<std::pair<QString, QByteArray>> parts;  // further parts, whole
    QByteArray rawDocument;                             // replaces the generated main part when set

    // The type is just the last segment of the type URI, such as image or header. The target is
    // relative to the main part's folder unless external is set.
    static QString relationship(const QString& id, const QString& type, const QString& target, bool external = false) {
        return QStringLiteral("<Relationship Id=\"%1\" "
                              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/%2\" "
                              "Target=\"%3\"%4/>")
            .arg(id, type, target, external ? QStringLiteral(" TargetMode=\"External\"") : QString());
    }

    QByteArray documentXML() const {
        if (!rawDocument.isEmpty()) return rawDocument;
        // Both values are filled in by one arg call, so a percent sign with a digit inside the
        // body stays as it is.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document%1>"
                              "<w:body>%2</w:body></w:document>")
            .arg(QLatin1String(kWordNamespaces), body)
            .toUtf8();
    }

    QByteArray build() const {
        // A fixed time instead of the clock, so repeated builds pass the same one.
        ZipWriter zip(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        // Only the main part has a content type of its own. Other parts fall under the default for
        // their extension, so one that ends in neither rels, xml nor png has no declared type.
        zip.addText(QStringLiteral("[Content_Types].xml"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                   "<Default Extension=\"rels\" ContentType=\"application/"
                                   "vnd.openxmlformats-package.relationships+xml\"/>"
                                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                   "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                   "<Override PartName=\"/%1\" ContentType=\"application/vnd.openxmlformats-"
                                   "officedocument.wordprocessingml.document.main+xml\"/></Types>")
                        .arg(mainPart),
                    true);
        zip.addText(QStringLiteral("_rels/.rels"),
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                   "<Relationship Id=\"rId1\" "
                                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                   "officeDocument\" Target=\"%1\"/></Relationships>")
                        .arg(mainPart),
                    true);
        // For word/document.xml the folder is word/ and the name document.xml, which puts the
        // relationships in word/_rels/document.xml.rels. A main part at the root gets an empty
        // folder; without the check its neighbours' paths would start with a slash.
        const QString folder =
            mainPart.contains(QLatin1Char('/')) ? mainPart.section(QLatin1Char('/'), 0, -2) + "/" : QString();
        const QString name = mainPart.section(QLatin1Char('/'), -1);
        QString mainRels = rels;
        if (!theme.isEmpty()) {
            // Entries in rels must not use the id rIdTheme when a theme is set, as ids have to be
            // unique within one relationships part.
            mainRels += relationship(QStringLiteral("rIdTheme"), QStringLiteral("theme"), "theme/theme1.xml");
            zip.addText(folder + "theme/theme1.xml", theme, true);
        }
        if (!rawRels.isEmpty()) {
            // With no raw bytes, no rels and no theme, the relationships part is left out
            // entirely.
            zip.add(folder + "_rels/" + name + ".rels", rawRels, true);
        } else if (!mainRels.isEmpty()) {
            zip.addText(folder + "_rels/" + name + ".rels",
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
                            mainRels + QStringLiteral("</Relationships>"),
                        true);
        }
        const auto wrapped = [&](const char* root, const QString& inner) {
            return QStringLiteral("<w:%1%2>%3</w:%1>").arg(QLatin1String(root), QLatin1String(kWordNamespaces), inner);
        };
        // Unlike the theme, these three get no relationship here. A test whose reader finds parts
        // through relationships has to name them in rels.
        if (!styles.isEmpty()) zip.addText(folder + "styles.xml", wrapped("styles", styles), true);
        if (!numbering.isEmpty()) zip.addText(folder + "numbering.xml", wrapped("numbering", numbering), true);
        if (!settings.isEmpty()) zip.addText(folder + "settings.xml", wrapped("settings", settings), true);
        for (const auto& [path, data] : parts) zip.add(path, data, true);
        zip.add(mainPart, documentXML(), true);
        return zip.finalize();
    }
};

// pPr is the content of the properties element without its wrapper, and it comes first because the
// schema wants it ahead of the runs.
inline QString para(const QString& inner, const QString& pPr = {}) {
    return QStringLiteral("<w:p>") + (pPr.isEmpty() ? QString() : "<w:pPr>" + pPr + "</w:pPr>") + inner +
           QStringLiteral("</w:p>");
}

// Blanks at either end of the text survive because of the preserve attribute. The text is not
// escaped, so an ampersand has to be passed as an entity.
inline QString run(const QString& text, const QString& rPr = {}) {
    return QStringLiteral("<w:r>") + (rPr.isEmpty() ? QString() : "<w:rPr>" + rPr + "</w:rPr>") +
           QStringLiteral("<w:t xml:space=\"preserve\">") + text + QStringLiteral("</w:t></w:r>");
}

// An inline picture of the relationship `relId`, `cx` by `cy` EMU.
inline QString inlinePicture(const QString& relId, qint64 cx, qint64 cy) {
    // The result belongs inside a w:r element, not in the text given to run(), and relId must
    // match an image relationship in rels. One inch is 914400 EMU, so a picture two inches wide
    // has cx 1828800. Each arg call fills the lowest marker left, which is why relId goes first
    // although it stands last in the text.
    return QStringLiteral("<w:drawing><wp:inline><wp:extent cx=\"%2\" cy=\"%3\"/><wp:docPr id=\"7\" name=\"Picture\"/>"
                          "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
                          "<pic:pic><pic:blipFill><a:blip r:embed=\"%1\"/></pic:blipFill></pic:pic></a:graphicData>"
                          "</a:graphic></wp:inline></w:drawing>")
        .arg(relId)
        .arg(cx)
        .arg(cy);
}

}  // namespace zelk::test
