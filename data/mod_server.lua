-- A dedicated server's game: hosts on the "port" parameter (7000 when none is given) with the
-- "secret" parameter (none: any client joins) and idles while nobody is connected. The first player
-- to join starts a round on a galaxy of "seats" seats (4 when not given): players take seats, bots
-- fill the empty ones, a player who joins later takes over a bot's seat (or gets a new home when
-- none is left), and a player who leaves hands the seat to a bot. The last one standing wins;
-- everybody hears "winner" and a new round begins "break" seconds later (5 when not given, never
-- hurried by "pace"); a player who joins meanwhile hears that winner and is seated when it begins.
-- Captures of neutral planets are news for everybody too. Everybody's status line names the round and
-- counts its players and bots, and a player's chat line goes to every player. "pace" runs that many world steps a frame
-- (1 when not given); a round still open after "round" seconds (900 when not given) goes to the user
-- with the most ships.
--   orvane -headless -port 7000 -mod data/mod_server.lua
require("mod_common")

-- The options above, for the engine to check at start: it names any other and refuses a value
-- outside these.
ov_param_set("options", "seats:2-8 round:seconds break:seconds pace:count")

local NEUTRAL_PLANETS = 12
local BREAK = 5           -- seconds between rounds
local BOT_STYLES = {"normal", "expander", "aggressive", "sniper"}

-- The state kept over a reload of this file: globals, set only when absent.
game = game
players = players or {}  -- uid -> the seat's user record (see common.add_user)
joined = joined or 0    -- peers connected now
owners = owners or {}   -- planet item number -> its owner when last looked at
break_left = break_left or 0  -- seconds until the next round; wall-clock seconds, as "pace" hurries rounds only
break_told = break_told or 0  -- the whole seconds of the break last told to on_break
last_winner = last_winner or ""  -- uid or name of the last round's winner

-- A mod built on this one may fill these in (it then speaks to its players in its own words: this
-- file tells them no status line and relays no chat): on_seat(uid, user) when a player gets a seat,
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

-- ---------------------------------------------------------------- what clients send

-- Text from clients as others see it and as the log keeps it; a mod built on this one uses it too.
server_text = {}

-- Code points that show nothing or turn what follows around: bidi embeddings, overrides, isolates
-- and marks, and zero-width characters. A line with them may read as another line than it is.
local HIDDEN = {[0x061C] = true, [0x200B] = true, [0x200C] = true, [0x200D] = true, [0x200E] = true,
    [0x200F] = true, [0x202A] = true, [0x202B] = true, [0x202C] = true, [0x202D] = true, [0x202E] = true,
    [0x2060] = true, [0x2066] = true, [0x2067] = true, [0x2068] = true, [0x2069] = true, [0xFEFF] = true}
-- Line and paragraph separators, and the controls that break or space a line: a blank.
local BLANK = {[0x09] = true, [0x0A] = true, [0x0B] = true, [0x0C] = true, [0x0D] = true, [0x85] = true,
    [0x2028] = true, [0x2029] = true}

-- The code point of the UTF-8 sequence at i and its length; nil for a byte that starts none (a stray
-- continuation, an overlong form, a surrogate, past U+10FFFF, cut short).
local function utf8_at(s, i)
    local c = s:byte(i)
    if c < 0x80 then return c, 1 end
    local len, cp, least
    if c >= 0xC2 and c <= 0xDF then len, cp, least = 2, c - 0xC0, 0x80
    elseif c >= 0xE0 and c <= 0xEF then len, cp, least = 3, c - 0xE0, 0x800
    elseif c >= 0xF0 and c <= 0xF4 then len, cp, least = 4, c - 0xF0, 0x10000
    else return nil end
    for k = 1, len - 1 do
        local b = s:byte(i + k)
        if not b or b < 0x80 or b > 0xBF then return nil end
        cp = cp * 64 + (b - 0x80)
    end
    if cp < least or cp > 0x10FFFF or (cp >= 0xD800 and cp <= 0xDFFF) then return nil end
    return cp, len
end

