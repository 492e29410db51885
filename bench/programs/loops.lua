local total = 0
for i = 1, 5000 do
    for j = 1, 3000 do
        total = total + (i * j) % 7
    end
end
print("result: " .. total)
