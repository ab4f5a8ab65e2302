// The Settings block: layout, defaults by file version, forced values, identity fields and the two files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game.h"
#include "game_settings.h"
#include "ryn_driver.h"
#include "user_folder_fixture.h"

namespace {

// Checks how two stored Settings blocks, cloud and local, become one, and how the login fields are
// then derived from it. Most tests work on blocks in memory: from_files passes them to
// settings_from_files, with a null pointer and size 0 for a missing file, and settings_sync fills
// in the login name, login id and keys. The SettingsFiles tests go through a Game and real files
// in a temporary user folder. A block with version 0 counts as not loaded, so tests set version 6
// or load first before they expect settings_sync to act.
Settings from_files(const Settings* cloud, const Settings* local) {
    Settings s{};
    settings_from_files(s, cloud, cloud ? sizeof(Settings) : 0, local, local ? sizeof(Settings) : 0);
    return s;
}

TEST(SettingsLoad, NoFilesGiveTheDefaults) {
    Settings s = from_files(nullptr, nullptr);
    // The switches hold 1 for on and -1 for off, so a field left at 0 by the empty block would
    // fail here instead of passing as off.
    EXPECT_EQ(s.version, 6);
    EXPECT_EQ(s.music, 50);
    EXPECT_EQ(s.sfx, 50);
    EXPECT_EQ(s.vres, -1);
    EXPECT_EQ(s.vfull, 1);
    EXPECT_EQ(s.vsize, 640);
    EXPECT_EQ(s.gsize, 640);
    EXPECT_EQ(s.vquality, 3);
    EXPECT_EQ(s.x_pause, -1);
    EXPECT_EQ(s.ui.ui_box, 1);
    EXPECT_EQ(s.ui.ui_double_select, 1);
    EXPECT_EQ(s.ui.ui_double_reinforce, -1);
    EXPECT_EQ(s.ui.ui_percent, 50);
    EXPECT_EQ(s.ui.ui_slider, 1);
    EXPECT_EQ(s.ui.ui_right_only, -1);
    EXPECT_EQ(s.ui.ui_drag_drop, 1);
    EXPECT_EQ(s.ui.ui_lefty, -1);
    EXPECT_EQ(s.ui.ui_colorblind, -1);
    EXPECT_EQ(s.ui.chat_play, -1);
    EXPECT_EQ(s.ui.chat_lobby, -1);
    EXPECT_EQ(s.ui.chat_scene, -1);
    EXPECT_EQ(s.logged_in, 0);
}

TEST(SettingsLoad, LocalBytesComeFromTheLocalFileTheRestFromTheCloud) {
    Settings cloud{};
    Settings local{};
    cloud.version = 6;
    // Each field under test gets a different value in the two blocks, so the result shows which
    // file it was taken from.
    cloud.music = 11;  // local part of the cloud file: ignored
    strcpy(cloud.name, "cloudname");
    cloud.gsize = 900;
    local.version = 6;
    local.music = 22;
    local.vquality = 1;
    strcpy(local.name, "localname");  // account part of the local file: ignored
    Settings s = from_files(&cloud, &local);
    EXPECT_EQ(s.music, 22);
    EXPECT_EQ(s.vquality, 1);
    EXPECT_STREQ(s.name, "cloudname");
    EXPECT_EQ(s.gsize, 900);
}

TEST(SettingsLoad, UpgradesByLocalVersion) {
    struct Case {
        int local_version;
        int vquality, x_pause;
    } cases[] = {
        {4, 3, -1},  // version 4 or less: quality 3, pause off
        {5, 2, -1},  // version 5: pause off only
        {6, 2, 1},   // current: as stored
    };
    // The stored quality 2 and pause 1 both differ from the defaults 3 and -1, so a kept value can
    // be told from a reset one. Version 5, for example, keeps the 2 but turns the pause to -1.
    for (const Case& c : cases) {
        Settings cloud{};
        // The cloud block is current in each case, so the local version alone decides the upgrade.
        cloud.version = 6;
        Settings local{};
        local.version = c.local_version;
        local.music = 70;
        local.vquality = 2;
        local.x_pause = 1;
        Settings s = from_files(&cloud, &local);
        EXPECT_EQ(s.vquality, c.vquality) << "local version " << c.local_version;
        EXPECT_EQ(s.x_pause, c.x_pause) << "local version " << c.local_version;
        EXPECT_EQ(s.music, 70) << "volumes keep once a local file exists";
        EXPECT_EQ(s.version, 6);
    }
}

TEST(SettingsLoad, ForcedValuesAndClearedFieldsWhateverTheFilesHold) {
    Settings stored{};
    stored.version = 6;
    // The five switches from here to ui_multitouch are stored as the opposite of their forced
    // value. ui_percent is the control: 75 is not the default 50 and has to survive.
    stored.ui.ui_scroll = -1;
    stored.ui.ui_nonplayer_select = 1;
    stored.ui.ui_wheel_invert = 1;
    stored.ui.ui_num_chat = 1;
    stored.ui.ui_multitouch = -1;
    stored.ui.ui_percent = 75;
    stored.logged_in = 1;
    strcpy(stored.login_key, "key");
    strcpy(stored.login_id, "g:x");
    strcpy(stored.passwd_key, "abc");
    strcpy(stored.reserved_text[2], "old");
    stored.news = 3;
    stored.news_selection = 4;
    stored.logged_in_before = 1;
    // The same block serves as both files, so the outcome does not depend on which of them a field
    // is read from.
    Settings s = from_files(&stored, &stored);
    EXPECT_EQ(s.ui.ui_scroll, 1);
    EXPECT_EQ(s.ui.ui_nonplayer_select, -1);
    EXPECT_EQ(s.ui.ui_wheel_invert, -1);
    EXPECT_EQ(s.ui.ui_num_chat, -1);
    EXPECT_EQ(s.ui.ui_multitouch, 1);
    EXPECT_EQ(s.ui.ui_percent, 75);
    EXPECT_EQ(s.logged_in, 0);
    EXPECT_EQ(s.login_key[0], 0);
    EXPECT_EQ(s.login_id[0], 0);
    EXPECT_EQ(s.passwd_key[0], 0);
    EXPECT_EQ(s.reserved_text[2][0], 0);
    EXPECT_EQ(s.news, 0);
    EXPECT_EQ(s.news_selection, 0);
    EXPECT_EQ(s.logged_in_before, 1) << "a login once accepted is remembered: PLAY logs in at once";
}

TEST(SettingsLoad, ShortFilesLeaveZeros) {
    Settings cloud{};
    cloud.version = 6;
    strcpy(cloud.name, "cut");  // beyond the 10 bytes read
    Settings s{};
    // Only 10 bytes of the cloud block are offered, although the whole block is in memory. The
    // name lies past them and stays empty, and the volume is the default because there is no local
    // file.
    settings_from_files(s, &cloud, 10, nullptr, 0);
    EXPECT_EQ(s.name[0], 0);
    EXPECT_EQ(s.music, 50);
}

// A file of all non-zero bytes: every text field still ends inside itself.
TEST(SettingsLoad, FileWithoutZeroBytesStaysInsideItsFields) {
    std::string junk(sizeof(Settings), 'A');
    Settings s{};
    settings_from_files(s, junk.data(), static_cast<int>(junk.size()), junk.data(), static_cast<int>(junk.size()));
    // A length of 63 means that the zero sits in the last byte of a 64-byte field, and 255 the
    // same for the 256 bytes of web_host.
    EXPECT_EQ(strlen(s.name), 63u);
    EXPECT_EQ(strlen(s.passwd), 63u);
    EXPECT_EQ(strlen(s.udid), 63u);
    EXPECT_EQ(strlen(s.guest_name), 63u);
    EXPECT_EQ(strlen(s.email), 63u);
    EXPECT_EQ(strlen(s.user_id), 63u);
    EXPECT_EQ(strlen(s.display_name), 63u);
    EXPECT_EQ(strlen(s.web_host), 255u);
    // An unterminated field would make this call read on into its neighbours. The password key is
    // 32 characters however long the password is.
    settings_sync(s);  // reads name, password and device id
    EXPECT_EQ(strlen(s.login_name), 63u);
    EXPECT_EQ(strlen(s.passwd_key), 32u);
}

// A complete device id of 32 hex digits. settings_sync keeps such an id, which makes the digests
// expected below repeatable.
const char* kUdid = "0123456789abcdef0123456789abcdef";

// The web host is a device setting: it comes from the local file, never from the cloud.
TEST(SettingsWebHost, LocalSettingSplitIntoHostAndPort) {
    Settings cloud{};
    cloud.version = 6;
    strcpy(cloud.web_host, "cloud.example:81");
    Settings local{};
    local.version = 6;
    strcpy(local.web_host, "127.0.0.1:8080");
    Settings s = from_files(&cloud, &local);
    EXPECT_STREQ(s.web_host, "127.0.0.1:8080");
    EXPECT_STREQ(from_files(&cloud, nullptr).web_host, "") << "empty by default";

    struct Case {
        const char* setting;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"", false, "", 80},
        {"api.local", true, "api.local", 80},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"h:1", true, "h", 1},
        {"h:65535", true, "h", 65535},
        {"h:65536", false, "", 80},
        {"h:0", false, "", 80},
        {"h:", false, "", 80},
        {":80", false, "", 80},
        {"h:8x", false, "", 80},
        {"h:-1", false, "", 80},
        {"h:0000080", false, "", 80},  // more digits than a port has
        {"h:99999999999999999999999999999999", false, "", 80},  // more than a long holds
    };
    // Without a port the result is 80. A setting that is refused gives no host and port 80, even
    // where one half was usable: "h:65536" does not return "h".
    for (const Case& c : cases) {
        Settings t{};
        strcpy(t.web_host, c.setting);
        // Start values that no case expects, so an output left unwritten on failure is noticed.
        std::string host = "junk";
        int port = -5;
        EXPECT_EQ(settings_web_host(t, host, port), c.ok) << c.setting;
        EXPECT_EQ(host, c.host) << c.setting;
        EXPECT_EQ(port, c.port) << c.setting;
    }
}

