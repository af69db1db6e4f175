/*
 * Checks how program settings are gathered from the command line, environment variables, a
 * settings file and built-in defaults. Each test hands load a list of arguments and a lookup
 * function in place of the real environment, then reads values, their sources or the error text.
 * Files are written into a temporary folder that also serves as the home folder and is removed
 * afterwards. The same settings object is often loaded several times in a test, so the tests also
 * rely on a load leaving nothing behind for the next.
 */
#include "device/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// Wraps a map as the lookup function that load expects. The map is copied into the closure, so the
// result stays valid after the caller's map changes or goes. A missing name gives nullopt while an
// empty variable gives "", which lets tests tell the two apart.
device::Settings::Environment envOf(const Env& vars) {
    return [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ce-settings-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // pattern holds the real folder name only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // With HOME inside the temporary folder, the default data folder is found there, and a
        // settings file of the user running the tests cannot affect the results.
        env = {{"HOME", (dir / "home").string()}};
    }
    void TearDown() override { fs::remove_all(dir); }

    // Returns the full path, ready to pass as an argument. Parent folders are created, so the name
    // may contain some. The stream is a temporary that closes at the end of its statement, so the
    // text is on disk before the path is returned.
    std::string writeFile(const std::string& name, const std::string& text) {
        fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }
    // Loads with the fixture's environment. Tests that need other variables copy env, change the
    // copy and call settings.load directly.
    bool load(const Args& args) { return settings.load(args, envOf(env)); }

    fs::path dir;
    Env env;
    device::Settings settings;
};

TEST_F(SettingsTest, DefaultsPointAtTheLocalSampleServers) {
    ASSERT_TRUE(load({})) << settings.error();
    EXPECT_EQ(settings.contentUrl(), "http://127.0.0.1:8080");
    EXPECT_EQ(settings.mediaUrl(), "rtmp://127.0.0.1:1935/chapter5");
    EXPECT_EQ(settings.reachabilityUrl(), "http://127.0.0.1:8080/ping");
    EXPECT_EQ(settings.estimateUrl(), "http://127.0.0.1:8080/maker/index.html");
    EXPECT_EQ(settings.ratingUrl(), "http://127.0.0.1:8080/store/rating.html");
    for (const std::string& url : {settings.moreAppUrl1(), settings.moreAppUrl2()}) {
        EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    }
    EXPECT_NE(settings.moreAppUrl1(), settings.moreAppUrl2());
    // Two distinct banner/interstitial pairs.
    std::set<std::string> ids{settings.bannerId1(), settings.interstitialId1(),
                              settings.bannerId2(), settings.interstitialId2()};
    // A set drops duplicates, so a size of 4 proves that the four ids differ.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(settings.deviceProfile(), "phone");
    EXPECT_EQ(settings.dataDir(), (dir / "home" / ".local" / "share" / "corvan-english").string());
    EXPECT_FALSE(settings.settingsFile().has_value());
    EXPECT_FALSE(settings.helpRequested());
    EXPECT_TRUE(settings.passedThrough().empty());
    // With no arguments, no file and only HOME set, no key may claim another source.
    for (const auto& key : device::Settings::keys()) {
        EXPECT_EQ(settings.sourceOf(key), "default") << key;
    }
}

TEST_F(SettingsTest, DataDirFollowsXdgDataHomeOnlyWhenAbsolute) {
    struct Case {
        // nullopt leaves the variable unset, while "" sets it to nothing; both must lead to the
        // folder under HOME, and so must a relative path.
        std::optional<std::string> xdg;
        std::string expected;
    };
    const std::string home = (dir / "home").string();
    const Case cases[] = {
        {std::nullopt, home + "/.local/share/corvan-english"},
        {"/srv/xdg", "/srv/xdg/corvan-english"},
        {"relative/xdg", home + "/.local/share/corvan-english"},
        {"", home + "/.local/share/corvan-english"},
    };
    for (const auto& c : cases) {
        Env e = env;
        if (c.xdg) {
            e["XDG_DATA_HOME"] = *c.xdg;
        }
        ASSERT_TRUE(settings.load({}, envOf(e))) << settings.error();
        EXPECT_EQ(settings.dataDir(), c.expected) << c.xdg.value_or("(unset)");
    }
}

