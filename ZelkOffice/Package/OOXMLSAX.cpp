#include "ZelkOffice/Package/OOXMLSAX.h"

#include "ZelkOffice/Package/NS.h"
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/OfficeLimits.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zelk {
namespace {

constexpr int feedChunk = 256 * 1024;

struct NameKey {
    const xmlChar* local;
    const xmlChar* uri;
    bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
    size_t operator()(const NameKey& k) const {
        return std::hash<const void*>()(k.local) * 31 ^ std::hash<const void*>()(k.uri);
    }
};

QString fromXml(const xmlChar* s) { return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString(); }

QString fromXml(const xmlChar* s, int len) {
    return QString::fromUtf8(reinterpret_cast<const char*>(s), qsizetype(std::max(len, 0)));
}

// One parse: the user's parser, the canonical names seen so far and the first failure.
struct Run {
    OOXMLSAX* sax = nullptr;
    QString part;
    xmlParserCtxtPtr ctxt = nullptr;
    int depth = 0;
    std::exception_ptr failure;
    bool hasError = false;
    int errorLine = 0;
    QString errorMessage;
    // libxml2 interns names in the parser's dictionary, so pointer pairs identify them.
    std::unordered_map<NameKey, QString, NameKeyHash> names;
    // A part uses few names over and over: a direct-mapped cache in front of the map
    // answers most lookups without hashing. Map nodes never move, so the pointers stay good.
    struct Cached {
        NameKey key{nullptr, nullptr};
        const QString* name = nullptr;
    };
    static constexpr size_t cacheSize = 64;  // the slot takes the top six bits
    Cached cache[cacheSize];
    XAttributes attrs;

    const QString& name(const xmlChar* local, const xmlChar* uri) {
        const NameKey key{local, uri};
        // Interned names lie a few bytes apart in one pool: mix every bit before taking a slot.
        const std::uint64_t mixed = (std::uint64_t(reinterpret_cast<std::uintptr_t>(local)) ^
                                     (std::uint64_t(reinterpret_cast<std::uintptr_t>(uri)) * 31)) *
                                    0x9E3779B97F4A7C15ull;
        const size_t slot = size_t(mixed >> 58);
        Cached& c = cache[slot];
        if (c.name && c.key == key) return *c.name;
        auto [it, inserted] = names.try_emplace(key);
        if (inserted) it->second = NS::canonicalName(fromXml(uri), fromXml(local));
        c = Cached{key, &it->second};
        return it->second;
    }

    void stop(std::exception_ptr e) {
        if (!failure) failure = std::move(e);
        xmlStopParser(ctxt);
    }
};

Run* runOf(void* ctx) { return static_cast<Run*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/, const xmlChar* uri,
                    int /*nbNamespaces*/, const xmlChar** /*namespaces*/, int nbAttributes, int /*nbDefaulted*/,
                    const xmlChar** attributes) {
    Run* run = runOf(ctx);
    if (run->failure) return;
    if (++run->depth > OfficeLimits::maxElementDepth) {
        run->stop(std::make_exception_ptr(OfficeError::malformedXML(
            run->part, QStringLiteral("element depth exceeds %1").arg(OfficeLimits::maxElementDepth))));
        return;
    }
    try {
        const QString& tag = run->name(localname, uri);
        if (!run->sax->onStart) return;
        run->attrs.clear();
        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            const int length = int(a[4] - a[3]);
            QString value = fromXml(a[3], length);
            // Without entity substitution the parser hands "&" on as "&#38;".
            if (length > 0 && std::memchr(a[3], '&', size_t(length)) && value.contains(QLatin1String("&#38;"))) {
                value.replace(QLatin1String("&#38;"), QLatin1String("&"));
            }
            run->attrs.insert(run->name(a[0], a[2]), std::move(value));
        }
        run->sax->onStart(tag, run->attrs);
    } catch (...) {
        run->stop(std::current_exception());
    }
}

void onEndElement(void* ctx, const xmlChar* localname, const xmlChar* /*prefix*/, const xmlChar* uri) {
    Run* run = runOf(ctx);
    if (run->failure) return;
    --run->depth;
    if (!run->sax->onEnd) return;
    try {
        run->sax->onEnd(run->name(localname, uri));
    } catch (...) {
        run->stop(std::current_exception());
    }
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
    Run* run = runOf(ctx);
    if (run->failure || !run->sax->onText) return;
    try {
        run->sax->onText(fromXml(ch, len));
    } catch (...) {
        run->stop(std::current_exception());
    }
}

void refuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Run* run = runOf(ctx);
    run->stop(std::make_exception_ptr(OfficeError::malformedXML(run->part, QStringLiteral("DOCTYPE is not allowed"))));
}

void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Run* run = runOf(ctx);
    run->stop(std::make_exception_ptr(OfficeError::malformedXML(run->part, QStringLiteral("DOCTYPE is not allowed"))));
}

