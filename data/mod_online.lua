-- The online game server: the rounds of mod_server.lua (players and bots, a winner, the next round)
-- told to the online client in its own words: the name it is shown by, the screen state, pages,
-- chat with the sender's colour, music and sounds, the result between rounds on tabbed pages beside
-- the chat; it answers help, back, suspend and resume, chat lines and commands, and keeps each
-- player's save data (rounds and wins) and session. With the "secret" parameter only
-- players holding a ticket of the web host join, and each round's winner and players go to the web
-- host (the "-web" option) as a report signed with that secret; the engine keeps each report until
-- the host has taken it. The result stays up "break" seconds (15 when not given) and counts them
-- down; a player who joins meanwhile gets it too, and a seat when the next round begins.
--   orvane -headless -mod data/mod_online.lua -port 7000 -secret-file F -web HOST:PORT
require("mod_server")

-- Beside mod_server.lua's options, for the engine to check at start: the one this mod reads.
ov_param_set("options", ov_param_get("options") .. " report-players:1-256")

-- Long enough to read the result and look at its tabs before the next round takes them away.
if tonumber(ov_param_get("break")) == nil then ov_param_set("break", 15) end

local base_event = event

local secret = ov_param_get("secret")
if type(secret) ~= "string" then secret = "" end

-- The state kept over a reload of this file: globals, set only when absent.
peers = peers or {}       -- uid -> {name, data, session, away, page, tab, welcomed}
rounds = rounds or 0
last_result = last_result or {name = ""}  -- the last round's winner: its uid (none for a bot) and name
round_game = round_game
seats = seats or {}       -- uid -> the seat's user record in the round now
issued = issued or 0
-- Names this run's rounds apart from every other run's, so the host can refuse a report sent twice.
run_id = run_id or ov_md5_digest(table.concat({secret, tostring(ov_param_get("port")), tostring(os.time()),
    tostring(os.clock()), tostring(math.random())}, "|")):sub(1, 16)

local function send(uid, kind, value) ov_net_send(uid, kind, value or "") end

local function peer(uid, name)
    local p = peers[uid]
    if not p then
        -- Chat and /who show the name to everybody: no line break, bidi or zero-width character in it,
        -- and no other player's name.
        p = {name = server_names.claim(uid, name), data = {}, session = "", away = false}
        peers[uid] = p
    end
    return p
end

local function color_of(uid)
    local user = seats[uid]
    return user and ov_item_get(user.n, "render_color") or common.NEUTRAL_COLOR
end

local function status_text()
    local players, bots = 0, 0
    if round_game then
        for _, user in ipairs(round_game.users) do
            if user.kind == "player" then players = players + 1 else bots = bots + 1 end
        end
    end
    return "Round " .. rounds .. ": players " .. players .. ", bots " .. bots
end

-- Between rounds the result sits in a tabbed page of the lobby screen, beside the chat; each tab asks
-- for its page with the "page" command. The lobby keeps the chat's lines where the tab screen of the
-- "tabs" state would empty them, and it has no menu bar whose MENU, at the chat's corner, leaves.
local TABS = "<table><tr><td>" .. common.button("Result", "*page\tresult") .. "<td>" ..
    common.button("Players", "*page\tplayers") .. "<td>" .. common.button("Help", "*page\thelp") .. "</table>"

-- A page over the round; nil goes back to the round itself. The result between rounds comes with
-- its tabs.
local function show(uid, page, html)
    local p = peers[uid]
    if not p then return end
    local tabbed = p.page == "result"
    p.page = page
    if page == "result" then
        p.tab = "result"
        send(uid, "tabs", TABS)
        send(uid, "html", html)
        send(uid, "state", "lobby")
        return
    end
    if tabbed then send(uid, "tabs", "") end
    if page then
        send(uid, "html", html)
        send(uid, "state", "dialog")
    else
        send(uid, "html", "")
        send(uid, "state", "play")
    end
end

local HELP = common.page("Orvane online", {
    "Take every planet: drag from your planets to another to send ships.",
    "The last one standing wins the round; a new round begins a few seconds later.",
    "Chat: /who lists the players, /me does something, /help shows this page."}, {{"Back", "*back"}})

local HELP_BETWEEN = common.page("Orvane online", {
    "Take every planet: drag from your planets to another to send ships.",
    "The next round begins in a few seconds; every player of a round gains rank, its winner more."},
    {{"Leave", "leave"}})