TEST_F(SettingsTest, CommandLineBeatsEnvironmentBeatsFileBeatsDefault) {
    struct Case {
        bool inFile, inEnv, inArgs;
        // The source names where the winning value came from: the option, the variable, or the
        // file with its line number, here ":1" because the file has a single line.
        std::string expected, source;
    };
    const std::string file = writeFile("s.conf", "content_url = http://127.0.0.1:1001\n");
    const Case cases[] = {
        {false, false, false, "http://127.0.0.1:8080", "default"},
        {true, false, false, "http://127.0.0.1:1001", file + ":1"},
        {false, true, false, "http://127.0.0.1:1002", "CE_CONTENT_URL"},
        {true, true, false, "http://127.0.0.1:1002", "CE_CONTENT_URL"},
        {false, false, true, "http://127.0.0.1:1003", "--content-url"},
        {true, false, true, "http://127.0.0.1:1003", "--content-url"},
        {true, true, true, "http://127.0.0.1:1003", "--content-url"},
    };
    for (const auto& c : cases) {
        // Works on a copy, so a variable set for one case does not leak into the next.
        Env e = env;
        Args args;
        if (c.inFile) {
            args.insert(args.end(), {"--settings", file});
        }
        if (c.inEnv) {
            e["CE_CONTENT_URL"] = "http://127.0.0.1:1002";
        }
        if (c.inArgs) {
            args.insert(args.end(), {"--content-url", "http://127.0.0.1:1003"});
        }
        SCOPED_TRACE(testing::Message()
                     << "file " << c.inFile << " env " << c.inEnv << " args " << c.inArgs);
        ASSERT_TRUE(settings.load(args, envOf(e))) << settings.error();
        EXPECT_EQ(settings.contentUrl(), c.expected);
        EXPECT_EQ(settings.sourceOf("content_url"), c.source);
    }
}

TEST_F(SettingsTest, EveryOwnedOptionHasAVariableAndAKey) {
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
        {"content_url", "--content-url", "CE_CONTENT_URL", "http://127.0.0.1:9000"},
        {"media_url", "--media-url", "CE_MEDIA_URL", "rtmp://127.0.0.1:9001/app"},
        {"slide_video_url", "--slide-video-url", "CE_SLIDE_VIDEO_URL", "rtmp://127.0.0.1:9001/s"},
        {"reachability_url", "--reachability-url", "CE_REACHABILITY_URL", "http://127.0.0.1:9/p"},
        {"estimate_url", "--estimate-url", "CE_ESTIMATE_URL", "https://127.0.0.1/e.html"},
        {"rating_url", "--rating-url", "CE_RATING_URL", "http://127.0.0.1/r.html"},
        {"more_app_url_1", "--more-app-url-1", "CE_MORE_APP_URL_1", "http://127.0.0.1/a"},
        {"more_app_url_2", "--more-app-url-2", "CE_MORE_APP_URL_2", "http://127.0.0.1/b"},
        {"banner_id_1", "--banner-id-1", "CE_BANNER_ID_1", "b-one"},
        {"interstitial_id_1", "--interstitial-id-1", "CE_INTERSTITIAL_ID_1", "i-one"},
        {"banner_id_2", "--banner-id-2", "CE_BANNER_ID_2", "b-two"},
        {"interstitial_id_2", "--interstitial-id-2", "CE_INTERSTITIAL_ID_2", "i-two"},
        {"ads", "--ads", "CE_ADS", "none"},
        {"device", "--device", "CE_DEVICE", "pad"},
        {"data_dir", "--data-dir", "CE_DATA_DIR", "/srv/data"},
        {"package_dir", "--package-dir", "CE_PACKAGE_DIR", "/srv/package"},
        {"window_size", "--window-size", "CE_WINDOW_SIZE", "900x1600"},
        {"today", "--today", "CE_TODAY", "2027-01-07"},
    };
    // Ties the table to the real list of keys: a newly added setting fails here until it gets a
    // row of its own.
    ASSERT_EQ(cases.size(), device::Settings::keys().size());
    for (const auto& [key, option, variable, value] : cases) {
        SCOPED_TRACE(key);
        // Each value is loaded in four ways: as an option with a separate argument, as
        // option=value, from the variable and from a file. As each load starts afresh, a way that
        // failed to work could not pass on the value left by the one before.
        ASSERT_TRUE(load({option, value})) << settings.error();
        EXPECT_EQ(settings.get(key), value);
        ASSERT_TRUE(load({option + "=" + value})) << settings.error();
        EXPECT_EQ(settings.get(key), value);
        Env e = env;
        e[variable] = value;
        ASSERT_TRUE(settings.load({}, envOf(e))) << settings.error();
        EXPECT_EQ(settings.get(key), value);
        const std::string file = writeFile(key + ".conf", key + " = " + value + "\n");
        ASSERT_TRUE(load({"--settings", file})) << settings.error();
        EXPECT_EQ(settings.get(key), value);
    }
    // The typed getters read the same values.
    ASSERT_TRUE(load({"--media-url", "rtmp://127.0.0.1:9001/app", "--device", "pad", "--data-dir",
                      "/srv/data", "--banner-id-2", "b-two", "--interstitial-id-1", "i-one"}));
    EXPECT_EQ(settings.mediaUrl(), "rtmp://127.0.0.1:9001/app");
    EXPECT_EQ(settings.deviceProfile(), "pad");
    EXPECT_EQ(settings.dataDir(), "/srv/data");
    EXPECT_EQ(settings.bannerId2(), "b-two");
    EXPECT_EQ(settings.interstitialId1(), "i-one");
}

