/*
 * Builds sound banks byte by byte in memory, loads them and checks the items or the error that
 * comes out. The helpers nest: an item's properties go into a collection, the collection into an
 * object, and the object behind a signature and a resource header, so each test writes just the
 * part it is about. Malformed banks go through errorOf, which turns an outcome into a string,
 * while a replaced global operator new records how much memory a load asks for. Later tests cover
 * lookup by name, the playable formats and the bank file that the build supplies.
 */
#include "files/SoundBank.h"
#include "files/SoundBankWriter.h"

#include "base/Cp1250.h"
#include "base/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <numbers>
#include <string>
#include <vector>

// Tracks the largest single allocation, so that a test can prove that a huge
// length in a small file is refused before anything of that size is asked for.
namespace {
// Shared by the whole process, since the operator new below serves all code in this program. It
// only grows, so a test that measures a load must set it to 0 just before that load.
std::atomic<std::size_t> largestAllocation{0};
}

void* operator new(std::size_t size)
{
    std::size_t seen = largestAllocation.load();
    // A failed exchange puts the current maximum into seen, so the loop ends either when this size
    // is stored or when another thread has already recorded one at least as large.
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
    // malloc(0) may return null, which would look like exhausted memory here, while operator new
    // must return a valid pointer even for size 0.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Kept out of line: inlined, the compiler would pair the free() with the
// operator new of the caller and call them mismatched.
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}

// The compiler may call this sized form instead of the plain one. Both have to be replaced,
// because the memory comes from malloc and must go back through free.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace kalmira {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Write = std::function<void(ObjectStreamWriter&)>;

// The two fixed messages a malformed bank can raise: this one for faults in the stream around the
// items, the next for faults inside a wave image. Tests compare them exactly.
const std::string kBadStream = "Invalid stream format";
const std::string kBadWave = "Wave is invalid";

Bytes text(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}

// A bank whose object is whatever `object` writes after the signature.
Bytes bankFromObject(const Write& object)
{
    // The resource header is put in front last, around the finished object bytes. The callback has
    // to write everything after the signature itself, including the class name, the object name
    // and both closing zeros.
    ObjectStreamWriter w;
    w.signature();
    object(w);
    return withResourceHeader(w.bytes(), "BANK");
}

// A bank whose object carries the properties that `properties` writes.
Bytes bankWithProperties(const Write& properties)
{
    return bankFromObject([&](ObjectStreamWriter& w) {
        // The object starts with its class name and its own name, here empty. Two lists follow,
        // each ended by a zero; a missing one would make the bank fail as cut short.
        w.shortString(kSoundBankClassName);
        w.shortString("");
        properties(w);
        w.endOfList(); // properties
        w.endOfList(); // child objects
    });
}

// A bank whose "List" holds what `items` writes.
Bytes bankWithItems(const Write& items)
{
    return bankWithProperties([&](ObjectStreamWriter& w) {
        // The callback writes whole items, with their start and end. The zero after it closes the
        // collection; the one for the property list comes from bankWithProperties.
        w.shortString("List");
        w.collectionValue();
        items(w);
        w.endOfList();
    });
}

Bytes bankWithItem(const Write& properties)
{
    // The item carries no order number, which the format allows. The callback writes pairs of a
    // property name and a value, and may write none.
    return bankWithItems([&](ObjectStreamWriter& w) {
        w.startOfList();
        properties(w);
        w.endOfList();
    });
}

Bytes bankWithWave(const Bytes& image)
{
    // The image is stored as it is, without a check, so malformed waves can be passed in too. The
    // name comes first and is therefore read before a bad image is reached.
    return bankWithItem([&](ObjectStreamWriter& w) {
        w.shortString("Name");
        w.shortStringValue("w");
        w.shortString("Wave.WAVE");
        w.byteBlockValue(image);
    });
}

// The error a load raises, or "loaded". Anything but kalmira::Error escapes
// and fails the test.
std::string errorOf(const Bytes& bytes, std::vector<WaveItemData>& items)
{
    // The caller's vector is passed straight to the reader, so after an error it shows which items
    // had been stored by then. ItemsBeforeTheFaultStayLoaded and
    // EveryTruncationFailsAsAStreamFault depend on this.
    try {
        readSoundBank(bytes, items);
    } catch (const Error& e) {
        return e.what();
    }
    return "loaded";
}

std::string errorOf(const Bytes& bytes)
{
    // For callers that need just the outcome; whatever was loaded is dropped.
    std::vector<WaveItemData> items;
    return errorOf(bytes, items);
}

void expectSameItem(const WaveItemData& got, const WaveItemData& want)
{
    // The comparisons are EXPECT, not ASSERT, so one differing field does not hide the others. The
    // wanted name is printed to tell which item of a list failed.
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.looped, want.looped) << want.name;
    EXPECT_EQ(got.maxPlayingCount, want.maxPlayingCount) << want.name;
    EXPECT_EQ(got.format, want.format) << want.name;
    EXPECT_EQ(got.samples, want.samples) << want.name;
    EXPECT_EQ(got.hasData, want.hasData) << want.name;
}

// hasData is given separately from samples because a wave with an empty data chunk and a wave with
// no data chunk both have no samples, and the reader must tell them apart.
WaveItemData item(std::string name, bool looped, std::int32_t maxPlayingCount, Bytes format, Bytes samples,
                  bool hasData)
{
    WaveItemData i;
    i.name = std::move(name);
    i.looped = looped;
    i.maxPlayingCount = maxPlayingCount;
    i.format = std::move(format);
    i.samples = std::move(samples);
    i.hasData = hasData;
    return i;
}

