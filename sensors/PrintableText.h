#pragma once

#include <string>
#include <string_view>

namespace ondara {

// Texts that come from hardware and files (labels, names, mount points) may
// hold any bytes. These make them safe to print and to embed in formats.

// The text as valid UTF-8: every byte that does not belong to a well-formed
// sequence becomes U+FFFD.
std::string validUTF8(std::string_view text);

// validUTF8, with every control character (C0, DEL, C1) written as a visible
// escape ("\x1b"), so that a text cannot move the cursor, clear the screen or
// retitle a terminal, and stays on one line.
std::string printableText(std::string_view text);
// printableText(text) appended to `out`.
void appendPrintableText(std::string& out, std::string_view text);

// printableText for a whole output of several lines: line feeds and tabs are
// kept, every other control character is escaped.
std::string terminalText(std::string_view text);

} // namespace ondara
