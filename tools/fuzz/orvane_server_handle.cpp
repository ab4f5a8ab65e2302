// Fuzzes what a client controls in the world sync: the text of its "send", "redirect", "P" and
// "refresh" messages against a small server world. Whatever arrives, the world's bookkeeping
// must stay sound and the server may only send well-formed sync messages: to everyone, to the
// sender, or the answer to another peer's refresh that was waiting for its second.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "net.h"
#include "orvane.h"
#include "orvane_misc.h"
#include "orvane_planet.h"
#include "orvane_server.h"

static void _check(bool ok) {
    if (!ok) abort();
}

static Orvane* _world() {
    static Orvane* world = nullptr;
    if (!world) {
        world = new Orvane;
        memset(world, 0, sizeof(Orvane));
    }
    // Rebuilt now and then, so orders keep finding planets with ships.
    if (world->high_water <= 1 || world->live_count > 2000) {
        sys_init(*world);
        srand(1);
        for (const char* uid : {"u1", "u2"}) {
            Item& user = user_init(*world, uid, 0x336699, 0);
            ITEM_SET_TEXT(user.user_uid, uid);
        }
        for (int k = 0; k < 6; k++) planet_init(*world, 1 + k % 2, 50.0f * k, 40.0f * k, 30, 60);
        ov_send(*world, 50, 3, 4);
        ov_send(*world, 50, 4, 5);
    }
    return world;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* types[] = {"send", "redirect", "P", "refresh"};
    if (size < 1) return 0;
    Orvane& world = *_world();
    Net net;
    NetMessage msg;
    msg.uid = (data[0] & 4) ? "u2" : "u1";
    msg.type = types[data[0] & 3];
    msg.data.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    orvane_server_handle(&net, world, msg);
    static std::set<std::string> asked;
    if (msg.type == "refresh") asked.insert(msg.uid);

    _check(world.high_water >= 1 && world.high_water <= ORVANE_ITEMS);
    int live = 0;
    for (int n = 1; n < ORVANE_ITEMS; n++) live += world.items[n].in_use == 1;
    _check(live == world.live_count);
    for (const NetMessage& m : net.outgoing) {
        bool refresh_answer = m.type == "R" || m.type == "X" || m.type == "S" || m.type == "D";
        _check(m.uid == "" || m.uid == msg.uid || (refresh_answer && asked.count(m.uid)));
        if (m.type == "I" || m.type == "D" || m.type == "S") {
            _check(m.data.size() == 640);
            int32_t n = 0;
            memcpy(&n, m.data.data() + 4, 4);
            _check(m.type == "S" || (n >= 1 && n < ORVANE_ITEMS));
        } else if (m.type == "P") {
            _check(m.data == msg.data && m.flags == 0);
        } else {
            _check(m.type == "R" || m.type == "X");
        }
    }
    return 0;
}
