// Pictures that recur across the pages (a logo, a letterhead, a stamp in the background) are
// kept once, where they first stand.
#include "ZelkPDF/Reconstruction/DocumentAnalyzer.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace zelk {

void DocumentAnalyzer::dedupeRepeatedImages() {
    // One identity per distinct picture: the hash finds candidates, the bytes decide, so two
    // pictures whose hashes collide stay two pictures.
    using Identity = std::pair<std::uint64_t, std::size_t>;
    std::map<std::uint64_t, std::vector<const QByteArray*>> byHash;
    const auto identityOf = [&byHash](const PageAnalysis::PlacedImage& entry) -> Identity {
        std::vector<const QByteArray*>& distinct = byHash[entry.hash];
        for (std::size_t i = 0; i < distinct.size(); ++i)
            if (*distinct[i] == entry.atom.image.data) return {entry.hash, i};
        distinct.push_back(&entry.atom.image.data);
        return {entry.hash, distinct.size() - 1};
    };

    std::vector<std::vector<Identity>> identities(pages.size());
    std::map<Identity, std::set<std::int64_t>> pagesOf;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const PageAnalysis::PlacedImage& entry : pages[p].images) {
            identities[p].push_back(identityOf(entry));
            pagesOf[identities[p].back()].insert(pages[p].index);
        }
    }

    const double documentPages = static_cast<double>(pages.size());
    const auto repeated = [&](const Identity& id) {
        const std::size_t on = pagesOf[id].size();
        return on >= 3 || (on == 2 && documentPages * 0.5 <= 2.0);
    };

    std::set<Identity> seen;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::vector<PageAnalysis::PlacedImage> kept;
        for (std::size_t i = 0; i < pages[p].images.size(); ++i) {
            const Identity& id = identities[p][i];
            if (repeated(id) && !seen.insert(id).second) continue;
            kept.push_back(std::move(pages[p].images[i]));
        }
        pages[p].images = std::move(kept);
    }
}

}  // namespace zelk
