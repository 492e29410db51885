s = ""
for i in range(1, 200001):
    s = s + str(i % 10)
found = 0
p = s.find("123")
while p >= 0:
    found += 1
    p = s.find("123", p + 1)
digits = 0
for i in range(len(s)):
    digits += int(s[i:i + 1])
print("result:", len(s), found, digits)