TEST(SettingsSync, RegisteredNameDropsBothMarkersAndMasksThePassword) {
    // No marker, each marker alone, and both together with the extreme one in front.
    const std::string prefixes[] = {"", std::string(1, SETTINGS_EXTREME_MARKER),
                                    std::string(1, SETTINGS_DEVELOPMENT_MARKER),
                                    std::string(1, SETTINGS_EXTREME_MARKER) + SETTINGS_DEVELOPMENT_MARKER};
    // The expected login name, id and password key are the same for each prefix: the markers take
    // no part in any of them.
    for (const std::string& prefix : prefixes) {
        Settings s{};
        s.version = 6;
        settings_set_text(s.name, (prefix + "ann").c_str());
        settings_set_text(s.passwd, "secret");
        settings_set_text(s.udid, kUdid);
        // A token left from an earlier guest login has to go once a registered name is set.
        strcpy(s.guest_token, "stale");
        settings_sync(s);
        EXPECT_STREQ(s.login_name, "ann") << prefix;
        EXPECT_STREQ(s.login_id, "g:ann") << prefix;
        // md5("secret") = 5ebe2294ecd0e0f08eab7690d2a6ee69, md5(udid) = 8516ac99dc60603295de7bdb6a153530
        EXPECT_STREQ(s.passwd_key, "db2bed11f75556567fcb9109ab1ac415") << prefix;
        EXPECT_EQ(s.guest_token[0], 0);
        EXPECT_STREQ(s.udid, kUdid) << "a full device id is kept";
    }
}

