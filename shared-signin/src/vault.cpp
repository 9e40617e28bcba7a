// The shared record's secret-store item over the freedesktop Secret Service.
//
// Look-ups match only the attributes service, username and target, so items
// that other programs of the platform wrote with just those three are found.
// A write replaces the secret of every item found (never adding a second);
// only when there is none does it create one in the default collection.
//
// Bounds (see vault.hpp): the bus and service exchanges of one operation share
// a 5 s budget; a step that may show an unlock prompt gets 20 s of its own.
#include "shared_signin/vault.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "async_wait.hpp"
#include "base/handle.hpp"
#include "build_settings.hpp"
#include "shared_signin/record_reader.hpp"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBusBudget = 5s;
constexpr auto kPromptBound = 20s;
constexpr const char* kTarget = "default";
constexpr const char* kClientAttribute = "application";
constexpr const char* kClientName = "pelko-desktop-signin";

using Attributes = base::handle<GHashTable, g_hash_table_unref>;
using Value = base::handle<SecretValue, secret_value_unref>;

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

Value text_value(std::string_view secret) {
    return Value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
}

// One operation on the store: its private context, its deadline, the
// service connection it opened and the entry's items it found.
class Operation {
public:
    Operation() : bus_deadline_(Clock::now() + kBusBudget) {}

    // Checks the store's entry, opens the service and finds every item of the
    // entry, unlocking the locked ones.
    base::Result<void, std::string> open(const SharedStore& store) {
        auto entry = vault_entry(store);
        if (!entry) return base::err(entry.error());
        entry_ = std::move(*entry);
        auto opened = call(
            [](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, c, cb, d);
            },
            bus_deadline_,
            [&](GAsyncResult* r, GError** e) {
                service_ = base::GRef<SecretService>::adopt(secret_service_open_finish(r, e));
                return static_cast<bool>(service_);
            },
            "the secret service cannot be reached");
        if (!opened) return opened;
        return find();
    }

    const std::vector<base::GRef<SecretItem>>& items() const { return items_; }

    base::Result<std::string, std::string> read_secret(SecretItem* item) {
        auto loaded = call(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_load_secret(item, c, cb, d); },
            bus_deadline_,
            [&](GAsyncResult* r, GError** e) { return secret_item_load_secret_finish(item, r, e) != FALSE; },
            "the secret cannot be read");
        if (!loaded) return base::err(loaded.error());
        Value value(secret_item_get_secret(item));
        if (!value) return base::err(std::string("the secret store gave no secret"));
        gsize size = 0;
        const gchar* data = secret_value_get(value.get(), &size);
        if (!is_utf8(data, size)) return base::err(std::string("the stored secret is not valid UTF-8"));
        return std::string(data, size);
    }

    base::Result<void, std::string> replace_secret(SecretItem* item, std::string_view secret) {
        Value value = text_value(secret);
        return call(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_item_set_secret(item, value.get(), c, cb, d);
            },
            bus_deadline_,
            [&](GAsyncResult* r, GError** e) { return secret_item_set_secret_finish(item, r, e) != FALSE; },
            "the secret cannot be stored");
    }

    // A new item of the entry in the default collection.
    base::Result<void, std::string> create(std::string_view secret) {
        Attributes attrs = make_attributes(entry_, true);
        Value value = text_value(secret);
        const std::string label =
            entry_.account + "@" + entry_.service + ":" + kTarget + " (" + kClientName + ")";
        SecretService* service = service_.get();
        // Creating an item may have to unlock the collection first.
        return call(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_store(service, nullptr, attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                     value.get(), c, cb, d);
            },
            prompt_deadline(),
            [&](GAsyncResult* r, GError** e) { return secret_service_store_finish(service, r, e) != FALSE; },
            "the secret cannot be stored");
    }

    base::Result<void, std::string> remove(SecretItem* item) {
        return call(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) { secret_item_delete(item, c, cb, d); },
            bus_deadline_,
            [&](GAsyncResult* r, GError** e) { return secret_item_delete_finish(item, r, e) != FALSE; },
            "the item cannot be deleted");
    }