-- The last round's result with the whole seconds until the next one.
local function result_page(uid)
    local title = uid == last_result.uid and "Victory!" or (last_result.name .. " wins")
    local line = "A new round begins in " .. (server_break_left() or 0) .. " s."
    return common.page(title, {line}, {{"Leave", "leave"}})
end

-- Between rounds help is the result's own tab.
local function help(uid)
    local p = peers[uid]
    if p.page == "result" then
        p.tab = "help"
        send(uid, "html", HELP_BETWEEN)
    else
        show(uid, "help", HELP)
    end
end

local LEAVE = common.page("Leave the game?", {"A bot takes your seat until you come back."},
    {{"Stay", "*back"}, {"Leave", "leave"}})

local function say(uid, line) send(uid, "message", line) end

-- What the server relays of chat, in bytes a second that each player is sent of the others' lines (a
-- line counted with a message's own bytes), shared evenly by those who chatted lately: the relay as a
-- whole grows with its readers only. 64 players each saying a short line (about 110 bytes sent) every
-- 3 s need 64 * 110 / 3 = 2.3 KiB a second each: a sender's share is 64 bytes a second against the 37
-- it needs. 100 chatting at once share 40 bytes a second each, a long line every 12 s. A player saves
-- up 4 seconds of its share, for a quick second line ("gg").
local CHAT_READER_BYTES = 4096
local CHAT_MESSAGE_BYTES = 32
chat_relay = chat_relay or server_share.new(CHAT_READER_BYTES, nil, 10, 4)

-- A sender hears of NOT_SENT_TOLD lines not sent in NOT_SENT_EVERY seconds, each quoted; the rest of
-- those seconds are counted in one line once they are over.
local NOT_SENT_TOLD, NOT_SENT_EVERY = 3, 5
local NOT_SENT_QUOTE = 40  -- bytes of a line quoted
not_sent_counted = not_sent_counted or {}  -- uid -> true while the sender has lines counted and not yet told

local function tell_not_sent_count(uid, p)
    local n = p.not_sent
    if n and n.more > 0 then
        say(uid, "Not sent: " .. n.more .. (n.more == 1 and " more line" or " more lines") ..
            " (the chat is busy).")
        n.more = 0
    end
    not_sent_counted[uid] = nil
end

-- The sender is told that a line it sent was not sent, and why ("\"its start\" (the reason)").
local function not_sent(uid, why)
    local p, now = peers[uid], os.time()
    if not p then return end
    local n = p.not_sent
    if not n or os.difftime(now, n.since) >= NOT_SENT_EVERY then
        tell_not_sent_count(uid, p)
        n = {since = now, told = 0, more = 0}
        p.not_sent = n
    end
    if n.told < NOT_SENT_TOLD then
        n.told = n.told + 1
        say(uid, "Not sent: " .. why)
    else
        n.more = n.more + 1
        not_sent_counted[uid] = true
    end
end

-- The counts of lines not sent whose seconds are over.
local function tell_not_sent_counts()
    local now = os.time()
    for uid in pairs(not_sent_counted) do
        local p = peers[uid]
        if not (p and p.not_sent) then
            not_sent_counted[uid] = nil
        elseif os.difftime(now, p.not_sent.since) >= NOT_SENT_EVERY then
            tell_not_sent_count(uid, p)
        end
    end
end

