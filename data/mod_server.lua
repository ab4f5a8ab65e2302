-- A dedicated server's game: hosts on the "port" parameter (7000 when none is given) with the
-- "secret" parameter (none: any client joins) and idles while nobody is connected. The first player
-- to join starts a round on a galaxy of "seats" seats (4 when not given): players take seats, bots
-- fill the empty ones, a player who joins later takes over a bot's seat (or gets a new home when
-- none is left), and a player who leaves hands the seat to a bot. The last one standing wins;
-- everybody hears "winner" and a new round begins "break" seconds later (5 when not given, never
-- hurried by "pace"); a player who joins meanwhile hears that winner and is seated when it begins.
-- Captures of neutral planets are news for everybody too. "pace" runs that many world steps a frame
-- (1 when not given); a round still open after "round" seconds (900 when not given) goes to the user
-- with the most ships.
--   orvane -headless -port 7000 -mod data/mod_server.lua
require("mod_common")

local NEUTRAL_PLANETS = 12
local BREAK = 5           -- seconds between rounds
local BOT_STYLES = {"normal", "expander", "aggressive", "sniper"}

local game = nil
local players = {}  -- uid -> the seat's user record (see common.add_user)
local joined = 0    -- peers connected now
local owners = {}   -- planet item number -> its owner when last looked at
local break_left = 0  -- seconds until the next round; wall-clock seconds, as "pace" hurries rounds only
local break_told = 0  -- the whole seconds of the break last told to on_break
local last_winner = ""  -- uid or name of the last round's winner

-- A mod built on this one may fill these in: on_seat(uid, user) when a player gets a seat,
-- on_round(game, players) when a round begins, on_winner(game, winner, players) when one ends,
-- on_wait(uid, user) when a player joins between rounds (seated when the next one begins),
-- on_break(seconds) each time the whole seconds until the next round go down, and on_leave(uid)
-- when a player has gone.
server_hooks = {}

-- Whole seconds until the next round, rounded up; nil while a round is on.
function server_break_left()
    if not game or not game.over then return nil end
    return math.max(0, math.ceil(break_left))
end

local function hook(name, ...)
    local f = server_hooks[name]
    if f then f(...) end
end

local function welcome(uid, user)
    ov_net_send(uid, "welcome", tostring(user.n))
    ov_net_send(uid, "you", uid)
    hook("on_seat", uid, user)
end

local function idle_world()
    game = common.new_game(800, 600)
    players, owners = {}, {}
    for k = 1, NEUTRAL_PLANETS do
        local a = 2 * math.pi * k / NEUTRAL_PLANETS
        local p = common.add_planet(game, game.neutral, 400 + 150 * math.cos(a), 300 + 150 * math.sin(a), 1, 10 + k)
        owners[p] = game.neutral
    end
    game.idle = true
    ov_param_set("state", "idle")
end

local function seat_player(user, uid, name)
    user.kind = "player"
    user.uid = uid
    user.name = name ~= "" and name or uid
    ov_item_set(user.n, "user_uid", uid)
    ov_item_set(user.n, "title_value", user.name)
    ov_item_set(user.n, "has_bot", false)
    players[uid] = user
end