private:
    using Finish = std::function<bool(GAsyncResult*, GError**)>;

    // Starts a call, waits for it until `deadline` and finishes it. Fails
    // with `late` when it ran out of time, and with the store's error text
    // (`failure` when there is none) when `finish` failed or set an error.
    base::Result<void, std::string> call(const detail::PrivateContext::Start& start, Clock::time_point deadline,
                                         const Finish& finish, const char* failure,
                                         const char* late = "the secret service did not answer in time") {
        auto result = ctx_.wait(start, deadline);
        if (!result) return base::err(std::string(late));
        GError* raw = nullptr;
        const bool ok = finish(result.get(), &raw);
        base::GErr error(raw);
        if (!ok || error) return base::err(error_text(error, failure));
        return {};
    }

    Clock::time_point prompt_deadline() const { return std::max(bus_deadline_, Clock::now() + kPromptBound); }

    base::Result<void, std::string> find() {
        Attributes attrs = make_attributes(entry_, false);
        SecretService* service = service_.get();
        auto searched = call(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_search(service, nullptr, attrs.get(), SECRET_SEARCH_ALL, c, cb, d);
            },
            bus_deadline_,
            [&](GAsyncResult* r, GError** e) {
                GList* list = secret_service_search_finish(service, r, e);
                for (GList* l = list; l; l = l->next)
                    items_.push_back(base::GRef<SecretItem>::adopt(static_cast<SecretItem*>(l->data)));
                g_list_free(list);
                return true;
            },
            "the secret-store search failed");
        if (!searched) return searched;
        GList* locked = nullptr;
        for (const auto& item : items_)
            if (secret_item_get_locked(item.get())) locked = g_list_prepend(locked, item.get());
        if (!locked) return {};
        auto unlocked = unlock(locked);
        g_list_free(locked);
        return unlocked;
    }

    base::Result<void, std::string> unlock(GList* locked) {
        SecretService* service = service_.get();
        gint count = 0;
        auto done = call(
            [&](GCancellable* c, GAsyncReadyCallback cb, gpointer d) {
                secret_service_unlock(service, locked, c, cb, d);
            },
            prompt_deadline(),
            [&](GAsyncResult* r, GError** e) {
                GList* unlocked = nullptr;
                count = secret_service_unlock_finish(service, r, &unlocked, e);
                g_list_free_full(unlocked, g_object_unref);
                return true;
            },
            "the secret store cannot be unlocked", "the secret store stayed locked (no unlock within 20 s)");
        if (!done) return done;
        if (count < static_cast<gint>(g_list_length(locked))) return base::err(std::string("the secret store is locked"));
        return {};
    }

    // Declared first so that it is destroyed last, after every object made on it.
    detail::PrivateContext ctx_;
    Clock::time_point bus_deadline_;
    VaultEntry entry_;
    base::GRef<SecretService> service_;
    std::vector<base::GRef<SecretItem>> items_;
};

}  // namespace

VaultEntryIds vault_entry_ids() { return {std::string(settings::vault_service), "shared"}; }

base::Result<VaultEntry, std::string> vault_entry(const SharedStore& store) {
    if (store.service.empty()) return base::err(std::string("the secret-store entry needs a service name"));
    if (store.account.empty()) return base::err(std::string("the secret-store entry needs an account name"));
    return VaultEntry{store.service, store.account};
}

base::Result<std::optional<std::string>, std::string> vault_read_text(const SharedStore& store) {
    Operation op;
    if (auto opened = op.open(store); !opened) return base::err(opened.error());
    if (op.items().empty()) return std::optional<std::string>();
    auto text = op.read_secret(op.items().front().get());
    if (!text) return base::err(text.error());
    return std::optional<std::string>(std::move(*text));
}

base::Result<void, std::string> vault_write(const SharedStore& store, std::string_view secret) {
    Operation op;
    if (auto opened = op.open(store); !opened) return opened;
    if (op.items().empty()) return op.create(secret);
    for (const auto& item : op.items())
        if (auto r = op.replace_secret(item.get(), secret); !r) return r;
    return {};
}

base::Result<void, std::string> vault_delete(const SharedStore& store) {
    Operation op;
    if (auto opened = op.open(store); !opened) return opened;
    for (const auto& item : op.items())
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

}  // namespace shared_signin
