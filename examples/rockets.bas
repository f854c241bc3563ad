10 REM Vudazo: rakety. Hra pro sluch: nalaď svou raketu na tón nepřítele a vystřel.
20 REM H zásahy, S počet čtení kláves na jeden krok nepřítele, M tvé ladění,
30 REM E ladění nepřítele, C čtení v tomto kroku, Z výstřely od poslední ladicí klávesy.
35 REM Čísla se tisknou jako text, MID$(STR$(X), 2), bez mezer kolem, jako ve vestavěné hře.
40 PRINT "Vudazo: pro Vovovuv zpracoval Tarvo Selk. Chceš instrukce? Ano, nebo ne?"
50 A$ = INKEY$: IF A$ = "" THEN 50
60 IF NOT (A$ = "a" OR A$ = "y" OR A$ = "A" OR A$ = "Y") THEN 200
70 PRINT "na tvé zemi jsou nepřítelé v raketách, které chtěji zničit tvou zem."
80 PRINT "musíš je sestřelit tvými raketami vzduchu vzduch."
90 PRINT "k přemísťování své rakety používej levou a pravou kurzorovou klávesu."
100 PRINT "musíš poznat ladění přicházející rakety a naladit tak stejně i svou."
110 PRINT "levá kurzorová klávesa snižuje ladění tvé rakety, pravá zvyšuje."
120 PRINT "levá spolu s klávesou kontrol sníží ladění o větší jednotku, pravá s klávesou kontrol o větší jednotku zvyšuje."
130 PRINT "Až budeš mít pocit, že jste vyladěni oba stejně, stiskni mezerník na střílení. Pokud ovšem bude  ladění o nějakou tu jednotku jiné, udělá ti to tichý zvuk a nepřítel běží dál. "
140 PRINT "Pokud se to stane, je ti dovoleno stisknout mezerník na tom samém místě jen dvakrát."
150 PRINT "Co víc? Pokaždé když sestřelíš nějakou tu nepřítelskou raketu, přiletí raketa o něco rychlejší, takže potom to možná bude obtížnější s vylaďováním."
160 PRINT "Stisknešli kdykoli písmeno p, program se zastaví a k pokračování potom musíš stisknout c."
170 PRINT "Stisknešli kdykoli během hry písmeno d, dozvíš se kolik kilometrů je nepřítel daleko od tvé rakety."
180 PRINT "Stisknešli kdykoli písmeno q, vyjdeš z této hry. Chceš zopakovat instrukce?"
190 GOTO 50
200 REM Nová hra. Z zůstává z minulé hry.
205 S = 8 * 100000: H = 0
210 M = 100: E = 700
220 SND E, 30, 3: C = 1
230 K$ = INKEY$
232 IF K$ = "d" OR K$ = "D" THEN PRINT "nepřítel je "; MID$(STR$(E - 100), 2); " kilometrů od cíle.": DELAY 500
234 IF K$ = "q" OR K$ = "Q" THEN PRINT "Opustil jsi místo své, země tvá jest zničena.": END
240 IF K$ = "p" OR K$ = "P" THEN GOSUB 900
250 IF K$ = " " THEN Z = Z + 1: GOTO 400
260 IF K$ = CHR$(136) THEN M = M + 5: Z = 0: SND M, 200, 3: IF M > 800 THEN M = 800
270 IF K$ = CHR$(137) THEN M = M + 50: Z = 0: SND M, 200, 3: IF M > 800 THEN M = 800
280 IF K$ = CHR$(133) THEN M = M - 50: Z = 0: SND M, 200, 3: IF M < 100 THEN M = 100
290 IF K$ = CHR$(132) THEN M = M - 5: Z = 0: SND M, 200, 3: IF M < 100 THEN M = 100
300 C = C + 1: IF C <= S THEN 230
310 E = E - 5: IF E >= 100 THEN 220
320 GOTO 700
400 REM Výstřel: zásah jen prvním nebo druhým výstřelem od poslední ladicí klávesy.
410 IF Z < 3 AND M = E THEN 500
420 IF Z < 3 THEN FOR K = 1 TO 6: CLICK 15: NEXT K
430 GOTO 230
500 REM Zásah.
505 H = H + 1
510 FOR X = 800 TO 2000 STEP 50: SND (X, X + 8, X + 16, X + 24), 20, 3: NEXT X
520 IF H = 1 THEN T$ = "1 zničená raketa."
530 IF H = 2 THEN T$ = "2 zničené rakety."
540 IF H = 3 THEN T$ = "3 zničené rakety."
550 IF H = 4 THEN T$ = "4 zničené rakety."
560 IF H >= 5 THEN T$ = MID$(STR$(H), 2) + " zničených raket."
570 PRINT "Dostal to! " + T$ + " Tato raketa byla "; MID$(STR$(E - 100), 2); " kilometrů od cíle."
580 IF H < 12 THEN S = S - 50000
590 IF H > 12 AND H < 16 THEN S = S - 25000
600 IF H > 16 THEN S = S - 12000
610 GOTO 210
700 REM Konec hry.
705 PRINT "Sestřelil jsi "; MID$(STR$(H), 2); " raket, avšak raketou číslo "; MID$(STR$(H + 1), 2); " byla země tvá zničena. Jedeme znova?"
710 B$ = INKEY$: IF B$ = "" THEN 710
720 IF B$ = "a" OR B$ = "A" OR B$ = "Y" OR B$ = "y" THEN 200
730 IF B$ = "n" OR B$ = "N" THEN END
740 PRINT "Tvoje země si bude vážit tvé námahy, pokud se něco stane."
750 END
900 REM Pauza: čeká na c, každou jinou klávesu přejde. Vrací se na řádek 250.
910 PRINT "Stiskni c pro pokračování."
920 K$ = INKEY$: IF NOT (K$ = "c" OR K$ = "C") THEN 920
930 RETURN