TEST(SettingsSync, GuestNameGivesDeviceLoginAndToken) {
    // With name left empty the guest name is used. The login id then comes from the device id and
    // not from the name, with "q:" in front where a registered name has "g:", and there is no
    // password key.
    Settings s{};
    s.version = 6;
    settings_set_text(s.guest_name, "Guesty");
    settings_set_text(s.udid, kUdid);
    settings_sync(s);
    EXPECT_STREQ(s.login_name, "Guesty");
    EXPECT_EQ(std::string(s.login_id), std::string("q:") + kUdid);
    EXPECT_STREQ(s.guest_token, "bc28f606d1f5c349fcd7c4b2042d06c1");  // md5(udid + "|Guesty")
    EXPECT_EQ(s.passwd_key[0], 0);
}

TEST(SettingsSync, NoNamesLeaveLoginEmptyAndUnloadedBlockUntouched) {
    Settings s{};
    // Nothing may be filled in yet: the device id, which a loaded block without one is given
    // below, stays empty.
    settings_sync(s);  // version 0: not loaded yet
    EXPECT_EQ(s.udid[0], 0);
    s.version = 6;
    // With neither name set, an old login id must be cleared and not merely left alone.
    strcpy(s.login_id, "stale");
    settings_sync(s);
    EXPECT_EQ(s.login_id[0], 0);
    EXPECT_EQ(s.login_name[0], 0);
    EXPECT_EQ(strlen(s.udid), 32u);
    EXPECT_EQ(strspn(s.udid, "0123456789abcdef"), 32u);
}

