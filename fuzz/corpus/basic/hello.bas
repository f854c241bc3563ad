10 REM A first program. Every PRINT is spoken, and any key silences it.
20 CLS
30 PRINT "Hello! I am a talking BASIC."
40 INPUT "What is your name"; N$
50 IF N$ = "" THEN N$ = "friend"
60 PRINT "Nice to meet you, "; N$; "."
70 FOR I = 1 TO 3
80 PRINT I
90 SND 400 + I * 100, 150, 3
100 NEXT I
110 PRINT "Goodbye."
