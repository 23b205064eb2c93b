#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

struct Hunhandle;

namespace Vorel {

// A spelling dictionary of the system's (Debian's hunspell-* packages) with the user's
// own words. Safe to share between threads: each call takes the dictionary in turn.
class SpellDictionary final
{
public:
    // The dictionary for `locale`, else the American English one; none when neither
    // is installed. Loading parses the dictionary files: blocking, call it off the
    // main thread. `personalWords` is the user's word list, read now and added to.
    static std::shared_ptr<SpellDictionary> load(const QLocale &locale,
                                                 const QString &personalWords);
    // Why `load` gives none for `locale`: the package to install, the dictionary's or
    // the spelling library's. Blocking, as `load` is.
    static QString unavailableMessage(const QLocale &locale);
    // The list under the user's data folder: $XDG_DATA_HOME/vorel/words.
    static QString defaultPersonalWords();
    // The one dictionary the editors share, loaded on first use. Blocking.
    static std::shared_ptr<SpellDictionary> shared();

    ~SpellDictionary();
    SpellDictionary(const SpellDictionary &) = delete;
    SpellDictionary &operator=(const SpellDictionary &) = delete;

    QString language() const { return m_language; }
    bool isCorrect(const QString &word);
    QStringList suggestions(const QString &word);
    // Known from now on, here and in later sessions (written to the word list). Blocking.
    void addWord(const QString &word);

private:
    SpellDictionary() = default;
    QByteArray encode(const QString &word) const;
    QString decode(const char *bytes) const;

    std::mutex m_mutex;
    std::unique_ptr<Hunhandle, void (*)(Hunhandle *)> m_hunspell{nullptr, nullptr};
    QByteArray m_encoding; // the dictionary's own, from its affix file
    QString m_language;
    QString m_personalWords;
};

} // namespace Vorel
