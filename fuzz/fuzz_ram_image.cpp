// The memory image (ram.dat): loaded whole or in part at start-up, saved at
// every exit.

#include "FuzzInput.h"

#include "base/Error.h"
#include "files/RamImage.h"

#include <algorithm>

using namespace kalmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = (fuzz::workFolder() / "ram.dat").string();
    fuzz::writeFile(path, fuzz::asText(data, size));

    // A pattern the input is unlikely to repeat, to see what a short file
    // leaves untouched.
    for (std::size_t i = 0; i < ramImage.size(); ++i)
        ramImage[i] = static_cast<std::uint8_t>(i * 7 + 3);
    try {
        loadRamImage(path);
    } catch (const Error&) {
        fuzz::fail("a readable file was refused");
    }
    const std::size_t loaded = std::min(size, ramImage.size());
    fuzz::check(std::equal(data, data + loaded, ramImage.begin()), "loaded bytes differ from the file");
    for (std::size_t i = loaded; i < ramImage.size(); ++i)
        fuzz::check(ramImage[i] == static_cast<std::uint8_t>(i * 7 + 3),
                    "a short file changed memory past its end");

    // What is saved loads back as it was.
    const auto saved = ramImage;
    saveRamImage(path);
    ramImage.fill(0);
    loadRamImage(path);
    fuzz::check(ramImage == saved, "a saved image does not load back");
    return 0;
}
