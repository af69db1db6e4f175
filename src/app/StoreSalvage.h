#pragma once

#include <string>
#include <vector>

#include "toolkit/Store.h"

// What a store read back in part must drop so that what stays holds together. A lesson that lost
// any of its keys loses all of them and its "hasLoadArray" entry, so that it downloads again
// instead of opening without its lines; a lesson stored whole whose entry was lost gets it back
// from the catalogue, or downloads again; the catalogue's three keys go together, so that the
// home screen reads its file again.
class StoreSalvage {
public:
    // A Store::Salvage.
    static std::string salvage(tk::Store& store, const std::vector<std::string>& unreadable);

    // The lesson id a per-lesson key belongs to, or empty.
    static std::string lessonOf(const std::string& key);
};