// Never resolve anything from outside the part.
xmlParserInputPtr noExternalEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void onStructuredError(void* userData, xmlErrorPtr error) {
    auto* run = static_cast<Run*>(static_cast<xmlParserCtxtPtr>(userData)->_private);
    if (!error || error->level < XML_ERR_ERROR || run->hasError) return;
    run->hasError = true;
    run->errorLine = error->line;
    run->errorMessage = error->message ? QString::fromUtf8(error->message).trimmed() : QString();
}

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

bool OOXMLSAX::containsDoctype(const QByteArray& data) {
    // Zero bytes aside, the text holds "<!doctype" exactly when some '!' has '<' as the
    // byte before it and "doctype" (any case) as the seven after it. A '!' is rare in a
    // part, so memchr does the looking. Each backward walk stops at the previous '!' at
    // the latest and each forward walk at the next one, so the scan stays linear.
    static constexpr char rest[] = "doctype";
    constexpr int restLength = sizeof(rest) - 1;
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    for (const char* bang = begin; bang < end;) {
        bang = static_cast<const char*>(std::memchr(bang, '!', size_t(end - bang)));
        if (!bang) return false;
        const char* before = bang;
        while (before > begin && before[-1] == 0) --before;
        if (before > begin && before[-1] == '<') {
            const char* at = bang + 1;
            int matched = 0;
            while (matched < restLength && at < end) {
                char c = *at++;
                if (c == 0) continue;
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
                if (c != rest[matched]) break;
                ++matched;
            }
            if (matched == restLength) return true;
        }
        ++bang;
    }
    return false;
}

void OOXMLSAX::parse(const QByteArray& data, const QString& part) {
    if (containsDoctype(data)) throw OfficeError::malformedXML(part, QStringLiteral("DOCTYPE is not allowed"));
    parse(
        [&data](const Sink& sink) {
            for (qsizetype at = 0; at < data.size(); at += feedChunk)
                sink(data.constData() + at, std::size_t(std::min<qsizetype>(feedChunk, data.size() - at)));
        },
        part);
}

void OOXMLSAX::parse(const ZipReader& zip, const ZipEntry& entry, const QString& part) {
    // The pieces are searched for a document type with the end of the piece before, so that
    // one split across two pieces is found as well.
    constexpr qsizetype overlap = 64;
    QByteArray tail;
    parse(
        [&](const Sink& sink) {
            zip.read(entry, [&](const char* data, std::size_t size) {
                QByteArray searched = tail + QByteArray::fromRawData(data, qsizetype(size));
                if (containsDoctype(searched))
                    throw OfficeError::malformedXML(part, QStringLiteral("DOCTYPE is not allowed"));
                tail = searched.right(overlap);
                tail.detach();
                for (std::size_t at = 0; at < size; at += feedChunk)
                    sink(data + at, std::min<std::size_t>(feedChunk, size - at));
            });
        },
        part);
}

void OOXMLSAX::parse(const Source& source, const QString& part) {
    initOnce();

    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = onStartElement;
    handler.endElementNs = onEndElement;
    handler.characters = onCharacters;
    handler.ignorableWhitespace = onCharacters;
    handler.cdataBlock = onCharacters;
    handler.internalSubset = refuseDoctype;
    handler.externalSubset = refuseDoctype;
    handler.entityDecl = refuseEntity;
    handler.resolveEntity = noExternalEntity;
    handler.serror = onStructuredError;

    Run run;
    run.sax = this;
    run.part = part;

    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
        xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr), xmlFreeParserCtxt);
    if (!ctxt) throw OfficeError::malformedXML(part, QStringLiteral("parser unavailable"));
    run.ctxt = ctxt.get();
    ctxt->_private = &run;
    // The structured error handler gets the context as its data.
    ctxt->userData = ctxt.get();
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET);

    // A failure stops the feeding: the source's remaining pieces are passed over, and what
    // a callback threw ends the source at once.
    int rc = 0;
    struct Stop {};
    try {
        source([&](const char* bytes, std::size_t size) {
            if (rc != 0 || run.failure) throw Stop{};
            rc = xmlParseChunk(ctxt.get(), bytes, int(size), 0);
        });
    } catch (const Stop&) {
    }
    if (rc == 0 && !run.failure) rc = xmlParseChunk(ctxt.get(), nullptr, 0, 1);

    if (run.failure) std::rethrow_exception(run.failure);
    if (rc != 0 || !ctxt->wellFormed || run.hasError) {
        const int line = run.hasError ? run.errorLine : xmlSAX2GetLineNumber(ctxt.get());
        QString detail = QStringLiteral("line %1").arg(line);
        if (run.hasError && !run.errorMessage.isEmpty()) detail += QStringLiteral(": ") + run.errorMessage;
        throw OfficeError::malformedXML(part, detail);
    }
}

void OOXMLSAX::run(const QByteArray& data, const QString& part, const std::function<void(OOXMLSAX&)>& configure) {
    OOXMLSAX sax;
    if (configure) configure(sax);
    sax.parse(data, part);
}

}  // namespace zelk
