#include "basic/ProgramFile.h"

#include "base/Cp1250.h"
#include "files/DataFile.h"

namespace kalmira {

std::string readBasicFile(const std::filesystem::path& path)
{
    FileBytes file = readPlainFile(path.string(), kMaxProgramFileBytes);
    const std::string refused = cp1250ToUtf8(basicText(BasicText::unableToRead)) + " " + path.string();
    switch (file.fault) {
    case ReadFault::none: return std::move(file.bytes);
    case ReadFault::tooLarge:
        throw Error(refused + ": " + cp1250ToUtf8(basicText(BasicText::tooLarge)) + " " +
                    std::to_string(kMaxProgramFileBytes >> 20) + " MB");
    case ReadFault::notAFile: throw Error(refused + ": " + cp1250ToUtf8(basicText(BasicText::notAFile)));
    case ReadFault::missing:
    case ReadFault::failed: break;
    }
    throw Error(refused);
}

void ProgramFile::open(const std::filesystem::path& path)
{
    std::string bytes = readBasicFile(path);
    program_ = loadBasicProgram(bytes);
    bytes_ = std::move(bytes);
    path_ = path;
}

void ProgramFile::close()
{
    *this = ProgramFile();
}

bool ProgramFile::reloadIfChanged()
{
    std::string bytes = readBasicFile(path_);
    if (bytes == bytes_)
        return false;
    program_ = loadBasicProgram(bytes);
    bytes_ = std::move(bytes);
    return true;
}

} // namespace kalmira
