// The web host's tests' PostgreSQL: one throwaway server per test program, started by the first
// test that asks and stopped when the program ends; a fresh database per test.
#pragma once

#include <gtest/gtest.h>

#include "pg_server.h"

namespace pg_server {

// The program's one server, started by the first test that asks.
inline Server*& shared_slot() {
    static Server* server = nullptr;
    return server;
}

struct Environment : ::testing::Environment {
    void TearDown() override {
        delete shared_slot();
        shared_slot() = nullptr;
    }
};

inline ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// The shared server, or null with the reason recorded as a test failure.
inline Server* shared() {
    Server*& server = shared_slot();
    if (!server) {
        server = new Server;
        server->setup();
    }
    if (!server->failure.empty()) {
        ADD_FAILURE() << server->failure;
        return nullptr;
    }
    return server;
}

}  // namespace pg_server
