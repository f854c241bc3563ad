#include "program/Program.h"

#include "base/Cp1250.h"
#include "base/Host.h"
#include "program/Stack.h"
#include "runtime/Keys.h"
#include "runtime/Numbers.h"
#include "runtime/Screen.h"
#include "runtime/SoundCommands.h"

#include <array>
#include <string>

// The game keeps the shape of its BASIC source: every runtime command it
// calls, it calls in the source's order, because the order is what the
// player hears. It has no clock: an enemy step lasts stepPolls counted polls,
// each one readKey with its message handling, so the speed of a poll is the
// pace of the game.
namespace kalmira {

double hits = 0;
std::int64_t stepPolls = 0;
double playerTuning = 0;
double enemyTuning = 0;
double pollCount = 0;
double shots = 0;

namespace {

double blastTone = 0;  // base tone of an explosion chord
double clickCount = 0; // clicks of the miss sound played so far
std::string answer;    // to the instructions question
std::string key;       // of the current poll, and read again in the pause
std::string again;     // to the play-again question
std::string hitText;   // the rocket count of the hit message

// The BASIC line the pause subroutine returns to: the shot check of the poll
// that called it.
constexpr std::int32_t kAfterPause = 250;

struct Texts {
    std::string greeting;
    std::array<std::string, 12> instructions;
    std::string enemyIs;
    std::string kilometresFromTarget;
    std::string quit;
    std::string pause;
    std::array<std::string, 4> fewHits; // 1 to 4 rockets
    std::string manyHits;               // after the count, for 5 and more
    std::string hitOpening;
    std::string hitClosing;
    std::string shotDown;
    std::string butRocketNumber;
    std::string landDestroyed;
    std::string farewell;
};

// The sources are UTF-8; the screen and the speech take Windows-1250.
const Texts& texts()
{
    static const Texts converted = [] {
        Texts t;
        t.greeting = utf8ToCp1250("Vudazo: pro Vovovuv zpracoval Tarvo Selk. Chceš instrukce? Ano, nebo ne?");
        const std::array<const char*, 12> instructions = {
            "na tvé zemi jsou nepřítelé v raketách, které chtěji zničit tvou zem.",
            "musíš je sestřelit tvými raketami vzduchu vzduch.",
            "k přemísťování své rakety používej levou a pravou kurzorovou klávesu.",
            "musíš poznat ladění přicházející rakety a naladit tak stejně i svou.",
            "levá kurzorová klávesa snižuje ladění tvé rakety, pravá zvyšuje.",
            "levá spolu s klávesou kontrol sníží ladění o větší jednotku, pravá s klávesou kontrol o větší "
            "jednotku zvyšuje.",
            "Až budeš mít pocit, že jste vyladěni oba stejně, stiskni mezerník na střílení. "
            "Pokud ovšem bude  ladění o nějakou tu jednotku jiné, "
            "udělá ti to tichý zvuk a nepřítel běží dál. ",
            "Pokud se to stane, je ti dovoleno stisknout mezerník na tom samém místě jen dvakrát.",
            "Co víc? Pokaždé když sestřelíš nějakou tu nepřítelskou raketu, přiletí raketa o něco rychlejší, "
            "takže potom to možná bude obtížnější s vylaďováním.",
            "Stisknešli kdykoli písmeno p, program se zastaví a k pokračování potom musíš stisknout c.",
            "Stisknešli kdykoli během hry písmeno d, dozvíš se kolik kilometrů je nepřítel daleko od tvé "
            "rakety.",
            "Stisknešli kdykoli písmeno q, vyjdeš z této hry. Chceš zopakovat instrukce?",
        };
        for (std::size_t i = 0; i < instructions.size(); ++i)
            t.instructions[i] = utf8ToCp1250(instructions[i]);
        t.enemyIs = utf8ToCp1250("nepřítel je ");
        t.kilometresFromTarget = utf8ToCp1250(" kilometrů od cíle.");
        t.quit = utf8ToCp1250("Opustil jsi místo své, země tvá jest zničena.");
        t.pause = utf8ToCp1250("Stiskni c pro pokračování.");
        t.fewHits = {utf8ToCp1250("1 zničená raketa."), utf8ToCp1250("2 zničené rakety."),
                     utf8ToCp1250("3 zničené rakety."), utf8ToCp1250("4 zničené rakety.")};
        t.manyHits = utf8ToCp1250("zničených raket.");
        t.hitOpening = "Dostal to! ";
        t.hitClosing = " Tato raketa byla ";
        t.shotDown = utf8ToCp1250("Sestřelil jsi ");
        t.butRocketNumber = utf8ToCp1250(" raket, avšak raketou číslo ");
        t.landDestroyed = utf8ToCp1250(" byla země tvá zničena. Jedeme znova?");
        t.farewell = utf8ToCp1250("Tvoje země si bude vážit tvé námahy, pokud se něco stane.");
        return t;
    }();
    return converted;
}

// BASIC waits for a key by reading until something comes.
std::string waitForKey()
{
    std::string text;
    do
        text = readKey();
    while (text.empty());
    return text;
}

void clearVariables()
{
    hits = 0;
    stepPolls = 0;
    playerTuning = 0;
    enemyTuning = 0;
    pollCount = 0;
    shots = 0;
    blastTone = 0;
    clickCount = 0;
    answer.clear();
    key.clear();
    again.clear();
    hitText.clear();
}

void playTone(double frequency, double durationMs)
{
    snd({frequency}, durationMs, 3);
}

// A subroutine in the BASIC source: its caller goes on where the popped line
// says. Only the poll calls it, so that is always the shot check with the
// "c" or "C" that ended the pause in key.
void pauseGame()
{
    stackPush(kAfterPause);
    printText(texts().pause, 0);
    do
        key = readKey();
    while (!(key == "c" || key == "C"));
    stackPop();
}

// The tone is heard before the limit applies: a press past the end sounds
// one step beyond it.
void raiseTuning(double change)
{
    playerTuning = playerTuning + change;
    shots = 0;
    playTone(playerTuning, 200);
    if (playerTuning > 800)
        playerTuning = 800;
}

void lowerTuning(double change)
{
    playerTuning = playerTuning - change;
    shots = 0;
    playTone(playerTuning, 200);
    if (playerTuning < 100)
        playerTuning = 100;
}

void reportDistance(double kilometres)
{
    printNumber(1, kilometres);
    printText(texts().kilometresFromTarget, 0);
}

void hitEnemy()
{
    hits = hits + 1;
    for (blastTone = 800; blastTone <= 2000; blastTone = blastTone + 50)
        snd({blastTone, blastTone + 8, blastTone + 16, blastTone + 24}, 20, 3);

    if (hits == 1)
        hitText = texts().fewHits[0];
    if (hits == 2)
        hitText = texts().fewHits[1];
    if (hits == 3)
        hitText = texts().fewHits[2];
    if (hits == 4)
        hitText = texts().fewHits[3];
    if (hits >= 5)
        hitText = numberToText(hits) + " " + texts().manyHits;
    printText(texts().hitOpening + hitText + texts().hitClosing, 1);
    reportDistance(enemyTuning - 100);

    // The twelfth and the sixteenth rocket keep the pace of the one before.
    if (hits < 12)
        stepPolls = stepPolls - 50000;
    if (hits > 12 && hits < 16)
        stepPolls = stepPolls - 25000;
    if (hits > 16)
        stepPolls = stepPolls - 12000;
}

enum class RocketEnd { shotDown, targetReached, quit };

// One enemy rocket from its first step until it is hit, reaches the target
// or the player quits.
RocketEnd flyEnemy()
{
    // Made once: every poll compares against them.
    static const std::string arrowRight = keyText(keycode::kArrowRight);
    static const std::string ctrlRight = keyText(keycode::kCtrlRight);
    static const std::string ctrlLeft = keyText(keycode::kCtrlLeft);
    static const std::string arrowLeft = keyText(keycode::kArrowLeft);
    for (;;) {
        playTone(enemyTuning, 30);
        pollCount = 1;
        for (;;) {
            key = readKey();
            if (key == "d" || key == "D") {
                printText(texts().enemyIs, 1);
                reportDistance(enemyTuning - 100);
                programSleep(500);
            }
            if (key == "q" || key == "Q") {
                printText(texts().quit, 0);
                return RocketEnd::quit;
            }
            if (key == "p" || key == "P")
                pauseGame();
            if (key == " ") {
                // A shot is not a counted poll: firing does not bring the enemy nearer.
                shots = shots + 1;
                if (shots < 3 && playerTuning == enemyTuning) {
                    hitEnemy();
                    return RocketEnd::shotDown;
                }
                if (shots < 3) {
                    for (clickCount = 1; clickCount <= 6; clickCount = clickCount + 1)
                        click(15);
                }
                continue;
            }
            if (key == arrowRight)
                raiseTuning(5);
            if (key == ctrlRight)
                raiseTuning(50);
            if (key == ctrlLeft)
                lowerTuning(50);
            if (key == arrowLeft)
                lowerTuning(5);

            pollCount = pollCount + 1;
            if (pollCount > static_cast<double>(stepPolls))
                break;
        }
        enemyTuning = enemyTuning - 5;
        if (enemyTuning < 100)
            return RocketEnd::targetReached;
    }
}

} // namespace

void runProgram()
{
    stackClear();
    clearVariables();

    printText(texts().greeting, 0);
    for (;;) {
        answer = waitForKey();
        if (!(answer == "a" || answer == "y" || answer == "A" || answer == "Y"))
            break;
        // The last instruction asks the question again.
        for (const std::string& instruction : texts().instructions)
            printText(instruction, 0);
    }

    for (;;) {
        // shots carries over into a new game, as it does into a new rocket.
        stepPolls = 8 * 100000;
        hits = 0;
        RocketEnd end;
        do {
            playerTuning = 100;
            enemyTuning = 700;
            end = flyEnemy();
        } while (end == RocketEnd::shotDown);
        if (end == RocketEnd::quit)
            return;

        printText(texts().shotDown, 1);
        printNumber(1, hits);
        printText(texts().butRocketNumber, 1);
        printNumber(1, hits + 1);
        printText(texts().landDestroyed, 0);
        again = waitForKey();
        if (again == "a" || again == "A" || again == "Y" || again == "y")
            continue;
        if (again == "n" || again == "N")
            return;
        printText(texts().farewell, 0);
        return;
    }
}

} // namespace kalmira
