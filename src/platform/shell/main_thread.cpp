/*
 * Passes closures to GLib's default main context as heap copies, which run_once calls and destroy
 * frees. The waiting variant adds a promise that the queued closure fulfils.
 */
#include "platform/shell/main_thread.h"

#include <glib.h>

#include <future>
#include <memory>

namespace corvane::shell {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Removing the source makes a timeout fire once only.
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)),
                             destroy);
}

void run_on_main_and_wait(std::function<void()> fn) {
  // Queuing and then waiting here would block the loop that has to run fn.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  // Shared because std::function needs a copyable closure and a promise can only be moved.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  run_on_main([fn = std::move(fn), done]() {
    fn();
    done->set_value();
  });
  finished.wait();
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_once,
                     new std::function<void()>(std::move(fn)), destroy);
}

}  // namespace corvane::shell
