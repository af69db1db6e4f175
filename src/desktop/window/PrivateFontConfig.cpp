#include "desktop/window/PrivateFontConfig.h"

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>

#include "desktop/window/AppFont.h"

namespace desktop {

namespace {

// The whole of a small file, or nothing if it cannot be read.
std::string readSmallFile(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    return text;
}

}  // namespace

void PrivateFontConfig::use(const std::string& dataDir) {
    namespace fs = std::filesystem;
    const fs::path fontFolder = "/usr/share/fonts/opentype/noto";
    if (std::getenv("FONTCONFIG_FILE") != nullptr || std::getenv("FONTCONFIG_SYSROOT") != nullptr ||
        !fs::exists(fontFolder / "NotoSansCJK-Regular.ttc")) {
        return;
    }
    const fs::path root = fs::path(dataDir) / "cache" / "fontroot";
    if (!lay(root, fontFolder, "/var/cache/fontconfig", AppFont::family().toStdString())) {
        return;
    }
    setenv("FONTCONFIG_SYSROOT", root.c_str(), 1);
    setenv("FONTCONFIG_FILE", "/fonts.conf", 1);
}

bool PrivateFontConfig::lay(const std::filesystem::path& root,
                            const std::filesystem::path& fontFolder,
                            const std::filesystem::path& systemCache, const std::string& family) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A link to `target` at `root`/`target`, made afresh unless it is there already.
    auto link = [&](const fs::path& target) {
        const fs::path at = root / target.relative_path();
        if (fs::read_symlink(at, ec) == target) {
            return true;
        }
        fs::remove(at, ec);
        fs::create_directories(at.parent_path(), ec);
        fs::create_directory_symlink(target, at, ec);
        return !ec;
    };
    if (!link(fontFolder)) {
        return false;
    }
    const bool sharedCache = fs::is_directory(systemCache) && link(systemCache);
    fs::create_directories(root / "cache", ec);
    const std::string conf = document(fontFolder, sharedCache ? systemCache : fs::path(), family);
    const fs::path file = root / "fonts.conf";
    if (readSmallFile(file) != conf) {
        const fs::path partial = root / "fonts.conf.part";
        std::FILE* f = std::fopen(partial.c_str(), "w");
        if (f == nullptr) {
            return false;
        }
        const bool written = std::fwrite(conf.data(), 1, conf.size(), f) == conf.size();
        if (std::fclose(f) != 0 || !written) {
            return false;
        }
        fs::rename(partial, file, ec);
        if (ec) {
            return false;
        }
    }
    return true;
}

std::string PrivateFontConfig::document(const std::filesystem::path& fontFolder,
                                        const std::filesystem::path& sharedCache,
                                        const std::string& family) {
    // The first writable cache folder takes new caches. Only the application's family is let in:
    // every face fontconfig lists costs Qt a pass over its large CJK character set at start, and
    // the folder holds thirty. fontconfig's API has no call for either, so the configuration is a
    // document, and pugixml keeps any name in it intact.
    pugi::xml_document doc;
    doc.append_child(pugi::node_declaration).append_attribute("version") = "1.0";
    doc.append_child(pugi::node_doctype)
        .set_value("fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"");
    pugi::xml_node config = doc.append_child("fontconfig");
    config.append_child("dir").text() = fontFolder.c_str();
    if (!sharedCache.empty()) {
        config.append_child("cachedir").text() = sharedCache.c_str();
    }
    config.append_child("cachedir").text() = "/cache";
    pugi::xml_node select = config.append_child("selectfont");
    pugi::xml_node accepted =
        select.append_child("acceptfont").append_child("pattern").append_child("patelt");
    accepted.append_attribute("name") = "family";
    accepted.append_child("string").text() = family.c_str();
    pugi::xml_node rejected =
        select.append_child("rejectfont").append_child("pattern").append_child("patelt");
    rejected.append_attribute("name") = "scalable";
    rejected.append_child("bool").text() = "true";
    std::ostringstream conf;
    doc.save(conf, "  ");
    return conf.str();
}

}  // namespace desktop
