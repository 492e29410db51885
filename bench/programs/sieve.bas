n = 2000000
DIM c(2000000)
total = 0
FOR r = 1 TO 3
  primes = 0
  FOR i = 2 TO n
    IF c(i) = 0 THEN
      primes = primes + 1
      REM A bwBASIC FOR loop always runs once: guard it.
      IF i * i <= n THEN
        FOR j = i * i TO n STEP i
          c(j) = 1
        NEXT j
      END IF
    END IF
  NEXT i
  total = total + primes
  IF r < 3 THEN
    FOR i = 0 TO n
      c(i) = 0
    NEXT i
  END IF
NEXT r
PRINT "result:"; primes; total
