#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <optional>

namespace Vorel {

// Changes to a settings file, kept as QSettings keeps its own: the keys removed (each
// with the keys under it, "a" with "a/b"), applied first, then the keys set.
struct SettingsChanges
{
    QStringList removed;
    QMap<QString, QVariant> set;

    bool isEmpty() const { return removed.isEmpty() && set.isEmpty(); }
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // These changes followed by `later`.
    void append(const SettingsChanges &later);
    // Whether `key` is removed here and not set again.
    bool removes(const QString &key) const;
};

// The settings file on disk: an INI file written byte for byte as QSettings writes its
// own (its escaping of keys and values, its groups), so that QSettings, older versions
// of the program and the shell's tools read it as theirs. Blocking: workers only, or a
// last save as the program ends.
namespace SettingsFile {

// A settings file holds a few kilobytes. One far larger is not read whole to be merged.
inline constexpr qint64 maximumBytes = 16LL * 1024 * 1024;

// `value` as the file gives it back once written: INI keeps text, so a number or a
// truth value reads back as its text, and a list of one text as that text. Other
// kinds read back as what they are.
QVariant readBack(const QVariant &value);

// `content`, the bytes of a settings file, with `changes` applied, as QSettings writes
// them. Lines QSettings does not understand are dropped, as it drops them itself.
Result<QByteArray> withChanges(const QByteArray &content, const SettingsChanges &changes);

// Saves `changes` to the settings file at `path` as QSettings saves its own: under its
// lock file, merged into the file as it is now (another program's keys stay), the file
// replaced whole by a new one renamed over it, so that a crash leaves the old or the new
// file. A link to the file is kept and the file it leads to written, as QSettings does;
// but a link where the last save found the file itself is never written through.
// `wasLink` is what the last save found (none: unknown). Nothing is written when
// `isSuperseded` is set by the time the lock is held. Gives whether the file was
// behind a link.
Result<bool> save(const QString &path,
                  const SettingsChanges &changes,
                  std::optional<bool> wasLink,
                  const std::atomic<bool> &isSuperseded);

} // namespace SettingsFile

} // namespace Vorel
