// The SQLite back end of the web host's storage: one database file in WAL mode, prepared statements only.
#pragma once

#include <memory>
#include <string>

#include "web_db.h"

// Opens (creating when needed) the database at path; null, logged, when it cannot be used.
std::unique_ptr<WebDb> web_db_sqlite_open(const std::string& path);