// A bank that uses every form the reader knows: the flags byte with its
// integer, object Name and Tag, order numbers of each width, names of each
// string type, integers of each width and wave images.
Bytes richBank()
{
    const Bytes format = pcmFormatBlock(1, 22050, 16);
    return bankFromObject([&](ObjectStreamWriter& w) {
        // The bit of value 2 in the low half of the flags byte announces an integer, so the 3 that
        // follows belongs to the prefix and not to the class name.
        w.byte(0xF2);
        w.int16Value(3);
        w.shortString(kSoundBankClassName);
        w.shortString("WaveList1");
        w.shortString("Name");
        w.longStringValue("bank");
        w.shortString("Tag");
        w.int32Value(-7);
        w.shortString("List");
        w.collectionValue();

        // An order number may stand before the start of an item. The first three items carry one
        // in 1, 2 and 4 bytes, and the fourth has none.
        w.int8Value(0);
        w.startOfList();
        w.shortString("Name");
        w.shortStringValue("snd11");
        w.shortString("Looped");
        w.booleanValue(true);
        w.shortString("Wave.WAVE");
        w.byteBlockValue(waveImage(format, Bytes{1, 2, 3, 4}));
        w.endOfList();

        // This item has no wave, so it must load with hasData false. Its properties also come in
        // another order than in the first item, which the reader has to accept.
        w.int16Value(1);
        w.startOfList();
        w.shortString("MaxPlayingCount");
        w.int16Value(300);
        w.shortString("Name");
        // The two accented letters become the single bytes 9E and 9D in Windows-1250, so the
        // loaded name is four bytes long.
        w.utf16StringValue(u"\u017Elu\u0165");
        w.endOfList();

        w.int32Value(2);
        w.startOfList();
        w.shortString("Name");
        w.utf8StringValue("\xC4\x8D"); // č
        w.shortString("Looped");
        w.booleanValue(false);
        w.shortString("Wave.WAVE");
        w.byteBlockValue(waveImage(format, Bytes{9, 9}));
        w.endOfList();

        w.startOfList();
        w.shortString("Name");
        // A short string keeps its length in one byte and ends at 255 characters, so 300 need the
        // form with a 4-byte length.
        w.longStringValue(std::string(300, 'x'));
        w.shortString("MaxPlayingCount");
        w.int8Value(2);
        w.endOfList();
        w.endOfList(); // collection

        // A second Tag after the collection shows that the property list goes on once the
        // collection is closed, and that a repeated property is accepted.
        w.shortString("Tag");
        w.int8Value(1);
        w.endOfList(); // properties
        w.endOfList(); // child objects
    });
}

// ---------------------------------------------------------------------------
// Reading well-formed banks

TEST(SoundBankReader, SmallestBankGivesEmptyListAndRemovesEarlierItems)
{
    const Bytes smallest = {0xFF, 10, 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'P', 'F', '0', 0, 0, 0, 0};
    // The vector starts with an item because the bank has no "List" at all: the old item must go
    // even when nothing in the file replaces it.
    std::vector<WaveItemData> items = {item("old", false, 0, {}, {}, false)};
    readSoundBank(smallest, items);
    EXPECT_TRUE(items.empty());
}

TEST(SoundBankReader, RoundTripsEveryItemProperty)
{
    const Bytes format16 = pcmFormatBlock(1, 28160, 16);
    Bytes formatWithExtension = pcmFormatBlock(2, 8000, 8);
    // The first two bytes are the little-endian size of the extension, 2, and the other two its
    // content. All four must come back unchanged as part of the format block.
    formatWithExtension.insert(formatWithExtension.end(), {2, 0, 0xAB, 0xCD});
    // The items differ in what they lack: one has a data chunk of no bytes, one a format without
    // data, one neither. The second has three sample bytes, an odd count for its two channels, and
    // the reader must keep all three.
    const std::vector<WaveItemData> written = {
        item("snd11", true, 0, format16, Bytes(128, 7), true),
        item("\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2", false, 300, formatWithExtension, Bytes{1, 2, 3}, true),
        item(std::string(300, 'L'), false, 100000, format16, {}, true), // empty data chunk
        item("formatOnly", true, 1, format16, {}, false),
        item("silent", false, 0, {}, {}, false),
    };
    std::vector<WaveItemData> read;
    readSoundBank(soundBankBytes(written), read);
    // Must stop the test on a mismatch, since the loop indexes read by the length of written.
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        expectSameItem(read[i], written[i]);
}

TEST(SoundBankReader, NamesOfEveryStringTypeBecomeWindows1250)
{
    struct Case {
        const char* what;
        Write value;
        std::string want;
    };
    const Case cases[] = {
        {"short string", [](ObjectStreamWriter& w) { w.shortStringValue("click15"); }, "click15"},
        {"4-byte string", [](ObjectStreamWriter& w) { w.longStringValue("click15"); }, "click15"},
        {"4-byte string over 255", [](ObjectStreamWriter& w) { w.longStringValue(std::string(70000, 'q')); },
         std::string(70000, 'q')},
        {"UTF-16", [](ObjectStreamWriter& w) { w.utf16StringValue(u"\u017Dlu\u0165ou\u010Dk\u00FD"); },
         "\x8Elu\x9Dou\xE8k\xFD"},
        {"UTF-16 outside the code page",
         [](ObjectStreamWriter& w) { w.utf16StringValue(u"a\u4E2Db\U0001F600"); }, "a?b??"},
        {"UTF-8",
         [](ObjectStreamWriter& w) {
             w.utf8StringValue("\xC5\xBD"
                               "lu\xC5\xA5ou\xC4\x8D"
                               "k\xC3\xBD");
         },
         "\x8Elu\x9Dou\xE8k\xFD"},
        {"empty", [](ObjectStreamWriter& w) { w.shortStringValue(""); }, ""},
    };
    for (const Case& c : cases) {
        // The callback writes the type byte along with the text, so the same surrounding bank
        // serves all string types and an error points at the conversion.
        const auto items = readSoundBank(bankWithItem([&](ObjectStreamWriter& w) {
            w.shortString("Name");
            c.value(w);
        }));
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].name, c.want) << c.what;
    }
}

TEST(SoundBankReader, MaxPlayingCountOfEveryWidthAndNegativeAsZero)
{
    struct Case {
        Write value;
        std::int32_t want;
    };
    // The values sit at the edges where a wrong width or sign would show: -1 in one byte would
    // read as 255 without sign extension, and 300 does not fit one byte. The last case is the
    // lowest 32-bit value, written as a difference because 2147483648 does not fit an int.
    const Case cases[] = {
        {[](ObjectStreamWriter& w) { w.int8Value(5); }, 5},
        {[](ObjectStreamWriter& w) { w.int8Value(-1); }, 0},
        {[](ObjectStreamWriter& w) { w.int8Value(127); }, 127},
        {[](ObjectStreamWriter& w) { w.int16Value(300); }, 300},
        {[](ObjectStreamWriter& w) { w.int16Value(-300); }, 0},
        {[](ObjectStreamWriter& w) { w.int32Value(100000); }, 100000},
        {[](ObjectStreamWriter& w) { w.int32Value(2147483647); }, 2147483647},
        {[](ObjectStreamWriter& w) { w.int32Value(-2147483647 - 1); }, 0},
    };
    for (const Case& c : cases) {
        const auto items = readSoundBank(bankWithItem([&](ObjectStreamWriter& w) {
            w.shortString("MaxPlayingCount");
            c.value(w);
        }));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].maxPlayingCount, c.want);
    }
}

