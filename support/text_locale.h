#pragma once
// The locale of the board's texts (dates, times, decimal separators).
namespace andon {

// The system's locale when it is a real one; Polish when the system offers
// only the bare C/POSIX locale (a fresh Debian install), since the board
// speaks Polish. Call once at start, before any text is made.
void useBoardLocale();

} // namespace andon