// Guest logins are built from the device id, so two devices with equal ids would share one login.
// The two calls follow each other directly, so an id taken from a clock of whole seconds alone
// would usually repeat.
TEST(SettingsSync, DeviceIdsMadeInTheSameSecondDiffer) {
    Settings a{};
    Settings b{};
    a.version = b.version = 6;
    settings_sync(a);
    settings_sync(b);
    EXPECT_STRNE(a.udid, b.udid);
}

TEST(SettingsText, CopiesAreCutToTheField) {
    char field[64];
    // Filling the field first means that a missing end zero shows as a wrong length and not as a
    // lucky pass.
    memset(field, 'x', sizeof(field));
    std::string long_text(100, 'n');
    settings_set_text(field, long_text.c_str());
    EXPECT_EQ(strlen(field), 63u);
    settings_set_text(field, "ab");
    EXPECT_STREQ(field, "ab");
    EXPECT_EQ(field[63], 0);
}

// A file that cannot be opened gives an empty string, which the size checks in the tests then
// reject.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a Game over an empty user folder. The driver starts before the Game is made and
// stops after it is destroyed. The temporary folder is a member, so it exists before SetUp and
// outlasts TearDown.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        driver_init(0);
        driver_set_gamename("settings");
        game = std::make_unique<Game>();
        game_init(*game);
    }
    void TearDown() override {
        game.reset();
        driver_deinit();
    }
    // The last part is the game name given to the driver in SetUp; the two have to stay equal.
    std::filesystem::path folder() const { return appdata.root / "settings"; }
    TempAppData appdata{"settings"};
    std::unique_ptr<Game> game;
};

