// Transport throughput: packing and unpacking a world-sync-like payload and random bytes, and
// messages per second between a server and 8 clients on loopback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "login_keys.h"
#include "net_client.h"
#include "net_pack.h"
#include "net_server.h"

namespace {

// Whole 640-byte items as the world sync sends them: mostly zero, a few scattered fields set.
std::string world_sync_payload() {
    std::mt19937 random(7);
    std::string payload(60 * 640, '\0');
    for (size_t item = 0; item < 60; item++) {
        char* base = &payload[item * 640];
        for (int field = 0; field < 24; field++) {
            size_t at = (random() % 160) * 4;
            for (int k = 0; k < 4; k++) base[at + k] = static_cast<char>(random() & 0xFF);
        }
    }
    return payload;
}

std::string random_payload() {
    std::mt19937 random(11);
    std::string payload(40000, '\0');
    for (char& c : payload) c = static_cast<char>(random() & 0xFF);
    return payload;
}

// The calling thread's CPU time: on a busy machine the time it spends preempted does not count.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Room for `size` bytes at a 64-byte boundary. memcpy's speed here depends on where its buffers lie
// (up to twice as fast between some heap addresses as between others), so every buffer of the
// comparison is aligned alike.
struct AlignedBytes {
    std::vector<unsigned char> room;
    unsigned char* data;
    explicit AlignedBytes(size_t size) : room(size + 64) {
        data = room.data() + (64 - reinterpret_cast<uintptr_t>(room.data()) % 64) % 64;
    }
    explicit AlignedBytes(const std::string& bytes) : AlignedBytes(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), data);
    }
};

// Times `op` against a memcpy of the same `bytes` in alternating rounds, so both see the same machine
// load, on the thread's CPU time; the iteration time is op's, "of_memcpy" is memcpy's time over op's.
template <typename Op>
void time_against_memcpy(benchmark::State& state, const std::string& bytes, Op op) {
    // Reading this clock is a system call (about a microsecond on a virtual machine): a round holds
    // enough calls that it stays a small part even of the memcpy rounds.
    const int calls = 256;
    AlignedBytes from(bytes);
    AlignedBytes to(bytes.size());
    double op_seconds = 0;
    double copy_seconds = 0;
    for (auto _ : state) {
        double start = thread_seconds();
        for (int k = 0; k < calls; k++) op();
        double middle = thread_seconds();
        for (int k = 0; k < calls; k++) {
            memcpy(to.data, from.data, bytes.size());
            benchmark::ClobberMemory();
        }
        double end = thread_seconds();
        state.SetIterationTime((middle - start) / calls);
        op_seconds += middle - start;
        copy_seconds += end - middle;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["of_memcpy"] = op_seconds > 0 ? copy_seconds / op_seconds : 0;
}

std::string payload_of(int kind) { return kind == 0 ? world_sync_payload() : random_payload(); }


// Into a reused buffer, as the endpoints pack.
void BM_Pack(benchmark::State& state) {
    std::string in = payload_of(static_cast<int>(state.range(0)));
    AlignedBytes from(in);
    AlignedBytes out(net_pack_bound(in.size()));
    time_against_memcpy(state, in, [&] { benchmark::DoNotOptimize(net_pack_to(from.data, in.size(), out.data)); });
    state.counters["ratio"] = static_cast<double>(net_pack(in).size()) / in.size();
}

// Into the bounded buffer that a received packet is unpacked into.
void BM_Unpack(benchmark::State& state) {
    std::string in = payload_of(static_cast<int>(state.range(0)));
    std::string packed = net_pack(in);
    AlignedBytes from(packed);
    AlignedBytes out(NET_PACKET_MAX + NET_PACK_SLACK);
    time_against_memcpy(state, in, [&] { benchmark::DoNotOptimize(net_unpack_to(from.data, packed.size(), out.data)); });
}

// The same through the string functions, which make a fresh result each time.
void BM_PackString(benchmark::State& state) {
    std::string in = payload_of(static_cast<int>(state.range(0)));
    time_against_memcpy(state, in, [&] { benchmark::DoNotOptimize(net_pack(in)); });
}

void BM_UnpackString(benchmark::State& state) {
    std::string in = payload_of(static_cast<int>(state.range(0)));
    std::string packed = net_pack(in);
    time_against_memcpy(state, in, [&] { benchmark::DoNotOptimize(net_unpack(packed)); });
}

// Each round: every client sends a batch to the server and the server broadcasts a batch to all;
// the round ends when every message has been polled at its receiver.
void BM_LoopbackServerAnd8Clients(benchmark::State& state) {
    const int clients_count = 8;
    const int batch = 32;
    const int flags = static_cast<int>(state.range(0));
    NetServer server;
    server.init("", 0, "", "Server", "secret");
    // It times the transport at full speed, which no player's rates allow.
    for (NetRateLimit& rate : server.limits.rates) rate = {1 << 30, 1 << 30};
    server.open();
    std::vector<std::unique_ptr<NetClient>> clients;
    for (int k = 0; k < clients_count; k++) {
        std::string uid = "u" + std::to_string(k);
        std::string ticket = login_ticket("secret", uid, "Player", login_ticket_window(time(nullptr)));
        clients.emplace_back(new NetClient());
        clients.back()->init("127.0.0.1", server.port, uid, "Player", ticket);
        clients.back()->open();
    }
    NetMessage m;
    int joined = 0;
    while (joined < clients_count) {
        server.loop(1);
        while (server.poll(&m))
            if (m.type == "join") joined++;
        for (auto& client : clients) {
            client->loop(0);
            while (client->poll(&m)) {
            }
        }
    }
    std::string payload(48, '\0');
    payload[3] = 7;
    long delivered = 0;
    long sent = 0;
    for (auto _ : state) {
        for (int k = 0; k < batch; k++) {
            server.send("", "X", payload, flags);
            for (auto& client : clients) client->send("", "send", payload, flags);
        }
        const long want = 2L * batch * clients_count;
        sent += want;
        long got = 0;
        int idle = 0;
        while (got < want && idle < 2000) {
            long before = got;
            server.loop(0);
            while (server.poll(&m)) got += m.type == "send";
            for (auto& client : clients) {
                client->loop(0);
                while (client->poll(&m)) got += m.type == "X";
            }
            idle = got == before ? idle + 1 : 0;  // unreliable messages may be lost
        }
        delivered += got;
    }
    state.SetItemsProcessed(delivered);
    state.counters["delivered"] = static_cast<double>(delivered) / static_cast<double>(sent);
    for (auto& client : clients) client->deinit();
    server.deinit();
}

}  // namespace

// Argument 0: the world-sync payload; 1: random bytes. An iteration is a round of calls, timed per
// call: a fixed count of rounds keeps the run short.
BENCHMARK(BM_Pack)->ArgName("random")->Arg(0)->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK(BM_Unpack)->ArgName("random")->Arg(0)->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK(BM_PackString)->ArgName("random")->Arg(0)->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK(BM_UnpackString)->ArgName("random")->Arg(0)->Arg(1)->UseManualTime()->Iterations(400);
BENCHMARK(BM_LoopbackServerAnd8Clients)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
