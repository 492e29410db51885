DIM a(100000)
FOR r = 1 TO 10
  FOR i = 0 TO 100000
    a(i) = (i MOD 1000) * r
  NEXT i
NEXT r
total = 0
FOR i = 0 TO 100000
  total = total + a(i)
NEXT i
PRINT "result:"; total
