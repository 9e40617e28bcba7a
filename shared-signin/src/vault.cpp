// The shared record's secret-store item over the freedesktop Secret Service.
//
// Look-ups match only the attributes service, username and target, so items
// that other programs of the platform wrote with just those three are found.
// A write replaces the secret of every item found (never adding a second);
// only when there is none does it create one in the default collection.
//
// Bounds (see vault.hpp): the bus and service exchanges of one operation share
// a 5 s budget; a step that may show an unlock prompt gets 20 s of its own.
#include "signin/vault.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "async_wait.hpp"
#include "build_settings.hpp"
#include "signin/record_reader.hpp"

namespace signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBusBudget = 5s;
constexpr auto kPromptBound = 20s;
constexpr const char* kTarget = "default";
constexpr const char* kClientAttribute = "application";
constexpr const char* kClientName = "pelko-desktop-signin";

struct HashTableUnref {
    void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

Attributes make_attributes(const VaultEntry& entry, bool with_client) {
    Attributes a(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(a.get(), g_strdup("service"), g_strdup(entry.service.c_str()));
    g_hash_table_insert(a.get(), g_strdup("username"), g_strdup(entry.account.c_str()));
    g_hash_table_insert(a.get(), g_strdup("target"), g_strdup(kTarget));
    if (with_client) g_hash_table_insert(a.get(), g_strdup(kClientAttribute), g_strdup(kClientName));
    return a;
}

std::string error_text(const base::GErr& e, const char* fallback) {
    return e && e->message ? std::string(e->message) : std::string(fallback);
}

bool is_utf8(const char* data, std::size_t size) {
    // Valid UTF-8, where NUL counts as the character it is.
    std::size_t i = 0;
    while (i < size) {
        const char* nul = static_cast<const char*>(memchr(data + i, 0, size - i));
        const std::size_t end = nul ? static_cast<std::size_t>(nul - data) : size;
        if (!g_utf8_validate_len(data + i, static_cast<gssize>(end - i), nullptr)) return false;
        i = end + 1;
    }
    return true;
}

// One operation on the store: its private context, its deadline and the
// service connection it opened.
class Operation {
public:
    Operation() : bus_deadline_(Clock::now() + kBusBudget) {}

    base::Result<void, std::string> open() {
        auto result = ctx_.wait(
            [](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, c, cb, d);
            },
            bus_deadline_);
        if (!result) return base::err(timed_out());
        GError* raw = nullptr;
        service_ = base::GRef<SecretService>::adopt(secret_service_open_finish(result.get(), &raw));
        base::GErr error(raw);
        if (!service_) return base::err(error_text(error, "the secret service cannot be reached"));
        return {};
    }

    // Every item with the entry's three attributes, unlocked.
    base::Result<std::vector<base::GRef<SecretItem>>, std::string> find(const VaultEntry& entry) {
        Attributes attrs = make_attributes(entry, false);
        SecretService* service = service_.get();
        auto result = ctx_.wait(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_search(service, nullptr, attrs.get(), SECRET_SEARCH_ALL, c, cb, d);
            },
            bus_deadline_);
        if (!result) return base::err(timed_out());
        GError* raw = nullptr;
        GList* list = secret_service_search_finish(service, result.get(), &raw);
        base::GErr error(raw);
        if (error) return base::err(error_text(error, "the secret-store search failed"));
        std::vector<base::GRef<SecretItem>> items;
        GList* locked = nullptr;
        for (GList* l = list; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            items.push_back(base::GRef<SecretItem>::adopt(item));
            if (secret_item_get_locked(item)) locked = g_list_append(locked, item);
        }
        g_list_free(list);
        if (locked) {
            auto unlocked = unlock(locked);
            g_list_free(locked);
            if (!unlocked) return base::err(unlocked.error());
        }
        return items;
    }

