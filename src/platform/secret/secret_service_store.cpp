/*
 * Reads the protection key from the desktop keyring over the session bus and, when asked to create
 * one, makes a random key and stores it there. The lookup and the store share one cancellable,
 * which a watchdog thread cancels once the time-out has passed, so the two blocking calls together
 * have a single time limit. The key travels as base64 because libsecret's password calls take C
 * strings, which raw key bytes with a zero among them would cut short.
 */
#include "platform/secret/secret_service_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base64/base64.h"

namespace corvane::secret {
namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.zentaro.corvane.ProtectionKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Together with the schema's name this value is what a lookup matches, so changing either one
// leaves keys already stored out of reach.
constexpr const char* kPurpose = "state-files";

// Cancels a GCancellable when the time-out passes before done().
class Watchdog {
 public:
  Watchdog(GCancellable* c, std::chrono::milliseconds timeout)
      : thread_([this, c, timeout] {
          std::unique_lock lock(m_);
          // The predicate is tested before waiting, so a destructor that ran first is not missed;
          // false means the time passed with done_ still unset.
          if (!cv_.wait_for(lock, timeout, [this] { return done_; })) g_cancellable_cancel(c);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  // Declared last so that the mutex, the condition variable and the flag exist before the thread
  // starts using them.
  std::thread thread_;
};

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

std::string error_text(const char* step, GError* e) {
  return std::string("Secret Service ") + step + ": " + (e ? e->message : "no answer");
}

}  // namespace

bool session_bus_available() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

Result<Key> SecretServiceStore::key(bool create) {
  if (!session_bus_available()) return make_error("Secret Service: no session bus");
  std::unique_ptr<GCancellable, GObjectUnref> cancellable(g_cancellable_new());
  // Declared after the cancellable and so destroyed before it: the thread is joined while its
  // pointer is still valid.
  Watchdog watchdog(cancellable.get(), timeout_);

  GError* raw_error = nullptr;
  gchar* found = secret_password_lookup_sync(key_schema(), cancellable.get(), &raw_error, "purpose", kPurpose, nullptr);
  std::unique_ptr<GError, GErrorFree> error(raw_error);
  // A failed lookup ends here even with create set; otherwise a time-out could lead to a new key
  // replacing the stored one.
  if (error) return make_error(error_text("lookup", error.get()));
  if (found) {
    auto raw = base64::decode(found);
    secret_password_free(found);
    Key key{};
    if (!raw || raw->size() != key.size()) return make_error("Secret Service: stored key is damaged");
    std::copy(raw->begin(), raw->end(), key.begin());
    return key;
  }
  if (!create) return make_error("Secret Service: no key stored");
  auto key = random_key();
  if (!key) return key;
  const std::string text = base64::encode(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
  raw_error = nullptr;
  const gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                     "Zentaro Corvane state file key", text.c_str(),
                                                     cancellable.get(), &raw_error, "purpose", kPurpose, nullptr);
  error.reset(raw_error);
  if (!stored) return make_error(error_text("store", error.get()));
  return key;
}

}  // namespace corvane::secret
