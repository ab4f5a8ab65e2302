// A dedicated server's round reports to the web host: each is kept in the user folder until the host
// has taken it, and sent again after a growing pause while the host cannot be reached or refuses it;
// one the host refuses as malformed is dropped. One is on its way at a time, so a reply always
// answers the report it was sent for.
#pragma once

#include <cstddef>
#include <string>

class Game;
class WebRequest;

// The mod action that carries a round report; headless, it goes through this outbox.
constexpr const char* GAME_REPORT_ACTION = "report";
// Reports kept at most: past it the oldest is dropped, with a log line, for the newest.
constexpr size_t GAME_REPORTS_MAX = 512;
// A report longer than this is no round report of ours and is not kept.
constexpr size_t GAME_REPORT_BYTES_MAX = 65536;
// The pause after a failed try (the host out of reach or busy) doubles from 1 s up to this; every
// report waits it out.
constexpr int GAME_REPORT_PAUSE_MAX_S = 30;
// A report the host refuses otherwise (a bad signature, say) waits on a pause of its own, doubling
// from 1 s up to this, while the others go on.
constexpr int GAME_REPORT_REFUSED_PAUSE_MAX_S = 600;
// The host's refusal of a round it has recorded already: that round has arrived.
constexpr const char* GAME_REPORT_HAD_IT = "reported already";

// The outbox file of the server on that port, in the user folder.
std::string game_reports_file(int port);
// Keeps the report's request data (the mod's {"report":..,"sig":..}) and sends it when its turn comes.
void game_reports_put(Game& game, const std::string& data);
// Each frame of a dedicated server: reads the outbox file once, then sends the first report when due.
void game_reports_loop(Game& game);
// A finished request: false when it was no report; else the report is dropped once the host has
// taken it (the mod then gets "api:report", and the reply is applied as nothing else) or refused it
// as malformed, and kept for a later try otherwise.
bool game_reports_finished(Game& game, WebRequest* r);
// Reports waiting now, the one on its way included.
size_t game_reports_waiting();
// Forgets the outbox in memory (the file stays), as at a new start of the program.
void game_reports_reset();
