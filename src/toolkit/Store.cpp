#include "toolkit/Store.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "toolkit/BytesData.h"
#include "toolkit/ContainerData.h"
#include "toolkit/ListData.h"
#include "toolkit/ValueCodec.h"

namespace tk {

namespace {

// Never destroyed: stores held by other statics (the application's configuration) unregister
// themselves at exit, in whatever order statics go.
std::unordered_map<std::string, std::weak_ptr<Store>>& openStores() {
    static auto* open = new std::unordered_map<std::string, std::weak_ptr<Store>>();
    return *open;
}

std::shared_ptr<Store>& sharedStore() {
    static std::shared_ptr<Store> shared;
    return shared;
}

// Tells the devices of all stores apart, and a device from the one it replaced.
std::uint64_t newDeviceMark() {
    static std::uint64_t next = 0;
    return ++next;
}

std::string recordKey(std::uint64_t record) {
    return std::string(1, device::StoreBackend::kDeferredPrefix) + std::to_string(record);
}

constexpr char kItemPrefix = '\x01';
// Places of a new list's items: room before and after for items put in later.
constexpr std::int64_t kFirstPlace = std::int64_t{1} << 20;
// Items are placed this far apart, so that one put in between needs no other record moved.
constexpr std::int64_t kGap = 64;

// Item keys are short, as there is one per item: list and place in base 36.
std::string base36(std::uint64_t n) {
    static const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[n % 36]);
        n /= 36;
    } while (n > 0);
    return out;
}

std::optional<std::uint64_t> fromBase36(std::string_view s) {
    if (s.empty() || s.size() > 12) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : -1;
        if (d < 0) {
            return std::nullopt;
        }
        n = n * 36 + static_cast<std::uint64_t>(d);
    }
    return n;
}

std::string itemKey(std::uint64_t list, std::int64_t place) {
    std::string magnitude = base36(place < 0 ? 0 - static_cast<std::uint64_t>(place)
                                             : static_cast<std::uint64_t>(place));
    return std::string(1, kItemPrefix) + base36(list) + (place < 0 ? "-" : ".") + magnitude;
}

std::optional<std::pair<std::uint64_t, std::int64_t>> itemOf(const std::string& key) {
    if (key.empty() || key[0] != kItemPrefix) {
        return std::nullopt;
    }
    std::size_t mark = key.find_first_of(".-", 1);
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    std::string_view all(key);
    auto list = fromBase36(all.substr(1, mark - 1));
    auto place = fromBase36(all.substr(mark + 1));
    if (!list || !place) {
        return std::nullopt;
    }
    auto signedPlace = static_cast<std::int64_t>(*place);
    return std::pair{*list, key[mark] == '-' ? -signedPlace : signedPlace};
}

bool sameItem(const ListData::Kept::Item& was, const Value& now) {
    if (ContainerData* c = now.container()) {
        return was.container.lock().get() == c;
    }
    return was.container.expired() && was.scalar.container() == nullptr && was.scalar == now;
}

ListData::Kept::Item keptItem(const Value& v) {
    if (v.container() != nullptr) {
        return {Value(), v.containerRef()};
    }
    return {v, {}};
}

std::optional<std::uint64_t> recordOf(const std::string& key) {
    if (key.size() < 2 || key[0] != device::StoreBackend::kDeferredPrefix) {
        return std::nullopt;
    }
    std::uint64_t n = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint64_t>(key[i] - '0');
    }
    return n;
}

}  // namespace

// What one save writes: each key's value, with the byte buffers that go to records of their own.
struct Store::Prepared {
    struct Keep {
        std::weak_ptr<const BytesData> bytes;
        std::uint64_t record;
        std::uint64_t version;
    };
    std::vector<std::pair<std::string, std::vector<ValueCodec::Part>>> upserts;
    std::vector<std::string> deletes;
    std::vector<Slot*> written;
    std::vector<Slot*> unwritable;
    // Buffers on the device as they are once the batch is written.
    std::vector<Keep> keeps;
    struct KeepList {
        std::weak_ptr<const ListData> list;
        ListData::Kept kept;
    };
    std::vector<KeepList> lists;
    std::uint64_t number = 0;
};

// Byte buffers in records of their own on this store's device.
class Store::Records final : public ValueCodec::OwnRecords {
public:
    Records(Store& store, Prepared* prepared, std::vector<std::uint64_t>* found = nullptr)
        : store_(store), prepared_(prepared), found_(found) {}

