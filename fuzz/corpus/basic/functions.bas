10 DEF FNA(X) = X * X + FNB(X)
20 DEF FNB(Y) = Y / 2
30 DIM M(3, 3), S$(5)
40 FOR I = 0 TO 3: FOR J = 0 TO 3: M(I, J) = FNA(I) - J: NEXT J, I
50 S$(1) = STRING$(10, "ab") + MID$("hello", 2, 3) + CHR$(200)
60 PRINT M(3, 3); S$(1); INSTR(S$(1), "ell"); VAL("1e3"); STR$(-0.5)
70 ON 2 GOSUB 100, 200: RESTORE 300: READ A, B$: PRINT A; B$: END
100 RETURN
200 PRINT NOT 5 AND 3 OR -2 ^ 2 \ 3 MOD 2: RETURN
300 DATA 7, "x, y"
