local s = ""
for i = 1, 200000 do
    s = s .. (i % 10)
end
local found = 0
local p = string.find(s, "123", 1, true)
while p do
    found = found + 1
    p = string.find(s, "123", p + 1, true)
end
local digits = 0
for i = 1, #s do
    digits = digits + tonumber(string.sub(s, i, i))
end
print("result: " .. #s .. " " .. found .. " " .. digits)
