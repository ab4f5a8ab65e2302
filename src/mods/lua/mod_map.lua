-- The galaxy map of the online client. The server sends the map as text tables; this module draws
-- them as world items, pans and zooms with the pointer, and tells the server which star the player
-- looks at. Everything from the server is data: it is shown or compared, never run.
global("MAP")

local tonumber, tostring, type, pairs, pcall = tonumber, tostring, type, pairs, pcall
local floor, min, max, sqrt, abs = math.floor, math.min, math.max, math.sqrt, math.abs
local huge = math.huge

-- The galaxy is a square this wide, centred on the origin, and first shown a little wider.
local GALAXY = 1920
local VIEW_FACTOR = 1.125
local ZOOM_MIN = 240
local ZOOM_MAX = GALAXY * VIEW_FACTOR
-- The world holds 4096 items; a star takes up to five of them.
local STARS_MAX = 600
local WARS_MAX = 200
local BUTTONS_MAX = 6
local STAR_R = 12
local NEUTRAL_COLOR = 0x555555
local GREY = 0x888888
local WHITE = 0xffffff

MAP = {
    name = "map",
    data = nil,      -- the last map the server showed: {clans_id, stars, wars, users, clans}
    stars = {},      -- the drawn stars: {id, n, x, y, r, name}, in the order of the table
    by_id = {},      -- star id -> drawn star
    view = {x = 0, y = 0, w = ZOOM_MAX},
    focus = nil,     -- the focused star
    ring = 0,        -- the focus ring's item
    buttons = {},    -- the items of the map buttons
    pointer = nil,   -- {b, moved} while a pointer is down
    done = nil,      -- set by the client: called when the server ends the map
}

-- A finite number from whatever the server sent, nil for anything else; the online client uses it too.
function MAP.finite(x)
    x = tonumber(x)
    if x == nil or x ~= x or x == huge or x == -huge then return nil end
    return x
end
local finite = MAP.finite

-- A value as text: nil is empty, tables and functions have none; the online client uses it too.
function MAP.text(x)
    if x == nil then return "" end
    if type(x) == "string" then return x end
    if type(x) == "number" or type(x) == "boolean" then return tostring(x) end
    return ""
end
local text = MAP.text
local split = t_split

