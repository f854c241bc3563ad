/*
 * Checks loading and saving of the memory image against real files in a scratch folder. The tests
 * share one global array, ramImage, which SetUp clears before each test. A file with a known byte
 * pattern is loaded, compared address by address and saved again; the failure tests make the path
 * unusable and look at the error raised.
 */
#include "base/Error.h"
#include "files/RamImage.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace kalmira {
namespace {

namespace fs = std::filesystem;

class RamImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = (folder / "ram.dat").string();
        ramImage.fill(0);
    }
    void write(std::size_t size)
    {
        // The bytes run from 1 to 251 and are never 0, so a loaded byte differs from cleared
        // memory. The period of 251 also reveals a shift by 256: address 256 holds 6, not 1.
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i % 251 + 1));
    }
    std::string read() const { return test::readWholeFile(path); }
    test::ScratchFolder folder{"ram"};
    std::string path;
};

TEST_F(RamImageTest, LoadTakesAtMostTheImageAndEveryExitWritesItWhole)
{
    const struct {
        const char* name;
        std::size_t size;
        bool exists;
    } cases[] = {
        {"100 bytes", 100, true},
        {"empty", 0, true},
        {"70000 bytes", 70000, true},
        {"no file", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pass ended with a save, so without this removal the "no file" case would
        // find that file.
        fs::remove(path);
        ramImage.fill(0);
        if (c.exists)
            write(c.size);
        loadRamImage(path);
        const std::size_t loaded = std::min(c.size, kRamSize);
        for (std::size_t i = 0; i < kRamSize; ++i) {
            const auto want = static_cast<std::uint8_t>(i < loaded ? i % 251 + 1 : 0);
            if (ramImage[i] != want) {
                ADD_FAILURE() << "address " << i;
                break;
            }
        }
        saveRamImage(path);
        const std::string saved = read();
        ASSERT_EQ(saved.size(), kRamSize);
        EXPECT_EQ(0, std::memcmp(saved.data(), ramImage.data(), kRamSize));
    }
}

TEST_F(RamImageTest, RefusedWriteKeepsTheSavedMemory)
{
    write(100);
    const std::string before = read();
    ::chmod(path.c_str(), 0444);
    // Memory must differ from the file, or a write that went through would go unnoticed.
    ramImage.fill(7);
    try {
        saveRamImage(path);
        FAIL() << "a read-only ram.dat must not be replaced";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(read(), before);
}

TEST_F(RamImageTest, WriteIntoAMissingFolderFailsWithItsPath)
{
    const std::string missing = (folder / "gone" / "ram.dat").string();
    // The inner catch checks the text and rethrows, so that EXPECT_THROW still sees the exception
    // and its type.
    EXPECT_THROW(
        {
            try {
                saveRamImage(missing);
            } catch (const Error& error) {
                EXPECT_EQ(std::string(error.what()), "Unable to write to " + missing);
                throw;
            }
        },
        Error);
}

TEST_F(RamImageTest, UnreadableRamImageIsAnError)
{
    fs::create_directory(path); // a folder where the file should be
    EXPECT_THROW(loadRamImage(path), Error);
}

} // namespace
} // namespace kalmira
