// The web API client's shell side: what the game does with the answers of the web service.
#pragma once

class Game;

// The highest rank that counts; ranks come from mods and servers and are cut to 0..GAME_RANK_MAX.
constexpr int GAME_RANK_MAX = 100;

// Unlocks the platform achievements "rank1" up to "rank<rank>"; 0 or less unlocks none.
void game_web_handle_rank(Game& game, int rank);
