10 REM A tone keyboard: the keys a s d f g h j k play a scale, q ends.
20 DIM F(7)
30 FOR I = 0 TO 7: READ F(I): NEXT I
40 DATA 262, 294, 330, 349, 392, 440, 494, 523
50 K$ = "asdfghjk"
60 PRINT "Play with a s d f g h j k. Q ends."
70 A$ = INKEY$: IF A$ = "" THEN 70
80 IF A$ = "q" OR A$ = "Q" THEN PRINT "Bye.": END
90 N = INSTR(K$, A$)
100 IF N = 0 THEN CLICK 15: GOTO 70
110 SND F(N - 1), 250, 3
120 GOTO 70
