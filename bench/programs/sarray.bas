DIM a(1000000)
FOR r = 1 TO 3
  FOR i = 0 TO 1000000
    a(i) = (i MOD 1000) * r
  NEXT i
NEXT r
total = 0
FOR r = 1 TO 50
  FOR i = 0 TO 1000000
    total = total + a(i)
  NEXT i
NEXT r
PRINT "result:"; total