// Only the true type reads true; a value of another type reads false and the
// next property is still found where it lies.
TEST(SoundBankReader, LoopedIsTrueOnlyForTheTrueTypeAndStaysInStep)
{
    struct Case {
        const char* what;
        Write value;
        bool want;
    };
    // Each value has to be consumed whole although its content is ignored. If the 1 of the 1-byte
    // integer were left unread, it would be taken as the length of the next property name. An end
    // of list in the place of a value is just false and does not close the item.
    const Case cases[] = {
        {"true", [](ObjectStreamWriter& w) { w.booleanValue(true); }, true},
        {"false", [](ObjectStreamWriter& w) { w.booleanValue(false); }, false},
        {"end of list", [](ObjectStreamWriter& w) { w.endOfList(); }, false},
        {"1-byte integer 1", [](ObjectStreamWriter& w) { w.int8Value(1); }, false},
        {"2-byte integer", [](ObjectStreamWriter& w) { w.int16Value(9); }, false},
        {"4-byte integer", [](ObjectStreamWriter& w) { w.int32Value(9); }, false},
        {"short string", [](ObjectStreamWriter& w) { w.shortStringValue("True"); }, false},
        {"4-byte string", [](ObjectStreamWriter& w) { w.longStringValue("True"); }, false},
        {"UTF-16", [](ObjectStreamWriter& w) { w.utf16StringValue(u"True"); }, false},
        {"UTF-8", [](ObjectStreamWriter& w) { w.utf8StringValue("True"); }, false},
        {"byte block",
         [](ObjectStreamWriter& w) {
             w.byteBlockValue(Bytes{9, 9, 9});
         },
         false},
    };
    for (const Case& c : cases) {
        const auto items = readSoundBank(bankWithItem([&](ObjectStreamWriter& w) {
            w.shortString("Looped");
            c.value(w);
            w.shortString("Name");
            w.shortStringValue("after");
        }));
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].looped, c.want) << c.what;
        // This is the check for staying in step: the name is found only if the reader stopped
        // exactly at the end of the preceding value.
        EXPECT_EQ(items[0].name, "after") << c.what;
    }
}

TEST(SoundBankReader, ReadsEveryFormOfTheObjectAndItsItems)
{
    const auto items = readSoundBank(richBank());
    // The object's own Name, "bank", and its Tag must not turn into items or change any, so the
    // count is exactly the four of the collection.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "snd11");
    EXPECT_TRUE(items[0].looped);
    EXPECT_EQ(items[0].samples, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(items[1].name, "\x9Elu\x9D");
    EXPECT_EQ(items[1].maxPlayingCount, 300);
    EXPECT_FALSE(items[1].hasData);
    EXPECT_EQ(items[2].name, "\xE8");
    EXPECT_EQ(items[2].samples, (Bytes{9, 9}));
    EXPECT_EQ(items[3].name, std::string(300, 'x'));
    EXPECT_EQ(items[3].maxPlayingCount, 2);

    // Bytes after the closing zero are not read.
    Bytes withTail = richBank();
    withTail.insert(withTail.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(readSoundBank(withTail).size(), 4u);
}

TEST(SoundBankReader, AcceptsEveryFlagsByteAndEveryIdentifierAsObjectName)
{
    struct Prefix {
        const char* what;
        Write bytes;
    };
    // Without a prefix the next byte is already the length of the class name. Of the flags bytes,
    // F2, F3 and FF have the bit of value 2 set and are followed by an integer; F0, F1 and F4 have
    // it clear, and an integer expected there would swallow the class name.
    const Prefix prefixes[] = {
        {"none", [](ObjectStreamWriter&) {}},
        {"0xF0", [](ObjectStreamWriter& w) { w.byte(0xF0); }},
        {"0xF1", [](ObjectStreamWriter& w) { w.byte(0xF1); }},
        {"0xF4", [](ObjectStreamWriter& w) { w.byte(0xF4); }},
        {"0xF2 and a 1-byte integer",
         [](ObjectStreamWriter& w) {
             w.byte(0xF2);
             w.int8Value(-1);
         }},
        {"0xF3 and a 2-byte integer",
         [](ObjectStreamWriter& w) {
             w.byte(0xF3);
             w.int16Value(500);
         }},
        {"0xFF and a 4-byte integer",
         [](ObjectStreamWriter& w) {
             w.byte(0xFF);
             w.int32Value(1 << 20);
         }},
    };
    // Empty is allowed. Otherwise a letter or underscore comes first, with digits permitted after
    // it; the refused forms are in EachMalformedKindRaisesItsMessage.
    const char* names[] = {"", "a", "_", "_x1", "WaveList1", "Z9_"};
    for (const Prefix& p : prefixes) {
        for (const char* name : names) {
            const Bytes bank = bankFromObject([&](ObjectStreamWriter& w) {
                p.bytes(w);
                // The class name is not compared with kSoundBankClassName on loading, so any text
                // does here.
                w.shortString("AnyClass");
                w.shortString(name);
                w.shortString("List");
                w.collectionValue();
                w.startOfList();
                w.shortString("Name");
                w.shortStringValue("one");
                // The four zeros close, in this order, the item, the collection, the property list
                // and the list of child objects.
                w.endOfList();
                w.endOfList();
                w.endOfList();
                w.endOfList();
            });
            std::vector<WaveItemData> items;
            EXPECT_EQ(errorOf(bank, items), "loaded") << p.what << " / '" << name << "'";
            EXPECT_EQ(items.size(), 1u) << p.what << " / '" << name << "'";
        }
    }
}

TEST(SoundBankReader, PropertyNamesIgnoreLetterCase)
{
    // Both levels are covered: the names of the object's properties and those of an item,
    // including the dotted wave name.
    const auto items = readSoundBank(bankWithProperties([](ObjectStreamWriter& w) {
        w.shortString("TAG");
        w.int8Value(0);
        w.shortString("list");
        w.collectionValue();
        w.startOfList();
        w.shortString("NAME");
        w.shortStringValue("n");
        w.shortString("looped");
        w.booleanValue(true);
        w.shortString("maxplayingcount");
        w.int8Value(3);
        w.shortString("wave.wave");
        w.byteBlockValue(waveImage(pcmFormatBlock(1, 8000, 8), Bytes{5}));
        w.endOfList();
        w.endOfList();
    }));
    ASSERT_EQ(items.size(), 1u);
    expectSameItem(items[0], item("n", true, 3, pcmFormatBlock(1, 8000, 8), Bytes{5}, true));
}

// A second "List" is the collection assigned again: it replaces the first.
TEST(SoundBankReader, LaterListReplacesEarlierOne)
{
    const auto items = readSoundBank(bankWithProperties([](ObjectStreamWriter& w) {
        for (const char* name : {"first", "second"}) {
            w.shortString("List");
            w.collectionValue();
            w.startOfList();
            w.shortString("Name");
            w.shortStringValue(name);
            // The first zero ends the item and the second the collection, while the property list
            // stays open for the next "List".
            w.endOfList();
            w.endOfList();
        }
    }));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "second");
}

// ---------------------------------------------------------------------------
// The wave image

TEST(SoundBankWaveImage, WalksChunksWithoutPadBytes)
{
    // The two formats differ in channels, rate and bits, so the result tells which of two "fmt "
    // chunks was taken.
    const Bytes fmt1 = pcmFormatBlock(1, 11025, 8);
    const Bytes fmt2 = pcmFormatBlock(2, 44100, 16);
    struct Case {
        const char* what;
        Bytes image;
        Bytes wantFormat;
        Bytes wantSamples;
        bool wantData;
    };
    // Starts every image from a fresh writer, which supplies the RIFF header, so a callback that
    // adds nothing yields an image of the header alone.
    auto build = [](const std::function<void(WaveImageWriter&)>& chunks) {
        WaveImageWriter w;
        chunks(w);
        return w.image();
    };
    Bytes ignoredRiffSize = waveImage(fmt1, Bytes{1, 2});
    // Bytes 4 to 7 hold the RIFF size. Setting them all to FF claims about 4 GB, yet the image
    // must load, because the reader goes by the length of the byte block.
    std::fill(ignoredRiffSize.begin() + 4, ignoredRiffSize.begin() + 8, 0xFF);

    // Chunks follow each other directly: after the 3 bytes of "LIST" a reader that skipped a pad
    // byte would start at "mt " and lose the format. Four zero bytes in the place of an identifier
    // end the walk, so the size 7FFFFFFF behind them is never looked at; zeros inside a chunk, as
    // in "fact", mean nothing. An empty block is a missing sound and not an error.
    const Case cases[] = {
        {"odd chunk sizes, no pad", build([&](WaveImageWriter& w) {
             w.chunk("LIST", Bytes{1, 2, 3});
             w.chunk("fmt ", fmt1);
             w.chunk("data", Bytes{4, 5, 6, 7, 8});
             w.chunk("smpl", Bytes{9});
         }),
         fmt1, Bytes{4, 5, 6, 7, 8}, true},
        {"later chunks win", build([&](WaveImageWriter& w) {
             w.chunk("fmt ", fmt1);
             w.chunk("data", Bytes{1});
             w.chunk("fmt ", fmt2);
             w.chunk("data", Bytes{2, 2});
         }),
         fmt2, Bytes{2, 2}, true},
        {"four zero bytes end the walk", build([&](WaveImageWriter& w) {
             w.chunk("fmt ", fmt1);
             w.chunk("data", Bytes{1, 2});
             w.raw(Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
             w.chunk("data", Bytes{3});
         }),
         fmt1, Bytes{1, 2}, true},
        {"four zero bytes as the last bytes",
         build([&](WaveImageWriter& w) {
             w.chunk("data", Bytes{7});
             w.raw(Bytes{0, 0, 0, 0});
         }),
         {},
         Bytes{7},
         true},
        {"other chunks only",
         build([&](WaveImageWriter& w) {
             w.chunk("fact", Bytes{0, 0, 0, 0});
         }),
         {},
         {},
         false},
        {"no data chunk", build([&](WaveImageWriter& w) { w.chunk("fmt ", fmt2); }), fmt2, {}, false},
        {"header only", build([](WaveImageWriter&) {}), {}, {}, false},
        {"empty block: no sound", {}, {}, {}, false},
        {"RIFF size not relied on", ignoredRiffSize, fmt1, Bytes{1, 2}, true},
    };
    for (const Case& c : cases) {
        const auto items = readSoundBank(bankWithWave(c.image));
        ASSERT_EQ(items.size(), 1u) << c.what;
        EXPECT_EQ(items[0].format, c.wantFormat) << c.what;
        EXPECT_EQ(items[0].samples, c.wantSamples) << c.what;
        EXPECT_EQ(items[0].hasData, c.wantData) << c.what;
    }
}

// Within one image later chunks override earlier ones singly, but a second image starts afresh:
// the four samples of the first must not survive under the second.
TEST(SoundBankWaveImage, LaterWavePropertyReplacesTheWholeWave)
{
    const Bytes fmt = pcmFormatBlock(1, 8000, 16);
    const auto items = readSoundBank(bankWithItem([&](ObjectStreamWriter& w) {
        w.shortString("Wave.WAVE");
        w.byteBlockValue(waveImage(fmt, Bytes{1, 2, 3, 4}));
        w.shortString("Wave.WAVE");
        // The last argument leaves the data chunk out, which is why hasData is expected to be
        // false.
        w.byteBlockValue(waveImage(fmt, {}, false));
    }));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].format, fmt);
    EXPECT_TRUE(items[0].samples.empty());
    EXPECT_FALSE(items[0].hasData);
}

