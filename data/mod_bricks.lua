-- Bricks: the player's base at the bottom, a bot's base at the top, and between them a wall of
-- neutral brick planets that make no ships. Dig through the wall and take the other base: the
-- first base to fall ends the game. "rows" sets the rows of bricks (3 when not given).
require("mod_common")

local W, H = 800, 640
local TIME_LIMIT = 900

-- The state kept over a reload of this file: globals, set only when absent.
game, me, bot = game, me, bot

local function new_game()
    game = common.new_game(W, H)
    me = common.add_player(game)
    bot = common.add_user(game, "Mason", "normal")
    local rows = math.max(1, math.min(math.floor(tonumber(ov_param_get("rows")) or 3), 5))
    -- Each side: the base and two outposts, all making ships.
    me.home = common.add_planet(game, me.n, W / 2, H - 50, 100, 60)
    common.add_planet(game, me.n, W / 2 - 220, H - 80, 40, 20)
    common.add_planet(game, me.n, W / 2 + 220, H - 80, 40, 20)
    bot.home = common.add_planet(game, bot.n, W / 2, 50, 100, 60)
    common.add_planet(game, bot.n, W / 2 - 220, 80, 40, 20)
    common.add_planet(game, bot.n, W / 2 + 220, 80, 40, 20)
    -- The wall: rows of bricks, the middle row the strongest.
    local top, bottom = 160, H - 160
    for r = 1, rows do
        local y = rows == 1 and H / 2 or top + (bottom - top) * (r - 1) / (rows - 1)
        local middle = 1 - math.abs(r - (rows + 1) / 2) / rows
        for c = 1, 7 do
            local x = W * c / 8 + ((r % 2 == 0) and 30 or -30)
            common.add_planet(game, game.neutral, x, y, 20, math.floor(8 + 14 * middle))
        end
    end
    ov_param_set("player", me.n)
    ov_param_set("html", "")
    ov_param_set("status", "Break through the bricks and take Mason's base.")
    ov_param_set("state", "play")
end

function init() new_game() end

local function owner(p) return ov_item_get(p, "owner_n") end

function loop(t)
    if game.over then return end
    local snap = common.step(game, t)
    if not snap then return end
    local winner
    if owner(bot.home) ~= bot.n then winner = common.user_of(game, owner(bot.home)) or me end
    if owner(me.home) ~= me.n then winner = common.user_of(game, owner(me.home)) or bot end
    if not winner then winner = common.last_standing(game, snap) end
    if not winner and game.time >= TIME_LIMIT then winner = common.leader(game, snap) end
    if not winner then return end
    common.finish(game, winner)
    if winner == me then
        common.result_page(game, "Victory!", {"Mason's base is yours."})
    else
        common.result_page(game, "Your base fell", {"Mason broke through first."})
    end
end

function event(e)
    if common.handle_event(e) then return end
    if e.type == "onclick" and e.value == "again" then new_game() end
end
