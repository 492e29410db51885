local d = {}
local n = 4000000
local m = 4194304
local k = 0
for i = 1, n do
    k = (k * 5 + 1) % m
    d["key" .. k] = k
end
local count = 0
for _ in pairs(d) do count = count + 1 end
local total = 0
k = 0
for i = 1, n do
    k = (k * 5 + 1) % m
    total = total + d["key" .. k]
end
print("result: " .. count .. " " .. total)
