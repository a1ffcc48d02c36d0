// SecretStore: the AI endpoint's API key in the desktop's keyring.
#include "services/secret_store.hpp"

#include "core/application_id.hpp"
#include "core/errors.hpp"
#include "core/gio.hpp"

#include <libsecret/secret.h>

#include <string>

namespace plotloom {

namespace {

using namespace std::chrono_literals;

// Keeps one secret under a fixed schema and a fixed attribute, so looking up, storing and removing
// all address the same keyring entry. Each operation ties a deadline to a cancellable, waits for
// libsecret's asynchronous call through gioCall and collects the outcome with the matching finish
// function. An error found there goes to fail, which picks the exception.
const SecretSchema* apiKeySchema() {
  // Static and built before the schema, which keeps only a pointer to this text.
  static const std::string name = [] {
    std::string text = kApplicationId;
    text += ".ApiKey";
    return text;
  }();
  static const SecretSchema schema = [] {
    SecretSchema value{};  // the attribute list ends at the first unnamed entry
    value.name = name.c_str();
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes apiKeyAttributes() {
  // No destroy functions are given: key and value are string literals, so releasing the table must
  // free neither.
  Attributes attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("purpose"),
                      const_cast<char*>("ai-completion-api-key"));
  return attributes;
}

// Turns the failure of a keyring call into an exception: a time-out when the deadline
// cancelled it, the keyring's own error otherwise.
[[noreturn]] void fail(GError* error, const Deadline& deadline, std::chrono::milliseconds limit, const char* what) {
  // Asked first, because a call the deadline cancelled also ends in an error and would otherwise
  // read as a plain cancellation. This branch throws its own exception, so it has to free the
  // GError itself.
  if (deadline.expired()) {
    g_error_free(error);
    throw TimeoutError(std::string("The keyring did not answer within ") + std::to_string(limit.count()) +
                       " ms (" + what + ")");
  }
  throwGError(error, std::string("The keyring failed (") + what + ")");
}

}  // namespace

Task<std::optional<std::string>> SecretStore::lookupApiKey() {
  auto cancellable = adoptRef(g_cancellable_new());
  const auto limit = _timeLimit;  // read before the first wait: the store may go meanwhile
  Deadline deadline(cancellable.get(), limit);
  auto attributes = apiKeyAttributes();
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    secret_password_lookupv(apiKeySchema(), attributes.get(), cancellable.get(), callback, data);
  });
  GError* error = nullptr;
  gchar* password = secret_password_lookup_finish(result.get(), &error);
  if (error) fail(error, deadline, limit, "looking up the API key");
  // Null without an error means that the keyring holds no such entry.
  if (!password) co_return std::nullopt;
  std::string key(password);
  secret_password_free(password);
  co_return key;
}

Task<void> SecretStore::storeApiKey(std::string key) {
  auto cancellable = adoptRef(g_cancellable_new());
  const auto limit = _timeLimit;  // read before the first wait: the store may go meanwhile
  Deadline deadline(cancellable.get(), limit);
  auto attributes = apiKeyAttributes();
  GError* error = nullptr;
  if (key.empty()) {
    auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
      secret_password_clearv(apiKeySchema(), attributes.get(), cancellable.get(), callback, data);
    });
    // The returned flag is ignored: it is false without an error when there was nothing to remove,
    // which counts as success here.
    secret_password_clear_finish(result.get(), &error);
    if (error) fail(error, deadline, limit, "removing the API key");
    co_return;
  }
  // An entry with the same attributes is replaced, so storing again adds no second one.
  auto result = co_await gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    secret_password_storev(apiKeySchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                           "Plotloom: API key of the AI completion endpoint", key.c_str(), cancellable.get(),
                           callback, data);
  });
  secret_password_store_finish(result.get(), &error);
  if (error) fail(error, deadline, limit, "storing the API key");
}

}  // namespace plotloom
