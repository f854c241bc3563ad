#include "basic/BasicTexts.h"
#include "basic/Basic.h"

#include "base/Cp1250.h"
#include "texts/ResourceLocalizer.h"

namespace kalmira {

std::string basicText(BasicText which)
{
    return text(static_cast<int>(which));
}

namespace {

std::string messageOf(BasicText reason, int line, bool numbered, const std::string& detail)
{
    return cp1250ToUtf8(basicText(reason)) + (detail.empty() ? "" : " (" + detail + ")") +
           cp1250ToUtf8(basicText(numbered ? BasicText::inLine : BasicText::inFileLine)) +
           std::to_string(line);
}

} // namespace

BasicError::BasicError(BasicText reason, int line, bool numbered, const std::string& detail)
    : Error(messageOf(reason, line, numbered, detail)), reason_(reason), line_(line), numbered_(numbered)
{
}

} // namespace kalmira