    std::uint64_t keep(const BytesData& bytes) override {
        const BytesData::Kept& k = bytes.kept;
        if (k.store == store_.deviceMark_ && k.version == bytes.version()) {
            return k.record;
        }
        std::uint64_t record = k.store == store_.deviceMark_ ? k.record : store_.nextRecord_++;
        prepared_->upserts.push_back({recordKey(record), {bytes.share()}});
        prepared_->keeps.push_back({bytes.weak_from_this(), record, bytes.version()});
        return record;
    }

    std::shared_ptr<BytesData> find(std::uint64_t record, std::uint64_t size) override {
        if (auto it = store_.records_.find(record); it != store_.records_.end()) {
            if (auto known = it->second.lock(); known && known->size() == size) {
                found_->push_back(record);
                return known;
            }
        }
        if (!onDevice_.contains(record)) {
            return nullptr;
        }
        found_->push_back(record);
        std::weak_ptr<void> life = store_.life_.watch();
        Store* store = &store_;
        auto bytes = std::make_shared<BytesData>(
            static_cast<std::size_t>(size),
            [backend = store_.backend_, life, store, record,
             size]() -> std::optional<std::vector<std::uint8_t>> {
                std::optional<std::vector<std::uint8_t>> got = backend->read(recordKey(record));
                if (!got || got->size() != size) {
                    if (!life.expired()) {
                        store->foundDamaged(record);
                    }
                    return std::nullopt;
                }
                return got;
            });
        bytes->kept = {store_.deviceMark_, record, bytes->version()};
        store_.records_[record] = bytes;
        return bytes;
    }