// ---------------------------------------------------------------------------
// Malformed banks

Bytes smallestBank()
{
    // Offsets used by the malformed cases: 0 is the type marker, 1 and 2 the resource type, 3 the
    // end of the empty resource name, 10 to 13 the signature, 14 and 15 the empty class and object
    // names, 16 the end of the properties and 17 the end of the child objects.
    return {0xFF, 10, 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'P', 'F', '0', 0, 0, 0, 0};
}

Bytes patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> values)
{
    // Overwrites in place and never grows the vector, so at plus the number of values must not
    // exceed its size. The parameter is a copy, and the caller's bytes stay as they were.
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

Bytes withObjectName(std::string_view name)
{
    // The name is written without a check, so that forms which are no identifier reach the reader.
    // Both lists are empty, which leaves the name as the one thing that can be wrong.
    return bankFromObject([&](ObjectStreamWriter& w) {
        w.shortString(kSoundBankClassName);
        w.shortString(name);
        w.endOfList();
        w.endOfList();
    });
}

Bytes withItemName(const Write& value)
{
    return bankWithItem([&](ObjectStreamWriter& w) {
        w.shortString("Name");
        value(w);
    });
}

Bytes withItemProperty(std::string_view name, const Write& value)
{
    // The value is closed off by well-formed bytes, so a reader that accepted the bad value would
    // load the bank and the test would notice.
    return bankWithItem([&](ObjectStreamWriter& w) {
        w.shortString(name);
        value(w);
    });
}

Bytes withObjectProperty(std::string_view name, const Write& value)
{
    // The property belongs to the object itself and not to an item; the two levels accept
    // different names, and both report an unknown one with the same wording.
    return bankWithProperties([&](ObjectStreamWriter& w) {
        w.shortString(name);
        value(w);
    });
}

Bytes rawWave(std::string_view bytes)
{
    return bankWithWave(text(bytes));
}

Bytes waveWithTail(const Bytes& tail)
{
    WaveImageWriter w;
    // A complete "fmt " chunk comes first, so the walk has already advanced when it meets the tail
    // and its bounds are tested away from the start of the image.
    w.chunk("fmt ", pcmFormatBlock(1, 8000, 8));
    w.raw(tail);
    return bankWithWave(w.image());
}

TEST(SoundBankErrors, EachMalformedKindRaisesItsMessage)
{
    struct Case {
        std::string what;
        Bytes bank;
        std::string message;
    };
    auto u32le = [](std::uint32_t v) {
        // Each cast keeps the low 8 bits, so 80000000 hexadecimal becomes 0, 0, 0, 80, the byte
        // order of a chunk size.
        return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    };
    // Most cases differ from a loadable bank in one place. The type must match in both bytes: 0,
    // 10 is 2560 and not 10. An unknown property is reported before its value is read, so garbage
    // behind the name does not change the message. In that message the name appears as UTF-8, E9
    // becoming C3 A9, and control bytes become question marks; the name with a zero in it needs an
    // explicit length of 5.
    std::vector<Case> cases = {
        // Header and signature.
        {"empty file", {}, kBadStream},
        {"wrong type marker", patched(smallestBank(), 0, {0xFE}), kBadStream},
        {"resource type 11", patched(smallestBank(), 1, {11}), kBadStream},
        {"resource type in the high byte", patched(smallestBank(), 1, {0, 10}), kBadStream},
        {"resource name without its zero", {0xFF, 10, 0, 'A', 'B', 'C'}, kBadStream},
        {"signature TPF1", patched(smallestBank(), 13, {'1'}), kBadStream},

        // The object.
        {"object name beginning with a digit", withObjectName("1a"), kBadStream},
        {"object name with a hyphen", withObjectName("a-b"), kBadStream},
        {"object name with a space", withObjectName("a b"), kBadStream},
        {"object name with a Windows-1250 letter", withObjectName("\xE8"), kBadStream},
        {"flags byte announcing a string", bankFromObject([](ObjectStreamWriter& w) {
             // The flags byte promises an integer, and the value that follows has another type.
             w.byte(0xF2);
             w.shortStringValue("x");
         }),
         kBadStream},
        {"unknown object property",
         withObjectProperty("Color", [](ObjectStreamWriter& w) { w.int8Value(0); }),
         "Property Color does not exist"},
        {"unknown property named in Windows-1250",
         withObjectProperty("D\xE9lka", [](ObjectStreamWriter& w) { w.int8Value(0); }),
         "Property D\xC3\xA9lka does not exist"},
        {"unknown property with control bytes",
         withObjectProperty(std::string_view("N\0m\te", 5), [](ObjectStreamWriter& w) { w.int8Value(0); }),
         "Property N?m?e does not exist"},
        {"unknown property before garbage",
         withObjectProperty("Wave", [](ObjectStreamWriter& w) { w.byte(0xEE); }),
         "Property Wave does not exist"},
        {"List as a list", withObjectProperty("List", [](ObjectStreamWriter& w) { w.startOfList(); }),
         kBadStream},
        {"List as a byte block",
         withObjectProperty("List", [](ObjectStreamWriter& w) { w.byteBlockValue(Bytes{}); }), kBadStream},
        {"object Name as an integer",
         withObjectProperty("Name", [](ObjectStreamWriter& w) { w.int8Value(1); }), kBadStream},
        {"Tag as a string", withObjectProperty("Tag", [](ObjectStreamWriter& w) { w.shortStringValue("1"); }),
         kBadStream},
        {"child objects", patched(smallestBank(), 17, {1}), kBadStream},

        // The collection and its items.
        {"item without its start byte", bankWithItems([](ObjectStreamWriter& w) { w.shortStringValue("x"); }),
         kBadStream},
        {"order number without a start byte", bankWithItems([](ObjectStreamWriter& w) {
             // At most one order number may come before an item, so after the first the start of
             // the item is required.
             w.int8Value(1);
             w.int8Value(2);
         }),
         kBadStream},
        {"unknown item property", withItemProperty("Volume", [](ObjectStreamWriter& w) { w.int8Value(0); }),
         "Property Volume does not exist"},
        {"item property Wave alone",
         withItemProperty("Wave", [](ObjectStreamWriter& w) { w.byteBlockValue({}); }),
         "Property Wave does not exist"},
        {"item Name as an integer", withItemName([](ObjectStreamWriter& w) { w.int8Value(1); }), kBadStream},
        {"MaxPlayingCount as a string",
         withItemProperty("MaxPlayingCount", [](ObjectStreamWriter& w) { w.shortStringValue("2"); }),
         kBadStream},
        {"Wave.WAVE as a 4-byte string",
         withItemProperty("Wave.WAVE", [](ObjectStreamWriter& w) { w.longStringValue("RIFF"); }), kBadStream},
        {"Looped as a collection",
         withItemProperty("Looped", [](ObjectStreamWriter& w) { w.collectionValue(); }), kBadStream},
        {"Looped as a list", withItemProperty("Looped", [](ObjectStreamWriter& w) { w.startOfList(); }),
         kBadStream},

        // The wave image.
        {"wave without RIFF", rawWave("RIFX\4\0\0\0WAVE"), kBadWave},
        {"wave without WAVE", rawWave("RIFF\4\0\0\0AVI "), kBadWave},
        {"wave shorter than its header", rawWave("RIFF\4\0\0\0"), kBadWave},
        {"chunk past the end of the wave", waveWithTail({'d', 'a', 't', 'a', 100, 0, 0, 0, 1, 2}), kBadWave},
        {"chunk size cut short", waveWithTail({'d', 'a', 't', 'a', 1, 0}), kBadWave},
        {"chunk identifier cut short", waveWithTail({'d', 'a'}), kBadWave},

        // Lengths past the end of the file, small and huge.
        {"byte block past the end",
         withItemProperty("Wave.WAVE",
                          [](ObjectStreamWriter& w) {
                              // A byte block that claims 1000 bytes with four bytes of content;
                              // the few closing zeros after them do not make up the difference.
                              w.byte(10);
                              w.u32(1000);
                              w.raw("RIFF");
                          }),
         kBadStream},
        {"property name past the end",
         Bytes{0xFF, 10, 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'P', 'F', '0', 0, 0, 200, 'L'}, kBadStream},
    };

    // Type bytes the stream format has but no property here takes, and
    // bytes that are no type at all.
    for (int type : {0, 1, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19, 21, 100, 255})
        cases.push_back({"item Name of type " + std::to_string(type),
                         withItemName([type](ObjectStreamWriter& w) { w.byte(std::uint8_t(type)); }),
                         kBadStream});
    // Type 0 is missing here, unlike in the list for Name, because as a value of Looped an end of
    // list is accepted and reads false.
    for (int type : {5, 7, 11, 13, 15, 16, 17, 19, 21, 255})
        cases.push_back(
            {"Looped of type " + std::to_string(type),
             withItemProperty("Looped", [type](ObjectStreamWriter& w) { w.byte(std::uint8_t(type)); }),
             kBadStream});

    // Huge lengths and counts in a file of about a hundred bytes.
    for (std::uint32_t huge : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        const std::string h = std::to_string(huge);
        for (std::uint8_t type : {10, 12, 18, 20}) {
            // Type 10 is the byte block and goes to the wave property; the other three are string
            // types and go to Name. Each property thus accepts the type, and the length alone is
            // at fault.
            const std::string property = type == 10 ? "Wave.WAVE" : "Name";
            Bytes bank = withItemProperty(property, [&](ObjectStreamWriter& w) {
                w.byte(type);
                w.u32(huge);
                w.raw(Bytes(8, 'x'));
            });
            cases.push_back({"type " + std::to_string(type) + " length " + h, bank, kBadStream});
        }
        Bytes tail = text("data");
        const Bytes size = u32le(huge);
        tail.insert(tail.end(), size.begin(), size.end());
        // Three bytes stand where the size claims far more. Adding the largest size to an offset
        // of 8 in 32 bits gives 7, so a bounds check that wraps around would let it through.
        tail.insert(tail.end(), {1, 2, 3});
        cases.push_back({"chunk size " + h, waveWithTail(tail), kBadWave});
    }

    for (const Case& c : cases) {
        // Reset after all banks have been built, so that what follows measures the load itself and
        // the small strings of the comparison.
        largestAllocation = 0;
        EXPECT_EQ(errorOf(c.bank), c.message) << c.what;
        // The limit is 1 MiB, while the smallest of the huge lengths is nearly 2 GiB. Even one
        // buffer reserved by such a length before it is checked would exceed it.
        EXPECT_LT(largestAllocation.load(), 1u << 20) << c.what;
    }
}

TEST(SoundBankErrors, ItemsBeforeTheFaultStayLoaded)
{
    auto namedItem = [](ObjectStreamWriter& w, const char* name) {
        w.startOfList();
        w.shortString("Name");
        w.shortStringValue(name);
        w.endOfList();
    };
    struct Case {
        const char* what;
        Write fault;
        std::string message;
    };
    // Each fault is written inside the third item, after its name. In the last case the 20 is read
    // as the length of a property name, but only 17 bytes remain: the closing zero, the fourth
    // item of 13 bytes and three more zeros.
    const Case cases[] = {
        {"bad wave",
         [](ObjectStreamWriter& w) {
             w.shortString("Wave.WAVE");
             w.byteBlockValue(text("RIFFxxxxWAVX"));
         },
         kBadWave},
        {"unknown property",
         [](ObjectStreamWriter& w) {
             w.shortString("Pan");
             w.int8Value(0);
         },
         "Property Pan does not exist"},
        {"cut short", [](ObjectStreamWriter& w) { w.byte(20); }, kBadStream},
    };
    for (const Case& c : cases) {
        Bytes bank = bankWithItems([&](ObjectStreamWriter& w) {
            namedItem(w, "one");
            namedItem(w, "two");
            w.startOfList();
            w.shortString("Name");
            w.shortStringValue("three");
            c.fault(w);
            w.endOfList();
            namedItem(w, "four");
        });
        std::vector<WaveItemData> items;
        EXPECT_EQ(errorOf(bank, items), c.message) << c.what;
        // The third item is dropped although its name was already read, because an item counts
        // only once it is complete. The fourth lies behind the fault and is never reached.
        ASSERT_EQ(items.size(), 2u) << c.what;
        EXPECT_EQ(items[0].name, "one");
        EXPECT_EQ(items[1].name, "two");
    }
}

TEST(SoundBankErrors, EveryTruncationFailsAsAStreamFault)
{
    const Bytes full = richBank();
    std::vector<WaveItemData> items;
    // The uncut bank must load, or the failures below would prove nothing about the cuts.
    ASSERT_EQ(errorOf(full, items), "loaded");
    const std::size_t fullCount = items.size();

    std::size_t previous = 0;
    for (std::size_t length = 0; length < full.size(); ++length) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        // A cut inside a wave must give the stream message too and not the wave message: the byte
        // block is longer than the rest of the file, and this is noticed before the image is
        // examined.
        ASSERT_EQ(errorOf(cut, items), kBadStream) << "length " << length;
        // Items appear one by one as the cut moves past each of them.
        ASSERT_GE(items.size(), previous) << "length " << length;
        // The same vector is used for all lengths, so a load that appended to the earlier items
        // would exceed the full count here.
        ASSERT_LE(items.size(), fullCount) << "length " << length;
        previous = items.size();
    }
    // The longest cut lacks just the final zero. By then all items are stored, yet the load still
    // has to fail.
    EXPECT_EQ(previous, fullCount);
}

