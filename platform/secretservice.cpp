#include "platform/secretservice.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

const SecretSchema kSchema = {
    "org.zarvel.RememberedPassword",
    SECRET_SCHEMA_NONE,
    {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A bus address in the environment, or the one systemd keeps for the user;
// anything else would have libsecret try to launch a bus of its own.
bool SessionBusThere() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether an error means that nobody answered rather than a refusal.
bool NobodyAnswered(const GError* error) {
  return error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR);
}

}  // namespace

int SecretServiceStore(const std::string& folder, const std::string& secret) {
  if (!SessionBusThere()) return kSecretServiceAbsent;
  GError* error = nullptr;
  // An item with the same attributes is replaced, not added beside.
  const gboolean stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Zarvel remembered password",
                                                     secret.c_str(), nullptr, &error, "folder", folder.c_str(), nullptr);
  int result = stored ? kSecretServiceDone : kSecretServiceRefused;
  if (error) {
    if (NobodyAnswered(error)) result = kSecretServiceAbsent;
    g_error_free(error);
  }
  return result;
}

int SecretServiceLookup(const std::string& folder, std::string& secret) {
  secret.clear();
  if (!SessionBusThere()) return kSecretServiceAbsent;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(&kSchema, nullptr, &error, "folder", folder.c_str(), nullptr);
  int result = found ? kSecretServiceDone : kSecretServiceRefused;
  if (error) {
    if (NobodyAnswered(error)) result = kSecretServiceAbsent;
    g_error_free(error);
  }
  if (found) {
    secret.assign(found);
    secret_password_free(found);  // wipes it
  }
  return result;
}

}  // namespace platform
