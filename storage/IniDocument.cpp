#include "storage/IniDocument.h"

namespace quorvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What reading trims from both ends of a line, a name and a value, as Windows' profile
// functions do: C's isspace in the C locale (space, tab, LF, VT, FF, CR) and Ctrl-Z, the old
// end-of-file mark.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1A';
}

// Double or single quotes around the whole value, which reading removes as Windows does.
bool Quoted(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// One line: [begin, contentEnd) is its text; end is just past its line end, LF, CR LF or a
// CR alone, or the text's end.
struct Line {
    std::size_t begin, contentEnd, end;
};

Line LineAt(const std::string& text, std::size_t begin) {
    // Lines are short: a plain loop beats a library search per line end.
    std::size_t stop = begin;
    while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r')
        ++stop;
    if (stop == text.size())
        return {begin, stop, stop};
    const bool crlf = text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n';
    return {begin, stop, stop + (crlf ? 2 : 1)};
}

// The line end that starts at pos, empty when there is none.
std::string_view LineEndAt(const std::string& text, std::size_t pos) {
    const Line line = LineAt(text, pos);
    return std::string_view(text).substr(line.contentEnd, line.end - line.contentEnd);
}

void Trim(const std::string& text, std::size_t& begin, std::size_t& end) {
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
}

// Where a header line's name lies, when the line is one.
bool HeaderName(const std::string& text, const Line& line, std::size_t& nameBegin,
                std::size_t& nameEnd) {
    std::size_t begin = line.begin;
    std::size_t end = line.contentEnd;
    Trim(text, begin, end);
    if (begin == end || text[begin] != '[')
        return false;
    const std::string_view rest(text.data() + begin + 1, line.contentEnd - begin - 1);
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos)
        return false;
    nameBegin = begin + 1;
    nameEnd = nameBegin + close;
    Trim(text, nameBegin, nameEnd);
    return true;
}

bool NeedsQuotes(std::string_view value) {
    if (value.empty())
        return false;
    return IsBlank(value.front()) || IsBlank(value.back()) || Quoted(value);
}

std::string Encode(std::string_view value) {
    if (NeedsQuotes(value))
        return '"' + std::string(value) + '"';
    return std::string(value);
}

} // namespace

IniDocument::IniDocument(std::string text) : text_(std::move(text)) {
    if (const std::string_view first = LineEndAt(text_, 0); !first.empty())
        lineEnd_ = first;
    Index();
}

void IniDocument::Index() {
    sections_.clear();
    std::size_t pos = text_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (pos < text_.size()) {
        const Line line = LineAt(text_, pos);
        std::size_t nameBegin = 0;
        std::size_t nameEnd = 0;
        if (HeaderName(text_, line, nameBegin, nameEnd)) {
            if (!sections_.empty())
                sections_.back().bodyEnd = line.begin;
            sections_.push_back({nameBegin, nameEnd - nameBegin, line.end, text_.size()});
        }
        pos = line.end;
    }
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    for (const Section& section : sections_)
        if (SameName(std::string_view(text_).substr(section.nameBegin, section.nameSize), name))
            return &section;
    return nullptr;
}

std::optional<IniDocument::Entry> IniDocument::FindEntry(const Section& section,
                                                         std::string_view key,
                                                         std::size_t* lastEntryEnd) const {
    if (lastEntryEnd)
        *lastEntryEnd = section.headerEnd;
    std::size_t pos = section.headerEnd;
    while (pos < section.bodyEnd) {
        const Line line = LineAt(text_, pos);
        pos = line.end;
        std::size_t begin = line.begin;
        std::size_t end = line.contentEnd;
        Trim(text_, begin, end);
        if (begin == end || text_[begin] == ';' || text_[begin] == '[')
            continue;
        const std::size_t eq = std::string_view(text_).substr(begin, end - begin).find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::size_t equals = begin + eq;
        std::size_t keyEnd = equals;
        Trim(text_, begin, keyEnd);
        if (begin == keyEnd)
            continue;
        if (lastEntryEnd)
            *lastEntryEnd = line.end;
        if (!SameName(std::string_view(text_).substr(begin, keyEnd - begin), key))
            continue;
        std::size_t valueBegin = equals + 1;
        std::size_t valueEnd = line.contentEnd;
        Trim(text_, valueBegin, valueEnd);
        return Entry{line.begin, valueBegin, valueEnd, line.end};
    }
    return std::nullopt;
}

std::optional<std::string_view> IniDocument::Find(std::string_view section,
                                                  std::string_view key) const {
    const Section* found = FindSection(section);
    if (!found)
        return std::nullopt;
    const auto entry = FindEntry(*found, key);
    if (!entry)
        return std::nullopt;
    std::string_view value =
        std::string_view(text_).substr(entry->valueBegin, entry->valueEnd - entry->valueBegin);
    if (Quoted(value))
        value = value.substr(1, value.size() - 2);
    return value.substr(0, value.find('\0'));
}

void IniDocument::InsertLine(std::size_t at, const std::string& line) {
    // A last line without a line end gets one before anything follows it. A CR alone ends it
    // already, but in a file of LF or CR LF lines it is a CR LF cut short: it is completed.
    std::string close;
    if (at == text_.size() && !text_.empty() && text_.back() != '\n' && text_ != kByteOrderMark)
        close = text_.back() != '\r' ? lineEnd_ : lineEnd_ == "\r" ? "" : "\n";
    text_.insert(at, close + line + lineEnd_);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string encoded = Encode(value);
    if (const Section* found = FindSection(section)) {
        std::size_t lastEntryEnd = 0;
        if (const auto entry = FindEntry(*found, key, &lastEntryEnd))
            text_.replace(entry->valueBegin, entry->valueEnd - entry->valueBegin, encoded);
        else
            InsertLine(lastEntryEnd, std::string(key) + '=' + encoded);
    } else {
        InsertLine(text_.size(), '[' + std::string(section) + ']');
        text_ += std::string(key) + '=' + encoded + lineEnd_;
    }
    Index();
}

void IniDocument::Remove(std::string_view section, std::string_view key) {
    while (const Section* found = FindSection(section)) {
        const auto entry = FindEntry(*found, key);
        if (!entry)
            return;
        text_.erase(entry->lineBegin, entry->lineEnd - entry->lineBegin);
        Index();
    }
}

bool IniDocument::Storable(std::string_view section, std::string_view key, std::string_view value) {
    constexpr std::string_view kLineBreakers("\r\n\0", 3);
    for (std::string_view text : {section, key, value})
        if (text.find_first_of(kLineBreakers) != std::string_view::npos)
            return false;
    for (std::string_view name : {section, key})
        if (name.empty() || IsBlank(name.front()) || IsBlank(name.back()))
            return false;
    return section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != ';';
}

} // namespace quorvane
