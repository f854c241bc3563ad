/*
 * Keeps a program as a vector of numbered and unnumbered lines, edits it by line number and turns
 * it back into source text. Number 0 marks a line without one, and such lines belong to the
 * numbered line before them; the range operations work that out through owners(). The edits rely
 * on the numbers growing along the vector. Renumbering first plans all new numbers in a map, then
 * changes the lines and the jumps in their texts together.
 */
#include "basic/StoredProgram.h"
#include "basic/LoaderParts.h"

#include <algorithm>
#include <map>

namespace kalmira {

using namespace loader;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The number that names a line's place: its own, or for a line without one
// that of the numbered line before it.
std::vector<int> owners(const std::vector<StoredLine>& lines)
{
    // Lines numbered 10, none, 20 give 10, 10, 20; unnumbered lines at the very start give 0.
    std::vector<int> out;
    out.reserve(lines.size());
    int owner = 0;
    for (const StoredLine& l : lines) {
        if (l.number != 0)
            owner = l.number;
        out.push_back(owner);
    }
    return out;
}

// The text with the line numbers its jumps name changed by the map; the
// places are the tokenizer's, so texts, REM and DATA are never touched.
std::string renumberedText(const std::string& text, const std::map<int, int>& renamed)
{
    std::vector<Token> tokens;
    try {
        tokens = tokenize(text);
    } catch (const LoadFault&) {
        // A text the tokenizer refuses has no reliable token places, so it stays as it is.
        return text;
    }
    struct Edit {
        std::size_t at, end;
        int number;
    };
    std::vector<Edit> edits;
    // Notes an edit if the number is in the map, and returns whether the token is a plain run of
    // digits at all. A number that isn't renamed still returns true, so the rest of an ON list is
    // looked at.
    auto reference = [&](const Token& t) {
        if (t.type != T::number || t.end <= t.at || t.end > text.size())
            return false;
        for (std::size_t i = t.at; i < t.end; ++i)
            if (!isDigit(text[i]))
                return false;
        // Longer than any number up to 65535, so it is left alone; this also keeps stoi within
        // int.
        if (t.end - t.at > 5)
            return true;
        const auto it = renamed.find(std::stoi(text.substr(t.at, t.end - t.at)));
        if (it != renamed.end())
            edits.push_back({t.at, t.end, it->second});
        return true;
    };
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.type != T::keyword)
            continue;
        switch (t.kw) {
        case Kw::GOTO:
        case Kw::GOSUB:
            // ON K GOTO 10, 20, 30: a list.
            for (std::size_t k = i + 1; k < tokens.size() && reference(tokens[k]); k += 2)
                if (k + 1 >= tokens.size() || tokens[k + 1].type != T::op || tokens[k + 1].op != ',')
                    break;
            break;
        case Kw::THEN:
        case Kw::ELSE:
        case Kw::RESTORE: reference(tokens[i + 1]); break;
        default: break;
        }
    }
    std::string out = text;
    // From the last edit to the first, since a new number may differ in length: in "GOTO 10, 20",
    // writing 100 for 10 first would shift the place noted for 20.
    for (auto e = edits.rbegin(); e != edits.rend(); ++e)
        out.replace(e->at, e->end - e->at, std::to_string(e->number));
    return out;
}

} // namespace

std::size_t StoredProgram::bytes() const
{
    std::size_t total = 0;
    // With a number of at most five digits, a line takes no more than 8 bytes beyond its text in
    // fileBytes(): the digits, a space and CR LF.
    for (const StoredLine& l : lines_)
        total += l.text.size() + 8;
    return total;
}