TEST_F(SettingsFiles, SaveLoadSaveGivesIdenticalPrivateFiles) {
    // Loading first gives the block its version. Without it the sync below would leave the login
    // fields empty.
    game->settings.load();
    settings_set_text(game->settings.name, "ann");
    settings_set_text(game->settings.passwd, "secret");
    game->settings.music = 33;
    game->settings.ui.ui_percent = 80;
    game_settings_sync(*game);
    game->settings.save();
    std::string cloud = read_file(folder() / "settings-cloud.dat");
    std::string local = read_file(folder() / "settings-local.dat");
    ASSERT_EQ(cloud.size(), sizeof(Settings));
    EXPECT_TRUE(cloud == local);
    // Each file is the whole block, byte for byte as in memory, so moving a field of Settings
    // changes the file format. Both files hold everything; which part counts is decided on
    // loading.
    EXPECT_EQ(0, memcmp(cloud.data(), &game->settings, sizeof(Settings)));
    for (const char* file : {"settings-cloud.dat", "settings-local.dat"}) {
        struct stat st {};
        ASSERT_EQ(stat((folder() / file).c_str(), &st), 0);
        // The mask drops the file type bits. Only the owner may read or write, since the block
        // contains the password.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }

    // The block is wiped so that the values checked next can only come from the files.
    game->settings = Settings{};
    game->settings.load();
    EXPECT_STREQ(game->settings.name, "ann");
    EXPECT_EQ(game->settings.music, 33);
    EXPECT_EQ(game->settings.ui.ui_percent, 80);
    // Saving what was just loaded must give the same bytes, so the files do not drift from one
    // start to the next.
    game->settings.save();
    EXPECT_TRUE(read_file(folder() / "settings-cloud.dat") == cloud);
    EXPECT_TRUE(read_file(folder() / "settings-local.dat") == local);
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        std::string file = entry.path().filename();
        EXPECT_TRUE(file == "settings-cloud.dat" || file == "settings-local.dat" || file == "ryncode.log") << file;
    }
}

TEST_F(SettingsFiles, HeadlessNeverTouchesTheFiles) {
    game->headless = 1;
    // Saving comes before loading, so a file written by mistake would be there to be found.
    // Version 0 at the end shows that the load left the block as it was.
    game->settings.save();
    game->settings.load();
    EXPECT_FALSE(std::filesystem::exists(folder() / "settings-cloud.dat"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "settings-local.dat"));
    EXPECT_EQ(game->settings.version, 0);
}

TEST_F(SettingsFiles, WebOptionSetsAndSavesTheHostOrClearsIt) {
    game->settings.load();
    struct Case {
        const char* value;
        const char* stored;  // in the local file at offset 44 afterwards
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1:8080"},
        {"web.example.org", "web.example.org"},
        {"host:99999", "web.example.org"},  // no usable port: unchanged
        {":8080", "web.example.org"},        // no host: unchanged
        {"", ""},
    };
    // The cases share one Game and build on each other: the two refused values are expected to
    // leave "web.example.org" from the case before them, and the empty one then clears it.
    for (const Case& c : cases) {
        game_settings_web_arg(*game, c.value);
        EXPECT_STREQ(game->settings.web_host, c.stored) << c.value;
        std::string local = read_file(folder() / "settings-local.dat");
        // This must stop the test on a short file, because the next check reads at a fixed offset.
        // From byte 44 the text runs to its first zero, so a cleared host means that byte 44
        // itself is zero.
        ASSERT_EQ(local.size(), sizeof(Settings)) << c.value;
        EXPECT_STREQ(local.c_str() + 44, c.stored) << c.value;
    }
}

TEST(SettingsArgs, WebOptionIsTheShellsOwnAndReadsItsValue) {
    auto game = std::make_unique<Game>();
    // Writable arrays, because argv is made of plain char pointers. The count of 5 leaves out the
    // closing null pointer.
    char a0[] = "orvane", a1[] = "-web", a2[] = "10.1.2.3:81", a3[] = "-level", a4[] = "3";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    game->args(5, argv);
    EXPECT_STREQ(game->web_arg, "10.1.2.3:81");
    // The game's own option must not reach the mod, while "-level", which the game does not know,
    // is kept for it.
    EXPECT_EQ(game->mod_args.count("web"), 0u);
    EXPECT_EQ(game->mod_args.count("level"), 1u);
}

}  // namespace
