10 PRINT "a	b"; 1 / 0
20 X = 1E999: PRINT "c	d"
