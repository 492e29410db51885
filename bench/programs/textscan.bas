T = 0
V = 0
F = 0
C = 0
FOR R = 1 TO 50000
  S$ = ""
  FOR I = 1 TO 40
    S$ = S$ + CHR$(97 + ((R + I * 7) MOD 26))
  NEXT I
  FOR I = 1 TO LEN(S$)
    C$ = MID$(S$, I, 1)
    T = T + ASC(C$)
    IF INSTR("aeiou", C$) > 0 THEN V = V + 1
  NEXT I
  P = INSTR(S$, "hov")
  WHILE P > 0
    F = F + 1
    P = INSTR(P + 1, S$, "hov")
  WEND
  C = C + VAL(STR$(R)) + LEN(LEFT$(S$, R MOD 7)) + ASC(RIGHT$(S$, 1 + (R MOD 5)))
NEXT R
PRINT "result:"; T; V; F; C
END
