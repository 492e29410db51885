REM No associative arrays: an open-addressing hash table over text keys.
size = 65536
DIM hk$(size), hv(size)
n = 20000
FOR i = 1 TO n
  k$ = "k" + MID$(STR$(i), 2)
  GOSUB 1000
  hk$(h) = k$
  hv(h) = i
NEXT i
total = 0
FOR r = 1 TO 200
  FOR i = 1 TO n
    k$ = "k" + MID$(STR$(i), 2)
    GOSUB 1000
    total = total + hv(h)
  NEXT i
NEXT r
hits = 0
FOR i = 1 TO 2 * n
  k$ = "k" + MID$(STR$(i), 2)
  GOSUB 1000
  IF hk$(h) <> "" THEN hits = hits + 1
NEXT i
PRINT "result:"; total; hits
END
1000 h = 0
FOR j = 1 TO LEN(k$)
  h = (h * 31 + ASC(MID$(k$, j, 1))) MOD size
NEXT j
WHILE hk$(h) <> "" AND hk$(h) <> k$
  h = (h + 1) MOD size
WEND
RETURN
