#pragma once

#include <QString>

#include "foundation/Trov.h"
#include "foundation/WebViewTypes.h"

namespace vtt {

// How much content the renderer page is given to draw. Beyond these bounds
// an item is "too large to draw" at once: neither the offscreen renderer nor
// an embedded web view sends its text to the page, no picture is made and
// none of the formats only the page computes; its rows come from its LaTeX
// and text. The page's work grows with the characters it is given (each
// doubling doubles it) and runs in the page's process, which neither host
// can interrupt.
//
// Measured with bench_TypesettingBoundBench on this machine (15 cores, the
// other developers' builds beside it), the page warm, in the offscreen view
// and in an embedded one alike:
//  - a formula of 10,000 characters (\frac{a_{i}}{b_{i}} + ...) answers
//    setText in 0.67 s and getFormats in 0.83 s with 2.1 MB of formats, read
//    on the main thread in about 50 ms; 20,000 in 0.96 s and 1.15 s (4.2 MB);
//    200,000 in 12 s and 24 s (47 MB, 1.2 s on the main thread);
//  - Markdown of 30,000 characters (notes with inline and display math)
//    answers setText in about 1 s and getFormats in 0.4 s; 100,000 in 2.2 s
//    and 1.0 s; 1,000,000 in 22 s and 10 s; 5 MB runs the page out of memory.
// Held to one core (the application and its pages), the answers at the
// bounds took 1.2 s and 1.5 s (formula), 1.9 s and 1.0 s (text). So a
// formula stops being interactive (an answer within a second) at about
// 10,000 characters, a text at about 30,000: a long display equation of a
// paper has a few thousand, a page of a paper as Markdown 3,000 to 6,000.
inline constexpr qsizetype kMaxDrawnLatexCharacters = 10000;
inline constexpr qsizetype kMaxDrawnMarkdownCharacters = 30000;

// Whether content given to a host in that mode (a LaTeX formula without its
// delimiters, or Markdown) is beyond its bound.
bool isTooLargeToDraw(const QString &content, WebRenderingMode mode);
// The mode the page draws an item in: latex when it draws the item's LaTeX.
WebRenderingMode drawingMode(const Trov &trov);
// Whether the item's renderable content is beyond its bound.
bool isTooLargeToDraw(const Trov &trov);
// "This formula is too large to draw." for latex, "This text is too large
// to draw." for markdown, in the interface's language.
QString tooLargeToDrawLine(WebRenderingMode mode);

} // namespace vtt
