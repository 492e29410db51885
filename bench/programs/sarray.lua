local a = {}
for i = 0, 1000000 do a[i] = 0 end
for r = 1, 3 do
    for i = 0, 1000000 do
        a[i] = (i % 1000) * r
    end
end
local total = 0
for r = 1, 50 do
    for i = 0, 1000000 do
        total = total + a[i]
    end
end
print("result: " .. total)
