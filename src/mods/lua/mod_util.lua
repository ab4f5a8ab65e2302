-- Helpers for mods: lists of flat records as tab-separated text, splitting text, and strict globals.
-- It runs before the set-up removes setmetatable and rawset, so it keeps its own copies.
local setmetatable = setmetatable
local rawset = rawset
local pairs = pairs
local tostring = tostring
local type = type
local error = error
local sort = table.sort
local concat = table.concat

local escapes = {["\\"] = "\\s", ["\t"] = "\\t", ["\n"] = "\\n"}
local unescapes = {s = "\\", t = "\t", n = "\n"}

local function escape(value)
    if value == nil then return "" end
    return (tostring(value):gsub("[\\\t\n]", escapes))
end

local function unescape(text)
    return (text:gsub("\\(.)", function(c) return unescapes[c] or "\\" .. c end))
end

-- A header line of every column in the order first met (new columns of one record sorted, so the
-- text does not depend on table order), then one line per record with the columns known so far.
function t_encode(records)
    local columns, known, lines = {}, {}, {}
    for r = 1, #records do
        local record = records[r]
        local fresh = {}
        for key in pairs(record) do
            if not known[key] then fresh[#fresh + 1] = tostring(key) end
        end
        sort(fresh)
        for k = 1, #fresh do
            known[fresh[k]] = true
            columns[#columns + 1] = fresh[k]
        end
        local fields = {}
        for c = 1, #columns do fields[c] = escape(record[columns[c]]) end
        lines[#lines + 1] = concat(fields, "\t")
    end
    local header = {}
    for c = 1, #columns do header[c] = escape(columns[c]) end
    return concat(header, "\t") .. "\n" .. concat(lines, "\n") .. (#lines > 0 and "\n" or "")
end

-- The pieces of text between every plain (not pattern) separator; the galaxy map splits with it too.
local function split(text, separator)
    local pieces, start = {}, 1
    while true do
        local at = text:find(separator, start, true)
        if not at then
            pieces[#pieces + 1] = text:sub(start)
            return pieces
        end
        pieces[#pieces + 1] = text:sub(start, at - 1)
        start = at + 1
    end
end
t_split = split

-- The records of t_encode's text as tables of strings; a short line leaves its last fields absent.
function t_decode(text)
    local records = {}
    if type(text) ~= "string" or text == "" then return records end
    local lines = split(text, "\n")
    if lines[#lines] == "" then lines[#lines] = nil end
    local columns = split(lines[1] or "", "\t")
    for c = 1, #columns do columns[c] = unescape(columns[c]) end
    for l = 2, #lines do
        local record = {}
        local fields = split(lines[l], "\t")
        for c = 1, #fields do
            if columns[c] then record[columns[c]] = unescape(fields[c]) end
        end
        records[#records + 1] = record
    end
    return records
end

local declared = {}
local strict_meta = {
    __newindex = function(globals, name, value)
        if declared[name] or type(value) == "function" then
            rawset(globals, name, value)
        else
            error("undeclared global '" .. tostring(name) .. "'", 2)
        end
    end,
}

-- With true, assigning a new global that is neither declared nor a function is an error.
function strict(enable)
    if enable == true then
        setmetatable(_G, strict_meta)
    else
        setmetatable(_G, nil)
    end
end

function global(name)
    declared[name] = true
end
