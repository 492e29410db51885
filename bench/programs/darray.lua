local d = {}
local n = 20000
for i = 1, n do
    d["k" .. i] = i
end
local total = 0
for r = 1, 200 do
    for i = 1, n do
        total = total + d["k" .. i]
    end
end
local hits = 0
for i = 1, 2 * n do
    if d["k" .. i] ~= nil then hits = hits + 1 end
end
print("result: " .. total .. " " .. hits)
