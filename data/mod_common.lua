-- What our game modes share: the map, the seats, the bots, the standings, the end of a game and the
-- pause and result pages. A mod loads it with require("mod_common") and uses the `common` table.

common = {}

local get, set = ov_item_get, ov_item_set
local sqrt, floor, random = math.sqrt, math.floor, math.random

common.COLORS = {0x3f8cff, 0xff5040, 0x50d060, 0xffc030, 0xc060ff, 0x30d0d0, 0xff80c0, 0xa0a0a0}
common.NEUTRAL_COLOR = 0x808080
common.FLEET_SPEED = 2  -- fleets of our modes fly at twice the world's base speed

-- A line for the log of a dedicated server (-headless), where its host reads it. In a window the
-- mod console stays for a mod author's own prints: what the player should know goes on the screen.
function common.log(line)
    if ov_param_get("headless") then print(line) end
end

-- ---------------------------------------------------------------- world and seats

-- Empties the world and makes the neutral user, whose planets make no ships. Returns a game record
-- that the other calls fill: users in seat order, the neutral user, the map size and the clock.
function common.new_game(w, h)
    ov_game_reset()
    local neutral = ov_user_init("neutral", common.NEUTRAL_COLOR, 0)
    set(neutral, "user_neutral", true)
    set(neutral, "ships_production_enabled", false)
    ov_bounds_set(0, 0, w, h)
    ov_view_set(0, 0, w, h)
    ov_param_set("bkgr_stars", 1)
    ov_param_set("winner", "")
    return {users = {}, neutral = neutral, w = w, h = h, time = 0, over = false, winner = 0,
            planets = {}, think = {}}
end

