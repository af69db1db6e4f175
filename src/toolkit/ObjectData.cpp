/*
 * Stores entries in a vector that fixes their order, and adds a hash index from key to position
 * once there are enough of them. Lookups all go through find(), which uses the index when it
 * exists and scans otherwise, so the index must match the vector after every change. Values are
 * attached to this container on the way in and detached on the way out, and changed() comes last,
 * when the contents are settled.
 */
#include "toolkit/ObjectData.h"

namespace tk {

namespace {

constexpr std::size_t kIndexFrom = 16;

}  // namespace

ObjectData::~ObjectData() {
    for (const Entry& e : entries_) {
        detach(e.second, this);
    }
}

ValueKind ObjectData::kind() const {
    return ValueKind::Object;
}

std::size_t ObjectData::find(const std::string& key) const {
    if (index_) {
        auto it = index_->find(key);
        return it == index_->end() ? entries_.size() : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            return i;
        }
    }
    return entries_.size();
}

void ObjectData::rebuildIndex() {
    // Also drops the index when removals shrink the object: going from 16 entries to 15 returns it
    // to scanning.
    if (entries_.size() < kIndexFrom) {
        index_.reset();
        return;
    }
    if (!index_) {
        index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    }
    index_->clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        index_->emplace(entries_[i].first, i);
    }
}

Value ObjectData::get(const std::string& key) const {
    std::size_t i = find(key);
    return i < entries_.size() ? entries_[i].second : Value();
}

bool ObjectData::has(const std::string& key) const {
    return find(key) < entries_.size();
}

void ObjectData::set(const std::string& key, Value value) {
    // The new value is attached before the old one is detached.
    attach(value, this);
    std::size_t i = find(key);
    if (i < entries_.size()) {
        Value old = std::exchange(entries_[i].second, std::move(value));
        detach(old, this);
    } else {
        entries_.emplace_back(key, std::move(value));
        if (index_) {
            // Appending moves no other entry, so one new index record is enough.
            index_->emplace(key, entries_.size() - 1);
        } else if (entries_.size() >= kIndexFrom) {
            rebuildIndex();
        }
    }
    changed();
}

bool ObjectData::remove(const std::string& key) {
    std::size_t i = find(key);
    if (i == entries_.size()) {
        return false;
    }
    Value old = std::move(entries_[i].second);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (index_) {
        // Erasing shifts every later entry down by one, so their indexed positions are stale.
        rebuildIndex();
    }
    detach(old, this);
    changed();
    return true;
}

void ObjectData::clear() {
    // The entries are moved aside first, so the object is already empty while the old values are
    // detached.
    std::vector<Entry> old = std::move(entries_);
    entries_.clear();
    index_.reset();
    for (const Entry& e : old) {
        detach(e.second, this);
    }
    changed();
}

std::vector<std::string> ObjectData::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) {
        out.push_back(e.first);
    }
    return out;
}

}  // namespace tk