TEST_F(SettingsTest, SettingsFileIsFoundByOptionThenVariableThenDataDir) {
    const std::string byOption = writeFile("a.conf", "device = from-option\n");
    const std::string byVariable = writeFile("b.conf", "device = from-variable\n");
    writeFile("data/settings.conf", "device = from-data-dir\n");
    writeFile("home/.local/share/corvan-english/settings.conf", "device = from-default-dir\n");
    // The folder is given to load by option or by variable, and settings.conf is looked up inside
    // it. Each file holds a different device name, so the profile that comes out tells which file
    // was read.
    const std::string dataDir = (dir / "data").string();

    struct Case {
        Args args;
        Env extra;
        std::string expected;
    };
    const Case cases[] = {
        {{}, {}, "from-default-dir"},
        {{"--data-dir", dataDir}, {}, "from-data-dir"},
        {{}, {{"CE_DATA_DIR", dataDir}}, "from-data-dir"},
        {{"--data-dir", dataDir}, {{"CE_SETTINGS", byVariable}}, "from-variable"},
        {{"--settings", byOption, "--data-dir", dataDir},
         {{"CE_SETTINGS", byVariable}},
         "from-option"},
    };
    for (const auto& c : cases) {
        Env e = env;
        // insert keeps entries that already exist, which does no harm here because env holds only
        // HOME and no case sets it.
        e.insert(c.extra.begin(), c.extra.end());
        ASSERT_TRUE(settings.load(c.args, envOf(e))) << settings.error();
        EXPECT_EQ(settings.deviceProfile(), c.expected);
        ASSERT_TRUE(settings.settingsFile().has_value());
    }
    // Removes the default folder together with its settings file. A file that is merely looked for
    // may be absent, while one named by --settings or CE_SETTINGS must be readable, as the error
    // cases further down show.
    fs::remove_all(dir / "home");
    ASSERT_TRUE(load({}));
    EXPECT_FALSE(settings.settingsFile().has_value()) << "no file in the data folder is no error";
}

TEST_F(SettingsTest, SettingsFileFormat) {
    const std::string file = writeFile("f.conf",
                                       "# servers\n"
                                       "\n"
                                       "   content_url=http://127.0.0.1:7000/  \n"
                                       "\tmedia_url =  rtmp://127.0.0.1:1935/chapter5/\n"
                                       "  # estimate_url = http://127.0.0.1:1/ignored\n"
                                       "estimate_url = http://127.0.0.1:7000/rate?a=b&c=d\n"
                                       "device = tall\r\n");
    ASSERT_TRUE(load({"--settings", file})) << settings.error();
    // No trailing slash: paths are joined onto these addresses.
    EXPECT_EQ(settings.contentUrl(), "http://127.0.0.1:7000");
    // The trailing slash is dropped here too, along with the spaces around the value.
    EXPECT_EQ(settings.mediaUrl(), "rtmp://127.0.0.1:1935/chapter5");
    // Only the first "=" separates key from value, so the ones inside the query stay. The
    // commented-out line before it has no effect.
    EXPECT_EQ(settings.estimateUrl(), "http://127.0.0.1:7000/rate?a=b&c=d");
    // The line ends in a carriage return as well as a newline, and the former must not end up in
    // the value.
    EXPECT_EQ(settings.deviceProfile(), "tall");
    EXPECT_EQ(settings.settingsFile(), file);
    // Blank lines and comments count towards the line number, so it matches what an editor shows.
    EXPECT_EQ(settings.sourceOf("estimate_url"), file + ":6");
}

