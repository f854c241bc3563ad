// The keyboard description files (*.kky): one "code=name" line per character.

#include "FuzzInput.h"

#include "base/Error.h"
#include "keyboard/KeyboardFile.h"

using namespace kalmira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzz::workFolder() / "keyboard.kky";
    fuzz::writeFile(path, fuzz::asText(data, size));

    try {
        readKeyboardFile(path);
    } catch (const Error& e) {
        // The message quotes the file's bytes; it must stay a bounded text.
        fuzz::check(std::string_view(e.what()).size() <= 4 * KeyboardTextFile::kMaxLineLength + 64,
                    "error message longer than a line can make it");
    }
    // Every text came from one line of the file, so none can be longer than
    // a line is kept, nor than the file.
    for (const echokeytype& key : echoKeys)
        fuzz::check(key.text.size() <= KeyboardTextFile::kMaxLineLength && key.text.size() <= size,
                    "an entry is longer than its line");
    return 0;
}
