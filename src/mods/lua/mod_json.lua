-- JSON for mods: configures lua-cjson, builds the global json and removes the global cjson.
local lib = cjson
local null = lib.null
local pairs = pairs
local type = type

lib.decode_invalid_numbers(true)
lib.decode_max_depth(256)
lib.encode_max_depth(256)
lib.encode_invalid_numbers(false)
lib.encode_keep_buffer(true)
lib.encode_number_precision(14)
lib.encode_sparse_array(true, 1, 1)

-- cjson gives JSON null as a light userdata, which is true in a test: mods get nil, also inside
-- tables (an object loses the key, an array gets a hole). Decoding limits the depth to 256.
local function drop_nulls(t)
    for key, value in pairs(t) do
        if value == null then
            t[key] = nil
        elseif type(value) == "table" then
            drop_nulls(value)
        end
    end
    return t
end

local decode = lib.decode

json = {
    encode = lib.encode,
    decode = function(text)
        if text == nil or text == "" then return nil end
        local value = decode(text)
        if value == null then return nil end
        if type(value) == "table" then return drop_nulls(value) end
        return value
    end,
}

cjson = nil