// Random damage anywhere: the load either succeeds or raises one of the
// reader's messages; nothing else escapes and nothing crashes.
TEST(SoundBankErrors, DamagedBanksFailCleanly)
{
    const Bytes full = richBank();
    // A fixed start value gives the same damage on each run, so the round number in a failure
    // message is enough to repeat it.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat quickly, the very lowest just alternates, so
        // the bottom 8 are thrown away before the result is used with a remainder.
        return seed >> 8;
    };
    int loaded = 0;
    for (int round = 0; round < 5000; ++round) {
        Bytes bank = full;
        const int damage = 1 + static_cast<int>(next() % 4);
        // One to four bytes are overwritten, possibly the same one twice or with the value it
        // already had. The new value is drawn before the position, since the right side of an
        // assignment is evaluated first, which keeps the sequence fixed.
        for (int d = 0; d < damage; ++d)
            bank[next() % bank.size()] = static_cast<std::uint8_t>(next());
        const std::string result = errorOf(bank);
        // The unknown property's name can be any damaged text, so just the start and the end of
        // that message are compared.
        const bool known = result == "loaded" || result == kBadStream || result == kBadWave ||
                           (result.starts_with("Property ") && result.ends_with(" does not exist"));
        ASSERT_TRUE(known) << "round " << round << ": " << result;
        loaded += result == "loaded";
    }
    // Damage inside samples or names leaves the bank loadable: the rounds
    // reached both outcomes.
    EXPECT_GT(loaded, 0);
    // If all rounds loaded, the damage would not have reached the structure and the error paths
    // would be untested.
    EXPECT_LT(loaded, 5000);
}

