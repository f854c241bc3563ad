10 INPUT "name"; N$, A
20 PRINT N$; A, TAB(30); SPC(2); "x"
30 LINE INPUT L$: PRINT L$
40 IF INKEY$ = "" THEN 40
#KEYS
Bob, 12abczq