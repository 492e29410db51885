local a = {}
for i = 0, 100000 do a[i] = 0 end
for r = 1, 10 do
    for i = 0, 100000 do
        a[i] = (i % 1000) * r
    end
end
local total = 0
for i = 0, 100000 do
    total = total + a[i]
end
print("result: " .. total)