TEST(SoundBankErrors, MissingFileNamesThePath)
{
    try {
        readSoundBankFile("/nonexistent-folder/sounds.dat");
        FAIL() << "loaded a file that does not exist";
    } catch (const Error& e) {
        // Looks for the path anywhere in the message, so the rest of the wording can change
        // without breaking this test.
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/sounds.dat"), std::string::npos)
            << e.what();
    }
}

// ---------------------------------------------------------------------------
// Lookup

TEST(SoundBankLookup, IgnoresLetterCaseAndTakesTheItemReadLast)
{
    const auto items = readSoundBank(bankWithItems([](ObjectStreamWriter& w) {
        int order = 0;
        for (const char* name : {"click15", "snd11", "CLICK15", "other"}) {
            // Order numbers run from 0 to 3. The increment happens here, so the counts written
            // below run from 1 to 4.
            w.int8Value(static_cast<std::int8_t>(order++));
            w.startOfList();
            w.shortString("Name");
            w.shortStringValue(name);
            w.shortString("MaxPlayingCount");
            w.int8Value(static_cast<std::int8_t>(order));
            w.endOfList();
        }
    }));
    ASSERT_EQ(items.size(), 4u);
    for (const char* asked : {"click15", "CLICK15", "Click15"}) {
        const WaveItemData* found = findWave(items, asked);
        ASSERT_NE(found, nullptr) << asked;
        // Addresses are compared, not names, because items 0 and 2 both match without regard to
        // case. It also shows that the lookup points into the vector, which must therefore outlive
        // the result.
        EXPECT_EQ(found, &items[2]) << asked;
    }
    EXPECT_EQ(&requireWave(items, "SND11"), &items[1]);
    // Neither a beginning of the name nor a longer name counts as a match; the whole name must
    // agree.
    EXPECT_EQ(findWave(items, "click1"), nullptr);
    EXPECT_EQ(findWave(items, "click155"), nullptr);
    EXPECT_EQ(findWave({}, "click15"), nullptr);
}

