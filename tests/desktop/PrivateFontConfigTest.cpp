/*
 * Checks the private fontconfig setup from both ends: the configuration lay() writes, and the
 * environment use() leaves behind. The fixture builds a temporary font folder holding a link to
 * one installed font collection, and listed() asks fontconfig itself which faces a laid root
 * exposes. Since fontconfig is steered by process-wide environment variables, the tests change
 * them through scoped guards that put the old values back.
 */
#include "desktop/window/PrivateFontConfig.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kCjkRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// An environment variable set (or unset) for one test, then put back.
class EnvVar {
public:
    // The old value is copied because setenv() may invalidate the pointer getenv() returned. An
    // unset variable leaves old_ empty, which the destructor tells apart from one set to an empty
    // string.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Kept as a bare pointer, so the name must outlive the guard; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

class PrivateFontConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCjkRegular)) << "fonts-noto-cjk is needed";
        // mkdtemp() replaces the six X characters in place, so the string must be writable and
        // afterwards holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "ce-fontconfig-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The spaces, ampersand and angle brackets are deliberate: unescaped, this path would
        // break the XML configuration that names it.
        fonts = dir / "fonts & <more>";
        fs::create_directories(fonts);
        fs::create_symlink(kCjkRegular, fonts / kCjkRegular.filename());
    }
    // remove_all() deletes the symbolic link itself and does not follow it, so the installed font
    // stays.
    void TearDown() override { fs::remove_all(dir); }

    // The families of every face fontconfig lists through `root`, as the application's Qt
    // reads them: from the environment.
    static std::vector<std::set<std::string>> listed(const fs::path& root) {
        EnvVar sysroot("FONTCONFIG_SYSROOT", root.c_str());
        // fontconfig puts the sysroot in front of this path, so the file read is fonts.conf
        // directly inside root.
        EnvVar file("FONTCONFIG_FILE", "/fonts.conf");
        // Builds a separate configuration instead of using the current one, so each call sees the
        // root it was given; the caller owns it and destroys it below.
        FcConfig* config = FcInitLoadConfigAndFonts();
        // An empty pattern matches every font, so the list is limited by the configuration alone.
        FcPattern* all = FcPatternCreate();
        FcObjectSet* families = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(config, all, families);
        std::vector<std::set<std::string>> faces;
        for (int i = 0; set != nullptr && i < set->nfont; ++i) {
            std::set<std::string>& names = faces.emplace_back();
            FcChar8* name = nullptr;
            // One face can carry several family names, for instance localised ones; the index n
            // walks them until fontconfig reports no further match.
            for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch;
                 ++n) {
                // The set takes a copy, as the string belongs to the pattern and goes when the
                // font set is destroyed.
                names.insert(reinterpret_cast<const char*>(name));
            }
        }
        if (set != nullptr) {
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(families);
        FcPatternDestroy(all);
        FcConfigDestroy(config);
        return faces;
    }

    fs::path dir;
    fs::path fonts;
};

TEST_F(PrivateFontConfigTest, ListsOnlyTheNamedFamilyFromAFolderWithAnyName) {
    // Both families come from the same collection file, so filtering by file could not separate
    // them.
    for (const std::string family : {"Noto Sans CJK SC", "Noto Sans CJK JP"}) {
        SCOPED_TRACE(family);
        const fs::path root = dir / ("root " + family);
        ASSERT_TRUE(desktop::PrivateFontConfig::lay(root, fonts, dir / "no system cache", family));
        const auto faces = listed(root);
        ASSERT_FALSE(faces.empty());
        for (const auto& names : faces) {
            EXPECT_TRUE(names.contains(family));
            // When JP is asked for, a face that also names SC fails here; when SC is asked for,
            // each face must name it.
            EXPECT_EQ(names.contains("Noto Sans CJK SC"), family == "Noto Sans CJK SC");
        }
    }
}

TEST_F(PrivateFontConfigTest, AFamilyNameWithMarkupCharactersIsKeptWhole) {
    const std::string family = "Sans & <Serif> \"Mono\"";
    const fs::path root = dir / "root";
    ASSERT_TRUE(desktop::PrivateFontConfig::lay(root, fonts, dir / "no system cache", family));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((root / "fonts.conf").c_str()));
    // pugixml decodes entities while loading, so equality with the raw name shows that the
    // escaping round-trips.
    EXPECT_EQ(doc.select_node("//acceptfont//string").node().text().as_string(), family);
    EXPECT_EQ(doc.select_node("/fontconfig/dir").node().text().as_string(), fonts.string());
    FcConfig* config = FcConfigCreate();
    // The file must also satisfy fontconfig's own parser; FcTrue makes a missing file an error
    // too.
    EXPECT_TRUE(FcConfigParseAndLoad(
        config, reinterpret_cast<const FcChar8*>((root / "fonts.conf").c_str()), FcTrue));
    FcConfigDestroy(config);
}

TEST_F(PrivateFontConfigTest, AConfigurationTheUserChoseIsLeftAlone) {
    for (const char* chosen : {"FONTCONFIG_FILE", "FONTCONFIG_SYSROOT"}) {
        SCOPED_TRACE(chosen);
        EnvVar file("FONTCONFIG_FILE", nullptr);
        EnvVar sysroot("FONTCONFIG_SYSROOT", nullptr);
        // Declared last so that it overrides one of the two variables just cleared. Guards unwind
        // in reverse: this one restores the cleared state, then the other two restore what the
        // process had before.
        EnvVar user(chosen, "/their/choice");
        desktop::PrivateFontConfig::use(dir.string());
        EXPECT_FALSE(fs::exists(dir / "cache"));
        EXPECT_STREQ(std::getenv(chosen), "/their/choice");
        // Looks at the variable that was not chosen: use() must not fill in the missing half of a
        // user's setup.
        EXPECT_EQ(std::getenv(chosen == std::string("FONTCONFIG_FILE") ? "FONTCONFIG_SYSROOT"
                                                                       : "FONTCONFIG_FILE"),
                  nullptr);
    }
    // With neither variable set, use() takes over. These guards also undo what it sets, because
    // they restore the earlier values whatever happened in between.
    EnvVar file("FONTCONFIG_FILE", nullptr);
    EnvVar sysroot("FONTCONFIG_SYSROOT", nullptr);
    desktop::PrivateFontConfig::use(dir.string());
    const fs::path root = dir / "cache" / "fontroot";
    EXPECT_STREQ(std::getenv("FONTCONFIG_SYSROOT"), root.c_str());
    EXPECT_STREQ(std::getenv("FONTCONFIG_FILE"), "/fonts.conf");
    EXPECT_TRUE(fs::is_regular_file(root / "fonts.conf"));
}

}  // namespace
