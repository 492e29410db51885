a = [0] * 100001
for r in range(1, 11):
    for i in range(100001):
        a[i] = (i % 1000) * r
total = 0
for i in range(100001):
    total = total + a[i]
print("result:", total)
