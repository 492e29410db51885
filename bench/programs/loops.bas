total = 0
FOR i = 1 TO 5000
  FOR j = 1 TO 3000
    total = total + ((i * j) MOD 7)
  NEXT j
NEXT i
PRINT "result:"; total
