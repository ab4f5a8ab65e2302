-- The mod interface on the Lua side: item proxies, the ov table and the callbacks the engine calls.
-- It runs before the set-up removes setmetatable, so it keeps its own copies of what it needs.
local setmetatable = setmetatable
local rawset = rawset
local tostring = tostring
local type = type
local sqrt = math.sqrt
local error = error
local G = _G

-- An item given as a proxy or as its number.
local function number_of(item)
    if type(item) == "table" then return item.n end
    return item
end

local proxies = {}
local methods = {}

_ov_object_meta = {
    __index = function(proxy, key)
        local method = methods[key]
        if method ~= nil then return method end
        return ov_item_get(proxy.n, key)
    end,
    __newindex = function(proxy, key, value)
        ov_item_set(proxy.n, key, value)
    end,
    __eq = function(a, b)
        return a.n == b.n
    end,
    __tostring = function(proxy)
        return tostring(proxy.n)
    end,
    __concat = function(a, b)
        return tostring(a) .. tostring(b)
    end,
}

function _ov_object(n)
    local proxy = proxies[n]
    if proxy == nil then
        -- No finalizer: it would run where neither the watchdog nor a sandbox limit reaches.
        local meta = _ov_object_meta
        if type(meta) == "table" then rawset(meta, "__gc", nil) end
        proxy = setmetatable({n = n}, meta)
        proxies[n] = proxy
    end
    return proxy
end

local function position_distance(a, b)
    a, b = _ov_object(number_of(a)), _ov_object(number_of(b))
    local dx = a.position_x - b.position_x
    local dy = a.position_y - b.position_y
    return sqrt(dx * dx + dy * dy)
end

function methods.owner(self) return _ov_object(self.owner_n) end
function methods.team(self) return _ov_object(self.user_team_n) end
function methods.distance(self, b) return position_distance(self, b) end
function methods.fleet_redirect(self, b) ov_fleet_redirect(self.n, number_of(b)) end
function methods.fleet_send(self, percent, b) return _ov_object(ov_fleet_send(percent, self.n, number_of(b))) end
function methods.planet_chown(self, user) ov_planet_chown(self.n, number_of(user)) end
function methods.destroy(self) ov_item_destroy(self.n) end
function methods.sync(self) ov_item_sync(self.n) end
function methods.selected(self) return ov_item_selected(self.n) end

local WHITE = 0xffffff

-- A new blank item with the given keys set in order.
local function new_item(keys)
    local item = _ov_object(ov_item_init())
    for k = 1, #keys, 2 do item[keys[k]] = keys[k + 1] end
    return item
end

ov = {}
ov.item = _ov_object

function ov.new_team(name, color) return _ov_object(ov_team_init(name, color)) end
function ov.new_user(name, color, team) return _ov_object(ov_user_init(name, color, number_of(team) or 0)) end
function ov.new_planet(user, x, y, production, ships)
    return _ov_object(ov_planet_init(number_of(user), x, y, production, ships))
end
function ov.new_fleet(user, ships, from, to)
    return _ov_object(ov_fleet_init(number_of(user), ships, number_of(from), number_of(to)))
end

function ov.new_label(text, x, y, color)
    return new_item({"has_label", true, "label_text", text, "label_font", "font", "label_size", 20,
        "has_position", true, "position_x", x, "position_y", y, "render_color", color or WHITE,
        "render_alpha", 255, "render_blend", 0})
end

function ov.new_image(src, x, y, w, h)
    return new_item({"has_position", true, "position_x", x, "position_y", y, "has_image", true,
        "image_src", src, "image_w", w, "image_h", h, "image_cx", 0, "image_cy", 0, "image_scale", 1,
        "render_color", WHITE, "render_alpha", 255, "render_blend", 0})
end

local function new_drawing(kind, color, x, y, more)
    local keys = {"has_position", true, "position_x", x, "position_y", y, "has_draw", true, "draw_type", kind}
    for k = 1, #more do keys[#keys + 1] = more[k] end
    keys[#keys + 1] = "render_color"
    keys[#keys + 1] = color
    keys[#keys + 1] = "render_alpha"
    keys[#keys + 1] = 255
    keys[#keys + 1] = "render_blend"
    keys[#keys + 1] = 1
    return new_item(keys)
end

function ov.new_circle(color, x, y, r) return new_drawing("C", color, x, y, {"draw_r", r}) end
function ov.new_line(color, x, y, x2, y2) return new_drawing("L", color, x, y, {"draw_x2", x2, "draw_y2", y2}) end
function ov.new_triangle(color, x, y, x2, y2, x3, y3)
    return new_drawing("T", color, x, y, {"draw_x2", x2, "draw_y2", y2, "draw_x3", x3, "draw_y3", y3})
end

function ov.new_part(src, d, x, y, r, q, a, vx, vy, vr, vq, va)
    return ov_part_init(src, d, x, y, r, q, a, vx, vy, vr, vq, va)
end

function ov.search(query)
    local found = ov_items_find(query)
    for k = 1, #found do found[k] = _ov_object(found[k]) end
    return found
end

ov.distance = position_distance

-- The named form widgets of the mod screen.
ov.form = setmetatable({}, {
    __index = function(form, name) return ov_gui_get(name) end,
    __newindex = function(form, name, value) ov_gui_set(name, value) end,
})

function ov.net_host(...) return ov_net_host(...) end
function ov.net_join(...) return ov_net_join(...) end
function ov.net_send(uid, kind, value)
    if type(uid) == "table" then uid = uid.uid end
    return ov_net_send(uid, kind, value)
end
function ov.chat_append(...) return ov_chat_append(...) end
function ov.chat_keywords(...) return ov_chat_keywords(...) end
function ov.game_reset(...) return ov_game_reset(...) end
function ov.planets_settle(...) return ov_planets_settle(...) end
function ov.play_sound(...) return ov_play_sound(...) end
function ov.play_music(...) return ov_play_music(...) end
function ov.view_set(...) return ov_view_set(...) end
function ov.clip_set(...) return ov_clip_set(...) end
function ov.bounds_set(...) return ov_bounds_set(...) end

-- Every other field of ov is a mod parameter; an item proxy is stored as its number.
setmetatable(ov, {
    __index = function(t, key) return ov_param_get(key) end,
    __newindex = function(t, key, value)
        if type(value) == "table" then value = value.n end
        ov_param_set(key, value)
    end,
})

-- The engine calls these; the mod defines init, loop and event. A missing one is the mod's
-- mistake, not a line of this file.
local function callback(name)
    local f = G[name]
    if type(f) ~= "function" then error("the mod's main file defines no function " .. name .. "()", 0) end
    return f
end
function _init() callback("init")() end
function _loop(t) callback("loop")(t) end
function _event(e) callback("event")(e) end
