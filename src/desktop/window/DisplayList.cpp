#include "desktop/window/DisplayList.h"

#include <algorithm>
#include <unordered_map>

namespace desktop {

bool DisplayList::Item::looksLike(const Item& other) const {
    return node == other.node && version == other.version && content == other.content &&
           transform == other.transform && opacity == other.opacity && clip == other.clip &&
           bounds == other.bounds;
}

QRegion DisplayList::changes(const DisplayList& before, const DisplayList& after) {
    const auto& olds = before.items_;
    const auto& news = after.items_;
    std::unordered_map<const tk::Node*, std::size_t> oldIndex;
    oldIndex.reserve(olds.size());
    for (std::size_t i = 0; i < olds.size(); ++i) {
        oldIndex.emplace(olds[i].node, i);
    }

    std::vector<QRect> dirty;
    auto add = [&dirty](const QRect& r) {
        if (!r.isEmpty()) {
            dirty.push_back(r);
        }
    };
    std::vector<bool> matched(olds.size(), false);
    // Unchanged items, as (position in `after`, position in `before`), in the new order.
    std::vector<std::pair<std::size_t, std::size_t>> same;
    for (std::size_t i = 0; i < news.size(); ++i) {
        const Item& n = news[i];
        auto it = oldIndex.find(n.node);
        if (it == oldIndex.end()) {
            add(n.bounds);
            continue;
        }
        const Item& o = olds[it->second];
        matched[it->second] = true;
        if (o.looksLike(n)) {
            same.emplace_back(i, it->second);
        } else {
            add(o.bounds);
            add(n.bounds);
        }
    }
    for (std::size_t i = 0; i < olds.size(); ++i) {
        if (!matched[i]) {
            add(olds[i].bounds);
        }
    }

    // Unchanged items keep their pixels only if they keep their order among themselves: the
    // longest run of them in increasing old order stays, the rest are painted again.
    std::vector<std::size_t> tails;  // index into `same` of the smallest tail of each length
    std::vector<std::size_t> previous(same.size(), same.size());
    for (std::size_t k = 0; k < same.size(); ++k) {
        auto pos = std::lower_bound(
            tails.begin(), tails.end(), same[k].second,
            [&](std::size_t t, std::size_t oldPos) { return same[t].second < oldPos; });
        if (pos != tails.begin()) {
            previous[k] = *(pos - 1);
        }
        if (pos == tails.end()) {
            tails.push_back(k);
        } else {
            *pos = k;
        }
    }
    std::vector<bool> kept(same.size(), false);
    for (std::size_t k = tails.empty() ? same.size() : tails.back(); k < same.size();
         k = previous[k]) {
        kept[k] = true;
    }
    for (std::size_t k = 0; k < same.size(); ++k) {
        if (!kept[k]) {
            add(news[same[k].first].bounds);
            add(olds[same[k].second].bounds);
        }
    }

    // A region of many pieces costs more to build and to walk than painting their hull.
    constexpr std::size_t kMostPieces = 32;
    QRegion region;
    if (dirty.size() > kMostPieces) {
        QRect hull;
        for (const QRect& r : dirty) {
            hull |= r;
        }
        return QRegion(hull);
    }
    for (const QRect& r : dirty) {
        region += r;
    }
    return region;
}

}  // namespace desktop