StoredProgram StoredProgram::fromFileLines(const std::vector<std::string>& fileLines)
{
    StoredProgram p;
    for (const std::string& line : fileLines) {
        std::size_t start = 0;
        while (start < line.size() && isBlank(line[start]))
            ++start;
        if (start == line.size())
            continue;
        StoredLine stored;
        if (isDigit(line[start])) {
            std::size_t end = start;
            long long number = 0;
            while (end < line.size() && isDigit(line[end])) {
                // The cap keeps a long run of digits from overflowing, and the result fits the int
                // below.
                number = std::min<long long>(number * 10 + (line[end] - '0'), 1000000);
                ++end;
            }
            while (end < line.size() && isBlank(line[end]))
                ++end;
            stored.number = static_cast<int>(number);
            start = end;
        }
        // "  10  PRINT" is stored as number 10 and text "PRINT"; blanks inside or after the text
        // stay.
        stored.text = line.substr(start);
        p.lines_.push_back(std::move(stored));
    }
    return p;
}

void StoredProgram::store(int number, std::string text)
{
    // After the last line numbered below it, and the lines that follow that
    // one without a number.
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const int n = lines_[i].number;
        if (n == number) {
            lines_[i].text = std::move(text);
            return;
        }
        if (n > number)
            break;
        // Unnumbered lines count as 0 and move the place on too: with 10, none, 30, storing 20
        // gives place 2, just before 30.
        at = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), StoredLine{number, std::move(text)});
}

bool StoredProgram::erase(int number)
{
    const auto it = std::find_if(lines_.begin(), lines_.end(),
                                 [number](const StoredLine& l) { return l.number == number; });
    if (it == lines_.end())
        return false;
    // Only this one line goes; unnumbered lines after it stay and now belong to the numbered line
    // before. eraseRange() takes them along.
    lines_.erase(it);
    return true;
}

std::size_t StoredProgram::eraseRange(int first, int last)
{
    const std::vector<int> owner = owners(lines_);
    std::vector<StoredLine> kept;
    std::size_t removed = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // Unnumbered lines at the very start have owner 0 and stay, even when first is 0.
        if (owner[i] != 0 && owner[i] >= first && owner[i] <= last) {
            removed += lines_[i].number != 0 ? 1 : 0;
            continue;
        }
        kept.push_back(std::move(lines_[i]));
    }
    lines_ = std::move(kept);
    return removed;
}

std::optional<std::string> StoredProgram::text(int number) const
{
    for (const StoredLine& l : lines_)
        if (l.number == number)
            return l.text;
    return std::nullopt;
}

std::vector<StoredLine> StoredProgram::range(int first, int last) const
{
    const std::vector<int> owner = owners(lines_);
    std::vector<StoredLine> out;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (owner[i] >= first && owner[i] <= last)
            out.push_back(lines_[i]);
    return out;
}

std::string StoredProgram::listed(const StoredLine& line)
{
    return line.number != 0 ? std::to_string(line.number) + " " + line.text : line.text;
}

std::vector<std::string> StoredProgram::sourceLines() const
{
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const StoredLine& l : lines_)
        out.push_back(listed(l));
    return out;
}

std::string StoredProgram::fileBytes() const
{
    std::string out;
    for (const StoredLine& l : lines_)
        out += listed(l) + "\r\n";
    return out;
}

bool StoredProgram::renumber(int start, int from, int step)
{
    if (start < 1 || step < 1)
        return false;
    std::map<int, int> renamed;
    // Wider than int, so adding a large step after the last accepted number can't overflow.
    long long next = start;
    int below = 0; // the highest number kept as it is
    for (const StoredLine& l : lines_) {
        if (l.number == 0)
            continue;
        if (l.number < from) {
            below = l.number;
            continue;
        }
        if (next > 65535)
            return false;
        renamed.emplace(l.number, static_cast<int>(next));
        next += step;
    }
    if (!renamed.empty() && renamed.begin()->second <= below)
        return false;
    for (StoredLine& l : lines_) {
        if (const auto it = renamed.find(l.number); it != renamed.end())
            l.number = it->second;
        // Lines below from keep their numbers, but their jumps may name renamed lines, so each
        // text is rewritten. Every reference is looked up once by its old number, so with 10 to 20
        // and 20 to 30, GOTO 10 becomes GOTO 20 and not 30.
        l.text = renumberedText(l.text, renamed);
    }
    return true;
}

} // namespace kalmira
