10 REM The best score is kept in the memory image, which the program saves
20 REM in ram.dat when it ends, so it is still there at the next start.
30 REM Addresses 1000 and 1001 hold 75 and 83 (the letters K and S) once a
40 REM score is kept there; address 1002 holds the best score.
50 IF PEEK(1000) <> 75 OR PEEK(1001) <> 83 THEN POKE 1000, 75: POKE 1001, 83: POKE 1002, 0
60 B = PEEK(1002)
70 PRINT "Best score so far: "; B
80 RANDOMIZE
90 S = 0
100 FOR R = 1 TO 5
110 N = INT(RND(1) * 3) + 1
120 PRINT "Round "; R; ". Press 1, 2 or 3."
130 A$ = INKEY$: IF A$ = "" THEN 130
140 IF VAL(A$) = N THEN S = S + 1: SND 800, 100, 3: PRINT "Right." ELSE CLICK 15: PRINT "It was "; N; "."
150 NEXT R
160 PRINT "You scored "; S; " of 5."
170 IF S > B THEN POKE 1002, S: PRINT "A new best score!"
