#include "toolkit/Store.h"

#include <algorithm>
#include <utility>

#include "toolkit/BytesData.h"
#include "toolkit/ContainerData.h"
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
        auto stored = sizes_.find(record);
        if (stored == sizes_.end() || stored->second != size) {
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

    // Records on the device, by number, with their size.
    std::unordered_map<std::uint64_t, std::size_t> sizes_;

private:
    Store& store_;
    Prepared* prepared_;
    std::vector<std::uint64_t>* found_;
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
        if (r.deferred) {
            if (auto record = recordOf(r.key)) {
                own.sizes_[*record] = r.size;
                nextRecord_ = std::max(nextRecord_, *record + 1);
            } else {
                garbage_.push_back(r.key);
            }
        }
    }
    std::vector<std::string> unreadable;
    bool migrate = false;
    for (auto& r : records) {
        if (r.deferred) {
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
    records.clear();
    // Records no value holds any more (a recording made again) go with the next write.
    for (const auto& [record, size] : own.sizes_) {
        if (!recordKeys_.contains(record)) {
            garbage_.push_back(recordKey(record));
        }
    }
    // Building the values marked them for this epoch while no key held them: the first change
    // made to them must walk up to their keys.
    ContainerData::advanceEpoch();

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
    p.written.reserve(dirty_.size());
    Records own(*this, &p);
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
}

void Store::saveLater(std::function<void(bool)> done) {
    Prepared p = prepare();
    for (Slot* s : p.written) {
        s->dirty = false;
    }
    // Taken as written; a refusal marks them again.
    dirty_ = std::move(p.unwritable);
    ContainerData::advanceEpoch();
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
    auto keeps = std::make_shared<Prepared>();
    keeps->keeps = std::move(p.keeps);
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
        [this, life, any, keys = std::move(keys), deletes, keeps, mark, garbage,
         done = std::move(done)](bool written) {
            if (!life.expired()) {
                --writing_;
                if (written && mark == deviceMark_) {
                    kept(*keeps);
                    garbage_.erase(garbage_.begin(),
                                   garbage_.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(garbage, garbage_.size())));
                }
                if (!written) {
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
    for (Slot* s : p.written) {
        if (s->value.isNull()) {
            std::string key = s->key;  // not a reference into the slot being erased
            slots_.erase(key);
        }
    }
    return true;
}

}  // namespace tk
