// The ZIP reader: the central directory, every entry's lookup and its inflated bytes.
#include "ZelkOffice/Package/OfficeError.h"
#include "ZelkOffice/Package/ZipReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const zelk::ZipReader zip(bytes);
        for (const zelk::ZipEntry& entry : zip.entries()) {
            (void)zip.entry(entry.name);
            try {
                (void)zip.data(entry);
            } catch (const zelk::OfficeError&) {}
        }
    } catch (const zelk::OfficeError&) {}
    return 0;
}
