#pragma once
// The steps of figure detection below its entry point: drawing elements, their clusters,
// richness and the merging of neighbours into rich clusters. Only the detector, its tests and
// its benchmark include this.

#include "ZelkPDF/Reconstruction/FigureDetector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelk::FigureDetector {

enum class ItemKind { shape, rect, image, rule };

// One drawing element; its rectangle is standardised and finite.
struct Item {
    Rect rect;
    ItemKind kind = ItemKind::shape;
    // The image placement's key; 0 for the other kinds.
    std::int64_t key = 0;
    bool operator==(const Item&) const = default;
};

struct Counts {
    std::size_t shapes = 0;
    std::size_t rects = 0;
    std::size_t images = 0;
    std::size_t rules = 0;
    Counts& operator+=(const Counts& o);
    bool operator==(const Counts&) const = default;
};

// Whether a cluster with these elements is drawing enough to be a figure: images alone never
// are, nor is one image with fewer than three other elements.
bool isRich(const Counts& counts);

// Items closer than 4 pt, directly or through others, form one cluster; each cluster's item
// positions ascend, and the clusters come in the order of their first item.
std::vector<std::vector<std::size_t>> clusterItems(const std::vector<Item>& items);

// The clusters after rich ones took in their neighbours: a rich cluster takes in a cluster
// of smaller box area whose box comes within 10 pt of its own, the first rich cluster in list
// order with such a neighbour taking the first such neighbour, until none has one. Clusters
// keep their places in the list; a taken cluster's items are appended to the one that took it.
std::vector<std::vector<std::size_t>> mergeNeighbours(const std::vector<Item>& items,
                                                      std::vector<std::vector<std::size_t>> clusters);

}  // namespace zelk::FigureDetector
