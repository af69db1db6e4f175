#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/ContainerData.h"
#include "toolkit/Value.h"

namespace tk {

// A map from texts to values that keeps its keys in the order they were first set (the order
// they are written and read back in).
class ObjectData : public ContainerData {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ObjectData() = default;
    ~ObjectData() override;

    ValueKind kind() const override;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Null when missing.
    Value get(const std::string& key) const;
    // True for a key that is present, even holding null.
    bool has(const std::string& key) const;
    // Setting a key that is present keeps its place.
    void set(const std::string& key, Value value);
    // False when the key was not there.
    bool remove(const std::string& key);
    void clear();
    std::vector<std::string> keys() const;
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    // Index of `key` in entries_, or size() when missing.
    std::size_t find(const std::string& key) const;
    void rebuildIndex();

    std::vector<Entry> entries_;
    // Only large objects get an index; small ones are searched in order, which is faster.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

}  // namespace tk
