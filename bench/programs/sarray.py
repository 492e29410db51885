a = [0] * 1000001
for r in range(1, 4):
    for i in range(1000001):
        a[i] = (i % 1000) * r
total = 0
for r in range(1, 51):
    for i in range(1000001):
        total = total + a[i]
print("result:", total)
