// The web host's tests' PostgreSQL: one throwaway server per test program, started by the first
// test that asks and stopped when the program ends; a fresh database per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

// The database for one test on a storage back end, "sqlite" or "postgresql": a file in folder, or a new
// database on the program's PostgreSQL server (empty, with a failure recorded, when that server cannot run).
inline std::string backend_db(const std::string& backend, const std::filesystem::path& folder) {
    if (backend == "sqlite") return (folder / "web.db").string();
    pg_server::Server* server = pg_server::shared();
    return server ? server->create_database() : std::string();
}
