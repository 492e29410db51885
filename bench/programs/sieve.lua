local n = 2000000
local composite = {}
for i = 0, n do composite[i] = 0 end
local total = 0
local primes
for r = 1, 3 do
    primes = 0
    for i = 2, n do
        if composite[i] == 0 then
            primes = primes + 1
            for j = i * i, n, i do
                composite[j] = 1
            end
        end
    end
    total = total + primes
    if r < 3 then
        for i = 0, n do
            composite[i] = 0
        end
    end
end
print("result: " .. primes .. " " .. total)