-- Records separated by backquotes, fields by commas, the first record naming the columns.
function MAP.parse_table(s)
    local rows = {}
    if type(s) ~= "string" or s == "" then return rows end
    local records = split(s, "`")
    local columns = split(records[1], ",")
    for r = 2, #records do
        if records[r] ~= "" then
            local fields = split(records[r], ",")
            local row = {}
            for c = 1, #columns do
                if columns[c] ~= "" then row[columns[c]] = fields[c] end
            end
            rows[#rows + 1] = row
        end
    end
    return rows
end

-- The map data of a net:map:show; nil when the text is not a JSON object.
function MAP.load(value)
    local ok, d = pcall(json.decode, text(value))
    if not ok or type(d) ~= "table" then return nil end
    MAP.data = {
        clans_id = text(d.clans_id),
        stars = MAP.parse_table(d.stars),
        wars = MAP.parse_table(d.wars),
        users = MAP.parse_table(d.users),
        clans = MAP.parse_table(d.clans),
    }
    return MAP.data
end

-- A colour from the table, else one picked from the id so that each clan keeps its own.
local function color_of(value, id)
    local c = finite(value)
    if c and c >= 0 and c <= 0xffffff then return floor(c) end
    local h = 0
    local s = text(id)
    for k = 1, #s do h = (h * 31 + s:byte(k)) % 360 end
    -- A bright hue: two channels full and one ramping.
    local f = (h % 60) / 60
    local up, down = floor(255 * f), floor(255 * (1 - f))
    local sector = floor(h / 60)
    local rgb = ({{255, up, 0}, {down, 255, 0}, {0, 255, up}, {0, down, 255}, {up, 0, 255}, {255, 0, down}})[sector + 1]
    return rgb[1] * 65536 + rgb[2] * 256 + rgb[3]
end

local function clamp_view()
    local v = MAP.view
    v.w = min(max(v.w, ZOOM_MIN), ZOOM_MAX)
    local half = GALAXY / 2
    v.x = min(max(v.x, -half), half)
    v.y = min(max(v.y, -half), half)
end

function MAP.view_apply()
    clamp_view()
    local v = MAP.view
    ov_view_set(v.x - v.w / 2, v.y - v.w / 2, v.w, v.w)
end

local function item_at(n, key, value)
    if n and n > 0 then ov_item_set(n, key, value) end
end

local function clear_buttons()
    for k = 1, #MAP.buttons do ov_item_destroy(MAP.buttons[k]) end
    MAP.buttons = {}
end

-- The points of a war as a bar under its star, split in the two sides' colours.
local function war_bar(star, war)
    local a, d = finite(war.attacker_points) or 0, finite(war.defender_points) or 0
    a, d = max(a, 0), max(d, 0)
    local share = (a + d) > 0 and a / (a + d) or 0.5
    local left, width, y = star.x - 30, 60, star.y + star.r + 26
    local middle = left + width * share
    ov.new_line(color_of(war.attacker_color, war.attacker_id), left, y, middle, y)
    ov.new_line(color_of(war.defender_color, war.defender_id), middle, y, left + width, y)
    local label = ov.new_label(text(war.name), star.x, y + 12, GREY)
    label.label_size = 14
    label.label_align = 0
    local icon = text(war.icon)
    if icon ~= "" then
        local image = ov.new_image(icon, star.x, star.y - star.r - 18, 24, 24)
        image.image_cx = 12
        image.image_cy = 12
    end
end

-- Resets the world and draws the loaded map.
function MAP.build()
    ov_game_reset()
    MAP.stars, MAP.by_id, MAP.buttons, MAP.focus, MAP.pointer = {}, {}, {}, nil, nil
    MAP.view = {x = 0, y = 0, w = ZOOM_MAX}
    ov_param_set("bkgr_src", "background04")
    ov_param_set("bkgr_stars", 1)
    ov_param_set("bkgr_zoom", 1)
    ov_param_set("bkgr_dx", 0)
    ov_param_set("bkgr_dy", 0)
    local d = MAP.data
    if not d then
        MAP.view_apply()
        return
    end
    local half = GALAXY / 2
    ov_bounds_set(-half, -half, GALAXY, GALAXY)
    -- The galaxy's edge.
    local corners = {{-half, -half}, {half, -half}, {half, half}, {-half, half}}
    for k = 1, 4 do
        local a, b = corners[k], corners[k % 4 + 1]
        local line = ov.new_line(0x333355, a[1], a[2], b[1], b[2])
        line.render_blend = 0
    end

    local neutral = ov_user_init("", NEUTRAL_COLOR, 0)
    ov_item_set(neutral, "user_neutral", true)
    local owners, colors = {}, {}
    for k = 1, #d.clans do
        local clan = d.clans[k]
        local id = text(clan.id)
        if id ~= "" and not owners[id] and k <= 64 then
            colors[id] = color_of(clan.color, id)
            owners[id] = ov_user_init(text(clan.name):sub(1, 15), colors[id], 0)
        end
    end

    for k = 1, min(#d.stars, STARS_MAX) do
        local row = d.stars[k]
        local x, y = finite(row.x), finite(row.y)
        local id = text(row.id)
        if x and y and id ~= "" and not MAP.by_id[id] then
            x, y = min(max(x, -half), half), min(max(y, -half), half)
            local r = finite(row.r) or STAR_R
            r = min(max(r, 4), 48)
            local clan = text(row.clans_id)
            local owner = owners[clan] or neutral
            local color = colors[clan] or NEUTRAL_COLOR
            local n = ov_planet_init(owner, x, y, 0, 0)
            ov_item_set(n, "ships_production_enabled", false)
            ov_item_set(n, "has_ships", false)
            ov_item_set(n, "planet_color", color)
            ov_item_set(n, "title_value", text(row.name):sub(1, 15))
            -- The map turn keeps the unturned place and sizes the star from its production.
            ov_item_set(n, "has_xflag", true)
            ov_item_set(n, "_position_x", x)
            ov_item_set(n, "_position_y", y)
            ov_item_set(n, "ships_production", r)
            ov_item_set(n, "planet_r", r)
            local star = {id = id, n = n, x = x, y = y, r = r, name = text(row.name), clan = clan}
            MAP.stars[#MAP.stars + 1] = star
            MAP.by_id[id] = star
            local label = ov.new_label(star.name:sub(1, 39), x, y + r + 12, GREY)
            label.label_size = 14
            label.label_align = 0
            if clan ~= "" and clan == d.clans_id then
                -- The player's own clan: a ring and a lens flare.
                ov.new_circle(color, x, y, r + 6)
                local flare = ov.new_image("star", x, y, 64, 64)
                flare.image_cx = 32
                flare.image_cy = 32
                flare.render_blend = 1
                flare.render_color = color
            end
        end
    end

    for k = 1, min(#d.wars, WARS_MAX) do
        local war = d.wars[k]
        local star = MAP.by_id[text(war.stars_id)]
        if star then war_bar(star, war) end
    end

    MAP.ring = ov.new_circle(WHITE, 0, 0, 0).n
    ov_item_set(MAP.ring, "render_alpha", 0)
    MAP.view_apply()
end

-- Focusing a star centres it, asks the server for its view and drops the old buttons.
function MAP.focus_star(star)
    if not star then return end
    MAP.focus = star
    MAP.view.x, MAP.view.y = star.x, star.y
    MAP.view.w = min(MAP.view.w, GALAXY / 2)
    MAP.view_apply()
    item_at(MAP.ring, "position_x", star.x)
    item_at(MAP.ring, "position_y", star.y)
    item_at(MAP.ring, "draw_r", star.r + 10)
    item_at(MAP.ring, "render_alpha", 255)
    clear_buttons()
    ov_net_send("", "map:view", star.id)
end

-- The star nearest to a point, when the point is on it or close enough to tap.
function MAP.star_at(x, y)
    local best, best_d = nil, huge
    local reach = max(MAP.view.w * 0.03, 8)
    for k = 1, #MAP.stars do
        local star = MAP.stars[k]
        local dx, dy = star.x - x, star.y - y
        local dist = sqrt(dx * dx + dy * dy)
        if dist <= max(star.r * 2, reach) and dist < best_d then best, best_d = star, dist end
    end
    return best
end

-- The server's buttons for the focused star: a JSON list of {value, text}, each value an action
-- and an item number separated by "/".
function MAP.set_buttons(value)
    clear_buttons()
    local ok, list = pcall(json.decode, text(value))
    if not ok or type(list) ~= "table" then return end
    local star = MAP.focus
    local cx, cy = star and star.x or MAP.view.x, star and star.y or MAP.view.y
    local count = min(#list, BUTTONS_MAX)
    for k = 1, count do
        local b = list[k]
        local name = type(b) == "table" and text(b.value) or text(b)
        if name ~= "" and #name <= 15 then
            local x = cx + (k - (count + 1) / 2) * 130
            local y = cy + 80
            local image = ov.new_image("gui-button1", x, y, 120, 32)
            image.image_cx = 60
            image.image_cy = 16
            image.has_button = true
            image.button_name = name
            local label = ov.new_label((type(b) == "table" and text(b.text) or name):sub(1, 39), x, y, WHITE)
            label.label_size = 16
            label.label_align = 0
            label.label_valign = 0
            MAP.buttons[#MAP.buttons + 1] = image.n
            MAP.buttons[#MAP.buttons + 1] = label.n
        end
    end
end

-- "action/number" -> action, number; nil when the value is not of that form.
function MAP.button_action(value)
    local action, number = text(value):match("^([^/]+)/(%d+)$")
    return action, number
end

local function leave()
    ov_net_send("", "map:leave", "")
end

function MAP.init()
    -- A map that does not fit the world must not take the client down with it.
    local ok, err = pcall(MAP.build)
    if not ok then print("map: " .. tostring(err)) end
    ov_param_set("state", "scene")
end

function MAP.loop(t)
    if #MAP.stars == 0 then return end
    t = finite(t) or 0
    ov_ext_call("vevira2:map_rotate", json.encode({aa = 0, zscale = 1, zstar = 1, t = t}))
end

-- True when the map took the event.
function MAP.event(e)
    local kind, value = e.type, e.value
    if kind == "ui:down" then
        MAP.pointer = {b = finite(e.b) or 1, moved = 0}
        return true
    elseif kind == "ui:motion" then
        local p = MAP.pointer
        if not p then return true end
        local dx, dy = finite(e.dx) or 0, finite(e.dy) or 0
        p.moved = p.moved + abs(dx) + abs(dy)
        if p.b == 3 then
            -- Dragging down with the right button zooms out, up zooms in.
            MAP.view.w = MAP.view.w * max(0.5, 1 + dy / 200)
        else
            MAP.view.x, MAP.view.y = MAP.view.x - dx, MAP.view.y - dy
        end
        MAP.view_apply()
        return true
    elseif kind == "ui:up" then
        local p = MAP.pointer
        MAP.pointer = nil
        if p and p.moved > MAP.view.w * 0.01 then return true end
        local action, number = MAP.button_action(value)
        if action then
            ov_net_send("", action, number)
        else
            local x, y = finite(e.x), finite(e.y)
            if x and y then MAP.focus_star(MAP.star_at(x, y)) end
        end
        return true
    elseif kind == "pause" then
        ov_param_set("state", "dialog")
        return true
    elseif kind == "back" or ((kind == "onclick" or kind == "onchange") and value == "resume") then
        ov_param_set("state", "scene")
        return true
    elseif kind == "quit" and ov_param_get("quit") == true then
        -- The server ends the map; until then the request is ours.
        ov_param_set("quit", false)
        leave()
        return true
    elseif (kind == "onclick" or kind == "onchange") and value == "map:leave" then
        leave()
        return true
    elseif kind == "net:map:goto" then
        local ok, at = pcall(json.decode, text(value))
        if ok and type(at) == "table" then
            local x, y, w = finite(at[1] or at.x), finite(at[2] or at.y), finite(at[3] or at.w)
            if x and y then MAP.view.x, MAP.view.y = x, y end
            if w then MAP.view.w = w end
            MAP.view_apply()
        end
        return true
    elseif kind == "net:map:focus" then
        MAP.focus_star(MAP.by_id[text(value)])
        return true
    elseif kind == "net:map:buttons" then
        MAP.set_buttons(value)
        return true
    elseif kind == "net:map:cleanup" then
        ov_game_reset()
        ov_param_set("status", "")
        ov_param_set("html", "")
        MAP.stars, MAP.by_id, MAP.buttons, MAP.focus, MAP.pointer = {}, {}, {}, nil, nil
        if MAP.done then MAP.done() end
        return true
    end
    return false
end