    std::optional<std::uint64_t> rows(const ListData& list) override {
        if (auto it = written_.find(&list); it != written_.end()) {
            return it->second;
        }
        if (++depth_ > ValueCodec::kMaxDepth) {
            return std::nullopt;
        }
        const ListData::Kept& k = list.kept;
        const bool known = k.store == store_.deviceMark_;
        const std::uint64_t id = known ? k.id : store_.nextList_++;
        written_[&list] = id;
        const std::vector<Value>& items = list.items();
        const std::size_t n = items.size();
        Prepared::KeepList keep{list.weak_from_this(),
                                {store_.deviceMark_, id, prepared_->number, {}, {}}};
        std::vector<std::int64_t>& places = keep.kept.places;
        places.resize(n);
        bool ok = true;
        auto write = [&](std::size_t i) {
            std::optional<std::vector<std::uint8_t>> bytes = ValueCodec::encode(items[i], this);
            if (!bytes) {
                ok = false;
                return;
            }
            prepared_->upserts.push_back({itemKey(id, places[i]), {std::move(*bytes)}});
        };
        if (!known) {
            for (std::size_t i = 0; i < n; ++i) {
                places[i] = kFirstPlace + kGap * static_cast<std::int64_t>(i);
                write(i);
            }
        } else {
            // What stayed at the two ends keeps its record; what lies between is written anew.
            const std::size_t was = k.items.size();
            std::size_t p = 0;
            while (p < was && p < n && sameItem(k.items[p], items[p])) {
                ++p;
            }
            std::size_t q = 0;
            while (q < was - p && q < n - p && sameItem(k.items[was - 1 - q], items[n - 1 - q])) {
                ++q;
            }
            // Items between take the places of those that were there, then new places.
            const std::size_t wasBetween = was - p - q;
            const std::size_t between = n - p - q;
            const std::size_t reused = std::min(wasBetween, between);
            for (std::size_t j = reused; j < wasBetween; ++j) {
                prepared_->deletes.push_back(itemKey(id, k.places[p + j]));
            }
            std::optional<std::int64_t> low;
            if (reused > 0) {
                low = k.places[p + reused - 1];
            } else if (p > 0) {
                low = k.places[p - 1];
            }
            std::optional<std::int64_t> high;
            if (q > 0) {
                high = k.places[was - q];
            }
            const auto extra = static_cast<std::int64_t>(between - reused);
            if (extra > 0 && low && high && *high - *low - 1 < extra) {
                // No room between them: the list goes to new records whole.
                for (std::int64_t place : k.places) {
                    prepared_->deletes.push_back(itemKey(id, place));
                }
                --depth_;
                written_.erase(&list);
                list.kept.store = 0;
                return rows(list);
            }
            // The j-th new place: spread between the neighbours, or a gap beyond the one there is.
            auto newPlace = [&](std::int64_t j) {
                if (low && high) {
                    return *low + (*high - *low) / (extra + 1) * (j + 1);
                }
                if (low) {
                    return *low + kGap * (j + 1);
                }
                if (high) {
                    return *high - kGap * (extra - j);
                }
                return kFirstPlace + kGap * j;
            };
            std::int64_t next = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const bool kept = i < p || i >= n - q;
                if (!kept) {
                    const std::size_t j = i - p;
                    places[i] = j < reused ? k.places[p + j] : newPlace(next++);
                    write(i);
                    continue;
                }
                places[i] = k.places[i < p ? i : i - n + was];
                // An item changed in place: its record is written again.
                ContainerData* c = items[i].container();
                if (c == nullptr || (exact_ && !c->changedThisEpoch())) {
                    continue;
                }
                if (auto inner = items[i].asList()) {
                    const ListData::Kept before = inner->kept;
                    std::optional<std::uint64_t> innerId = rows(*inner);
                    if (!innerId) {
                        ok = false;
                    } else if (before.store != store_.deviceMark_ || before.id != *innerId) {
                        write(i);
                    }
                } else {
                    write(i);
                }
            }
        }
        for (const Value& v : items) {
            keep.kept.items.push_back(keptItem(v));
        }
        prepared_->lists.push_back(std::move(keep));
        --depth_;
        if (!ok) {
            return std::nullopt;
        }
        return id;
    }

    std::shared_ptr<ListData> list(std::uint64_t id, bool observable) override {
        // An empty list has no item records, yet its number is taken: a new list must not get it.
        store_.nextList_ = std::max(store_.nextList_, id + 1);
        if (auto it = built_.find(id); it != built_.end()) {
            return it->second->isObservable() == observable ? it->second : nullptr;
        }
        auto rows = items_.find(id);
        auto list = std::make_shared<ListData>(observable);
        built_[id] = list;
        std::vector<Value> values;
        ListData::Kept kept{store_.deviceMark_, id, 0, {}, {}};
        if (rows != items_.end()) {
            std::sort(rows->second.begin(), rows->second.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [place, bytes] : rows->second) {
                std::optional<Value> v = ValueCodec::decode(*bytes, this);
                if (!v) {
                    return nullptr;
                }
                kept.places.push_back(place);
                values.push_back(std::move(*v));
            }
        }
        for (const Value& v : values) {
            kept.items.push_back(keptItem(v));
        }
        list->assign(std::move(values));
        list->kept = std::move(kept);
        return list;
    }

    // Records of byte buffers on the device, by number; their size is checked when read.
    std::unordered_set<std::uint64_t> onDevice_;
    // Item records on the device, by list, with their place.
    std::unordered_map<std::uint64_t,
                       std::vector<std::pair<std::int64_t, const std::vector<std::uint8_t>*>>>
        items_;
    std::unordered_map<std::uint64_t, std::shared_ptr<ListData>> built_;
    // The marks of changes tell which items changed: only when no other store moved the epoch.
    bool exact_ = true;

private:
    Store& store_;
    Prepared* prepared_;
    std::vector<std::uint64_t>* found_;
    std::unordered_map<const ListData*, std::uint64_t> written_;
    int depth_ = 0;
};

