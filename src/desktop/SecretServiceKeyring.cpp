#include "desktop/SecretServiceKeyring.h"

#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <libsecret/secret.h>
#include <limits>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The Secret Service's client library is opened when the keyring is first asked rather
// than linked: it maps GIO and the mount and security libraries into every start. The
// GLib object library comes with it, so its one call here is looked up there too rather
// than linked: loading it sets up its type system in every start.
#define VOREL_SECRET_FUNCTIONS(X)                                                                  \
    X(g_object_unref)                                                                              \
    X(secret_collection_for_alias_sync)                                                            \
    X(secret_collection_get_locked)                                                                \
    X(secret_item_create_sync)                                                                     \
    X(secret_item_get_locked)                                                                      \
    X(secret_item_get_secret)                                                                      \
    X(secret_item_set_secret_sync)                                                                 \
    X(secret_service_clear_sync)                                                                   \
    X(secret_service_get_type)                                                                     \
    X(secret_service_open_sync)                                                                    \
    X(secret_service_search_sync)                                                                  \
    X(secret_service_unlock_sync)                                                                  \
    X(secret_value_get)                                                                            \
    X(secret_value_new)                                                                            \
    X(secret_value_unref)

VOREL_FUNCTION_TABLE(SecretLibrary, VOREL_SECRET_FUNCTIONS)

// Resolved once and kept for the process; none when the library is not installed.
const SecretLibrary *loadSecretLibrary()
{
    static const SecretLibrary *functions =
        loadLibraryFunctions<SecretLibrary>(QStringLiteral("secret-1"), 0);
    return functions;
}

// Only after connectService() succeeded, so after a load that succeeded.
const SecretLibrary &libsecret() { return *loadSecretLibrary(); }