-- Text a client sent, fit to show other players: valid UTF-8 of at most max bytes (whole characters)
-- with line breaks and tabs as blanks, and no other control character (C0, DEL, C1), bidi control or
-- zero-width character.
function server_text.clean(s, max)
    s = tostring(s or "")
    max = max or 256
    -- Printable ASCII, the usual case, needs no walk.
    if not s:find("[^\32-\126]") then return s:sub(1, max) end
    -- Only so much is read: what is kept is never longer than what was read.
    s = s:sub(1, 4 * max)
    local out, size, i = {}, 0, 1
    while i <= #s do
        local cp, len = utf8_at(s, i)
        local piece = nil
        if not cp then
            len = 1
        elseif BLANK[cp] then
            piece = " "
        elseif not (cp < 0x20 or (cp >= 0x7F and cp <= 0x9F) or HIDDEN[cp]) then
            piece = s:sub(i, i + len - 1)
        end
        if piece then
            if size + #piece > max then break end
            out[#out + 1] = piece
            size = size + #piece
        end
        i = i + len
    end
    return table.concat(out)
end

local function trimmed(s) return (s:gsub("^%s+", ""):gsub("%s+$", "")) end

-- A player's name as everybody sees it: cleaned, no blank at either end; else the uid so cleaned.
function server_text.name(name, uid)
    local shown = trimmed(server_text.clean(name, 64))
    if shown == "" then shown = trimmed(server_text.clean(uid, 64)) end
    return shown ~= "" and shown or "Player"
end

-- Text a client sent, for the log: its first max bytes (64 when not given), with every byte that is no
-- printable ASCII, and the backslash, as \xNN; a longer text ends in "..." and its length.
function server_text.log(s, max)
    s = tostring(s or "")
    max = max or 64
    local shown = s:sub(1, max):gsub("[\0-\31\127-\255\\]", function(c) return string.format("\\x%02x", c:byte()) end)
    if #s > max then shown = shown .. "... (" .. #s .. " bytes)" end
    return shown
end

-- text cut to at most max bytes of whole UTF-8 characters, no blank at its end.
function server_text.cut(text, max)
    local out = text:sub(1, max)
    while #out > 0 and out:byte(#out) >= 0x80 do
        -- A cut inside a character drops its remaining bytes.
        local last = #out
        while last > 0 and out:byte(last) >= 0x80 and out:byte(last) < 0xC0 do last = last - 1 end
        local lead = out:byte(last) or 0
        local len = lead >= 0xF0 and 4 or lead >= 0xE0 and 3 or lead >= 0xC0 and 2 or 1
        if last + len - 1 <= #out then break end
        out = out:sub(1, last - 1)
    end
    return (out:gsub("%s+$", ""))
end

-- ---------------------------------------------------------------- budgets shared by all clients

-- A budget of `rate` a second over all clients, split evenly among those who used it lately, so that
-- many clients within their own limits cannot take all of it: each gets rate / (clients counted), at
-- most `each` a second when given, and saves up at most `hold` seconds of its share (1 when not
-- given); a newcomer starts with one second's. A take goes through while the client holds a second's
-- share, or the cost when that is less; one that costs more leaves a debt to wait out. A client is
-- counted until it has been quiet `window` seconds with no debt. Whole seconds of the wall clock.
server_share = {}

function server_share.new(rate, each, window, hold)
    return {rate = rate, each = each, window = window or 10, hold = hold or 1, clients = {}, counted = 0, second = 0}
end

local function share_each(budget)
    local share = budget.rate / math.max(1, budget.counted)
    if budget.each then share = math.min(share, budget.each) end
    return share
end

-- Once a second: forgets the clients quiet for the window that owe nothing.
local function share_sweep(budget, now)
    if now == budget.second then return end
    budget.second = now
    local share, counted = share_each(budget), 0
    for key, c in pairs(budget.clients) do
        if now - c.last > budget.window and c.balance + (now - c.at) * share >= 0 then
            budget.clients[key] = nil
        else
            counted = counted + 1
        end
    end
    budget.counted = counted
end

-- True when the client may spend cost now (and it is spent).
function server_share.take(budget, key, cost, now)
    now = now or os.time()
    share_sweep(budget, now)
    local c = budget.clients[key]
    if not c then
        budget.counted = budget.counted + 1
        c = {balance = share_each(budget), at = now, last = now}
        budget.clients[key] = c
    end
    local share = share_each(budget)
    c.balance = math.min(budget.hold * share, c.balance + (now - c.at) * share)
    c.at, c.last = now, now
    if c.balance < math.min(cost, share) then return false end
    c.balance = c.balance - cost
    return true
end

-- Lines about what clients send: at most LOG_LINES a second in all, shared by the clients that send,
-- and LOG_LINES_EACH for one client; the rest are counted in a line of their own, so a flood of
-- messages cannot flood the log, nor a few clients hide every other's lines.
local LOG_LINES, LOG_LINES_EACH = 20, 5
client_log = client_log or {second = 0, left_out = 0, share = server_share.new(LOG_LINES, LOG_LINES_EACH, 10)}

local function client_log_second()
    local now = os.time()
    if now == client_log.second then return end
    if client_log.left_out > 0 then
        common.log("net: " .. client_log.left_out .. " more messages from clients not logged")
    end
    client_log.second, client_log.left_out = now, 0
end

-- excerpt, when given, is the text as the log shows it already.
local function log_client(kind, uid, value, excerpt)
    client_log_second()
    if not server_share.take(client_log.share, uid, 1) then
        client_log.left_out = client_log.left_out + 1
        return
    end
    common.log(server_text.log(kind, 32) .. " from " .. server_text.log(uid, 16) .. ": " .. (excerpt or server_text.log(value)))
end

-- uid -> the name its join's line showed, for its leave's line: one a player connected now.
joined_as = joined_as or {}

-- ---------------------------------------------------------------- one name per player

-- Names as players see them, one per player: a name that reads as one already shown, or as a bot's,
-- gets " (2)", " (3)" and so on, its own text cut to fit, in join order. The map shows 15 bytes of a
-- name.
server_names = {}
local NAME_BYTES = 15
names = names or {by_uid = {}, by_key = {}, next = {}}

-- A bot goes by its seat's number: "Bot 3". Seats grow with the players, so every such name is a bot's.
local BOT_NAME = "Bot "
function server_names.bot(seat) return BOT_NAME .. seat end

-- Names that read alike share this key: ASCII case aside, I, l, i, 1 and | as one letter, O and 0 as
-- one, "rn" as "m", "vv" as "w", runs of blanks as one, cut at the bytes the map shows.
function server_names.key(name)
    local key = tostring(name or ""):sub(1, NAME_BYTES):lower()
    key = key:gsub("[il1|]", "l"):gsub("0", "o"):gsub("rn", "m"):gsub("vv", "w"):gsub("%s+", " ")
    return (key:gsub("^ ", ""):gsub(" $", ""))
end

-- What a bot's name begins with, as a key without blanks: "bot".
local bot_key = server_names.key(BOT_NAME)

-- Whether a name of this key is shown already, or reads as a bot's in any spacing ("B0t 4", "bot l2",
-- "Bot4", "BOT_4"): blanks, "_", "-" and "." read as spacing there.
local function name_taken(key)
    if names.by_key[key] then return true end
    local bare = key:gsub("[%s_%.%-]", "")
    local number = bare:sub(1, #bot_key) == bot_key and bare:sub(#bot_key + 1)
    return number and number ~= "" and not number:find("[^lo0-9]") or false
end

-- The name the player with uid is shown by: the one it holds, else name made its own.
function server_names.claim(uid, name)
    local held = names.by_uid[uid]
    if held then return held.shown end
    local base = server_text.cut(server_text.name(name, uid), NAME_BYTES)
    local base_key = server_names.key(base)
    local shown, n = base, names.next[base_key] or 1
    while name_taken(server_names.key(shown)) do
        n = n + 1
        local suffix = " (" .. n .. ")"
        shown = server_text.cut(base, NAME_BYTES - #suffix) .. suffix
    end
    if n > 1 then names.next[base_key] = n end
    names.by_uid[uid] = {shown = shown, base_key = base_key}
    names.by_key[server_names.key(shown)] = uid
    return shown
end

-- The player has gone: its name is free again.
function server_names.release(uid)
    local held = names.by_uid[uid]
    if not held then return end
    names.by_uid[uid] = nil
    names.by_key[server_names.key(held.shown)] = nil
    if not names.by_key[held.base_key] then names.next[held.base_key] = nil end
end

-- ---------------------------------------------------------------- the status line and the chat

-- Everybody's status line names the round and counts its players and bots; it follows joins and
-- leaves at most once a second.
-- Kept over a reload of this file, a global set only when absent: the rounds begun, the status line
-- due and the second it last went, the name the last winner was shown by, the chat's budget and
-- when each sender was last told of a line not sent.
server_told = server_told or {rounds = 0, status_due = false, status_second = 0, winner_name = "",
    chat_relay = nil, chat_refused = {}}
local told = server_told

local function status_text()
    local players, bots = 0, 0
    if game and not game.idle then
        for _, user in ipairs(game.users) do
            if user.kind == "player" then players = players + 1 else bots = bots + 1 end
        end
    end
    return "Round " .. told.rounds .. ": players " .. players .. ", bots " .. bots
end

-- Whether a mod built on this one speaks to the players itself.
local function own_words() return next(server_hooks) ~= nil end

local function tell_status_now()
    local now = os.time()
    if not told.status_due or now == told.status_second or own_words() then return end
    told.status_due, told.status_second = false, now
    ov_net_send("", "status", status_text())
end

local function tell_status()
    told.status_due = true
    tell_status_now()
end

-- A player's chat line goes to every player, its sender too, as "<name> line" in the seat's colour.
-- Each player is sent at most CHAT_READER_BYTES of chat a second (a line counts with
-- CHAT_MESSAGE_BYTES more), shared evenly by those who chatted lately; a line past that is not sent,
-- and its sender is told so, at most once in CHAT_REFUSED_EVERY seconds.
local CHAT_READER_BYTES, CHAT_MESSAGE_BYTES, CHAT_LINE_BYTES, CHAT_REFUSED_EVERY = 4096, 32, 400, 5
told.chat_relay = told.chat_relay or server_share.new(CHAT_READER_BYTES, nil, 10, 4)

local function chat_line(uid, value)
    if own_words() then return end
    local line = server_text.clean(value, CHAT_LINE_BYTES):gsub("^%s+", ""):gsub("%s+$", "")
    if line == "" then return end
    local user = players[uid]
    if not user then return end
    local color = user.n and ov_item_get(user.n, "render_color") or common.NEUTRAL_COLOR
    local text = "<" .. user.name .. "> " .. line
    if not server_share.take(told.chat_relay, uid, #text + CHAT_MESSAGE_BYTES) then
        local now = os.time()
        if os.difftime(now, told.chat_refused[uid] or 0) >= CHAT_REFUSED_EVERY then
            told.chat_refused[uid] = now
            ov_net_send(uid, "message", "Not sent: the chat is busy; try again in a few seconds.")
        end
        return
    end
    ov_net_send("", "chat", json.encode({value = text, color = color}))
end

-- The last round's winner to one player, or to all: its name, then its uid (a bot's name for a bot).
local function tell_winner(to)
    ov_net_send(to, "winner:name", told.winner_name)
    ov_net_send(to, "winner", last_winner)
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
    -- Every player sees the name; a server without tickets takes any.
    user.name = server_names.claim(uid, name)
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
        local user = common.add_user(game, server_names.bot(k), BOT_STYLES[(k - 1) % #BOT_STYLES + 1])
        user.bot_name = user.name
        if waiting[k] then seat_player(user, waiting[k].uid, waiting[k].name) end
    end
    common.ring_map(game, NEUTRAL_PLANETS, 100)
    for _, p in ipairs(game.planets) do owners[p.n] = ov_item_get(p.n, "owner_n") end
    ov_param_set("state", "play")
    told.rounds = told.rounds + 1
    tell_status()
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
    user.bot_name = server_names.bot(user.seat)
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
                common.log("captured " .. p.n .. " by " .. server_text.log(who))
                ov_net_send("", "captured", who .. " " .. p.n)
            end
        end
        owners[p.n] = p.owner
    end
end

function loop(t)
    client_log_second()
    tell_status_now()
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
        told.winner_name = winner.name
        tell_winner("")
        hook("on_winner", game, winner, players)
    end
end

function event(e)
    local kind = e.type or ""
    if kind:sub(1, 4) ~= "net:" then return end
    -- One-letter types and the players' orders are the world sync's own traffic; a line for every
    -- order would be a write to the log for every order, dozens a second on a full server.
    local joining = kind == "net:join" or kind == "net:rejoin"
    local name = tostring(e.name or "")
    local uid = tostring(e.uid or "")
    if #kind > 5 and kind ~= "net:send" and kind ~= "net:redirect" then
        -- A join or leave carries no text of its own: its line names the player.
        local named = nil
        if joining and name ~= "" then
            joined_as[uid] = server_text.log(name)
            named = joined_as[uid]
        elseif kind == "net:leave" then
            named = joined_as[uid]
        end
        log_client(kind, uid, e.value, named)
    end
    if joining then
        if kind == "net:join" then joined = joined + 1 end
        -- The first to join keeps a name that others share.
        name = server_names.claim(uid, name)
        if game.idle then
            players[uid] = {name = name ~= "" and name or uid}
            new_round()
        elseif game.over then
            -- The finished round's map is no place to join: the next round seats whoever waits.
            players[uid] = players[uid] or {name = name ~= "" and name or uid}
            tell_winner(uid)
            hook("on_wait", uid, players[uid])
        else
            welcome(uid, seat_for(uid, name))
        end
        tell_status()
    elseif kind == "net:message" then
        chat_line(uid, e.value)
    elseif kind == "net:leave" then
        joined = joined - 1
        local user = players[uid]
        if user then
            players[uid] = nil
            user.kind, user.uid = "normal", nil
            -- One who joined between rounds has no seat yet. The bot that takes the seat goes by its
            -- own name: a win of the bot's is no win of the player who left.
            if user.n then
                user.name = user.bot_name or server_names.bot(user.seat or 0)
                ov_item_set(user.n, "has_bot", true)
                ov_item_set(user.n, "user_uid", "")
                ov_item_set(user.n, "title_value", user.name)
            end
        end
        hook("on_leave", uid)
        server_names.release(uid)
        joined_as[uid] = nil
        told.chat_refused[uid] = nil
        tell_status()
        if joined <= 0 then
            joined = 0
            idle_world()
        end
    end
end
