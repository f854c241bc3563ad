#pragma once

#include "base/Cp1250.h"

#include <QString>
#include <string>

// The edge between the system's Windows-1250 text and Qt's UTF-16.
namespace kalmira {

inline QString toQ(const std::string& cp1250)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1250.size()));
    for (char c : cp1250)
        out.append(QChar(static_cast<char16_t>(cp1250ToUnicode(static_cast<unsigned char>(c)))));
    return out;
}

inline std::string fromQ(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar ch : text) {
        const int byte = unicodeToCp1250(ch.unicode());
        out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return out;
}

} // namespace kalmira