const SecretSchema &serverSchema()
{
    static const SecretSchema schema = {
        SecretServiceKeyring::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

struct GObjectDeleter
{
    void operator()(gpointer object) const
    {
        if (object)
            libsecret().g_object_unref(object);
    }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct ErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

struct HashTableDeleter
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ValueDeleter
{
    void operator()(SecretValue *value) const { libsecret().secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

struct ItemListDeleter
{
    void operator()(GList *list) const { g_list_free_full(list, libsecret().g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

QString tr(const char *text) { return QCoreApplication::translate("Vorel::Keyring", text); }

Error keyringError(const QString &message, GError *error = nullptr)
{
    // The service's own words only: a secret is never part of an error.
    return makeError(Error::Code::Unsupported, message,
                     error ? QString::fromUtf8(error->message) : QString());
}

AttributesPtr attributesFor(const KeyringQuery &query)
{
    GHashTable *table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    const auto insert = [table](const char *name, const QByteArray &value) {
        g_hash_table_insert(table, g_strdup(name), g_strdup(value.constData()));
    };
    insert("server", query.server.toUtf8());
    insert("port", QByteArray::number(query.port));
    insert("user", query.user.toUtf8());
    insert("protocol", query.protocol.toUtf8());
    return AttributesPtr(table);
}

Result<GObjectPtr<SecretService>> connectService()
{
    if (!loadSecretLibrary())
        return Unexpected(makeError(Error::Code::Unsupported,
                                    tr("The keyring isn\u2019t available."),
                                    missingLibraryMessage(QStringLiteral("secret-1"), 0)));
    GError *raw = nullptr;
    // Opening the session up front means secrets travel encrypted where the service
    // offers it. A connection of its own for each call, not the library's shared one:
    // that one learns of a keyring restarted under the running program only through
    // signals of a main loop no keyring thread runs, and would go on addressing the
    // keyring that went away for as long as the program runs.
    GObjectPtr<SecretService> service(libsecret().secret_service_open_sync(
        libsecret().secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr,
        &raw));
    ErrorPtr error(raw);
    if (!service)
        return Unexpected(keyringError(tr("The keyring isn\u2019t available."), error.get()));
    return service;
}

Result<void> checkQuery(const KeyringQuery &query)
{
    // The port attribute is a 32-bit integer in the schema.
    if (query.port < 0 || query.port > std::numeric_limits<gint32>::max())
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    tr("The port can\u2019t be stored in the keyring.")));
    return {};
}

// The items of ours that match, unlocked when the user agrees.
Result<ItemListPtr> search(SecretService *service, const KeyringQuery &query, bool loadSecrets)
{
    const AttributesPtr attributes = attributesFor(query);
    int flags = SECRET_SEARCH_UNLOCK;
    if (loadSecrets)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError *raw = nullptr;
    ItemListPtr items(libsecret().secret_service_search_sync(
        service, &serverSchema(), attributes.get(), SecretSearchFlags(flags), nullptr, &raw));
    ErrorPtr error(raw);
    if (error)
        return Unexpected(keyringError(tr("The keyring couldn\u2019t be searched."), error.get()));
    return items;
}

} // namespace

std::shared_ptr<Keyring> Keyring::makeDefault() { return std::make_shared<SecretServiceKeyring>(); }

Result<std::optional<QByteArray>> SecretServiceKeyring::readSecret(const KeyringQuery &query)
{
    if (auto ok = checkQuery(query); !ok)
        return Unexpected(ok.error());
    auto service = connectService();
    if (!service)
        return Unexpected(service.error());
    auto items = search(service->get(), query, true);
    if (!items)
        return Unexpected(items.error());
    for (GList *node = items->get(); node; node = node->next) {
        auto *item = static_cast<SecretItem *>(node->data);
        if (libsecret().secret_item_get_locked(item))
            continue;
        ValuePtr value(libsecret().secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar *bytes = libsecret().secret_value_get(value.get(), &length);
        return std::optional<QByteArray>(QByteArray(bytes, qsizetype(length)));
    }
    return std::optional<QByteArray>();
}

Result<void> SecretServiceKeyring::storeSecret(const KeyringQuery &query,
                                               const QByteArray &secret,
                                               const QString &labelForNewItem)
{
    if (auto ok = checkQuery(query); !ok)
        return ok;
    auto service = connectService();
    if (!service)
        return Unexpected(service.error());
    ValuePtr value(libsecret().secret_value_new(secret.constData(), secret.size(), "text/plain"));

    auto items = search(service->get(), query, false);
    if (!items)
        return Unexpected(items.error());
    if (items->get()) {
        // The item's secret only: its label keeps the name it was created with.
        auto *item = static_cast<SecretItem *>(items->get()->data);
        if (libsecret().secret_item_get_locked(item))
            return Unexpected(keyringError(tr("The keyring is locked.")));
        GError *raw = nullptr;
        const bool stored =
            libsecret().secret_item_set_secret_sync(item, value.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (!stored)
            return Unexpected(
                keyringError(tr("The keyring didn\u2019t take the password."), error.get()));
        return {};
    }

    GError *raw = nullptr;
    GObjectPtr<SecretCollection> collection(libsecret().secret_collection_for_alias_sync(
        service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (!collection)
        return Unexpected(keyringError(tr("The keyring has no default collection."), error.get()));
    if (libsecret().secret_collection_get_locked(collection.get())) {
        GList objects{collection.get(), nullptr, nullptr};
        GList *unlocked = nullptr;
        raw = nullptr;
        libsecret().secret_service_unlock_sync(service->get(), &objects, nullptr, &unlocked, &raw);
        error.reset(raw);
        g_list_free_full(unlocked, libsecret().g_object_unref);
        if (libsecret().secret_collection_get_locked(collection.get()))
            return Unexpected(keyringError(tr("The keyring is locked."), error.get()));
    }
    const AttributesPtr attributes = attributesFor(query);
    const QByteArray label = labelForNewItem.toUtf8();
    raw = nullptr;
    GObjectPtr<SecretItem> item(libsecret().secret_item_create_sync(
        collection.get(), &serverSchema(), attributes.get(), label.constData(), value.get(),
        SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    error.reset(raw);
    if (!item)
        return Unexpected(
            keyringError(tr("The keyring didn\u2019t take the password."), error.get()));
    return {};
}

Result<void> SecretServiceKeyring::removeSecret(const KeyringQuery &query)
{
    if (auto ok = checkQuery(query); !ok)
        return ok;
    auto service = connectService();
    if (!service)
        return Unexpected(service.error());
    const AttributesPtr attributes = attributesFor(query);
    GError *raw = nullptr;
    libsecret().secret_service_clear_sync(service->get(), &serverSchema(), attributes.get(),
                                          nullptr, &raw);
    ErrorPtr error(raw);
    // Nothing to delete is no failure; clear reports it as false without an error.
    if (error)
        return Unexpected(
            keyringError(tr("The keyring item couldn\u2019t be removed."), error.get()));
    return {};
}

} // namespace Vorel
