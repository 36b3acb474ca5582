// Text laid out for an 80-column terminal: prose wrapped at word
// boundaries, tables split into parts that each fit.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace aumi::eval {

inline constexpr size_t kTextWidth = 80;

// Columns a UTF-8 text takes: its code points.
size_t columns(std::string_view s);

// Writes first + text, wrapped at blanks so that no line is wider than
// width; lines after the first begin with hang. A word wider than a line
// (a long file name) is cut where the line ends. Ends with a line feed.
void paragraph(std::ostream& out, std::string_view first, std::string_view text,
               std::string_view hang, size_t width = kTextWidth);

// A table of text cells. The first column names the row and is repeated
// in every part when the columns are too wide for one: each part is as many
// of the next columns as fit, under its own headings.
class TextTable {
  public:
    struct Column {
        std::string head;
        bool left = false;  // aligned left (else right)
    };
    TextTable(std::string indent, std::vector<Column> columns);
    void row(std::vector<std::string> cells);
    void write(std::ostream& out, size_t width = kTextWidth) const;

  private:
    std::string indent_;
    std::vector<Column> cols_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace aumi::eval