-- A new round for the players connected now, bots in the other seats.
local function new_round()
    local waiting = {}
    for uid, user in pairs(players) do waiting[#waiting + 1] = {uid = uid, name = user.name} end
    table.sort(waiting, function(a, b) return a.uid < b.uid end)
    game = common.new_game(800, 600)
    players, owners = {}, {}
    local seats = math.max(2, math.min(math.floor(tonumber(ov_param_get("seats")) or 4), 8))
    for k = 1, math.max(seats, #waiting) do
        local user = common.add_user(game, "Bot " .. k, BOT_STYLES[(k - 1) % #BOT_STYLES + 1])
        if waiting[k] then seat_player(user, waiting[k].uid, waiting[k].name) end
    end
    common.ring_map(game, NEUTRAL_PLANETS, 100)
    for _, p in ipairs(game.planets) do owners[p.n] = ov_item_get(p.n, "owner_n") end
    ov_param_set("state", "play")
    common.log("round with " .. #waiting .. " players and " .. (#game.users - #waiting) .. " bots")
    hook("on_round", game, players)
    for uid, user in pairs(players) do welcome(uid, user) end
end

-- The seat of a player who joins: a live bot's seat, else a new home.
local function seat_for(uid, name)
    local user = players[uid]
    if user then return user end
    local snap = common.snapshot(game)
    for _, candidate in ipairs(game.users) do
        if candidate.kind ~= "player" and common.alive(snap, candidate) then
            seat_player(candidate, uid, name)
            return candidate
        end
    end
    user = common.add_user(game, name, "player")
    local x, y = common.free_spot(game, 60)
    user.home = common.add_planet(game, user.n, x, y, 100, 100)
    owners[user.home] = user.n
    seat_player(user, uid, name)
    return user
end

function init()
    local port = tonumber(ov_param_get("port")) or 7000
    local secret = ov_param_get("secret")
    ov_net_host(port, type(secret) == "string" and secret or "")
    local bind = ov_param_get("bind")
    common.log("hosting on port " .. port .. (type(bind) == "string" and bind ~= "" and " at " .. bind or ""))
    ov_param_set("status", "Hosting on port " .. port)
    local pace = tonumber(ov_param_get("pace"))
    if pace and pace >= 1 then ov_param_set("ticks", math.floor(pace)) end
    idle_world()
end

local function news(snap)
    for _, p in ipairs(snap.planets) do
        local before = owners[p.n]
        if before == game.neutral and p.owner ~= game.neutral then
            local user = common.user_of(game, p.owner)
            if user then
                local who = user.uid or user.name
                common.log("captured " .. p.n .. " by " .. who)
                ov_net_send("", "captured", who .. " " .. p.n)
            end
        end
        owners[p.n] = p.owner
    end
end

function loop(t)
    if game.idle then return end
    if game.over then
        game.time = game.time + t
        break_left = break_left - t / math.max(1, tonumber(ov_param_get("ticks")) or 1)
        if break_left <= 0 then
            new_round()
        elseif server_break_left() ~= break_told then
            break_told = server_break_left()
            hook("on_break", break_told)
        end
        return
    end
    local snap = common.step(game, t)
    if not snap then return end
    news(snap)
    local winner = common.last_standing(game, snap)
    if not winner and game.time >= (tonumber(ov_param_get("round")) or 900) then winner = common.leader(game, snap) end
    if winner then
        common.finish(game, winner)
        break_left = math.max(0, tonumber(ov_param_get("break")) or BREAK)
        break_told = server_break_left()
        last_winner = winner.uid or winner.name
        ov_net_send("", "winner", last_winner)
        hook("on_winner", game, winner, players)
    end
end

function event(e)
    local kind = e.type or ""
    if kind:sub(1, 4) ~= "net:" then return end
    -- One-letter types and the players' orders are the world sync's own traffic; a line for every
    -- order would be a write to the log for every order, dozens a second on a full server.
    if #kind > 5 and kind ~= "net:send" and kind ~= "net:redirect" then
        common.log(kind .. " from " .. tostring(e.uid) .. ": " .. tostring(e.value))
    end
    local uid = tostring(e.uid or "")
    if kind == "net:join" or kind == "net:rejoin" then
        if kind == "net:join" then joined = joined + 1 end
        local name = tostring(e.name or "")
        if game.idle then
            players[uid] = {name = name ~= "" and name or uid}
            new_round()
        elseif game.over then
            -- The finished round's map is no place to join: the next round seats whoever waits.
            players[uid] = players[uid] or {name = name ~= "" and name or uid}
            ov_net_send(uid, "winner", last_winner)
            hook("on_wait", uid, players[uid])
        else
            welcome(uid, seat_for(uid, name))
        end
    elseif kind == "net:leave" then
        joined = joined - 1
        local user = players[uid]
        if user then
            players[uid] = nil
            user.kind, user.uid = "normal", nil
            -- One who joined between rounds has no seat yet.
            if user.n then
                ov_item_set(user.n, "has_bot", true)
                ov_item_set(user.n, "user_uid", "")
            end
        end
        hook("on_leave", uid)
        if joined <= 0 then
            joined = 0
            idle_world()
        end
    end
end
