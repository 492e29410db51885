local n = 1000000
local composite = {}
for i = 0, n do composite[i] = 0 end
local primes = 0
for i = 2, n do
    if composite[i] == 0 then
        primes = primes + 1
        for j = i * i, n, i do
            composite[j] = 1
        end
    end
end
print("result: " .. primes)
