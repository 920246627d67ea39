#pragma once
// Runs work on the GTK main thread. Every GTK and WebKit call made from
// another thread goes through here.
#include <chrono>
#include <functional>

namespace corvane::shell {

// Runs fn on the main loop's thread: at once when called there, else queued
// (g_main_context_invoke on the default context).
void run_on_main(std::function<void()> fn);

// Like run_on_main, but waits for fn to finish (never call it while holding a
// lock that the main thread may take).
void run_on_main_and_wait(std::function<void()> fn);

// Runs fn on the main thread once the delay has passed; no thread waits.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace corvane::shell