-- A seat: a user with its colour; kind is "player" or a bot style (see common.BOTS).
function common.add_user(game, name, kind, team)
    local seat = #game.users + 1
    local color = common.COLORS[(seat - 1) % #common.COLORS + 1]
    local n = ov_user_init(name, color, team or 0)
    set(n, "fleet_v_factor", common.FLEET_SPEED)
    set(n, "has_bot", kind ~= "player")
    local user = {n = n, name = name, kind = kind, seat = seat}
    game.users[seat] = user
    game.think[n] = random() * 0.5
    return user
end

-- The local player's seat, named by the "name" parameter ("You" without one).
function common.add_player(game)
    local name = ov_param_get("name")
    if type(name) ~= "string" or name == "" then name = "You" end
    return common.add_user(game, name, "player")
end

function common.add_planet(game, owner, x, y, production, ships)
    local p = ov_planet_init(owner, x, y, production, ships)
    if p ~= 0 then game.planets[#game.planets + 1] = {n = p, x = x, y = y, production = production} end
    return p
end

-- Whether a planet of radius r fits at x, y: inside the map and clear of every planet so far.
local function free_at(game, x, y, gap)
    if x < gap or y < gap or x > game.w - gap or y > game.h - gap then return false end
    for _, p in ipairs(game.planets) do
        local dx, dy = p.x - x, p.y - y
        if dx * dx + dy * dy < gap * gap then return false end
    end
    return true
end

-- A free spot for one more planet, or a random one when the map is full.
function common.free_spot(game, gap)
    for _ = 1, 300 do
        local x, y = 40 + random() * (game.w - 80), 40 + random() * (game.h - 80)
        if free_at(game, x, y, gap or 70) then return x, y end
    end
    return 40 + random() * (game.w - 80), 40 + random() * (game.h - 80)
end

-- Homes on a ring around the centre, one per user, then neutral planets scattered between them.
-- Sizes and ships of the neutrals grow toward the centre so that the middle is worth fighting for.
function common.ring_map(game, neutrals, home_ships)
    local cx, cy = game.w / 2, game.h / 2
    local rx, ry = game.w * 0.40, game.h * 0.38
    local count = #game.users
    for k, user in ipairs(game.users) do
        local a = 2 * math.pi * (k - 1) / count + math.pi / 2
        user.home = common.add_planet(game, user.n, cx + rx * math.cos(a), cy + ry * math.sin(a), 100, home_ships or 100)
    end
    local tries = 0
    local made = 0
    while made < neutrals and tries < 2000 do
        tries = tries + 1
        local x, y = 40 + random() * (game.w - 80), 40 + random() * (game.h - 80)
        if free_at(game, x, y, 70) then
            local dx, dy = (x - cx) / game.w, (y - cy) / game.h
            local central = 1 - math.min(1, sqrt(dx * dx + dy * dy) * 2)
            local production = 15 + floor(random() * 40 + central * 40)
            common.add_planet(game, game.neutral, x, y, production, 5 + floor(random() * 15 + central * 25))
            made = made + 1
        end
    end
end

-- ---------------------------------------------------------------- what the world holds now

-- Every planet with its owner and ships, and every user's ships on planets and in flight.
function common.snapshot(game)
    local snap = {planets = {}, ships = {}, count = {}, fleets = {}, incoming = {}}
    for _, p in ipairs(ov_items_find("planet")) do
        local owner = get(p, "owner_n")
        local ships = get(p, "ships_value")
        snap.planets[#snap.planets + 1] = {n = p, owner = owner, ships = ships, x = get(p, "position_x"),
                                           y = get(p, "position_y"), production = get(p, "ships_production")}
        snap.ships[owner] = (snap.ships[owner] or 0) + ships
        snap.count[owner] = (snap.count[owner] or 0) + 1
    end
    for _, f in ipairs(ov_items_find("fleet")) do
        local owner, ships, target = get(f, "owner_n"), get(f, "fleet_ships"), get(f, "fleet_target")
        snap.ships[owner] = (snap.ships[owner] or 0) + ships
        snap.fleets[owner] = (snap.fleets[owner] or 0) + 1
        local into = snap.incoming[target]
        if not into then
            into = {}
            snap.incoming[target] = into
        end
        into[owner] = (into[owner] or 0) + ships
    end
    return snap
end

-- A user is still in the game while it holds a planet or has ships in flight.
function common.alive(snap, user)
    return (snap.count[user.n] or 0) > 0 or (snap.fleets[user.n] or 0) > 0
end

-- The one user (or team) left standing, else nil.
function common.last_standing(game, snap)
    local left, teams = nil, {}
    local team_count = 0
    for _, user in ipairs(game.users) do
        if common.alive(snap, user) then
            local team = get(user.n, "user_team_n")
            if not teams[team] then
                teams[team] = user
                team_count = team_count + 1
            end
            left = left or user
        end
    end
    if team_count == 1 then return left end
    return nil
end

-- The user with the most ships, ties going to the earlier seat.
function common.leader(game, snap)
    local best, most = nil, -1
    for _, user in ipairs(game.users) do
        local ships = snap.ships[user.n] or 0
        if ships > most then best, most = user, ships end
    end
    return best
end

function common.user_of(game, n)
    for _, user in ipairs(game.users) do
        if user.n == n then return user end
    end
    return nil
end

-- Ends the game: the "winner" parameter names the winner for the pages and for anyone watching.
function common.finish(game, user)
    if game.over then return end
    game.over = true
    game.winner = user and user.n or 0
    local name = user and user.name or "nobody"
    ov_param_set("winner", name)
    common.log("winner: " .. name)
end

-- One line of standings for the status text: each user still in the game and its ships.
function common.standings(game, snap)
    local parts = {}
    for _, user in ipairs(game.users) do
        if common.alive(snap, user) then
            parts[#parts + 1] = user.name .. " " .. floor(snap.ships[user.n] or 0)
        end
    end
    return table.concat(parts, "  ")
end

-- ---------------------------------------------------------------- bots

-- How each bot style plays: seconds between moves, the share of ships it sends, the ships it keeps
-- at home, how far it looks, and how much it prefers neutral planets to other users' ones.
common.BOTS = {
    normal = {every = 1.0, percent = 60, keep = 8, reach = 1.0, neutral_bias = 1.0, margin = 1.2},
    gentle = {every = 3.0, percent = 40, keep = 20, reach = 0.6, neutral_bias = 3.0, margin = 2.0, peace = 90},
    aggressive = {every = 0.7, percent = 80, keep = 3, reach = 1.4, neutral_bias = 0.5, margin = 1.05},
    expander = {every = 0.8, percent = 55, keep = 5, reach = 0.8, neutral_bias = 4.0, margin = 1.3},
    turtle = {every = 1.6, percent = 50, keep = 30, reach = 0.7, neutral_bias = 1.5, margin = 1.6},
    sniper = {every = 1.2, percent = 90, keep = 10, reach = 2.0, neutral_bias = 0.3, margin = 1.1},
}

-- The ships that would meet a fleet of `owner` at planet p: its garrison plus what is flying in to
-- help it, less what this owner already has on the way.
local function defence(snap, p, owner, team_of)
    local guard = p.ships
    local into = snap.incoming[p.n]
    if into then
        for who, ships in pairs(into) do
            if who == owner or (team_of(who) == team_of(owner)) then guard = guard - ships
            elseif who == p.owner then guard = guard + ships end
        end
    end
    return guard
end

-- One move of a bot: from each of its planets with ships to spare, the target that costs least
-- for its distance, its defence and the style's taste.
function common.bot_move(game, snap, user, style, only)
    local s = common.BOTS[style] or common.BOTS.normal
    local peace = s.peace and game.time < s.peace
    local my_team = get(user.n, "user_team_n")
    local teams = {}
    local function team_of(n)
        local t = teams[n]
        if t == nil then
            t = get(n, "user_team_n") or n
            teams[n] = t
        end
        return t
    end
    local reach = s.reach * sqrt(game.w * game.w + game.h * game.h) / 2
    local sent = 0
    for _, from in ipairs(snap.planets) do
        if from.owner == user.n and from.ships > s.keep + 5 then
            local spare = from.ships * s.percent / 100
            local best, best_cost = nil, nil
            for _, to in ipairs(snap.planets) do
                local neutral = to.owner == game.neutral
                local ok = to.n ~= from.n and team_of(to.owner) ~= my_team
                if ok and peace and not neutral then ok = false end
                if ok and only and not only(to) then ok = false end
                if ok then
                    local dx, dy = to.x - from.x, to.y - from.y
                    local distance = sqrt(dx * dx + dy * dy)
                    local guard = defence(snap, to, user.n, team_of)
                    -- Enemy planets grow while the fleet flies: count what they make on the way.
                    if not neutral then
                        guard = guard + to.production / 50 * distance / (40 * common.FLEET_SPEED)
                    end
                    if distance <= reach and spare > guard * s.margin + 1 then
                        local cost = distance / 4 + math.max(guard, 0) - to.production / 4
                        if neutral then cost = cost / s.neutral_bias end
                        if not best_cost or cost < best_cost then best, best_cost = to, cost end
                    end
                end
            end
            if best then
                local fleet = ov_fleet_send(s.percent, from.n, best.n)
                if fleet ~= 0 then
                    sent = sent + 1
                    local into = snap.incoming[best.n] or {}
                    into[user.n] = (into[user.n] or 0) + spare
                    snap.incoming[best.n] = into
                end
            end
        end
    end
    -- Ships piled up far from any target go to the planet of ours nearest to the enemy.
    if sent == 0 and not peace then common.bot_gather(game, snap, user, s) end
    return sent
end

function common.bot_gather(game, snap, user, s)
    local front, front_d = nil, nil
    for _, mine in ipairs(snap.planets) do
        if mine.owner == user.n then
            for _, other in ipairs(snap.planets) do
                if other.owner ~= user.n then
                    local dx, dy = other.x - mine.x, other.y - mine.y
                    local d = dx * dx + dy * dy
                    if not front_d or d < front_d then front, front_d = mine, d end
                end
            end
        end
    end
    if not front then return end
    for _, from in ipairs(snap.planets) do
        if from.owner == user.n and from.n ~= front.n and from.ships > s.keep + 40 then
            ov_fleet_send(50, from.n, front.n)
        end
    end
end

-- Runs every bot whose turn has come; `only` may limit the planets they aim at.
function common.bots_loop(game, t, only)
    game.time = game.time + t
    local snap
    for _, user in ipairs(game.users) do
        if user.kind ~= "player" then
            local s = common.BOTS[user.kind] or common.BOTS.normal
            local due = (game.think[user.n] or 0) - t
            if due <= 0 then
                due = due + s.every
                snap = snap or common.snapshot(game)
                if common.alive(snap, user) then common.bot_move(game, snap, user, user.kind, only) end
            end
            game.think[user.n] = due
        end
    end
    return snap
end

-- The bots' moves, and twice a second a fresh look at the world for the mode's rules (nil between).
function common.step(game, t, only)
    local snap = common.bots_loop(game, t, only)
    game.look = (game.look or 0) - t
    if game.look > 0 then return nil end
    game.look = game.look + 0.5
    if game.look <= 0 then game.look = 0.5 end
    return snap or common.snapshot(game)
end

-- ---------------------------------------------------------------- joining

-- A server turns a join away before its handshake while too many from one address are pending;
-- such a join is tried again after a short, growing, jittered wait, so players behind one address
-- all get in. event(kind) takes each "net:" event type and is true when it has planned a retry;
-- due(t), each frame, says when to join again.
function common.join_retry()
    local r = {connected = false, tries = 0, wait = nil, since = 0}
    -- A join went out now.
    function r.joined() r.since = 0 end
    function r.event(kind)
        if kind == "net:connect" then
            r.connected, r.tries = true, 0
        elseif kind == "net:disconnect" then
            -- A turned-away join hears so at once; one that waited this long found no server at all.
            local again = not r.connected and r.tries < 6 and r.since < 5
            r.connected = false
            if again then
                r.tries = r.tries + 1
                r.wait = 0.2 * 2 ^ (r.tries - 1) * (1 + random())
                return true
            end
        end
        return false
    end
    function r.due(t)
        r.since = r.since + t
        if not r.wait then return false end
        r.wait = r.wait - t
        if r.wait > 0 then return false end
        r.wait = nil
        return true
    end
    return r
end

-- ---------------------------------------------------------------- pages

local function escape(text)
    return (tostring(text):gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"):gsub("'", "&#39;"))
end
common.escape = escape

function common.button(label, value)
    return "<input type='button' value='" .. escape(label) .. "' onclick='" .. value .. "' width=160 />"
end

-- Text wraps at this share of the screen's width: a page then fits the half of a split lobby beside
-- the chat as well as a whole window, down to the smallest.
local PAGE_TEXT_WIDTH = "45%"

-- A page of a heading, lines of text and a row of buttons {label, value}.
function common.page(title, lines, buttons)
    local text = " width='" .. PAGE_TEXT_WIDTH .. "' align='center'>"
    local html = {"<table><tr><td><h1" .. text .. escape(title) .. "</h1>"}
    for _, line in ipairs(lines or {}) do html[#html + 1] = "<tr><td><p" .. text .. escape(line) .. "</p>" end
    html[#html + 1] = "<tr><td><table><tr>"
    for _, b in ipairs(buttons or {}) do html[#html + 1] = "<td>" .. common.button(b[1], b[2]) end
    html[#html + 1] = "</table></table>"
    return table.concat(html)
end

-- The pause page every mode shows: back to the game, or out to the menus.
function common.pause_page(title)
    ov_param_set("html", common.page(title or "Paused", {}, {{"Resume", "resume"}, {"Quit", "quit"}}))
end

-- The events every mode handles the same way. Returns true when the event was one of them.
function common.handle_event(e, play_state)
    local kind = e.type or ""
    if kind == "pause" then
        common.pause_page()
        ov_param_set("state", "pause")
        return true
    end
    -- Escape on the pause page: back to the game, as Resume.
    if kind == "back" and ov_param_get("state") == "pause" then
        ov_param_set("state", play_state or "play")
        return true
    end
    if kind == "onclick" then
        if e.value == "resume" then
            ov_param_set("state", play_state or "play")
            return true
        elseif e.value == "quit" then
            ov_param_set("state", "quit")
            return true
        end
    end
    return false
end

-- The end of a game for a player at this machine: the result page over the world.
function common.result_page(game, title, lines)
    ov_param_set("html", common.page(title, lines, {{"Play again", "again"}, {"Menu", "quit"}}))
    ov_param_set("state", "dialog")
end
