/*
 * Checks spelling with Hunspell, loaded at run time, against a system dictionary and the user's
 * own word list. Loading picks the first installed dictionary, for the locale or else en_US, and
 * adds the personal words to it in memory. Words are converted to the dictionary's encoding on the
 * way in, and suggestions back on the way out. Checks, suggestions and added words share one
 * Hunspell handle, so they take a mutex around their calls to it.
 */
#include "viewer/SpellDictionary.h"

#include "platform/FileBytes.h"
#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <hunspell/hunspell.h>
#include <unicode/ucnv.h>

namespace Vorel {

namespace {

const QString SystemDictionaries = QStringLiteral("/usr/share/hunspell");
// Word lists are short; anything larger is not one.
constexpr qint64 maximumPersonalBytes = 4 * 1024 * 1024;

// The spelling library is opened when the first dictionary loads rather than linked, so
// that programs that never check spelling do not map it.
#define VOREL_HUNSPELL_FUNCTIONS(X)                                                                \
    X(Hunspell_create)                                                                             \
    X(Hunspell_destroy)                                                                            \
    X(Hunspell_get_dic_encoding)                                                                   \
    X(Hunspell_spell)                                                                              \
    X(Hunspell_suggest)                                                                            \
    X(Hunspell_free_list)                                                                          \
    X(Hunspell_add)

// The names listed above become members of the table, which is why the calls below go through
// hunspell().
VOREL_FUNCTION_TABLE(HunspellLibrary, VOREL_HUNSPELL_FUNCTIONS)

// Resolved once and kept for the process; none when the library is not installed, and
// then no dictionary loads.
const HunspellLibrary *loadHunspell()
{
    // A dictionary may still be in use on a worker when the program ends.
    static const HunspellLibrary *functions =
        loadLibraryFunctions<HunspellLibrary>(QStringLiteral("hunspell-1.7"), 0);
    // A null result is kept too, so a library installed later is found only after a restart.
    return functions;
}

// Only where a dictionary exists, so after a load that succeeded.
const HunspellLibrary &hunspell() { return *loadHunspell(); }

bool isUtf8(const QByteArray &encoding)
{
    return encoding.compare("UTF-8", Qt::CaseInsensitive) == 0
           || encoding.compare("UTF8", Qt::CaseInsensitive) == 0;
}

} // namespace

QString SpellDictionary::defaultPersonalWords()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/vorel/words");
}

// Hands out one dictionary to all callers for as long as someone holds it. Only a weak pointer is
// kept, so the memory is freed with the last user and the next call loads again, rereading the
// personal words. The lock is held during loading so that two threads don't both load. A failed
// load isn't remembered and is tried again.
std::shared_ptr<SpellDictionary> SpellDictionary::shared()
{
    static std::mutex loading;
    static std::weak_ptr<SpellDictionary> current;
    const std::lock_guard lock(loading);
    if (auto dictionary = current.lock())
        return dictionary;
    auto dictionary = load(QLocale::system(), defaultPersonalWords());
    current = dictionary;
    return dictionary;
}

// Makes the same tests as load, in the same order, to name what is missing: first the dictionary
// files, then the library. With both present only the general sentence is left, without its
// trailing space.
QString SpellDictionary::unavailableMessage(const QLocale &locale)
{
    const QString sentence =
        QCoreApplication::translate("Vorel::SpellDictionary", "Spelling isn\u2019t checked. ");
    bool hasDictionary = false;
    for (const QString &name : {locale.name(), QStringLiteral("en_US")}) {
        const QString base = SystemDictionaries + u'/' + name;
        hasDictionary = hasDictionary
                        || (QFile::exists(base + QStringLiteral(".aff"))
                            && QFile::exists(base + QStringLiteral(".dic")));
    }
    if (!hasDictionary)
        return sentence + missingPackageMessage(QStringLiteral("hunspell-en-us"));
    if (!loadHunspell())
        return sentence + missingLibraryMessage(QStringLiteral("hunspell-1.7"), 0);
    return sentence.trimmed();
}

