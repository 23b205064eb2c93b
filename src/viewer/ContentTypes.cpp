/*
 * Answers whether a MIME type belongs to a family. The first question about a type name works out
 * all its families at once as a bit mask, and later questions on the same thread only test a bit
 * of the stored mask.
 */
#include "viewer/ContentTypes.h"

#include <QHash>
#include <QMimeDatabase>

namespace Vorel {

namespace {

// The enumerator's value is its bit position, so a quint32 has room for 32 families.
quint32 bit(ContentFamily family) { return quint32(1) << int(family); }

quint32 familiesOf(const QString &name)
{
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForName(name);
    // The name as given stays in the list, so a type the database doesn't know can still match by
    // prefix, as "image/x-unknown" does for Image.
    QStringList lineage{name};
    if (mime.isValid())
        lineage << mime.name() << mime.allAncestors();
    const auto any = [&](auto predicate) {
        return std::any_of(lineage.cbegin(), lineage.cend(), predicate);
    };
    const auto inherits = [&](std::initializer_list<const char *> types) {
        return any([&](const QString &t) {
            return std::any_of(types.begin(), types.end(), [&](const char *candidate) {
                return t == QLatin1String(candidate);
            });
        });
    };
    const auto startsWith = [&](std::initializer_list<const char *> prefixes) {
        return any([&](const QString &t) {
            return std::any_of(prefixes.begin(), prefixes.end(), [&](const char *prefix) {
                return t.startsWith(QLatin1String(prefix));
            });
        });
    };

    quint32 mask = 0;
    if (startsWith({"image/"}))
        mask |= bit(ContentFamily::Image);
    if (startsWith({"audio/", "video/"}) || inherits({"application/ogg"}))
        mask |= bit(ContentFamily::Audiovisual);
    // RTF is shut out by name because it can have text/plain among its ancestors.
    if (inherits({"text/plain"}) && !inherits({"application/rtf", "text/rtf"}))
        mask |= bit(ContentFamily::PlainText);
    if (startsWith({"font/", "application/x-font-"}))
        mask |= bit(ContentFamily::Font);
    if (inherits({"application/pdf"}))
        mask |= bit(ContentFamily::Pdf);
    if (inherits({"image/svg+xml"}))
        mask |= bit(ContentFamily::Svg);
    if (inherits({"text/html"}))
        mask |= bit(ContentFamily::Html);
    if (inherits({"application/json"}))
        mask |= bit(ContentFamily::Json);
    if (inherits({"text/csv", "text/tab-separated-values"}))
        mask |= bit(ContentFamily::Csv);
    if (inherits({"image/gif"}))
        mask |= bit(ContentFamily::Gif);
    if (inherits({"application/x-executable", "application/x-sharedlib",
                  "application/x-pie-executable"}))
        mask |= bit(ContentFamily::Executable);
    if (inherits({"application/x-cd-image", "application/x-raw-disk-image"}))
        mask |= bit(ContentFamily::DiskImage);
    // Only the type itself is judged here, not its ancestors, since application/octet-stream can
    // be an ancestor of quite specific types. An alias is judged by its canonical name.
    const QString &own = mime.isValid() ? mime.name() : name;
    if (!own.isEmpty() && own != QLatin1String("application/octet-stream")
        && !own.startsWith(QLatin1String("inode/")))
        mask |= bit(ContentFamily::Generic);
    return mask;
}

} // namespace

bool conformsTo(const QString &mimeType, ContentFamily family)
{
    // One table per thread needs no lock. Entries stay until the thread ends.
    thread_local QHash<QString, quint32> known;
    auto it = known.constFind(mimeType);
    if (it == known.cend())
        it = known.insert(mimeType, familiesOf(mimeType));
    return *it & bit(family);
}

} // namespace Vorel
