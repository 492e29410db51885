n = 1000000
DIM c(1000000)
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
PRINT "result:"; primes