TEST_F(SettingsTest, BadInputIsAnErrorWithAMessage) {
    // The unknown key stands on the third line, after a comment and a valid setting, so the
    // message must carry ":3".
    const std::string unknownKey =
        writeFile("k.conf", "# ok\ncontent_url = http://127.0.0.1:1\nspeed = 3\n");
    const std::string noEquals = writeFile("e.conf", "device phone\n");
    const std::string emptyId = writeFile("i.conf", "banner_id_1 =\n");
    struct Case {
        Args args;
        Env extra;
        std::string messagePart;
    };
    // Each row gives arguments, extra variables and a part of the message that must appear. The
    // window sizes cover a missing height, a zero, a negative number and one too large for a
    // 32-bit integer; 30 February has the right form but is no real date. The address with control
    // characters is written as two adjacent literals because "\x01b" in one piece would be read as
    // a single, longer hex escape.
    const Case cases[] = {
        {{"--colour", "red"}, {}, "unknown option --colour"},
        {{"--colour=red"}, {}, "unknown option --colour"},
        {{"-x"}, {}, "unexpected argument \"-x\""},
        {{"stray"}, {}, "unexpected argument \"stray\""},
        {{"--"}, {}, "unexpected argument \"--\""},
        {{"--content-url"}, {}, "--content-url needs a value"},
        {{"--tour"}, {}, "--tour needs a value"},
        {{"--drive=yes"}, {}, "--drive takes no value"},
        {{"--settings", (dir / "missing.conf").string()}, {}, "cannot read settings file"},
        {{}, {{"CE_SETTINGS", (dir / "gone.conf").string()}}, "gone.conf"},
        {{"--settings", unknownKey}, {}, unknownKey + ":3: unknown setting \"speed\""},
        {{"--settings", noEquals}, {}, noEquals + ":1: expected \"key = value\""},
        {{"--settings", emptyId}, {}, "banner_id_1 must not be empty (from " + emptyId + ":1)"},
        {{"--content-url", "ftp://127.0.0.1/"}, {}, "content_url must be an http:// or https://"},
        {{}, {{"CE_MEDIA_URL", "http://127.0.0.1:1935/x"}}, "media_url must be an rtmp:// address"},
        {{}, {{"CE_MEDIA_URL", "http://127.0.0.1:1935/x"}}, "(from CE_MEDIA_URL)"},
        {{"--reachability-url="}, {}, "reachability_url must be an http://"},
        {{"--device", ""}, {}, "device must not be empty (from --device)"},
        // Control characters in what is quoted are escaped: the message stays one line.
        {{"stray\nline"}, {}, "unexpected argument \"stray\\nline\""},
        {{},
         {{"CE_CONTENT_URL",
           "ftp://a\r\n\x01"
           "b"}},
         "not \"ftp://a\\r\\n\\x01b\""},
        {{"--ads", "admob"}, {}, "ads must be house or none, not \"admob\" (from --ads)"},
        {{"--window-size", "900"}, {}, "window_size must be WIDTHxHEIGHT"},
        {{"--window-size", "0x600"}, {}, "window_size must be WIDTHxHEIGHT"},
        {{"--window-size", "-9x600"}, {}, "window_size must be WIDTHxHEIGHT"},
        {{"--window-size", "99999999999x2"}, {}, "window_size must be WIDTHxHEIGHT"},
        {{"--today", "2027-02-30"},
         {},
         "today must be a date such as 2027-01-04, not \"2027-02-30\""},
        {{"--today", "7 Jan 2027"}, {}, "today must be a date"},
    };
    for (const auto& c : cases) {
        Env e = env;
        e.insert(c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.messagePart);
        EXPECT_FALSE(settings.load(c.args, envOf(e)));
        // Looks for a part of the message only, so the wording around it may change without
        // breaking the test.
        EXPECT_NE(settings.error().find(c.messagePart), std::string::npos) << settings.error();
        // The newline in the rejected argument and the line break in the address would both show
        // up here if they were quoted without escaping.
        EXPECT_EQ(settings.error().find('\n'), std::string::npos) << "one line";
    }
    // A good load afterwards clears the error.
    ASSERT_TRUE(load({}));
    // The last case above left an error behind, so an empty text shows that load resets it.
    EXPECT_EQ(settings.error(), "");
}

