// The world step over saved worlds (a battle, crowded planets, many fleets in flight, mods' bouncing
// bodies) gives the same world, byte for byte, as when the saved digests were taken. Speed work on the
// step must keep every float and every random draw where it was.
//
// The worlds live in tests/data/world_step/*.world.gz; golden.txt holds the digest of each after 1, 10,
// 100 and 600 steps (the last one also over the next draws of the random source). Both were written by
// this program with ORVANE_STEP_GOLDEN_WRITE=1; do that again only when the rules of play change on
// purpose, never to make a faster step pass.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "orvane_fleet.h"
#include "orvane_loop.h"
#include "orvane_misc.h"
#include "orvane_planet.h"

namespace {

// The world fields the step reads or writes besides the item and particle tables, as saved.
struct SavedHead {
    char magic[8];
    float time, time2;
    float bounds_x, bounds_y, bounds_w, bounds_h;
    float clip_x, clip_y, clip_w, clip_h;
    int32_t free_hint, high_water, live_count;
    int32_t parts_start, parts_count;
    int32_t sync_counter, destroyed, kazoo_n, lag;
    uint32_t seed;  // srand() before the first step
};
static_assert(sizeof(SavedHead) == 88, "saved world header layout");

const char kMagic[8] = {'O', 'V', 'W', 'O', 'R', 'L', 'D', '1'};

// The saved fields go either way: the header names them as the world does.
template <class To, class From>
void copy_head(To& to, const From& from) {
    to.time = from.time, to.time2 = from.time2;
    to.bounds_x = from.bounds_x, to.bounds_y = from.bounds_y, to.bounds_w = from.bounds_w, to.bounds_h = from.bounds_h;
    to.clip_x = from.clip_x, to.clip_y = from.clip_y, to.clip_w = from.clip_w, to.clip_h = from.clip_h;
    to.free_hint = from.free_hint, to.high_water = from.high_water, to.live_count = from.live_count;
    to.parts_start = from.parts_start, to.parts_count = from.parts_count;
    to.sync_counter = from.sync_counter, to.destroyed = from.destroyed, to.kazoo_n = from.kazoo_n, to.lag = from.lag;
}

SavedHead head_of(const Orvane& w, uint32_t seed) {
    SavedHead h;
    memset(&h, 0, sizeof(h));
    memcpy(h.magic, kMagic, sizeof(kMagic));
    copy_head(h, w);
    h.seed = seed;
    return h;
}

std::string data_dir() {
    const char* data = getenv("ORVANE_TEST_DATA");
    return std::string(data ? data : "tests/data") + "/world_step";
}

bool save_world(const std::string& path, const Orvane& w, uint32_t seed) {
    gzFile f = gzopen(path.c_str(), "wb9");
    if (!f) return false;
    SavedHead h = head_of(w, seed);
    bool ok = gzwrite(f, &h, sizeof(h)) == static_cast<int>(sizeof(h)) &&
              gzwrite(f, w.items, sizeof(w.items)) == static_cast<int>(sizeof(w.items)) &&
              gzwrite(f, w.parts, sizeof(w.parts)) == static_cast<int>(sizeof(w.parts));
    return gzclose(f) == Z_OK && ok;
}

// A fresh world holding the saved one; false when the file is missing or not a whole saved world.
bool load_world(const std::string& path, Orvane& w, uint32_t& seed) {
    memset(&w, 0, sizeof(w));
    sys_init(w);
    w.start_time = 0;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    SavedHead h;
    bool ok = gzread(f, &h, sizeof(h)) == static_cast<int>(sizeof(h)) && memcmp(h.magic, kMagic, 8) == 0 &&
              gzread(f, w.items, sizeof(w.items)) == static_cast<int>(sizeof(w.items)) &&
              gzread(f, w.parts, sizeof(w.parts)) == static_cast<int>(sizeof(w.parts));
    char extra;
    ok = ok && gzread(f, &extra, 1) == 0;
    gzclose(f);
    if (!ok) return false;
    copy_head(w, h);
    seed = h.seed;
    return true;
}

// 64-bit FNV-1a: enough to tell two worlds apart, not meant against anyone crafting collisions.
void fnv(uint64_t& hash, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++) hash = (hash ^ p[i]) * 1099511628211ull;
}

