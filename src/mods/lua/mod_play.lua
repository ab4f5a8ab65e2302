-- The online client. It joins the galaxy server named by the parameters and shows what servers
-- send: the screen state, markup, chat, the galaxy map and ranks. Server text is only ever shown,
-- compared or handed to the engine's own calls (which check screen names and links); it never runs.
strict(true)
require("mod_map")
global("GAME")

local tonumber, tostring, type, pcall, print = tonumber, tostring, type, pcall, print

local GREY = 0x555555

GAME = {
    modules = {},          -- by name: client and map
    current = nil,         -- the module that gets init, loop and event
    galaxy = {host = "", port = 0, token = ""},
    in_galaxy = true,      -- connected to the galaxy rather than to a game server
    server_state = "menu", -- the state the server asked for last
    session = "",
    waiting = "",          -- markup shown while a command waits for its answer
    color = nil,           -- the player's chat colour, once the server has told it
    shown_name = nil,      -- the name the server shows the player by, once it has told it
    stopped = false,       -- after a net:error or a lost connection, until the next join
    sent = {},             -- the frame values last sent to this server
    -- A join turned away before its handshake (too many at once from one address) is tried again;
    -- since: seconds of frames since the join went out, joined_at: the wall clock's time then.
    retry = {target = nil, connected = false, tries = 0, wait = nil, since = 0, joined_at = 0},
    connecting = nil,      -- the markup shown while a join is under way
    joining = false,       -- a join is under way: its line shows in the state JOINING_STATE
    state_before_join = "menu", -- what the player saw before, shown again once in
}

-- The screen of the menu state never runs the client's frame, and the retry and the time-out need
-- it: a join under way shows its line in the dialog state, whose screen does.
local JOINING_STATE = "dialog"

-- A server turns a join away at once; one that has not answered for this long is not there.
local TURNED_AWAY_WITHIN = 5

local text = MAP.text

local function param_text(name) return text(ov_param_get(name)) end

local number = MAP.finite

-- A finite number as JSON gave it; a numeral in a string is no number here.
local function json_number(x)
    if type(x) ~= "number" then return nil end
    return number(x)
end

local function decode(value)
    local ok, d = pcall(json.decode, text(value))
    if ok then return d end
    return nil
end

local function send(kind, value) ov_net_send("", kind, text(value)) end

local function set_state(s) ov_param_set("state", s) end