TEST_F(SettingsTest, EmptyVariablesCountAsUnset) {
    // An empty variable falls back to the default, unlike an empty option: --device with "" is an
    // error in the table above.
    env["CE_CONTENT_URL"] = "";
    // Taken literally, this would be a settings file with an empty path, and the load would fail.
    env["CE_SETTINGS"] = "";
    ASSERT_TRUE(load({})) << settings.error();
    EXPECT_EQ(settings.contentUrl(), "http://127.0.0.1:8080");
}

TEST_F(SettingsTest, ForeignFlagsPassThroughInOrder) {
    ASSERT_TRUE(load({"--drive", "--device", "pad", "--tour", "/tmp/shots", "--no-servers",
                      "--tour=/tmp/again"}))
        << settings.error();
    // The settings' own option --device and its value are taken out, and the rest keeps its order.
    // The form --tour=/tmp/again is split into flag and value, so both spellings look the same to
    // whoever reads the list.
    EXPECT_EQ(settings.passedThrough(),
              (Args{"--drive", "--tour", "/tmp/shots", "--no-servers", "--tour", "/tmp/again"}));
    EXPECT_TRUE(settings.has("--drive"));
    EXPECT_TRUE(settings.has("--no-servers"));
    // The flag was given twice, and the later value wins.
    EXPECT_EQ(settings.flagValue("--tour"), "/tmp/again");
    EXPECT_EQ(settings.deviceProfile(), "pad");

    ASSERT_TRUE(load({}));
    EXPECT_FALSE(settings.has("--drive")) << "a new load starts afresh";

    // Replaces the set of accepted foreign flags instead of adding to it, which is why --drive,
    // accepted before, is refused below.
    settings.setPassThrough({{"--seed", "N", "random seed"}});
    ASSERT_TRUE(load({"--seed", "7"})) << settings.error();
    EXPECT_EQ(settings.flagValue("--seed"), "7");
    EXPECT_FALSE(load({"--drive"})) << "only the flags given are accepted";
}

TEST_F(SettingsTest, HelpListsEveryOptionAndVariable) {
    // Asking for help does not make the load fail, and other options may stand beside it, so the
    // caller has to check helpRequested itself.
    ASSERT_TRUE(load({"--help", "--device", "pad"}));
    EXPECT_TRUE(settings.helpRequested());
    ASSERT_TRUE(load({"-h"}));
    EXPECT_TRUE(settings.helpRequested());
    const std::string text = settings.help();
    for (const char* part : {"--content-url", "CE_CONTENT_URL", "--media-url", "CE_MEDIA_URL",
                             "--device", "CE_DEVICE", "--data-dir", "CE_DATA_DIR", "--package-dir",
                             "CE_PACKAGE_DIR", "--settings", "CE_SETTINGS", "--drive", "--tour DIR",
                             "--no-servers", "--help", "rtmp://127.0.0.1:1935/chapter5"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    // Goes through the real list of keys, so a new setting missing from the help text fails here
    // without any change to this test.
    for (const auto& key : device::Settings::keys()) {
        EXPECT_NE(text.find("key " + key), std::string::npos) << key;
    }
}

TEST_F(SettingsTest, PackageDirDefaultsToTheFolderBesideTheProgram) {
    // Set before load, so that the default package folder can be built from it: "/opt/ce/bin"
    // gives "/opt/ce/bin/package". An explicit option replaces the whole path and is not joined to
    // this folder.
    settings.setExecutableDir("/opt/ce/bin");
    ASSERT_TRUE(load({}));
    EXPECT_EQ(settings.packageDir(), "/opt/ce/bin/package");
    ASSERT_TRUE(load({"--package-dir", "/srv/pkg"}));
    EXPECT_EQ(settings.packageDir(), "/srv/pkg");
}

TEST_F(SettingsTest, SetChangesOnlyKnownKeys) {
    // No load comes first: set works on a fresh object. An unknown key is refused with false and
    // leaves nothing to read back.
    EXPECT_TRUE(settings.set("device", "pad"));
    EXPECT_EQ(settings.deviceProfile(), "pad");
    EXPECT_FALSE(settings.set("colour", "red"));
    EXPECT_FALSE(settings.get("colour").has_value());
}

}  // namespace
