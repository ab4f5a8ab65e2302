// A web host test run on each storage back end ("sqlite", "postgresql" as the parameter): its own
// folder, the game's web client started, a database on that back end and the game servers' shared
// secret in a file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pg_server_fixture.h"
#include "ryn_web.h"
#include "user_folder_fixture.h"

class WebHostOnBackend : public testing::TestWithParam<const char*> {
protected:
    WebHostOnBackend(const char* folder_name, const std::string& secret) : folder(folder_name), secret(secret) {}
    void SetUp() override {
        ryn_web_init();
        secret_file = (folder.root / "secret.txt").string();
        std::ofstream(secret_file) << secret << "\n";
        db = backend_db(GetParam(), folder.root);
        ASSERT_FALSE(db.empty());
    }
    void TearDown() override { ryn_web_deinit(); }
    TempAppData folder;
    std::string secret, secret_file, db;
};
