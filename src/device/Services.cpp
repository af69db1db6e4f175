/*
 * Holds one process-wide table; install overwrites it in place, so references from current() stay
 * valid.
 */
#include "device/Services.h"

namespace device {

namespace {
Services installed;
}

Services& Services::current() {
    return installed;
}

void Services::install(const Services& services) {
    installed = services;
}

}  // namespace device
