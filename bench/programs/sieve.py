n = 2000000
composite = [0] * (n + 1)
total = 0
for r in range(1, 4):
    primes = 0
    for i in range(2, n + 1):
        if composite[i] == 0:
            primes += 1
            for j in range(i * i, n + 1, i):
                composite[j] = 1
    total = total + primes
    if r < 3:
        for i in range(n + 1):
            composite[i] = 0
print("result:", primes, total)
