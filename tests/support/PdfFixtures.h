#pragma once
// Small PDFs written by hand for tests: objects numbered from 1, a correct cross-reference
// table, and a helper for pages with their own boxes, rotation and content. Header-only so
// that every module's tests can use it.

#include <QByteArray>

#include <string>
#include <vector>

namespace zelk::testing {

class RawPdf {
public:
    // Adds an object body ("<< /Type /Page ... >>" or a stream with its dictionary) and
    // answers its number.
    int add(std::string body) {
        objects_.push_back(std::move(body));
        return static_cast<int>(objects_.size());
    }
    // Reserves a number whose body is set later.
    int reserve() { return add(std::string()); }
    void set(int number, std::string body) { objects_[static_cast<std::size_t>(number - 1)] = std::move(body); }

    static std::string stream(const std::string& dictionaryEntries, const std::string& data) {
        return "<< " + dictionaryEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    }

    QByteArray bytes(int root, const std::string& trailerExtra = {}) const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t offset : offsets) {
            std::string n = std::to_string(offset);
            out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
               trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return QByteArray::fromStdString(out);
    }

private:
    std::vector<std::string> objects_;
};

struct PageSpec {
    // Entries of the page dictionary besides /Type, /Parent, /Contents and /Resources, e.g.
    // "/MediaBox [0 0 300 400] /Rotate 90".
    std::string entries;
    // The content stream; may use the font /F1 (Helvetica).
    std::string content;
};

// A document of the given pages under one /Pages node with `pagesEntries` (inherited
// attributes) and the document information entries `info` ("/Title (x)"), if any.
inline QByteArray pdfOfPages(const std::vector<PageSpec>& pages, const std::string& pagesEntries = {},
                             const std::string& info = {}) {
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    std::string kids;
    for (const PageSpec& page : pages) {
        const int content = pdf.add(RawPdf::stream("", page.content));
        const int number = pdf.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R " + page.entries +
                                   " /Contents " + std::to_string(content) + " 0 R /Resources << /Font << /F1 " +
                                   std::to_string(font) + " 0 R >> >> >>");
        kids += std::to_string(number) + " 0 R ";
    }
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    pdf.set(tree,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " + pagesEntries + " >>");
    std::string trailer;
    if (!info.empty()) trailer = "/Info " + std::to_string(pdf.add("<< " + info + " >>")) + " 0 R";
    return pdf.bytes(catalog, trailer);
}

// A page of `width` x `height` points with a line of text in Helvetica at (x, y).
inline PageSpec textPage(double width, double height, const std::string& text, double x = 72, double y = 72) {
    return {"/MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) + "]",
            "BT /F1 24 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET"};
}

// Forms that each draw the next `times` times, `depth` of them, the last drawing `leaf` (which
// may use the font /F1): a few kilobytes that ask times^(depth - 1) drawings of the leaf.
inline QByteArray nestedForms(int depth, int times,
                              const std::string& leaf = "BT /F1 12 Tf 10 10 Td (Hello) Tj ET 0 0 50 50 re f") {
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int page = pdf.reserve();
    const int font = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<int> forms;
    for (int i = 0; i < depth; ++i) forms.push_back(pdf.reserve());
    std::string draws;
    for (int i = 0; i < times; ++i) draws += "/X Do ";
    for (int i = 0; i < depth; ++i) {
        const bool last = i == depth - 1;
        const std::string resources =
            last ? "/Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >>"
                 : "/Resources << /XObject << /X " + std::to_string(forms[static_cast<std::size_t>(i) + 1]) + " 0 R >> >>";
        pdf.set(forms[static_cast<std::size_t>(i)],
                RawPdf::stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] " + resources, last ? leaf : draws));
    }
    const int content = pdf.add(RawPdf::stream("", "/X Do"));
    pdf.set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 200] /Contents " +
                      std::to_string(content) + " 0 R /Resources << /XObject << /X " + std::to_string(forms[0]) +
                      " 0 R >> >> >>");
    pdf.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return pdf.bytes(catalog);
}

// `pages` pages of 612 x 792 pt that all draw one content stream: `operator` repeated
// `times` times, compressed.
inline QByteArray pagesSharingContent(int pages, const std::string& op, int times) {
    std::string content;
    content.reserve(op.size() * static_cast<std::size_t>(times) + static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) content += op + "\n";
    // qCompress writes the length in four bytes before the zlib stream.
    const QByteArray packed = qCompress(QByteArray::fromStdString(content), 9).mid(4);
    RawPdf pdf;
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int stream = pdf.add(RawPdf::stream("/Filter /FlateDecode", packed.toStdString()));
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(pdf.add("<< /Type /Page /Parent " + std::to_string(tree) +
                                       " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(stream) + " 0 R >>")) +
                " 0 R ";
    pdf.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return pdf.bytes(catalog);
}

}  // namespace zelk::testing
