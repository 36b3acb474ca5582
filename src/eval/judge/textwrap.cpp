#include "eval/judge/textwrap.h"

#include <algorithm>

namespace aumi::eval {

namespace {

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte offset after the first n code points of s (or its size).
size_t bytesOf(std::string_view s, size_t n) {
    size_t i = 0;
    while (i < s.size() && n > 0) {
        ++i;
        while (i < s.size() && continuation(s[i])) ++i;
        --n;
    }
    return i;
}

}  // namespace

size_t columns(std::string_view s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !continuation(c); }));
}

void paragraph(std::ostream& out, std::string_view first, std::string_view text,
               std::string_view hang, size_t width) {
    std::string line(first);
    size_t used = columns(first);
    const size_t hangCols = columns(hang);
    bool empty = true;  // no word on this line yet
    auto breakLine = [&] {
        out << line << '\n';
        line.assign(hang);
        used = hangCols;
        empty = true;
    };
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(i, end - i);
        i = end;
        size_t wordCols = columns(word);
        if (!empty && used + 1 + wordCols > width) breakLine();
        // A word wider than any line is cut where each line ends.
        while (used + (empty ? 0 : 1) + wordCols > width) {
            // Here the line holds no word yet.
            const size_t room = used < width ? width - used : 0;
            if (room == 0) {
                if (hangCols >= width) break;  // no room on any line: let it run long
                breakLine();
                continue;
            }
            const size_t cut = bytesOf(word, room);
            line.append(word.substr(0, cut));
            word.remove_prefix(cut);
            wordCols -= room;
            breakLine();
        }
        if (!empty) {
            line += ' ';
            ++used;
        }
        line.append(word);
        used += wordCols;
        empty = false;
    }
    out << line << '\n';
}

TextTable::TextTable(std::string indent, std::vector<Column> columns)
    : indent_(std::move(indent)), cols_(std::move(columns)) {}

void TextTable::row(std::vector<std::string> cells) {
    cells.resize(cols_.size());
    rows_.push_back(std::move(cells));
}

void TextTable::write(std::ostream& out, size_t width) const {
    if (cols_.empty()) return;
    // Each column as wide as its widest cell; columns are two blanks apart.
    std::vector<size_t> w(cols_.size());
    for (size_t c = 0; c < cols_.size(); ++c) {
        w[c] = columns(cols_[c].head);
        for (const auto& r : rows_) w[c] = std::max(w[c], columns(r[c]));
    }
    auto cell = [&](std::string& line, size_t c, const std::string& s, bool last) {
        const std::string pad(w[c] - columns(s), ' ');
        if (c > 0) line += "  ";
        if (cols_[c].left) {
            line += s;
            if (!last) line += pad;
        } else {
            line += pad + s;
        }
    };
    const size_t base = columns(indent_) + (cols_.empty() ? 0 : w[0]);
    size_t next = 1;
    bool firstPart = true;
    do {
        // The next columns that fit beside the first; at least one.
        size_t end = next;
        size_t used = base;
        while (end < cols_.size() && (end == next || used + 2 + w[end] <= width)) {
            used += 2 + w[end];
            ++end;
        }
        if (!firstPart) out << '\n';
        std::vector<size_t> part{0};
        for (size_t c = next; c < end; ++c) part.push_back(c);
        std::string line = indent_;
        for (size_t k = 0; k < part.size(); ++k)
            cell(line, part[k], cols_[part[k]].head, k + 1 == part.size());
        auto put = [&] {
            // Empty cells at the end leave no blanks behind.
            line.erase(line.find_last_not_of(' ') + 1);
            out << line << '\n';
        };
        put();
        for (const auto& r : rows_) {
            line = indent_;
            for (size_t k = 0; k < part.size(); ++k)
                cell(line, part[k], r[part[k]], k + 1 == part.size());
            put();
        }
        next = end;
        firstPart = false;
    } while (next < cols_.size());
}

}  // namespace aumi::eval