    base::Result<std::string, std::string> read_secret(SecretItem* item) {
        auto result = ctx_.wait(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_load_secret(item, c, cb, d); },
            bus_deadline_);
        if (!result) return base::err(timed_out());
        GError* raw = nullptr;
        const bool ok = secret_item_load_secret_finish(item, result.get(), &raw);
        base::GErr error(raw);
        if (!ok) return base::err(error_text(error, "the secret cannot be read"));
        Value value(secret_item_get_secret(item));
        if (!value) return base::err(std::string("the secret store gave no secret"));
        gsize size = 0;
        const gchar* data = secret_value_get(value.get(), &size);
        if (!is_utf8(data, size)) return base::err(std::string("the stored secret is not valid UTF-8"));
        return std::string(data, size);
    }

    base::Result<void, std::string> replace_secret(SecretItem* item, std::string_view secret) {
        Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        auto result = ctx_.wait(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_item_set_secret(item, value.get(), c, cb, d);
            },
            bus_deadline_);
        if (!result) return base::err(timed_out());
        GError* raw = nullptr;
        const bool ok = secret_item_set_secret_finish(item, result.get(), &raw);
        base::GErr error(raw);
        if (!ok) return base::err(error_text(error, "the secret cannot be stored"));
        return {};
    }

    base::Result<void, std::string> create(const VaultEntry& entry, std::string_view secret) {
        Attributes attrs = make_attributes(entry, true);
        Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        const std::string label =
            entry.account + "@" + entry.service + ":" + kTarget + " (" + kClientName + ")";
        SecretService* service = service_.get();
        // Creating an item may have to unlock the collection first.
        auto result = ctx_.wait(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_store(service, nullptr, attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     value.get(), c, cb, d);
            },
            prompt_deadline());
        if (!result) return base::err(timed_out());
        GError* raw = nullptr;
        const bool ok = secret_service_store_finish(service, result.get(), &raw);
        base::GErr error(raw);
        if (!ok) return base::err(error_text(error, "the secret cannot be stored"));
        return {};
    }

    base::Result<void, std::string> remove(SecretItem* item) {
        auto result = ctx_.wait(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_delete(item, c, cb, d); },
            bus_deadline_);
        if (!result) return base::err(timed_out());
        GError* raw = nullptr;
        const bool ok = secret_item_delete_finish(item, result.get(), &raw);
        base::GErr error(raw);
        if (!ok) return base::err(error_text(error, "the item cannot be deleted"));
        return {};
    }

private:
    Clock::time_point prompt_deadline() const { return std::max(bus_deadline_, Clock::now() + kPromptBound); }

    base::Result<void, std::string> unlock(GList* locked) {
        SecretService* service = service_.get();
        auto result = ctx_.wait(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_service_unlock(service, locked, c, cb, d); },
            prompt_deadline());
        if (!result) return base::err(std::string("the secret store stayed locked (no unlock within 20 s)"));
        GError* raw = nullptr;
        GList* unlocked = nullptr;
        const gint count = secret_service_unlock_finish(service, result.get(), &unlocked, &raw);
        g_list_free_full(unlocked, g_object_unref);
        base::GErr error(raw);
        if (error) return base::err(error_text(error, "the secret store cannot be unlocked"));
        if (count < static_cast<gint>(g_list_length(locked))) return base::err(std::string("the secret store is locked"));
        return {};
    }

    static std::string timed_out() { return "the secret service did not answer in time"; }

    // Declared first so that it is destroyed last, after every object made on it.
    detail::PrivateContext ctx_;
    Clock::time_point bus_deadline_;
    base::GRef<SecretService> service_;
};

}  // namespace

VaultEntryIds vault_entry_ids() { return {std::string(settings::vault_service), "shared"}; }

base::Result<VaultEntry, std::string> vault_entry(const SharedStore& store) {
    if (store.service.empty()) return base::err(std::string("the secret-store entry needs a service name"));
    if (store.account.empty()) return base::err(std::string("the secret-store entry needs an account name"));
    return VaultEntry{store.service, store.account};
}

base::Result<std::optional<std::string>, std::string> vault_read_text(const SharedStore& store) {
    auto entry = vault_entry(store);
    if (!entry) return base::err(entry.error());
    Operation op;
    if (auto opened = op.open(); !opened) return base::err(opened.error());
    auto items = op.find(*entry);
    if (!items) return base::err(items.error());
    if (items->empty()) return std::optional<std::string>();
    auto text = op.read_secret(items->front().get());
    if (!text) return base::err(text.error());
    return std::optional<std::string>(std::move(*text));
}

base::Result<void, std::string> vault_write(const SharedStore& store, std::string_view secret) {
    auto entry = vault_entry(store);
    if (!entry) return base::err(entry.error());
    Operation op;
    if (auto opened = op.open(); !opened) return base::err(opened.error());
    auto items = op.find(*entry);
    if (!items) return base::err(items.error());
    if (items->empty()) return op.create(*entry, secret);
    for (const auto& item : *items)
        if (auto r = op.replace_secret(item.get(), secret); !r) return r;
    return {};
}

base::Result<void, std::string> vault_delete(const SharedStore& store) {
    auto entry = vault_entry(store);
    if (!entry) return base::err(entry.error());
    Operation op;
    if (auto opened = op.open(); !opened) return base::err(opened.error());
    auto items = op.find(*entry);
    if (!items) return base::err(items.error());
    for (const auto& item : *items)
        if (auto r = op.remove(item.get()); !r) return r;
    return {};
}

LoadResult load_shared_record(const SharedStore& store) {
    auto text = vault_read_text(store);
    if (!text) return VaultFailure{text.error()};
    if (!text->has_value()) return NoRecord{};
    if (auto record = read_shared_record(**text)) return *record;
    return NoRecord{};
}

}  // namespace signin