TEST(SoundBankLookup, NotFoundNamesTheWave)
{
    const std::vector<WaveItemData> items = {item("snd11", true, 0, {}, {}, false)};
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"click15", "Wave 'click15' not found"},
        {"", "Wave '' not found"},
        {"\x9Aum", "Wave '\xC5\xA1um' not found"}, // šum, shown as UTF-8
    };
    for (const Case& c : cases) {
        try {
            requireWave(items, c.name);
            // Reached only when no exception came. It records the failure and lets the remaining
            // names be checked.
            ADD_FAILURE() << "found " << c.name;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Windows-1250 letters fold like their Unicode counterparts; signs that share
// the letter block (multiplication and division) stay apart.
TEST(SoundBankLookup, Windows1250LettersMatchTheirOtherCase)
{
    struct Restore {
        // Called with null, setlocale just reports the current locale. The text is copied because
        // a later call may overwrite it, and the destructor then restores it on each way out,
        // including the skip below.
        std::string saved = std::setlocale(LC_CTYPE, nullptr);
        ~Restore() { std::setlocale(LC_CTYPE, saved.c_str()); }
    } restore;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale to compare the letter case with";
    int pairs = 0;
    // Compares each byte with each other in both orders. The Unicode lower case is the reference:
    // 8A maps to U+0160, whose lower case U+0161 is what 9A maps to, so the two must match. Zero
    // is left out.
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            const auto ua = static_cast<std::wint_t>(cp1250ToUnicode(static_cast<unsigned char>(a)));
            const auto ub = static_cast<std::wint_t>(cp1250ToUnicode(static_cast<unsigned char>(b)));
            const bool want = std::towlower(ua) == std::towlower(ub);
            const bool got = sameWaveName(std::string(1, char(a)), std::string(1, char(b)));
            EXPECT_EQ(got, want) << "bytes " << a << " and " << b;
            // Counts pairs of different bytes that match, to prove that the locale really knew
            // these letters.
            pairs += want && a != b;
        }
    }
    // 26 pairs are the basic Latin letters, 30 come from C0 to DE without the sign at D7, and 10
    // lie between 8A and BF, making 132 in both orders. With a locale that folds only ASCII the
    // loops could agree on too little, and this count would catch it.
    EXPECT_GE(pairs, 2 * (26 + 30 + 10)); // both orders of each pair
    EXPECT_TRUE(sameWaveName("\x8A"
                             "UM",
                             "\x9A"
                             "um"));
    // The two signs are 20 hexadecimal apart, just like the upper and lower case letters around
    // them, so folding by a fixed distance would wrongly join them.
    EXPECT_FALSE(sameWaveName("\xD7", "\xF7"));
}

// ---------------------------------------------------------------------------
// Formats the sound output plays

