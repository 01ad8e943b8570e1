#pragma once

// Ctrl+C (SIGINT), SIGTERM and SIGHUP end the event loop normally, so that
// the connections are closed and the demo's simulator is stopped.

namespace QuitSignals {

void install();

} // namespace QuitSignals