-- Every player of the round gets every line: a closed chat panel keeps it for when it opens. A line
-- past the sender's share of the relay is not sent, and the sender is told, quoting what it typed.
local function chat(to, from, line, typed)
    local value = json.encode({uid = from, value = line, color = color_of(from), bgcolor = 0})
    if not server_share.take(chat_relay, from, #value + CHAT_MESSAGE_BYTES) then
        local quote = server_text.cut(typed, NOT_SENT_QUOTE)
        if #quote < #typed then quote = quote .. "..." end
        not_sent(from, "\"" .. quote .. "\" (the chat is busy; try again in a few seconds).")
        return
    end
    for uid in pairs(peers) do
        if uid ~= to then send(uid, "chat", value) end
    end
end

-- Once a connection: at every round start it would push the players' own lines out of view.
local function welcome_line(uid)
    local p = peers[uid]
    p.welcomed = true
    say(uid, "Welcome, " .. p.name .. "! /help tells how to play.")
end

local function who()
    local names = {}
    for _, p in pairs(peers) do names[#names + 1] = p.name end
    table.sort(names)
    return "Playing: " .. table.concat(names, ", ")
end

-- A chat line holds at most this many bytes.
local CHAT_BYTES = 400

-- A chat line: the sender's client shows it at once unless it starts with "/" or a letter and a
-- blank, so those lines go back to the sender too. Others get it without line breaks, control, bidi
-- or zero-width characters, which could make it pose as another player's line.
local function chat_line(uid, value)
    local p = peers[uid]
    local line = server_text.clean(value, CHAT_BYTES):gsub("^%s+", ""):gsub("%s+$", "")
    if not p then return end
    if line == "" then
        -- The sender's client shows a line of anything but blanks.
        if value:find("%S") then not_sent(uid, "a line with nothing in it to show.") end
        return
    end
    if line:sub(1, 1) == "." then line = "/" .. line:sub(2) end
    if line == "/help" then
        welcome_line(uid)
        help(uid)
    elseif line == "/who" then
        say(uid, who())
    elseif line:sub(1, 4) == "/me " then
        chat(uid, uid, p.name .. " " .. line:sub(5), line)
    elseif line:sub(1, 1) == "/" then
        say(uid, "Unknown command " .. line:match("^%S+") .. ": /help lists them.")
    elseif line:match("^[mtcbrMTCBR] ") then
        chat(nil, uid, "<" .. p.name .. "> " .. line, line)
    else
        chat(uid, uid, "<" .. p.name .. "> " .. line, line)
    end
end

local function save_data(uid)
    local p = peers[uid]
    if p then send(uid, "cookie:set", json.encode({rounds = p.data.rounds or 0, wins = p.data.wins or 0})) end
end

-- The save data the client keeps for us: what it held, else a fresh start.
local function read_data(value)
    local ok, d = pcall(json.decode, tostring(value or ""))
    if not ok or type(d) ~= "table" then return {} end
    local function count(x) return type(x) == "number" and x >= 0 and math.floor(x) or 0 end
    return {rounds = count(d.rounds), wins = count(d.wins)}
end

-- A round gains rank only for those who played it: one first seated in its last quarter, by the
-- wall clock, gains none, even as the winner.
round_began = round_began or os.time()
seated_at = seated_at or {}   -- uid -> when the player was first seated in the round now

local function played(uid, ended)
    local at = seated_at[uid]
    return at ~= nil and 4 * os.difftime(at, round_began) <= 3 * os.difftime(ended, round_began)
end

-- The most players the web host takes in one report; the "report-players" parameter may lower it
-- (for tests).
local REPORT_PLAYERS = 256
do
    local lower = math.floor(tonumber(ov_param_get("report-players")) or REPORT_PLAYERS)
    if lower >= 1 and lower < REPORT_PLAYERS then REPORT_PLAYERS = lower end
end

local function report(winner, players)
    if secret == "" then
        common.log("no secret: round " .. rounds .. " is not reported")
        return
    end
    local ended = os.time()
    local uids = {}
    for uid in pairs(players) do
        if played(uid, ended) then
            uids[#uids + 1] = uid
        else
            common.log("round " .. rounds .. ": " .. server_text.log(uid) .. " joined in its last quarter, no rank")
        end
    end
    -- Nobody to credit: the host would have nothing to apply.
    if #uids == 0 then
        common.log("round " .. rounds .. " had no player: not reported")
        return
    end
    table.sort(uids)
    -- The host takes at most REPORT_PLAYERS players a report: a larger round goes in parts, each a
    -- round of its own to the host ("ID.1", "ID.2", ...), every part naming the winner.
    local round = run_id .. "-" .. rounds
    local parts = math.ceil(#uids / REPORT_PLAYERS)
    for part = 1, parts do
        local named = {}
        for k = (part - 1) * REPORT_PLAYERS + 1, math.min(#uids, part * REPORT_PLAYERS) do named[#named + 1] = uids[k] end
        local id = parts > 1 and round .. "." .. part or round
        local body = json.encode({round = id, winner = winner.uid or "", players = named})
        -- Logged as reported once the host has taken it.
        ov_api_call("report", json.encode({report = body, sig = ov_md5_digest(secret .. "|" .. body)}))
    end
    common.log("round " .. rounds .. " is " .. round .. (parts > 1 and " in " .. parts .. " parts" or "") .. ": " ..
        server_text.log(winner.uid or winner.name))
end

-- Everybody's status line counts the players and bots of the round now. A player who joins gets it at
-- once; the others at most once a second, the latest after a change, so that joins and rejoins in a
-- loop cannot send every player a line each.
status = status or {due = false, second = 0}

local function tell_status_now()
    local now = os.time()
    if not status.due or now == status.second then return end
    status.due, status.second = false, now
    local text = status_text()
    for uid in pairs(peers) do send(uid, "status", text) end
end

local function tell_status(joiner)
    if joiner then send(joiner, "status", status_text()) end
    status.due = true
    tell_status_now()
end

server_hooks.on_seat = function(uid, user)
    seats[uid] = user
    seated_at[uid] = seated_at[uid] or os.time()
    local p = peer(uid, user.name)
    -- The client shows the player's own lines with the name the others see.
    send(uid, "name", p.name)
    send(uid, "color", tostring(ov_item_get(user.n, "render_color")))
    tell_status(uid)
    send(uid, "music", "mus-galaxy")
    show(uid, nil)
    if not p.welcomed then welcome_line(uid) end
end

-- Joined between rounds: the result and its countdown, never the finished round's map.
server_hooks.on_wait = function(uid, user)
    local p = peer(uid, user.name)
    send(uid, "name", p.name)
    tell_status(uid)
    send(uid, "music", "mus-galaxy")
    show(uid, "result", result_page(uid))
    if not p.welcomed then welcome_line(uid) end
end

-- The result tab counts down; a player reading another tab keeps it.
server_hooks.on_break = function(seconds)
    for uid, p in pairs(peers) do
        if p.page == "result" and p.tab == "result" then send(uid, "html", result_page(uid)) end
    end
end

server_hooks.on_round = function(game, players)
    rounds = rounds + 1
    round_game = game
    round_began, seated_at = os.time(), {}
    tell_status()
end

server_hooks.on_winner = function(game, winner, players)
    local name = winner.uid and peers[winner.uid] and peers[winner.uid].name or winner.name
    last_result = {uid = winner.uid, name = name}
    for uid in pairs(players) do
        local p = peers[uid]
        if p then
            p.data.rounds = (p.data.rounds or 0) + 1
            if uid == winner.uid then p.data.wins = (p.data.wins or 0) + 1 end
            save_data(uid)
        end
    end
    for uid in pairs(peers) do
        send(uid, "sound", uid == winner.uid and "sfx-kazoo" or "sfx-explode")
        show(uid, "result", result_page(uid))
    end
    report(winner, players)
end

server_hooks.on_leave = function(uid)
    peers[uid] = nil
    not_sent_counted[uid] = nil
    seats[uid] = nil
    tell_status()
end

-- What a client may send besides its seat's orders.
local ANSWERS = {
    ["net:opts"] = function(uid, value) peers[uid].opts = value end,
    ["net:vinfo"] = function(uid, value) peers[uid].vinfo = value end,
    ["net:request"] = function(uid, value) peers[uid].request = value end,
    ["net:ads:ready"] = function() end,
    -- Chat goes out whether the panel is open or not.
    ["net:chat:enabled"] = function() end,
    ["net:cookie"] = function(uid, value) peers[uid].data = read_data(value) end,
    ["net:session"] = function(uid, value)
        local p = peers[uid]
        p.session = value
        if value == "" then
            issued = issued + 1
            p.session = ov_md5_digest(run_id .. "|" .. uid .. "|" .. issued):sub(1, 16)
            send(uid, "session:set", p.session)
        end
    end,
    ["net:help"] = help,
    ["net:stack:back"] = function(uid)
        if peers[uid].page == "help" or peers[uid].page == "leave" then show(uid, nil)
        elseif not peers[uid].page then show(uid, "leave", LEAVE) end
    end,
    -- The tabs of the result: the page of each, while the result is up.
    ["net:page"] = function(uid, value)
        local p = peers[uid]
        if p.page ~= "result" then return end
        local pages = {
            result = result_page(uid),
            players = common.page("Players", {who()}, {{"Leave", "leave"}}),
            help = HELP_BETWEEN,
        }
        if pages[value] then
            p.tab = value
            send(uid, "html", pages[value])
        end
    end,
    ["net:back"] = function(uid)
        if peers[uid].page ~= "result" then show(uid, nil) end
    end,
    ["net:suspend"] = function(uid) peers[uid].away = true end,
    ["net:resume"] = function(uid) peers[uid].away = false end,
    ["net:message"] = chat_line,
}

local base_loop = loop

function loop(t)
    base_loop(t)
    tell_status_now()
    tell_not_sent_counts()
end

function event(e)
    local kind = e.type or ""
    local answer = ANSWERS[kind]
    local uid = tostring(e.uid or "")
    -- A new connection of a known player is greeted again.
    if (kind == "net:join" or kind == "net:rejoin") and peers[uid] then peers[uid].welcomed = false end
    if not answer or uid == "" then return base_event(e) end
    peer(uid, tostring(e.name or ""))
    answer(uid, tostring(e.value or ""))
end
