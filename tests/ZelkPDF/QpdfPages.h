#pragma once
// PDF pages built in memory with qpdf for the page-content tests: a content stream, the
// resources written as PDF syntax, and the boxes and rotation of the page.

#include "ZelkPDF/Content/TextModel.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QByteArray>

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>

namespace zelk::testing {

class QpdfPages {
public:
    QpdfPages() : qpdf_(std::make_shared<QPDF>()) {
        qpdf_->emptyPDF();
        qpdf_->setSuppressWarnings(true);
    }

    QPDF& qpdf() { return *qpdf_; }

    // An indirect object from PDF syntax ("5 0 R" refers to objects made before).
    QPDFObjectHandle object(const std::string& syntax) {
        return qpdf_->makeIndirectObject(QPDFObjectHandle::parse(qpdf_.get(), syntax));
    }
    // A direct object from PDF syntax.
    QPDFObjectHandle direct(const std::string& syntax) { return QPDFObjectHandle::parse(qpdf_.get(), syntax); }

    // A stream of `data`, its dictionary given in PDF syntax.
    QPDFObjectHandle stream(const std::string& data, const std::string& dict = "<< >>") {
        QPDFObjectHandle s = qpdf_->newStream(data);
        QPDFObjectHandle d = QPDFObjectHandle::parse(qpdf_.get(), dict);
        for (const std::string& key : d.getKeys()) s.getDict().replaceKey(key, d.getKey(key));
        return s;
    }
    // A form XObject drawing `data`.
    QPDFObjectHandle form(const std::string& data, const std::string& extra = "/BBox [0 0 1000 1000]") {
        return stream(data, "<< /Type /XObject /Subtype /Form " + extra + " >>");
    }

    // A dictionary of the given entries (keys without "/").
    static QPDFObjectHandle dict(std::initializer_list<std::pair<const char*, QPDFObjectHandle>> entries) {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        for (const auto& [key, value] : entries) d.replaceKey(std::string("/") + key, value);
        return d;
    }

    struct Page {
        std::string content;
        // The resource dictionary; none when null.
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        std::string mediaBox = "[0 0 612 792]";
        std::string cropBox;
        int rotate = 0;
    };

    QPDFObjectHandle addPage(const Page& p) {
        QPDFObjectHandle page = QPDFObjectHandle::parse(qpdf_.get(), "<< /Type /Page >>");
        page.replaceKey("/MediaBox", direct(p.mediaBox));
        if (!p.cropBox.empty()) page.replaceKey("/CropBox", direct(p.cropBox));
        if (p.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(p.rotate));
        if (QPDFObjectHandle res = p.resources; res.isDictionary()) page.replaceKey("/Resources", res);
        page.replaceKey("/Contents", qpdf_->newStream(p.content));
        QPDFPageDocumentHelper(*qpdf_).addPage(QPDFPageObjectHelper(qpdf_->makeIndirectObject(page)), false);
        return QPDFPageDocumentHelper(*qpdf_).getAllPages().back().getObjectHandle();
    }

    // The document as a file.
    QByteArray bytes() {
        QPDFWriter writer(*qpdf_);
        writer.setOutputMemory();
        writer.write();
        std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), static_cast<qsizetype>(out->getSize()));
    }

    // The page's geometry as the document layer gives it: the crop box (the media box without
    // one) moved to the origin and turned clockwise by the page's rotation, y up.
    static PageGeometry geometry(QPDFObjectHandle page) {
        auto box = [](QPDFObjectHandle b) {
            const double x0 = b.getArrayItem(0).getNumericValue(), y0 = b.getArrayItem(1).getNumericValue();
            const double x1 = b.getArrayItem(2).getNumericValue(), y1 = b.getArrayItem(3).getNumericValue();
            return Rect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
        };
        const Rect crop = page.hasKey("/CropBox") ? box(page.getKey("/CropBox")) : box(page.getKey("/MediaBox"));
        const int rotate = page.hasKey("/Rotate") ? static_cast<int>(page.getKey("/Rotate").getIntValue()) : 0;
        const double x0 = crop.minX(), y0 = crop.minY(), w = crop.width(), h = crop.height();
        AffineTransform t;
        switch (((rotate % 360) + 360) % 360) {
            case 90:
                t = {0, -1, 1, 0, -y0, w + x0};
                break;
            case 180:
                t = {-1, 0, 0, -1, w + x0, h + y0};
                break;
            case 270:
                t = {0, 1, -1, 0, h + y0, -x0};
                break;
            default:
                t = {1, 0, 0, 1, -x0, -y0};
                break;
        }
        return PageGeometry::make(t, crop);
    }

private:
    std::shared_ptr<QPDF> qpdf_;
};

// zlib data that inflates to `prefix` and then `megabytes` MB of blanks, built without
// compressing all of it: one flushed block of 1 MB of blanks is repeated.
inline std::string flateBomb(const std::string& prefix, int megabytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out(1 << 20, '\0');
    auto pump = [&](const std::string& in, int flush) {
        std::string produced;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            produced.append(out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
        return produced;
    };
    std::string data = pump(prefix, Z_FULL_FLUSH);
    const std::string block = pump(std::string(1 << 20, ' '), Z_FULL_FLUSH);
    for (int i = 0; i < megabytes; ++i) data += block;
    data += pump("", Z_FINISH);
    deflateEnd(&z);
    return data;
}

}  // namespace zelk::testing