TEST(SoundBankPcmFormat, AcceptsOnlyPlainPcmOfEightOrSixteenBits)
{
    auto with = [](Bytes format, std::size_t at, std::initializer_list<std::uint8_t> values) {
        return patched(std::move(format), at, values);
    };
    const Bytes mono16 = pcmFormatBlock(1, 28160, 16);
    Bytes extended = pcmFormatBlock(2, 22050, 8);
    // An extension size of zero makes the block two bytes longer than plain PCM needs, and it must
    // still be accepted.
    extended.insert(extended.end(), {0, 0});
    struct Case {
        const char* what;
        Bytes format;
        bool playable;
        PcmFormat want;
    };
    // Offsets into the block are 0 for the format tag and 12 for the bytes per frame, both
    // little-endian. A frame is channels times bits divided by 8, so 16-bit stereo has 4 and a 4
    // on 16-bit mono is refused. Rates from 100 to 200000 are accepted, both ends included. The
    // cut at 14 bytes removes the bits field.
    const Case cases[] = {
        {"16-bit mono", mono16, true, {1, 28160, 16, 2}},
        {"8-bit stereo with an empty extension", extended, true, {2, 22050, 8, 2}},
        {"16-bit stereo", pcmFormatBlock(2, 48000, 16), true, {2, 48000, 16, 4}},
        {"lowest rate", pcmFormatBlock(1, 100, 8), true, {1, 100, 8, 1}},
        {"highest rate", pcmFormatBlock(1, 200000, 8), true, {1, 200000, 8, 1}},
        {"rate 99", pcmFormatBlock(1, 99, 8), false, {}},
        {"rate 200001", pcmFormatBlock(1, 200001, 8), false, {}},
        {"rate 0", pcmFormatBlock(1, 0, 16), false, {}},
        {"float tag", with(mono16, 0, {3}), false, {}},
        {"extensible tag", with(mono16, 0, {0xFE, 0xFF}), false, {}},
        {"24 bits", pcmFormatBlock(1, 8000, 24), false, {}},
        {"no channels", pcmFormatBlock(0, 8000, 16), false, {}},
        {"three channels", pcmFormatBlock(3, 8000, 16), false, {}},
        {"block alignment of stereo on mono", with(mono16, 12, {4}), false, {}},
        {"cut before the bits", Bytes(mono16.begin(), mono16.begin() + 14), false, {}},
        {"empty", {}, false, {}},
    };
    for (const Case& c : cases) {
        const auto got = playablePcmFormat(c.format);
        // Stops on a mismatch, because the branch below follows the actual result and would
        // otherwise check a refused format as a good one.
        ASSERT_EQ(got.has_value(), c.playable) << c.what;
        if (got) {
            EXPECT_EQ(got->channels, c.want.channels) << c.what;
            EXPECT_EQ(got->rateHz, c.want.rateHz) << c.what;
            EXPECT_EQ(got->bitsPerSample, c.want.bitsPerSample) << c.what;
            EXPECT_EQ(got->bytesPerFrame, c.want.bytesPerFrame) << c.what;
        } else {
            try {
                // A format that gives no value must also raise the error here, so both functions
                // are held to the same decision.
                requirePlayablePcmFormat(c.format);
                ADD_FAILURE() << c.what << " was accepted";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), "Sound Buffer cannot be made") << c.what;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The bank the build ships

std::vector<std::int16_t> samples16(const WaveItemData& wave)
{
    std::vector<std::int16_t> out;
    // Joins two bytes with the low one first: 18 and FC give FC18, which as a signed 16-bit number
    // is -1000. The condition leaves out an odd last byte instead of reading past the end.
    for (std::size_t i = 0; i + 1 < wave.samples.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(wave.samples[i] | (wave.samples[i + 1] << 8)));
    return out;
}

// Magnitudes of the first harmonics of a 64-sample period.
std::vector<double> harmonics(const std::vector<std::int16_t>& period)
{
    std::vector<double> out;
    // A plain Fourier sum over one period. Entry 0 is the constant offset, entry 1 the fundamental
    // and entry 32 the highest frequency 64 samples can hold; for real samples the entries above
    // would only mirror these. A pure sine of amplitude 1000 gives 32000 in entry 1.
    for (int k = 0; k <= 32; ++k) {
        std::complex<double> sum;
        for (std::size_t n = 0; n < period.size(); ++n)
            sum += double(period[n]) * std::polar(1.0, -2 * std::numbers::pi * k * double(n) / 64);
        out.push_back(std::abs(sum));
    }
    return out;
}

TEST(SoundBankShipped, HoldsTheWavesTheProgramPlays)
{
    std::vector<WaveItemData> items;
    // The path comes from a macro set outside this code, so the test reads the real file and not a
    // bank built in memory.
    readSoundBankFile(KALMIRA_SOUNDS_DAT, items);

    std::vector<std::string> names;
    for (const auto& i : items)
        names.push_back(i.name);
    EXPECT_EQ(names, (std::vector<std::string>{"snd11", "snd13", "snd23", "snd33", "snd43", "click15"}));

    // Filled in the order of the loop below, so entry 0 belongs to "snd11". The comparisons after
    // the loop rely on that.
    std::vector<double> brightness;
    for (const char* name : {"snd11", "snd13", "snd23", "snd33", "snd43"}) {
        SCOPED_TRACE(name);
        const WaveItemData& wave = requireWave(items, name);
        EXPECT_TRUE(wave.looped);
        const auto format = playablePcmFormat(wave.format);
        ASSERT_TRUE(format.has_value());
        EXPECT_EQ(format->channels, 1);
        EXPECT_EQ(format->bitsPerSample, 16);

        const auto s = samples16(wave);
        // The fixed indices below and the period of 64 built into harmonics both need exactly this
        // many samples.
        ASSERT_EQ(s.size(), 64u);
        int peak = 0;
        int largestStep = 0;
        // This symmetry cancels the constant offset and all even harmonics, so any overtones of
        // the tone are odd ones.
        for (std::size_t i = 0; i < 64; ++i) {
            // Half a period on, the tone is the same with the sign turned.
            EXPECT_EQ(s[i], -s[(i + 32) % 64]) << "sample " << i;
            peak = std::max(peak, std::abs(int(s[i])));
            if (i > 0)
                largestStep = std::max(largestStep, std::abs(s[i] - s[i - 1]));
        }
        // Audible, and four voices of a chord together stay clear of clipping.
        EXPECT_GT(peak, 2000);
        // Allows a peak of at most 8191, since four times that is 32764.
        EXPECT_LE(4 * peak, 32767);
        // The loop seam is no steeper than the tone itself.
        EXPECT_LE(std::abs(s[0] - s[63]), largestStep);

        // One period: the fundamental outweighs every other component.
        const auto h = harmonics(s);
        // The constant offset must stay below a thousandth of the fundamental, or starting and
        // stopping the tone would add a jump.
        EXPECT_LT(h[0], 0.001 * h[1]);
        for (int k = 2; k <= 32; ++k)
            EXPECT_LT(h[k], h[1]) << "harmonic " << k;
        // Squares are summed, so this is the energy of the overtones relative to the fundamental.
        // A single overtone at a quarter of its strength gives 0.0625.
        double overtones = 0;
        for (int k = 2; k <= 32; ++k)
            overtones += h[k] * h[k];
        brightness.push_back(overtones / (h[1] * h[1]));
    }
    // Timbre 1 is a pure tone; timbre 3 carries clear overtones.
    EXPECT_LT(brightness[0], 1e-5);
    // The limit of 0.05 is 5000 times the one for the first tone, which itself allows overtones of
    // about 0.3 percent in strength.
    for (std::size_t i = 1; i < brightness.size(); ++i)
        EXPECT_GT(brightness[i], 0.05);

    const WaveItemData& click = requireWave(items, "click15");
    EXPECT_FALSE(click.looped);
    EXPECT_GE(click.maxPlayingCount, 0);
    EXPECT_LE(click.maxPlayingCount, 4);
    const auto format = playablePcmFormat(click.format);
    ASSERT_TRUE(format.has_value());
    // Bytes divided by the frame size give frames, and frames divided by the rate give seconds.
    // For example, 882 bytes at 2 bytes per frame and 44100 Hz are 441 frames, or 10 ms. Starting
    // with a double keeps the divisions from being cut to whole numbers.
    const double lengthMs = 1000.0 * double(click.samples.size()) / format->bytesPerFrame / format->rateHz;
    EXPECT_GE(lengthMs, 5);
    EXPECT_LE(lengthMs, 100);
    const auto s = samples16(click);
    EXPECT_GT(*std::max_element(s.begin(), s.end()), 1000);
}

TEST(SoundBankShipped, CarriesTheResourceHeaderAndClassName)
{
    std::ifstream file(KALMIRA_SOUNDS_DAT, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // buffer iterators deliver each byte, where formatted reading would skip those that look like
    // white space.
    const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Guards the fixed offsets below against an empty or unopened file.
    ASSERT_GT(bytes.size(), 64u);
    EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 3)), (Bytes{0xFF, 10, 0}));
    const Bytes tpf0 = text("TPF0");
    // Searched for instead of expected at a fixed offset, because the resource name in front of it
    // varies in length.
    const auto at = std::search(bytes.begin(), bytes.end(), tpf0.begin(), tpf0.end());
    ASSERT_NE(at, bytes.end());
    // The four signature bytes are followed by one length byte, here 24, and then the class name.
    // The name is compared with literal text, so a changed kSoundBankClassName cannot pass
    // unnoticed.
    const std::string className(at + 5, at + 5 + *(at + 4));
    EXPECT_EQ(className, "TWaveCollectionComponent");
}

} // namespace
} // namespace kalmira
