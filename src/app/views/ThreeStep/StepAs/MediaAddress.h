#pragma once

#include <string>

// Where a lesson's sounds and pictures are on the content server: the server, "/vozidadivezod/",
// the lesson number and the `url` the description gives, joined as they are.
class MediaAddress {
public:
    MediaAddress() = delete;

    static std::string of(const std::string& lessonNumber, const std::string& url);

    // A media address kept from an earlier run, on the content server in use: the part from the
    // media folder on is joined to the server's address, so a queue stored while another server
    // was set goes on from there. An address without the media folder stays as it is.
    static std::string onCurrentServer(const std::string& stored, const std::string& lessonNumber);

    // Makes a path usable in a request: characters that may not stand in an address (spaces,
    // controls, quotes, non-ASCII bytes such as those of a Chinese file name, and a "%" that does
    // not start an escape) become upper-case "%XX"; the address syntax and escapes already made
    // ("%20") stay as they are, so an address is never encoded twice.
    static std::string encode(const std::string& url);
};