// A key of the store: the owner that containers stored under the key report their changes to.
struct Store::Slot final : ValueOwner {
    Slot(Store* store, std::string key) : store(store), key(std::move(key)) {}
    ~Slot() override { ContainerData::detach(value, this); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    void childChanged() override { store->markDirty(*this); }

    Store* store;
    std::string key;
    Value value;
    bool dirty = false;
};

std::shared_ptr<Store> Store::open(std::shared_ptr<device::StoreBackend> backend,
                                   const Salvage& salvage) {
    if (!backend) {
        return nullptr;
    }
    std::string location = backend->location();
    auto& registry = openStores();
    if (auto it = registry.find(location); it != registry.end()) {
        if (auto existing = it->second.lock()) {
            return existing;
        }
    }
    std::shared_ptr<Store> store(new Store(std::move(backend)));
    store->salvage_ = salvage;
    store->load();
    registry[location] = store;
    return store;
}

void Store::setShared(std::shared_ptr<Store> store) {
    sharedStore() = std::move(store);
}

std::shared_ptr<Store> Store::shared() {
    return sharedStore();
}

Store::Store(std::shared_ptr<device::StoreBackend> backend)
    : backend_(std::move(backend)), location_(backend_->location()), deviceMark_(newDeviceMark()) {}

Store::~Store() {
    auto& registry = openStores();
    if (auto it = registry.find(location_); it != registry.end() && it->second.expired()) {
        registry.erase(it);
    }
}

void Store::load() {
    std::vector<device::StoreBackend::Record> records = backend_->loadAll();
    std::vector<std::uint64_t> found;
    Records own(*this, nullptr, &found);
    for (const auto& r : records) {
        if (!r.deferred && !r.key.empty() && r.key[0] == kItemPrefix) {
            if (auto item = itemOf(r.key)) {
                own.items_[item->first].push_back({item->second, &r.value});
                nextList_ = std::max(nextList_, item->first + 1);
            } else {
                garbage_.push_back(r.key);
            }
            continue;
        }
        if (r.deferred) {
            if (auto record = recordOf(r.key)) {
                own.onDevice_.insert(*record);
                nextRecord_ = std::max(nextRecord_, *record + 1);
            } else {
                garbage_.push_back(r.key);
            }
        }
    }
    std::vector<std::string> unreadable;
    bool migrate = false;
    for (auto& r : records) {
        if (r.deferred || (!r.key.empty() && r.key[0] == kItemPrefix)) {
            continue;
        }
        found.clear();
        std::optional<Value> v = ValueCodec::decode(r.value, &own);
        if (!v) {
            unreadable.push_back(std::move(r.key));
            continue;
        }
        for (std::uint64_t record : found) {
            recordKeys_[record].push_back(r.key);
        }
        if (v->isNull()) {
            continue;
        }
        Slot& s = slot(r.key);
        ContainerData::attach(*v, &s);
        s.value = std::move(*v);
        // Written before byte buffers had records of their own: written again so.
        if (ValueCodec::versionOf(r.value) != ValueCodec::kVersion) {
            markDirty(s);
            migrate = true;
        }
    }
    // Items of lists no value holds.
    for (const auto& [list, rows] : own.items_) {
        if (!own.built_.contains(list)) {
            for (const auto& [place, bytes] : rows) {
                garbage_.push_back(itemKey(list, place));
            }
        }
    }
    own.built_.clear();
    records.clear();
    // Records no value holds any more (a recording made again) go with the next write.
    for (std::uint64_t record : own.onDevice_) {
        if (!recordKeys_.contains(record)) {
            garbage_.push_back(recordKey(record));
        }
    }
    // Building the values marked them for this epoch while no key held them: the first change
    // made to them must walk up to their keys.
    ContainerData::advanceEpoch();
    savedEpoch_ = ContainerData::epoch();

    if (!unreadable.empty()) {
        opening_.unreadable = handleUnreadable(std::move(unreadable));
    } else if ((migrate || !garbage_.empty()) && backend_->readWhole()) {
        writeDirty();
    }
    opening_.kept = keys().size();
    opening_.readWhole = backend_->readWhole();
    opening_.setAsidePath = backend_->setAsidePath();
    if (!opening_.readWhole || opening_.rewritePending) {
        opening_.error = backend_->lastError();
    }
}

std::vector<std::string> Store::handleUnreadable(std::vector<std::string> unreadable) {
    // What is still only on the device is read before the file goes aside; more may be damaged.
    const bool nested = salvaging_;
    salvaging_ = true;
    for (auto& [number, weak] : records_) {
        if (auto bytes = weak.lock(); bytes && !bytes->isLoaded()) {
            bytes->bytes();
        }
    }
    salvaging_ = nested;
    unreadable.insert(unreadable.end(), foundLate_.begin(), foundLate_.end());
    foundLate_.clear();
    std::sort(unreadable.begin(), unreadable.end());
    unreadable.erase(std::unique(unreadable.begin(), unreadable.end()), unreadable.end());
    std::vector<std::string> before = keys();
    for (const std::string& key : unreadable) {
        set(key, Value());
    }
    if (salvage_) {
        opening_.salvage = salvage_(*this, unreadable);
    }
    for (const std::string& key : before) {
        if (!has(key) && !std::binary_search(unreadable.begin(), unreadable.end(), key)) {
            opening_.dropped.push_back(key);
        }
    }
    std::sort(opening_.dropped.begin(), opening_.dropped.end());
    // A value we cannot read means the file is not what we wrote: keep all of it aside, as it
    // is, and go on with what could be read rather than with nothing.
    bool movedAside = backend_->setAside();
    // Nothing is on the new place yet: every buffer goes to it again.
    deviceMark_ = newDeviceMark();
    garbage_.clear();
    for (auto& [key, s] : slots_) {
        markDirty(*s);
    }
    if (movedAside) {
        std::optional<bool> deviceOk = writeDirty();
        opening_.rewritePending = deviceOk == false;
    }
    return unreadable;
}

void Store::foundDamaged(std::uint64_t record) {
    auto it = recordKeys_.find(record);
    if (it != recordKeys_.end()) {
        foundLate_.insert(foundLate_.end(), it->second.begin(), it->second.end());
    }
    if (salvaging_) {
        return;  // read while damage is being handled: handled with it
    }
    salvaging_ = true;
    opening_.unreadable = handleUnreadable(opening_.unreadable);
    opening_.kept = keys().size();
    opening_.setAsidePath = backend_->setAsidePath();
    opening_.readWhole = backend_->readWhole();
    if (!opening_.readWhole || opening_.rewritePending) {
        opening_.error = backend_->lastError();
    }
    salvaging_ = false;
    damageFound_.set(damageFound_.get() + 1);
}

namespace {

std::string listed(const std::vector<std::string>& keys) {
    constexpr std::size_t kShown = 20;
    std::string out;
    for (std::size_t i = 0; i < keys.size() && i < kShown; ++i) {
        out += (i == 0 ? "" : ", ") + keys[i];
    }
    if (keys.size() > kShown) {
        out += " and " + std::to_string(keys.size() - kShown) + " more";
    }
    return out;
}

}  // namespace

std::string Store::describeOpening() const {
    const Opening& o = opening_;
    if (!o.unreadable.empty()) {
        std::string line = "the store was damaged; ";
        line += o.setAsidePath ? "it was kept as " + *o.setAsidePath : "it could not be set aside";
        line += "; kept: " + std::to_string(o.kept) +
                " values; could not be read: " + std::to_string(o.unreadable.size()) + " (" +
                listed(o.unreadable) + ")";
        if (!o.dropped.empty()) {
            line += "; dropped with them as they no longer hold together: " +
                    std::to_string(o.dropped.size()) + " (" + listed(o.dropped) + ")";
        }
        if (!o.salvage.empty()) {
            line += "; " + o.salvage;
        }
        if (!o.readWhole) {
            line += "; nothing will be saved (" + o.error + ")";
        } else if (o.rewritePending) {
            line += "; what was kept is written at the next save that succeeds (" + o.error + ")";
        }
        return line;
    }
    if (o.setAsidePath) {
        return "the store could not be read; it was kept as " + *o.setAsidePath +
               " and the application starts with an empty store";
    }
    if (!o.readWhole) {
        return "the store could not be read (" + o.error +
               "); the application starts with an empty store and saves nothing";
    }
    return {};
}

Store::Slot& Store::slot(const std::string& key) {
    auto it = slots_.find(key);
    if (it == slots_.end()) {
        it = slots_.emplace(key, std::make_unique<Slot>(this, key)).first;
    }
    return *it->second;
}

void Store::markDirty(Slot& s) {
    if (!s.dirty) {
        s.dirty = true;
        dirty_.push_back(&s);
    }
}

Value Store::get(const std::string& key) const {
    auto it = slots_.find(key);
    return it == slots_.end() ? Value() : it->second->value;
}

void Store::set(const std::string& key, Value value) {
    if (value.isNull() && !slots_.contains(key)) {
        return;
    }
    Slot& s = slot(key);
    ContainerData::attach(value, &s);
    Value old = std::exchange(s.value, std::move(value));
    ContainerData::detach(old, &s);
    // Setting always writes, even the same container again: the way to have a change saved that
    // was made without telling (an XML document edited without touch()).
    markDirty(s);
}

bool Store::has(const std::string& key) const {
    auto it = slots_.find(key);
    return it != slots_.end() && !it->second->value.isNull();
}

std::vector<std::string> Store::keys() const {
    std::vector<std::string> out;
    out.reserve(slots_.size());
    for (const auto& [key, s] : slots_) {
        if (!s->value.isNull()) {
            out.push_back(key);
        }
    }
    return out;
}

bool Store::save() {
    if (writing_ > 0) {
        backend_->wait();
    }
    if (dirty_.empty()) {
        return true;
    }
    std::optional<bool> deviceOk = writeDirty();
    if (deviceOk) {
        saveFailing_.set(!*deviceOk);
    }
    return dirty_.empty();
}

Store::Prepared Store::prepare() {
    Prepared p;
    p.number = ++prepared_;
    p.written.reserve(dirty_.size());
    Records own(*this, &p);
    own.exact_ = ContainerData::epoch() == savedEpoch_;
    for (Slot* s : dirty_) {
        if (s->value.isNull()) {
            p.deletes.push_back(s->key);
            p.written.push_back(s);
            continue;
        }
        std::optional<std::vector<std::uint8_t>> bytes = ValueCodec::encode(s->value, &own);
        if (!bytes) {
            p.unwritable.push_back(s);
            continue;
        }
        p.upserts.push_back({s->key, {std::move(*bytes)}});
        p.written.push_back(s);
    }
    p.deletes.insert(p.deletes.end(), garbage_.begin(), garbage_.end());
    return p;
}

void Store::kept(const Prepared& prepared) {
    for (const Prepared::Keep& k : prepared.keeps) {
        if (auto bytes = k.bytes.lock()) {
            bytes->kept = {deviceMark_, k.record, k.version};
        }
    }
    for (const Prepared::KeepList& k : prepared.lists) {
        // Only what a later save wrote is newer.
        if (auto list = k.list.lock();
            list && (list->kept.store != k.kept.store || list->kept.save < k.kept.save)) {
            list->kept = k.kept;
        }
    }
}

void Store::saveLater(std::function<void(bool)> done) {
    Prepared p = prepare();
    // The next save is compared with this one, not with what the device has confirmed so far:
    // batches are written in order, and one compared with an older state would give places
    // already taken by a batch still on its way. A refusal forgets every kept state below.
    kept(p);
    for (Slot* s : p.written) {
        s->dirty = false;
    }
    // Taken as written; a refusal marks them again.
    dirty_ = std::move(p.unwritable);
    ContainerData::advanceEpoch();
    savedEpoch_ = ContainerData::epoch();
    std::vector<std::string> keys;
    std::vector<std::string> deletes;
    for (Slot* s : p.written) {
        (s->value.isNull() ? deletes : keys).push_back(s->key);
    }
    for (const std::string& key : deletes) {
        slots_.erase(key);
    }
    const std::size_t garbage = garbage_.size();
    const bool any = !p.written.empty();
    ++writing_;
    std::weak_ptr<void> life = life_.watch();
    const std::uint64_t mark = deviceMark_;
    backend_->writeLater(
        [upserts = std::move(p.upserts), deletes = std::move(p.deletes)]() {
            device::StoreBackend::Batch batch;
            for (const auto& [key, parts] : upserts) {
                batch.upserts.push_back({key, ValueCodec::join(parts)});
            }
            batch.deletes = deletes;
            return batch;
        },
        [this, life, any, keys = std::move(keys), deletes, mark, garbage,
         done = std::move(done)](bool written) {
            if (!life.expired()) {
                --writing_;
                if (written && mark == deviceMark_) {
                    garbage_.erase(garbage_.begin(),
                                   garbage_.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(garbage, garbage_.size())));
                }
                if (!written) {
                    // The marks of what changed are gone: what it held is written whole.
                    deviceMark_ = newDeviceMark();
                    for (const std::string& key : keys) {
                        if (auto it = slots_.find(key); it != slots_.end()) {
                            markDirty(*it->second);
                        }
                    }
                    for (const std::string& key : deletes) {
                        markDirty(slot(key));
                    }
                }
                if (any) {
                    saveFailing_.set(!written);
                }
            }
            if (done) {
                done(written);
            }
        });
}

std::optional<bool> Store::writeDirty() {
    Prepared p = prepare();
    if (p.written.empty() && p.deletes.empty()) {
        return std::nullopt;
    }
    device::StoreBackend::Batch batch;
    for (const auto& [key, parts] : p.upserts) {
        batch.upserts.push_back({key, ValueCodec::join(parts)});
    }
    batch.deletes = p.deletes;
    // A refused batch leaves every key marked: the next save writes them all.
    if (!backend_->write(batch)) {
        return false;
    }
    kept(p);
    garbage_.clear();
    dirty_ = std::move(p.unwritable);
    for (Slot* s : p.written) {
        s->dirty = false;
    }
    // Everything marked so far is on the device: the next change must walk up again.
    ContainerData::advanceEpoch();
    savedEpoch_ = ContainerData::epoch();
    for (Slot* s : p.written) {
        if (s->value.isNull()) {
            std::string key = s->key;  // not a reference into the slot being erased
            slots_.erase(key);
        }
    }
    return true;
}

}  // namespace tk
