// --help texts that fit the screen: CLI11's layout, with every line longer than the width broken
// at spaces and carried on under the column its text starts in (an option's description under
// the description column, a note's text under the note's text).
//
// The width is the terminal's when standard output is one; otherwise COLUMNS from the
// environment if it holds a sensible number (the man page is made with it), else 80.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vq::host {

// The width --help wraps to, as above.
int32_t helpColumns();

// `text` with each line wrapped to `columns` (less one), its later parts indented to the line's
// hanging column: where the text after the first gap of two or more spaces begins, or else two
// spaces in from the line's own indent.
std::string wrapHelpText(std::string_view text, int32_t columns);

// Notes written as paragraphs and tables with hand-broken lines, rejoined so that wrapHelpText
// can break them anew: a line at the margin after another carries on its paragraph, and a line
// indented deeper than two spaces after an indented line carries on that table row.
std::string reflowNotes(std::string_view text);

// A CLI11 formatter that wraps its help texts to helpColumns(), notes rejoined first.
std::shared_ptr<CLI::Formatter> wrappingFormatter();

} // namespace vq::host
