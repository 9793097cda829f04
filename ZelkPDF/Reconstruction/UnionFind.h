#pragma once
// A disjoint-set forest over the elements 0 … n − 1, kept shallow by path compression alone
// (no union by rank). Uniting a with b hangs b's root under a's root, so the set keeps the
// root of the element named first; the table detectors and the figure detector rely on that.

#include <cstddef>
#include <numeric>
#include <vector>

namespace zelk {

struct UnionFind {
    explicit UnionFind(std::size_t count) : parent(count) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }

    // The root of x's set; every element on the way then points at it directly.
    std::size_t find(std::size_t x) {
        std::size_t root = x;
        while (parent[root] != root) root = parent[root];
        while (parent[x] != root) {
            const std::size_t next = parent[x];
            parent[x] = root;
            x = next;
        }
        return root;
    }

    // b's root goes under a's root.
    void unite(std::size_t a, std::size_t b) {
        const std::size_t ra = find(a), rb = find(b);
        if (ra != rb) parent[rb] = ra;
    }

    // An element that is its own parent is a root.
    std::vector<std::size_t> parent;
};

}  // namespace zelk
