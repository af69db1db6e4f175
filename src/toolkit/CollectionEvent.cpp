/*
 * Builds the list-change event under its fixed type name.
 */
#include "toolkit/CollectionEvent.h"

namespace tk {

CollectionEvent::CollectionEvent(Kind kind, int index) : Event(kType), kind(kind), index(index) {}

}  // namespace tk
