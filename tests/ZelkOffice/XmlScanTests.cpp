// The fast tokenizer of worksheet and shared-string parts against the full parser: a part it
// takes must give the events OOXMLSAX gives, in any split into pieces, and a part the full
// parser refuses must never be taken. Random damage to a sample part checks both at once.
#include "ZelkOffice/Xlsx/Internal/XmlScan.h"

#include "ZelkOffice/Package/OOXMLSAX.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipWriter.h"
#include "ZelkOffice/Xlsx/XlsxReader.h"

#include "ZelkOffice/CellPrint.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace zelk;

namespace {

using XmlScan::Tag;

// Events as text: "<c r=A1 t=s>", "</c>", "'12'" (adjacent texts joined).
using Events = std::vector<std::string>;

const char* tagName(Tag tag) {
    // There is no default branch, so compilers that check switches over enumerations can point out
    // a Tag that is added and not handled here.
    switch (tag) {
        case Tag::other:
            return "other";
        case Tag::row:
            return "row";
        case Tag::c:
            return "c";
        case Tag::v:
            return "v";
        case Tag::is:
            return "is";
        case Tag::t:
            return "t";
        case Tag::rPh:
            return "rPh";
        case Tag::si:
            return "si";
        case Tag::col:
            return "col";
    }
    return "?";
}

Tag tagOf(const QString& name) {
    // The full parser reports names of the main namespace with "x:", whatever prefix the part
    // itself uses, so comparing with that form also covers default and Strict namespaces.
    for (Tag tag : {Tag::row, Tag::c, Tag::v, Tag::is, Tag::t, Tag::rPh, Tag::si})
        if (name == QStringLiteral("x:") + tagName(tag)) return tag;
    return Tag::other;
}

// Both parsers write into this one type, so their results can be compared as plain lists of
// strings.
struct Recorder final : XmlScan::Handler {
    Events events;
    void start(Tag tag, const std::vector<XmlScan::Attribute>& attributes) override {
        std::string e = std::string("<") + tagName(tag);
        // Names and values are copied into the event at once, so nothing recorded depends on
        // buffers that the parser may reuse after the call.
        for (const auto& a : attributes) e += " " + std::string(a.name) + "=" + std::string(a.value);
        events.push_back(e + ">");
    }
    void end(Tag tag) override { events.push_back(std::string("</") + tagName(tag) + ">"); }
    void text(std::string_view utf8) override {
        // Parsers may cut one text at different places, above all at the edge of a piece, and
        // unjoined parts would make equal content look different. Only text events begin with a
        // quote, since tags begin with "<". New bytes go in before the closing quote: '12'
        // followed by 3 becomes '123'.
        if (!events.empty() && events.back().front() == '\'') {
            events.back().insert(events.back().size() - 1, utf8);
        } else {
            events.push_back("'" + std::string(utf8) + "'");
        }
    }
};

// The fast path's events in pieces of `piece` bytes, or nothing when it does not take the part.
std::optional<Events> scanned(const QByteArray& part, std::size_t piece = 1 << 18) {
    Recorder recorder;
    XmlScan::Scanner scanner(recorder);
    // The last piece is shorter when the size does not divide evenly: 10 bytes in pieces of 7 give
    // 7 and 3. An empty part makes no call of feed at all, and its refusal is left to finish().
    for (qsizetype at = 0; at < part.size(); at += qsizetype(piece))
        if (!scanner.feed(part.constData() + at, std::min<std::size_t>(piece, std::size_t(part.size() - at))))
            return std::nullopt;
    // Only the end of the input shows that something is still open, such as a root without its end
    // tag, so the events count for nothing until finish() agrees.
    if (!scanner.finish()) return std::nullopt;
    return recorder.events;
}

// The full parser's events, or nothing when it refuses the part.
std::optional<Events> parsed(const QByteArray& part) {
    Recorder recorder;
    try {
        OOXMLSAX::run(part, "part", [&](OOXMLSAX& sax) {
            sax.onStart = [&](const QString& name, const XAttributes& attrs) {
                std::vector<XmlScan::Attribute> unprefixed;
                std::vector<std::string> storage;
                storage.reserve(2 * attrs.size());
                for (const auto& [key, value] : attrs) {
                    // Attributes with a prefix, such as xml:space in the sample, are left out
                    // here, so the two lists match only if the scanner does not report them
                    // either.
                    if (key.contains(u':')) continue;
                    storage.push_back(key.toStdString());
                    storage.push_back(value.toStdString());
                }
                // The attributes are built only after the storage is complete, because a growing
                // vector could move the strings they refer to. Names sit at even positions and
                // each value directly behind its name.
                for (std::size_t i = 0; i < storage.size(); i += 2) unprefixed.push_back({storage[i], storage[i + 1]});
                recorder.start(tagOf(name), unprefixed);
            };
            sax.onEnd = [&](const QString& name) { recorder.end(tagOf(name)); };
            sax.onText = [&](const QString& text) { recorder.text(text.toStdString()); };
        });
    } catch (const OfficeError&) {
        // Events recorded before the error are thrown away, so a refused part gives no result
        // instead of a shortened one.
        return std::nullopt;
    }
    return recorder.events;
}

// This has to stand before the sample: objects in one file are initialised in the order of their
// definitions, and sheet() reads this one while the sample is being built.
const QByteArray mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The inner text is inserted as it is, without escaping or checking, which lets the tests put
// malformed XML in the middle of an otherwise valid sheet.
QByteArray sheet(const QByteArray& inside, const QByteArray& rootAttributes = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + mainNS + "\"" +
           rootAttributes + "><sheetData>" + inside + "</sheetData></worksheet>";
}

// Gathers many forms in a small part: both kinds of quotes, a blank before ">", blanks around a
// value, rich text with a phonetic run, a comment, and named, decimal and hexadecimal references.
// The random damage below starts from it, so each form added here is exercised there too.
const QByteArray sample = sheet(
    "<row r=\"1\" spans=\"1:3\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r='B1' s=\"2\" ><v> 1.5 </v></c>"
    "<c r=\"C1\" t=\"inlineStr\"><is><r><t xml:space=\"preserve\">a &amp; "
    "b</t></r><rPh><t>よみ</t></rPh></is></c></row>"
    "<!-- a comment --><row r=\"2\"><c r=\"A2\" t=\"str\"><f>A1&amp;\"x\"</f><v>&lt;&#x41;&#66;&gt;</v></c></row>",
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");

}  // namespace

TEST(XmlScan, TakesPlainPartsWithTheFullParsersEvents) {
    struct Case {
        const char* name;
        QByteArray part;
    };
    // In the case on line ends, XML turns "\r\n" and a lone "\r" into "\n", but a carriage return
    // written as &#13; stays one. A scanner that resolved references first and normalised
    // afterwards would get this wrong.
    const Case cases[] = {
        {"sample sheet", sample},
        {"byte-order mark", "\xEF\xBB\xBF" + sample},
        {"no declaration", "<worksheet xmlns=\"" + mainNS + "\"><sheetData/></worksheet>"},
        {"prefixed elements", "<x:worksheet xmlns:x=\"" + mainNS +
                                  "\"><x:sheetData><x:row><x:c><x:v>7</x:v></x:c>"
                                  "</x:row></x:sheetData></x:worksheet>"},
        {"Strict namespace",
         "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><sheetData><row>"
         "<c><v>1</v></c></row></sheetData></worksheet>"},
        {"line ends and references in text", sheet("<row><c t=\"inlineStr\"><is><t>a\r\nb\rc&#13;d&#x1F600;</t></is>"
                                                   "</c></row>")},
        {"Japanese and emoji", sheet("<row><c t=\"inlineStr\"><is><t>東京😀</t></is></c></row>")},
        {"processing instruction and comments around the root",
         "<?xml version='1.0'?><!--x--><?app data?>\n<worksheet xmlns=\"" + mainNS + "\"/>\n<!--y-->\n"},
        {"attribute with a reference and a greater-than", sheet("<row><c r=\"A&#49;\" t='s&gt;'><v>0</v></c></row>")},
        {"unknown elements with other prefixes",
         sheet("<row x14ac:dyDescent=\"0.25\"><c><v>1</v><extLst><ext uri=\"{x}\"/></extLst></c></row>",
               " xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"")},
        {"shared strings",
         "<sst xmlns=\"" + mainNS + "\" count=\"2\"><si><t>a</t></si><si/><si><r><t>b</t></r></si></sst>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto full = parsed(c.part);
        // The full parser is asked first, so a mistake in the case itself is not reported as a
        // refusal by the scanner.
        ASSERT_TRUE(full) << "the full parser refuses the case itself";
        const auto fast = scanned(c.part);
        ASSERT_TRUE(fast) << "not taken";
        EXPECT_EQ(*fast, *full);
        // Any split into pieces gives the same events.
        for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) EXPECT_EQ(scanned(c.part, piece), fast) << piece;
    }
}

TEST(XmlScan, LeavesEverythingElseToTheFullParser) {
    struct Case {
        const char* name;
        QByteArray part;
        // For the scanner the answer is no in both cases. The flag tells parts that the full
        // parser can still read from those that must fail altogether.
        bool wellFormed;  // whether the full parser takes it
    };
    // The first four are valid XML that the scanner declines. A tab in an attribute, for example,
    // has to be turned into a blank, so the value could not be passed on as it stands. A document
    // type is marked false because the full parser refuses it, although XML itself permits one. In
    // the UTF-8 case \xC3 announces a second byte that \x28 cannot be.
    const Case cases[] = {
        {"CDATA section", sheet("<row><c t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c></row>"), true},
        {"namespace declared below the root", sheet("<row xmlns:a=\"urn:a\"><c><v>1</v></c></row>"), true},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><worksheet xmlns=\"" + mainNS + "\"/>",
         true},
        {"tab in an attribute value", sheet("<row><c r=\"A\t1\"><v>1</v></c></row>"), true},
        {"document type", "<!DOCTYPE worksheet><worksheet xmlns=\"" + mainNS + "\"/>", false},
        {"undefined entity", sheet("<row><c><v>&nbsp;</v></c></row>"), false},
        {"mismatched end tag", sheet("<row><c><v>1</c></v></row>"), false},
        {"unclosed root", "<worksheet xmlns=\"" + mainNS + "\"><sheetData>", false},
        {"two roots", "<a/><b/>", false},
        {"text after the root", "<a/>x", false},
        {"invalid UTF-8", sheet("<row><c><v>\xC3\x28</v></c></row>"), false},
        {"control character", sheet("<row><c><v>\x01</v></c></row>"), false},
        {"character reference to NUL", sheet("<row><c><v>&#0;</v></c></row>"), false},
        {"end of CDATA in text", sheet("<row><c><v>]]></v></c></row>"), false},
        {"attribute without quotes", sheet("<row r=1/>"), false},
        {"duplicate attribute", sheet("<row r=\"1\" r=\"2\"/>"), false},
        {"less-than in an attribute", sheet("<row r=\"<\"/>"), false},
        {"unbound prefix", sheet("<a:row/>"), false},
        {"attributes without a blank between", sheet("<row r=\"1\"s=\"2\"/>"), false},
        {"double hyphen in a comment", sheet("<!-- a -- b -->"), false},
        {"declaration not at the start", " <?xml version=\"1.0\"?><a/>", false},
        {"empty part", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.part).has_value(), c.wellFormed);
        EXPECT_FALSE(scanned(c.part).has_value());
    }
}

// Random damage to the sample: whatever the scanner takes, the full parser takes with the same
// events; whatever the full parser refuses, the scanner refuses.
TEST(XmlScan, DamagedPartsAreNeverReadDifferently) {
    // The generator's sequence is fixed by the C++ standard and is used without a distribution, so
    // the same seed damages the same places on every platform.
    std::mt19937 random(20240101);
    // Mostly characters with a meaning in markup, so that an edit often hits the structure. The
    // last four are single bytes from the upper half, which alone are not valid UTF-8.
    const char alphabet[] = "<>/=\"'&;#x:! \t\r\n?-[]abcrstv0129\x80\xC3\xE3\xFF";
    int taken = 0;
    for (int round = 0; round < 1500; ++round) {
        // QByteArray shares its data until it is written to, so the edits change this copy and
        // each round starts from the undamaged sample.
        QByteArray part = sample;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The size is read anew for each edit because the one before may have changed it. At
            // most three bytes are removed, so it cannot reach zero.
            const auto at = qsizetype(random() % std::uint32_t(part.size()));
            // One is taken off the size to leave out the zero that ends the literal.
            const char c = alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
                case 0:
                    part.remove(at, 1);
                    break;
                case 1:
                    part.insert(at, c);
                    break;
                default:
                    part[at] = c;
                    break;
            }
        }
        // Pieces of 1 to 64 bytes let the damage fall on either side of a cut, or right on it.
        const auto fast = scanned(part, 1 + random() % 64);
        const auto full = parsed(part);
        // A refusal by the scanner needs no check, as it merely sends the part to the full parser.
        // What matters is that a part it takes is also accepted there, with equal events.
        if (fast) {
            ++taken;
            ASSERT_TRUE(full) << "taken although malformed: " << part.toStdString();
            ASSERT_EQ(*fast, *full) << part.toStdString();
        }
    }
    // Most single edits inside text or between attributes keep the part well-formed.
    EXPECT_GT(taken, 150);
}

// A workbook whose sheet uses XML the scanner leaves alone still reads, through the full parser.
TEST(XmlScan, WorkbookReaderFallsBackToTheFullParser) {
    // A fixed time keeps the archive independent of the clock.
    ZipWriter zip(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    zip.addText("xl/workbook.xml",
                "<workbook xmlns=\"" + QString::fromLatin1(mainNS) +
                    "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                    "<sheet name=\"s\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                true);
    // The reader gets from the workbook to the sheet through this part: r:id "rId1" is looked up
    // here and leads to worksheets/sheet1.xml, relative to the xl folder.
    zip.addText("xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet1.xml\"/></Relationships>",
                true);
    // This CDATA section is the one the scanner is shown to decline above. The cells have no
    // references, so their columns follow from their order.
    zip.add("xl/worksheets/sheet1.xml",
            sheet("<row><c t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c><c><v>2</v></c></row>"), true);
    const Workbook book = XlsxReader::readData(zip.finalize());
    // The "<" comes out as a plain character, and the number behind it shows that reading went on
    // correctly after the section.
    EXPECT_EQ(book.sheets.at(0).rows,
              (std::vector<std::vector<CellValue>>{{CellValue::text("a<b"), CellValue::number(2)}}));
}
