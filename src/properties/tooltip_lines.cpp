/*
 * Wraps text greedily: it is cut at its own line feeds, and each part is filled word by word into
 * one shared output string, so the rows keep their order.
 */
#include "properties/tooltip_lines.hpp"

namespace tensimo {
namespace {

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so a two-byte letter counts
    // once.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// One line of the text (no line feed in it), filled word by word.
void break_line(std::string_view line, std::size_t columns, std::string& out) {
    std::size_t filled = 0;  // code points on the row being filled
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        const std::string_view word = line.substr(0, blank);
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        // Neighbouring blanks give empty words; dropping them shrinks a run to one blank.
        if (word.empty())
            continue;
        const std::size_t length = code_points(word);
        // The 1 is the blank before the word: at 60 columns with 54 filled, a word of 5 still fits
        // and one of 6 moves down.
        if (filled > 0 && filled + 1 + length > columns) {
            out += '\n';
            filled = 0;
        } else if (filled > 0) {
            out += ' ';
            ++filled;
        }
        out += word;
        filled += length;
    }
}

}  // namespace

std::string tooltip_lines(std::string_view text, std::size_t columns) {
    std::string out;
    for (;;) {
        const std::size_t line_feed = text.find('\n');
        break_line(text.substr(0, line_feed), columns, out);
        if (line_feed == std::string_view::npos)
            return out;
        out += '\n';
        text.remove_prefix(line_feed + 1);
    }
}

}  // namespace tensimo
