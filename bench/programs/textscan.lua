local total = 0
local vowels = 0
local found = 0
local check = 0
for r = 1, 50000 do
    local s = ""
    for i = 1, 40 do
        s = s .. string.char(97 + ((r + i * 7) % 26))
    end
    for i = 1, #s do
        local c = string.sub(s, i, i)
        total = total + string.byte(c)
        if (string.find("aeiou", c, 1, true) or 0) > 0 then
            vowels = vowels + 1
        end
    end
    local p = string.find(s, "hov", 1, true) or 0
    while p > 0 do
        found = found + 1
        p = string.find(s, "hov", p + 1, true) or 0
    end
    check = check + tonumber(tostring(r)) + #string.sub(s, 1, r % 7) + string.byte(string.sub(s, -(1 + (r % 5))))
end
print("result: " .. total .. " " .. vowels .. " " .. found .. " " .. check)
