#include "basic/ProgramFile.h"

#include "base/Cp1250.h"

#include <fstream>
#include <system_error>

namespace kalmira {

std::string readBasicFile(const std::filesystem::path& path)
{
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (regular && in) {
        bytes.resize(kMaxProgramFileBytes + 1);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    if (!regular || !in.eof() || in.bad() || bytes.size() > kMaxProgramFileBytes)
        throw Error(cp1250ToUtf8(basicText(BasicText::unableToRead)) + " " + path.string());
    return bytes;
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