// Uses the first name that has both an .aff and a .dic file. Returns null when there is none, when
// the library is missing or when Hunspell gives no handle; in that last case en_US isn't tried
// after the locale's own.
std::shared_ptr<SpellDictionary> SpellDictionary::load(const QLocale &locale,
                                                       const QString &personalWords)
{
    QStringList names{locale.name(), QStringLiteral("en_US")};
    for (const QString &name : std::as_const(names)) {
        const QString base = SystemDictionaries + u'/' + name;
        if (!QFile::exists(base + QStringLiteral(".aff"))
            || !QFile::exists(base + QStringLiteral(".dic")))
            continue;
        if (!loadHunspell())
            return nullptr;
        std::shared_ptr<SpellDictionary> dictionary(new SpellDictionary);
        // The handle is paired with its destroy function, so it is released along with the
        // dictionary.
        dictionary->m_hunspell = {hunspell().Hunspell_create(
                                      QFile::encodeName(base + QStringLiteral(".aff")).constData(),
                                      QFile::encodeName(base + QStringLiteral(".dic")).constData()),
                                  hunspell().Hunspell_destroy};
        if (!dictionary->m_hunspell)
            return nullptr;
        // Has to be set before the personal words are added, because encode reads it.
        dictionary->m_encoding =
            QByteArray(hunspell().Hunspell_get_dic_encoding(dictionary->m_hunspell.get()));
        dictionary->m_language = name;
        dictionary->m_personalWords = personalWords;
        // Without a readable word list the dictionary still loads. No lock is needed for adding
        // the words, since no other thread has the object yet.
        if (const auto words =
                readFileBytes(QUrl::fromLocalFile(personalWords), maximumPersonalBytes)) {
            for (const QByteArray &line : words->split('\n')) {
                // Trimming removes a carriage return as well; the empty piece after the final line
                // break is skipped below.
                const QString word = QString::fromUtf8(line).trimmed();
                if (!word.isEmpty())
                    hunspell().Hunspell_add(dictionary->m_hunspell.get(),
                                            dictionary->encode(word).constData());
            }
        }
        return dictionary;
    }
    return nullptr;
}

SpellDictionary::~SpellDictionary() = default;

// Converts a word to the bytes Hunspell expects. If there is no converter for the encoding, or the
// conversion fails, the word goes out as UTF-8.
QByteArray SpellDictionary::encode(const QString &word) const
{
    if (isUtf8(m_encoding))
        return word.toUtf8();
    // The legacy single-byte dictionaries (ISO 8859-x): through the converter Qt's own
    // text codecs use.
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(m_encoding.constData(), &status);
    if (U_FAILURE(status))
        return word.toUtf8();
    // Four bytes for each UTF-16 unit and four spare: 24 for a word of five letters. It is cut to
    // the real length afterwards.
    QByteArray out(word.size() * 4 + 4, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                           reinterpret_cast<const UChar *>(word.utf16()),
                                           int32_t(word.size()), &status);
    // Closed before the status is looked at, so that a failed conversion releases it too.
    ucnv_close(converter);
    if (U_FAILURE(status))
        return word.toUtf8();
    out.truncate(length);
    return out;
}

// The reverse of encode, with the same fallback to UTF-8.
QString SpellDictionary::decode(const char *bytes) const
{
    if (isUtf8(m_encoding))
        return QString::fromUtf8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(m_encoding.constData(), &status);
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    const int32_t inLength = int32_t(qstrlen(bytes));
    // A single-byte encoding gives one UTF-16 unit for each byte; the extra one leaves room for
    // the terminator.
    QString out(inLength + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(out.data()),
                                         int32_t(out.size()), bytes, inLength, &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    out.truncate(length);
    return out;
}

bool SpellDictionary::isCorrect(const QString &word)
{
    // Done outside the lock: encode only reads the encoding, which doesn't change after loading,
    // and opens a converter of its own.
    const QByteArray encoded = encode(word);
    const std::lock_guard lock(m_mutex);
    return hunspell().Hunspell_spell(m_hunspell.get(), encoded.constData()) != 0;
}

QStringList SpellDictionary::suggestions(const QString &word)
{
    const QByteArray encoded = encode(word);
    QStringList result;
    const std::lock_guard lock(m_mutex);
    char **found = nullptr;
    const int count = hunspell().Hunspell_suggest(m_hunspell.get(), &found, encoded.constData());
    for (int i = 0; i < count; ++i)
        result.append(decode(found[i]));
    // The list belongs to Hunspell and is given back to it; the strings were copied by decode
    // before that.
    hunspell().Hunspell_free_list(m_hunspell.get(), &found, count);
    return result;
}

// Adds the word to the loaded dictionary and then to the personal file, where it is stored as
// UTF-8, as load reads it. With no file set it lasts only as long as this object. The inner block
// ends the lock before the disk is touched, so checks on other threads don't wait for it.
void SpellDictionary::addWord(const QString &word)
{
    {
        const std::lock_guard lock(m_mutex);
        hunspell().Hunspell_add(m_hunspell.get(), encode(word).constData());
    }
    if (m_personalWords.isEmpty())
        return;
    // Opening the file can create it but not its folder.
    QDir().mkpath(QFileInfo(m_personalWords).absolutePath());
    QFile file(m_personalWords);
    // Append mode keeps the earlier words. If the file can't be opened, the word still counts as
    // correct in this object.
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(word.toUtf8() + '\n');
}

} // namespace Vorel
