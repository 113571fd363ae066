#pragma once

#include <cstdint>
#include <functional>

namespace vtt::ApplicationTeardown {

// Process-wide objects that hold what the application object owns (Qt's
// connection to the X server, its event dispatcher, the web engine) or
// threads that may call into it end while that object still exists: its
// destruction runs the ends registered here (Qt's post routines, which
// ~QApplication calls before it takes the platform integration down), last
// registered first. The application and the tests' main both pass through
// it; static destructors run only after main has returned, when Qt's xcb
// connection is already closed and freed.
//
// Our routine runs before every post routine added before the latest
// registration (the web engine's own shutdown among them), so an object
// registered after what it uses was made ends before it.

using Token = std::uint64_t;

// Registers an end; it runs once, on the main thread. Any thread.
Token add(std::function<void()> end);
// Drops an end that has not run (its object went first). Any thread.
void remove(Token token);
// Whether the ends have begun to run: an object asked for afterwards is made
// in its inert form (the application is going).
bool hasBegun();

} // namespace vtt::ApplicationTeardown
