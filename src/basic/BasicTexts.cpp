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

// A line of a listing is seldom longer than a row or two; a generated one may
// be megabytes, which no one wants to hear.
constexpr std::size_t kMaxQuotedLine = 240;
// The word reading stopped at may be a whole text constant.
constexpr std::size_t kMaxQuotedWord = 40;

std::string quoted(const std::string& cp1250, std::size_t most)
{
    // A message is printed, spoken and shown on the braille display: a
    // control character of the program's text (a tab in a string) reads
    // there as the blank it stands for.
    std::string text = cp1250.size() > most ? cp1250.substr(0, most) : cp1250;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    return cp1250ToUtf8(text) + (cp1250.size() > most ? "..." : "");
}

std::string messageOf(BasicText reason, int line, bool numbered, const std::string& detail,
                      const std::string& lineText, const std::optional<StoppedAt>& stoppedAt)
{
    std::string message = cp1250ToUtf8(basicText(reason)) + (detail.empty() ? "" : " (" + detail + ")");
    // Line 0 without a number is a statement typed to run at once.
    if (numbered || line != 0)
        message += cp1250ToUtf8(basicText(numbered ? BasicText::inLine : BasicText::inFileLine)) +
                   std::to_string(line);
    if (!lineText.empty())
        message += ": " + quoted(lineText, kMaxQuotedLine);
    if (stoppedAt)
        message += cp1250ToUtf8(basicText(BasicText::stoppedAt)) +
                   (stoppedAt->lineEnd ? cp1250ToUtf8(basicText(BasicText::lineEnd))
                                       : quoted(stoppedAt->word, kMaxQuotedWord));
    return message;
}

} // namespace

BasicError::BasicError(BasicText reason, int line, bool numbered, const std::string& detail,
                       const std::string& lineText, const std::optional<StoppedAt>& stoppedAt)
    : Error(messageOf(reason, line, numbered, detail, lineText, stoppedAt)), reason_(reason), line_(line),
      numbered_(numbered)
{
}

} // namespace kalmira
