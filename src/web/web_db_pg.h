// The PostgreSQL back end of the web host's storage: several hosts may share one database.
#pragma once

#include <memory>
#include <string>

#include "web_db.h"

// Connects to the database at url ("postgresql://..."), with up to `connections` at once, and
// creates or upgrades its schema; null, logged, when it cannot be used.
std::unique_ptr<WebDb> web_db_pg_open(const std::string& url, int connections);