std::string digest(const Orvane& w, bool with_draws) {
    uint64_t hash = 14695981039346656037ull;
    SavedHead h = head_of(w, 0);
    fnv(hash, &h, sizeof(h));
    fnv(hash, w.items, sizeof(w.items));
    fnv(hash, w.parts, sizeof(w.parts));
    if (with_draws) {
        // The step's random draws: the next ones show whether it took as many as before.
        for (int i = 0; i < 4; i++) {
            int32_t r = orvane_rand();
            fnv(hash, &r, sizeof(r));
        }
    }
    char text[17];
    snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// ---- The worlds, as they were made before being saved ----

std::unique_ptr<Orvane> fresh_world(uint32_t seed) {
    std::unique_ptr<Orvane> w(new Orvane);
    memset(w.get(), 0, sizeof(Orvane));
    sys_init(*w);
    w->start_time = 0;
    srand(seed);
    return w;
}

// A fleet of k units part of the way along the route between two planets, as if sent earlier; its slot.
int fleet_between(Orvane& w, int from, int to, double along, float ships, int k) {
    const Item& a = w.items[from];
    const Item& b = w.items[to];
    float x = static_cast<float>(a.position_x + (b.position_x - a.position_x) * along);
    float y = static_cast<float>(a.position_y + (b.position_y - a.position_y) * along);
    Item& fleet = item_init(w);
    _fleet_init(w, a.owner_n, ships, x, y, to, fleet.n, k);
    fleet.fleet_from_n = from;
    return fleet.n;
}

// Two sides and an ally meeting head-on between their planet rows, and raids on the far row.
void make_battle(Orvane& w) {
    int neutral = user_init(w, "neutral", 0x888888, 0).n;
    int red = user_init(w, "red", 0xff0000, 0).n;
    int blue = user_init(w, "blue", 0x0000ff, 0).n;
    int green = user_init(w, "green", 0x00ff00, red).n;  // on red's team
    w.items[blue].fleet_crash = 150;
    w.items[green].fleet_v_factor = 1.5f;
    int left[12], right[12], middle[6];
    for (int i = 0; i < 12; i++) {
        left[i] = planet_init(w, i % 3 == 2 ? green : red, 60 + orvane_rand() % 60, 60 + i * 70.0f, 40, 30 + i).n;
        right[i] = planet_init(w, blue, 1040 + orvane_rand() % 60, 60 + i * 70.0f, 40, 20 + 3 * i).n;
    }
    for (int i = 0; i < 6; i++) middle[i] = planet_init(w, neutral, 560, 100 + i * 140.0f, 20, 5).n;
    for (int i = 0; i < 12; i++) {
        int j = (i * 5 + 3) % 12;
        fleet_between(w, left[i], right[j], 0.42, 100, 90);
        fleet_between(w, right[j], left[i], 0.44, 110, 90);
    }
    for (int i = 0; i < 6; i++) {
        fleet_between(w, left[(i * 7) % 12], right[i * 2], 0.8, 60, 40);    // raids near blue's row
        fleet_between(w, right[(i * 5) % 12], middle[i], 0.6, 30, 25);     // grabs for the middle
        fleet_between(w, left[(i * 11 + 1) % 12], middle[5 - i], 0.5, 30, 25);
    }
}

// Five hundred planets packed and settled, and sends between neighbours so that ships arrive,
// reinforce, capture and crash into guarded planets all the time.
void make_crowded(Orvane& w) {
    int users[6];
    users[0] = user_init(w, "neutral", 0x888888, 0).n;
    for (int i = 1; i < 6; i++) users[i] = user_init(w, "player", 0x203040 * i, 0).n;
    w.items[users[3]].planet_mask = 1;  // its planets crash enemy ships that touch them
    w.items[users[4]].planet_mask = 2;  // its planets lose nothing to arrivals
    w.items[users[5]].ships_production_factor = 3;
    w.items[users[2]].ships_production_enabled = 0;
    int planets[500];
    for (int i = 0; i < 500; i++)
        planets[i] = planet_init(w, users[i % 6], orvane_rand() % 900, orvane_rand() % 700, 5 + orvane_rand() % 96,
                                 10 + orvane_rand() % 40)
                         .n;
    ov_settle(w, 0, 0, 900, 700);
    for (int s = 0; s < 160; s++) {
        // The nearest of a few planets drawn, so that most fleets land within the run.
        const Item& from = w.items[planets[orvane_rand() % 500]];
        int to = 0;
        double best = 1e30;
        for (int c = 0; c < 12; c++) {
            const Item& p = w.items[planets[orvane_rand() % 500]];
            double d = std::hypot(p.position_x - from.position_x, p.position_y - from.position_y);
            if (p.n != from.n && d < best) best = d, to = p.n;
        }
        ov_send(w, 30 + orvane_rand() % 71, from.n, to);
    }
    w.time2 = 1;  // the second timer runs
}

// Thirty fleets of 130 units in flight all over a 100-planet map, the table nearly full; one fleet
// turned to another target on the way.
void make_fleets(Orvane& w) {
    int users[5];
    users[0] = user_init(w, "neutral", 0x888888, 0).n;
    for (int i = 1; i < 5; i++) users[i] = user_init(w, "player", 0x3030ff * i, 0).n;
    w.items[users[2]].fleet_v_factor = 0.75f;
    int planets[100];
    for (int i = 0; i < 100; i++) {
        float x = (i % 10) * 160.0f + orvane_rand() % 80;
        float y = (i / 10) * 120.0f + orvane_rand() % 60;
        planets[i] = planet_init(w, users[i % 5], x, y, 10 + orvane_rand() % 90, 20).n;
    }
    int first = 0;
    for (int f = 0; f < 30; f++) {
        int from = planets[orvane_rand() % 100], to = planets[orvane_rand() % 100];
        if (from == to) to = planets[(f * 7 + 1) % 100];
        int fleet = fleet_between(w, from, to, (f % 10 + 0.5) / 10, 130, 130);
        if (f == 0) first = fleet;
    }
    if (item_live(w, first) && w.items[first].has_fleet) ov_redirect(w, first, planets[55]);
}

// Mods' own bodies: moving, bouncing off the bounds and each other, some weightless, some on the same
// spot, with mixed categories, masks and groups.
void make_bodies(Orvane& w) {
    w.bounds_x = 0, w.bounds_y = 0, w.bounds_w = 800, w.bounds_h = 600;
    for (int i = 0; i < 300; i++) {
        Item& b = item_init(w);
        b.has_position = b.has_collide = b.has_physics = b.has_motion = 1;
        float r = 4 + orvane_rand() % 17;
        b.collide_r = r;
        b.area = i % 10 == 0 ? 0 : static_cast<float>(M_PI) * r * r;
        if (i % 25 == 1) {  // on top of the one before
            b.position_x = w.items[b.n - 1].position_x;
            b.position_y = w.items[b.n - 1].position_y;
        } else {
            b.position_x = 20 + orvane_rand() % 760;
            b.position_y = 20 + orvane_rand() % 560;
        }
        b.motion_vx = (orvane_rand() % 2001 - 1000) / 10.0f;
        b.motion_vy = (orvane_rand() % 2001 - 1000) / 10.0f;
        b.collide_category = 1u << (i % 3);
        b.collide_mask = i % 4 == 0 ? 0 : 7;
        b.collide_group = i % 7 == 0 ? 2 : 0;
    }
}

struct GoldenWorld {
    const char* name;
    uint32_t seed;  // for making the world, and again before the first step
    void (*make)(Orvane&);
};

const GoldenWorld kWorlds[] = {
    {"battle", 101, make_battle},
    {"crowded", 202, make_crowded},
    {"fleets", 303, make_fleets},
    {"bodies", 404, make_bodies},
};
const int kCheckpoints[] = {1, 10, 100, 600};

// The digests after each checkpoint, in order, for the saved world.
std::string step_digests(Orvane& w, uint32_t seed) {
    srand(seed);
    std::string out;
    int steps = 0;
    for (int at : kCheckpoints) {
        for (; steps < at; steps++) sys_loop(w, 1.0f / 60, 1);
        bool last = at == kCheckpoints[sizeof(kCheckpoints) / sizeof(kCheckpoints[0]) - 1];
        out += (out.empty() ? "" : " ") + digest(w, last);
    }
    return out;
}

std::map<std::string, std::string> read_golden() {
    std::map<std::string, std::string> golden;
    std::ifstream in(data_dir() + "/golden.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find(' ');
        if (space != std::string::npos) golden[line.substr(0, space)] = line.substr(space + 1);
    }
    return golden;
}

class StepGolden : public ::testing::TestWithParam<GoldenWorld> {};

TEST_P(StepGolden, SixHundredStepsGiveTheSavedWorld) {
    const GoldenWorld& g = GetParam();
    std::string path = data_dir() + "/" + g.name + ".world.gz";
    std::unique_ptr<Orvane> w(new Orvane);
    uint32_t seed = 0;
    ASSERT_TRUE(load_world(path, *w, seed)) << path;
    ASSERT_EQ(seed, g.seed);
    std::map<std::string, std::string> golden = read_golden();
    ASSERT_EQ(golden.count(g.name), 1u) << "no digests for " << g.name;
    // One digest per checkpoint: the first one that differs says how soon the step went its own way.
    EXPECT_EQ(step_digests(*w, seed), golden[g.name]) << "checkpoints after 1, 10, 100 and 600 steps";
}

INSTANTIATE_TEST_SUITE_P(Worlds, StepGolden, ::testing::ValuesIn(kWorlds),
                         [](const ::testing::TestParamInfo<GoldenWorld>& info) { return info.param.name; });

// The saved worlds are busy enough to mean something: what each one is for is in it when loaded.
TEST(StepGoldenWorlds, EachWorldHoldsWhatItIsFor) {
    auto load = [](const char* name, Orvane& w) {
        uint32_t seed;
        return load_world(data_dir() + "/" + name + ".world.gz", w, seed);
    };
    auto count = [](const Orvane& w, bool (*pick)(const Item&)) {
        int c = 0;
        for (int n = 1; n < w.high_water; n++) c += w.items[n].in_use == 1 && pick(w.items[n]);
        return c;
    };
    std::unique_ptr<Orvane> w(new Orvane);
    ASSERT_TRUE(load("fleets", *w));
    EXPECT_GT(w->live_count, 3800);
    EXPECT_EQ(count(*w, [](const Item& i) { return i.has_fleet != 0; }), 30);
    ASSERT_TRUE(load("battle", *w));
    EXPECT_GT(count(*w, [](const Item& i) { return i.is_unit != 0; }), 2000);
    ASSERT_TRUE(load("crowded", *w));
    EXPECT_EQ(count(*w, [](const Item& i) { return i.has_planet != 0; }), 500);
    EXPECT_GT(count(*w, [](const Item& i) { return i.has_fleet != 0; }), 60);
    ASSERT_TRUE(load("bodies", *w));
    EXPECT_EQ(count(*w, [](const Item& i) { return i.has_physics != 0; }), 300);
    EXPECT_GT(w->bounds_w, 0);
}

// A file that is cut short or is something else is refused, not half loaded.
TEST(StepGoldenWorlds, TruncatedOrForeignFileIsRefused) {
    std::string dir = ::testing::TempDir();
    std::unique_ptr<Orvane> w = fresh_world(1);
    make_bodies(*w);
    std::string whole = dir + "/whole.world.gz";
    ASSERT_TRUE(save_world(whole, *w, 1));
    std::string bytes;
    {
        gzFile f = gzopen(whole.c_str(), "rb");
        char buffer[65536];
        int got;
        while ((got = gzread(f, buffer, sizeof(buffer))) > 0) bytes.append(buffer, got);
        gzclose(f);
    }
    auto write = [&](const std::string& name, const std::string& content) {
        std::string path = dir + "/" + name;
        gzFile f = gzopen(path.c_str(), "wb1");
        gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
        gzclose(f);
        return path;
    };
    uint32_t seed = 0;
    std::unique_ptr<Orvane> back(new Orvane);
    EXPECT_TRUE(load_world(write("same.world.gz", bytes), *back, seed));
    EXPECT_EQ(memcmp(back->items, w->items, sizeof(w->items)), 0);
    EXPECT_FALSE(load_world(write("short.world.gz", bytes.substr(0, bytes.size() - 1)), *back, seed));
    EXPECT_FALSE(load_world(write("long.world.gz", bytes + "x"), *back, seed));
    std::string foreign = bytes;
    foreign[7] = '2';
    EXPECT_FALSE(load_world(write("foreign.world.gz", foreign), *back, seed));
    EXPECT_FALSE(load_world(dir + "/missing.world.gz", *back, seed));
}

// ORVANE_STEP_GOLDEN_WRITE=1: makes and saves the worlds and writes their digests with this build's step.
TEST(StepGoldenWorlds, WriteWhenAsked) {
    if (!getenv("ORVANE_STEP_GOLDEN_WRITE")) GTEST_SKIP() << "set ORVANE_STEP_GOLDEN_WRITE=1 to rewrite the data";
    std::ostringstream golden;
    golden << "# world step digests after 1, 10, 100 and 600 steps (see orvane_step_golden_test.cpp)\n";
    for (const GoldenWorld& g : kWorlds) {
        std::unique_ptr<Orvane> w = fresh_world(g.seed);
        g.make(*w);
        std::string path = data_dir() + "/" + g.name + ".world.gz";
        ASSERT_TRUE(save_world(path, *w, g.seed)) << path;
        uint32_t seed = 0;
        ASSERT_TRUE(load_world(path, *w, seed));
        golden << g.name << " " << step_digests(*w, seed) << "\n";
    }
    std::ofstream(data_dir() + "/golden.txt") << golden.str();
}

}  // namespace
