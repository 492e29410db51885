total = 0
vowels = 0
found = 0
check = 0
for r in range(1, 50001):
    s = ""
    for i in range(1, 41):
        s = s + chr(97 + ((r + i * 7) % 26))
    for i in range(1, len(s) + 1):
        c = s[i - 1:i]
        total = total + ord(c)
        if "aeiou".find(c) + 1 > 0:
            vowels = vowels + 1
    p = s.find("hov") + 1
    while p > 0:
        found = found + 1
        p = s.find("hov", p) + 1
    check = check + float(str(r)) + len(s[:r % 7]) + ord(s[-(1 + (r % 5)):][:1])
print("result:", total, vowels, found, int(check))
