d = {}
n = 4000000
m = 4194304
k = 0
for i in range(n):
    k = (k * 5 + 1) % m
    d["key" + str(k)] = k
total = 0
k = 0
for i in range(n):
    k = (k * 5 + 1) % m
    total = total + d["key" + str(k)]
print("result:", len(d), total)
