#include "toolkit/Store.h"

#include <algorithm>
#include <utility>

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

}  // namespace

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
    store->load(salvage);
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
    : backend_(std::move(backend)), location_(backend_->location()) {}

Store::~Store() {
    auto& registry = openStores();
    if (auto it = registry.find(location_); it != registry.end() && it->second.expired()) {
        registry.erase(it);
    }
}

void Store::load(const Salvage& salvage) {
    std::vector<device::StoreBackend::Record> records = backend_->loadAll();
    std::vector<std::string> unreadable;
    for (auto& r : records) {
        std::optional<Value> v = ValueCodec::decode(r.value);
        if (!v) {
            unreadable.push_back(std::move(r.key));
            continue;
        }
        if (v->isNull()) {
            continue;
        }
        Slot& s = slot(r.key);
        ContainerData::attach(*v, &s);
        s.value = std::move(*v);
    }
    records.clear();
    // Building the values marked them for this epoch while no key held them: the first change
    // made to them must walk up to their keys.
    ContainerData::advanceEpoch();

    if (!unreadable.empty()) {
        std::sort(unreadable.begin(), unreadable.end());
        std::vector<std::string> before = keys();
        if (salvage) {
            opening_.salvage = salvage(*this, unreadable);
        }
        for (const std::string& key : before) {
            if (!has(key)) {
                opening_.dropped.push_back(key);
            }
        }
        std::sort(opening_.dropped.begin(), opening_.dropped.end());
        // A value we cannot read means the file is not what we wrote: keep all of it aside, as it
        // is, and go on with what could be read rather than with nothing.
        bool movedAside = backend_->setAside();
        for (auto& [key, s] : slots_) {
            markDirty(*s);
        }
        if (movedAside) {
            std::optional<bool> deviceOk = writeDirty();
            opening_.rewritePending = deviceOk == false;
        }
    }
    opening_.unreadable = std::move(unreadable);
    opening_.kept = keys().size();
    opening_.readWhole = backend_->readWhole();
    opening_.setAsidePath = backend_->setAsidePath();
    if (!opening_.readWhole || opening_.rewritePending) {
        opening_.error = backend_->lastError();
    }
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

void Store::saveLater(std::function<void(bool)> done) {
    std::vector<std::pair<std::string, std::vector<ValueCodec::Part>>> upserts;
    std::vector<std::string> deletes;
    std::vector<Slot*> unwritable;
    for (Slot* s : dirty_) {
        if (s->value.isNull()) {
            deletes.push_back(s->key);
        } else if (auto parts = ValueCodec::encodeParts(s->value)) {
            upserts.emplace_back(s->key, std::move(*parts));
        } else {
            unwritable.push_back(s);
            continue;
        }
        s->dirty = false;
    }
    // Taken as written; a refusal marks them again.
    dirty_ = std::move(unwritable);
    ContainerData::advanceEpoch();
    for (const std::string& key : deletes) {
        slots_.erase(key);
    }
    std::vector<std::string> keys;
    keys.reserve(upserts.size());
    for (const auto& [key, parts] : upserts) {
        keys.push_back(key);
    }
    const bool any = !keys.empty() || !deletes.empty();
    ++writing_;
    std::weak_ptr<void> life = life_.watch();
    backend_->writeLater(
        [upserts = std::move(upserts), deletes]() {
            device::StoreBackend::Batch batch;
            for (const auto& [key, parts] : upserts) {
                batch.upserts.push_back({key, ValueCodec::join(parts)});
            }
            batch.deletes = deletes;
            return batch;
        },
        [this, life, any, keys = std::move(keys), deletes, done = std::move(done)](bool written) {
            if (!life.expired()) {
                --writing_;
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
    device::StoreBackend::Batch batch;
    std::vector<Slot*> written;
    std::vector<Slot*> unwritable;
    written.reserve(dirty_.size());
    for (Slot* s : dirty_) {
        if (s->value.isNull()) {
            batch.deletes.push_back(s->key);
            written.push_back(s);
            continue;
        }
        std::optional<std::vector<std::uint8_t>> bytes = ValueCodec::encode(s->value);
        if (!bytes) {
            unwritable.push_back(s);
            continue;
        }
        batch.upserts.push_back({s->key, std::move(*bytes)});
        written.push_back(s);
    }
    if (written.empty()) {
        return std::nullopt;
    }
    // A refused batch leaves every key marked: the next save writes them all.
    if (!backend_->write(batch)) {
        return false;
    }
    dirty_ = std::move(unwritable);
    for (Slot* s : written) {
        s->dirty = false;
    }
    // Everything marked so far is on the device: the next change must walk up again.
    ContainerData::advanceEpoch();
    for (Slot* s : written) {
        if (s->value.isNull()) {
            std::string key = s->key;  // not a reference into the slot being erased
            slots_.erase(key);
        }
    }
    return true;
}

}  // namespace tk
