d = {}
n = 20000
for i in range(1, n + 1):
    d["k" + str(i)] = i
total = 0
for r in range(1, 201):
    for i in range(1, n + 1):
        total = total + d["k" + str(i)]
hits = 0
for i in range(1, 2 * n + 1):
    if ("k" + str(i)) in d:
        hits += 1
print("result:", total, hits)