-- Markup-safe text: server text shown inside our own markup stays text.
local function escape(s)
    return (text(s):gsub("[&<>\"']", {["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;", ['"'] = "&quot;", ["'"] = "&#39;"}))
end

local function trim(s) return (text(s):gsub("^%s+", ""):gsub("%s+$", "")) end

-- Every {$name} becomes the value of the form field of that name.
local function substitute(s)
    return (text(s):gsub("{%$([^}]*)}", function(name) return text(ov_gui_get(name)) end))
end

local function is_web_link(s)
    local lower = s:lower()
    return lower:sub(1, 7) == "http://" or lower:sub(1, 8) == "https://"
end

-- The four messages every server gets first.
local function hello()
    send("opts", param_text("gsize"))
    send("cookie", param_text("data"))
    send("session", GAME.session)
    send("vinfo", param_text("vinfo"))
end

-- A line of our own over the world, with the way back out of the client.
local function notice(line)
    return "<table><tr><td><p>" .. escape(line) .. "</p><tr><td><input type='button' value='Back' " ..
        "onclick='client:back' width=160 /></table>"
end

local function join(host, port, token, request)
    GAME.connecting = notice("Connecting to " .. text(host) .. ":" .. text(port) .. " ...")
    ov_param_set("html", GAME.connecting)
    if not GAME.joining then GAME.state_before_join = param_text("state") end
    GAME.joining = true
    set_state(JOINING_STATE)
    GAME.stopped = false
    ov_net_join(text(host), number(port) or 0, text(token))
    -- A new server has been told nothing yet.
    GAME.sent = {}
    hello()
    if request ~= nil then send("request", request) end
    local retry = GAME.retry
    if not retry.target or retry.target[1] ~= host or retry.target[2] ~= port then retry.tries = 0 end
    retry.target, retry.connected, retry.wait, retry.since = {host, port, token, request}, false, nil, 0
    retry.joined_at = os.time()
end

-- True when the lost connection never got past the handshake and is worth another try.
local function retry_later()
    local retry = GAME.retry
    -- Frames may come slowly on a busy machine: the wall clock tells the wait as well.
    local waited = math.max(retry.since, os.difftime(os.time(), retry.joined_at))
    if retry.connected or retry.tries >= 6 or not retry.target or waited >= TURNED_AWAY_WITHIN then
        return false
    end
    retry.tries = retry.tries + 1
    retry.wait = 0.2 * 2 ^ (retry.tries - 1) * (1 + math.random())
    return true
end

local function join_galaxy()
    GAME.in_galaxy = true
    join(GAME.galaxy.host, GAME.galaxy.port, GAME.galaxy.token)
end

local function forget_page()
    ov_param_set("status", "")
    ov_param_set("html", "")
    GAME.color = nil
    GAME.shown_name = nil
end

-- To a game server; the request tells it what the player came for.
local function join_game(host, port, token, request)
    forget_page()
    GAME.in_galaxy = false
    join(host, port, token, text(request))
end

local function leave()
    if GAME.stopped then return end
    forget_page()
    if GAME.in_galaxy then
        set_state("quit")
    else
        join_galaxy()
        ov_param_set("quit", false)
    end
end

-- The galaxy's connection could not be made, or is gone: the player reads so and goes back.
local function galaxy_lost()
    local to = GAME.retry.target or {}
    local where = text(to[1]) .. ":" .. text(to[2])
    ov_param_set("html", notice((GAME.retry.connected and "Lost the connection to " or "Could not connect to ") ..
        where .. "."))
    GAME.joining = false
    set_state("menu")
    GAME.stopped = true
end

local function switch(name)
    local module = GAME.modules[name]
    if not module then return end
    GAME.current = module
    if module.init then module.init() end
end

-- The player's own chat line, shown at once unless it is a command for the server.
local function chat_line(value)
    if GAME.color == nil then return end
    local line = trim(value)
    if line:sub(1, 1) == "." then line = "/" .. line:sub(2) end
    if line == "" then return end
    -- As the others see it; a server that tells no name shows the player's own.
    local name = GAME.shown_name or param_text("name")
    if line:sub(1, 4) == "/me " then
        ov_chat_append(GAME.color, name .. " " .. line:sub(5), 0)
    elseif line:sub(1, 1) ~= "/" and not line:match("^[mtcbrMTCBR] ") then
        ov_chat_append(GAME.color, "<" .. name .. "> " .. line, 0)
    end
end

local function chat_received(value)
    local d = decode(value)
    if type(d) ~= "table" then return end
    local line = text(d.value)
    ov_chat_append(number(d.color) or 0, line, number(d.bgcolor) or 0)
    local name = param_text("name")
    if text(d.uid) ~= param_text("uid") and name ~= "" and param_text("chat_enabled") == "1" and
        line:lower():find(name:lower(), 1, true) then
        ov_play_sound("sfx-ping")
    end
end

-- A click or change of the server's markup.
local function act(value)
    if value:sub(1, 5) == "join:" then
        local pieces = {}
        for piece in value:sub(6):gmatch("[^:]+") do pieces[#pieces + 1] = piece end
        join_game(pieces[1], pieces[2], pieces[3], pieces[4])
    elseif value == "leave" then
        leave()
    elseif value == "client:back" then
        set_state("quit")
    elseif value == "resume" then
        -- Escape while joining: the line stays up until the join ends.
        if not GAME.joining then set_state(GAME.server_state) end
    elseif value:sub(1, 1) == "/" then
        send("message", substitute(value))
        set_state(GAME.server_state)
    elseif value:sub(1, 1) == "*" then
        local command = value:sub(2)
        local wait = command:sub(1, 1) == "!"
        if wait then command = command:sub(2) end
        local tab = command:find("\t", 1, true)
        local data = ""
        if tab then command, data = command:sub(1, tab - 1), command:sub(tab + 1) end
        -- The form is read before the waiting markup replaces it.
        data = substitute(data)
        if wait then ov_param_set("html", GAME.waiting) end
        if command ~= "" then send(command, data) end
    elseif value == "iap" then
        ov_ext_call("vevira2:iap", value)
    elseif is_web_link(value) then
        ov_ext_call("vevira2:open_url", value)
    end
end

-- Messages whose value goes straight to a parameter, and the platform calls a server may ask for.
local PARAMS = {["net:html"] = "html", ["net:xhtml"] = "xhtml", ["net:status"] = "status", ["net:tabs"] = "tabs"}
local PLATFORM = {["net:ext:rank"] = "vevira2:rank", ["net:ads:init"] = "vevira2:ads:init",
    ["net:ads:show"] = "vevira2:ads:show", ["net:ext:invite"] = "vevira2:ext:invite",
    ["net:ext:share"] = "vevira2:ext:share"}

local client = {name = "client"}

function client.init() end

function client.loop(t) end

function client.event(e)
    local kind, value = e.type, e.value
    local v = text(value)
    if kind == "net:state" then
        GAME.server_state = v
        set_state(v)
    elseif PARAMS[kind] then
        ov_param_set(PARAMS[kind], v)
    elseif kind == "net:ihtml" then
        GAME.waiting = v
    elseif kind == "net:color" then
        GAME.color = number(v) or 0
    elseif kind == "net:name" then
        GAME.shown_name = v ~= "" and v or nil
    elseif kind == "net:chat" then
        chat_received(v)
    elseif kind == "net:message" then
        ov_chat_append(GREY, v, 0)
    elseif kind == "net:keywords" then
        ov_chat_keywords(v)
    elseif kind == "net:sound" then
        ov_play_sound(v)
    elseif kind == "net:music" then
        ov_play_music(v)
    elseif kind == "net:view" or kind == "net:clip" then
        local r = decode(v)
        if type(r) == "table" then
            local x, y, w, h = json_number(r[1]), json_number(r[2]), json_number(r[3]), json_number(r[4])
            if x and y and w and h then
                if kind == "net:view" then ov_view_set(x, y, w, h) else ov_clip_set(x, y, w, h) end
            end
        end
    elseif kind == "net:join" then
        local d = decode(v)
        if type(d) == "table" then join_game(d.host, d.port, d.token, d.request) end
    elseif kind == "net:map:show" then
        if MAP.load(v) then
            if GAME.current == GAME.modules.map then GAME.modules.map.init() else switch("map") end
        end
    elseif kind == "net:module" then
        local module = GAME.modules[v]
        if module and module ~= GAME.current then switch(v) end
    elseif kind == "net:error" then
        -- Shown once: the player can do nothing about it, so nothing joins again behind it.
        ov_param_set("html", notice(v))
        GAME.joining = false
        set_state("menu")
        GAME.stopped = true
        GAME.retry.wait = nil
    elseif kind == "net:connect" then
        GAME.retry.connected, GAME.retry.tries = true, 0
        if param_text("html") == GAME.connecting then ov_param_set("html", "") end
        -- In: the screen from before the join until the server names another.
        if GAME.joining and param_text("state") == JOINING_STATE then set_state(GAME.state_before_join) end
        GAME.joining = false
    elseif kind == "net:disconnect" then
        if GAME.stopped or retry_later() then return end
        if GAME.in_galaxy then galaxy_lost() else leave() end
    elseif kind == "quit" then
        local state = param_text("state")
        if ov_param_get("quit") == true and state ~= "tabs" and state ~= "menu" then leave() end
    elseif kind == "back" then
        local state = param_text("state")
        if state == "pause" then
            set_state(GAME.server_state)
        elseif state ~= "lobby" then
            send("stack:back", "")
        end
    elseif kind == "pause" then
        set_state("pause")
    elseif kind == "message" then
        chat_line(v)
    elseif kind == "suspend" or kind == "resume" then
        send(kind, "")
    elseif PLATFORM[kind] then
        ov_ext_call(PLATFORM[kind], v)
    elseif (kind == "onclick" or kind == "onchange") and type(value) == "string" then
        act(value)
    end
end

-- The save data and the session text, whatever module runs.
local cookie = {}

function cookie.event(e)
    local kind = e.type
    if kind == "net:cookie:get" then
        send("cookie", param_text("data"))
    elseif kind == "net:cookie:set" then
        ov_param_set("data", text(e.value))
    elseif kind == "net:session:get" then
        send("session", GAME.session)
    elseif kind == "net:session:set" then
        GAME.session = text(e.value)
    end
end

GAME.modules.client = client
GAME.modules.map = MAP
MAP.done = function()
    switch("client")
    set_state(GAME.server_state)
end

-- A fault in one message must not silence the client for good.
local function guarded(f, ...)
    local ok, err = pcall(f, ...)
    if not ok then print("mod_play: " .. tostring(err)) end
end

function init()
    ov_param_set("tab", "play")
    GAME.galaxy = {host = param_text("host"), port = number(ov_param_get("port")) or 0, token = param_text("token")}
    join_galaxy()
    switch("client")
end

function loop(t)
    local retry = GAME.retry
    retry.since = retry.since + (number(t) or 0)
    if retry.wait then
        retry.wait = retry.wait - (number(t) or 0)
        local to = retry.target
        if retry.wait <= 0 then join(to[1], to[2], to[3], to[4]) end
    end
    local chat, ads = param_text("chat_enabled"), param_text("ads:ready")
    if chat ~= GAME.sent.chat or ads ~= GAME.sent.ads then
        GAME.sent.chat, GAME.sent.ads = chat, ads
        send("chat:enabled", chat)
        send("ads:ready", ads)
    end
    local module = GAME.current
    if module and module.loop then guarded(module.loop, t) end
end

function event(e)
    if type(e) ~= "table" then return end
    guarded(cookie.event, e)
    local module = GAME.current
    if not module then return end
    if module == client then
        guarded(client.event, e)
    else
        -- The map takes its own events; the rest (chat, markup, joins) the client handles as ever.
        local ok, taken = pcall(module.event, e)
        if not ok then print("mod_play: " .. tostring(taken)) end
        if not (ok and taken) then guarded(client.event, e) end
    end
end
