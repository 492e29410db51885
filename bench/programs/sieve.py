n = 1000000
composite = [0] * (n + 1)
primes = 0
for i in range(2, n + 1):
    if composite[i] == 0:
        primes += 1
        for j in range(i * i, n + 1, i):
            composite[j] = 1
print("result:", primes)
