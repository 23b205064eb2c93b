#include "viewer/SpellDictionary.h"

#include "platform/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <hunspell/hunspell.hxx>
#include <unicode/ucnv.h>

namespace Vorel {

namespace {

const QString SystemDictionaries = QStringLiteral("/usr/share/hunspell");
// Word lists are short; anything larger is not one.
constexpr qint64 maximumPersonalBytes = 4 * 1024 * 1024;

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

std::shared_ptr<SpellDictionary> SpellDictionary::load(const QLocale &locale,
                                                       const QString &personalWords)
{
    QStringList names{locale.name(), QStringLiteral("en_US")};
    for (const QString &name : std::as_const(names)) {
        const QString base = SystemDictionaries + u'/' + name;
        if (!QFile::exists(base + QStringLiteral(".aff"))
            || !QFile::exists(base + QStringLiteral(".dic")))
            continue;
        std::shared_ptr<SpellDictionary> dictionary(new SpellDictionary);
        dictionary->m_hunspell = std::make_unique<Hunspell>(
            QFile::encodeName(base + QStringLiteral(".aff")).constData(),
            QFile::encodeName(base + QStringLiteral(".dic")).constData());
        dictionary->m_encoding = QByteArray(dictionary->m_hunspell->get_dict_encoding().c_str());
        dictionary->m_language = name;
        dictionary->m_personalWords = personalWords;
        if (const auto words =
                readFileBytes(QUrl::fromLocalFile(personalWords), maximumPersonalBytes)) {
            for (const QByteArray &line : words->split('\n')) {
                const QString word = QString::fromUtf8(line).trimmed();
                if (!word.isEmpty())
                    dictionary->m_hunspell->add(dictionary->encode(word).toStdString());
            }
        }
        return dictionary;
    }
    return nullptr;
}

SpellDictionary::~SpellDictionary() = default;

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
    QByteArray out(word.size() * 4 + 4, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                           reinterpret_cast<const UChar *>(word.utf16()),
                                           int32_t(word.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return word.toUtf8();
    out.truncate(length);
    return out;
}

QString SpellDictionary::decode(const char *bytes) const
{
    if (isUtf8(m_encoding))
        return QString::fromUtf8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(m_encoding.constData(), &status);
    if (U_FAILURE(status))
        return QString::fromUtf8(bytes);
    const int32_t inLength = int32_t(qstrlen(bytes));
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
    const QByteArray encoded = encode(word);
    const std::lock_guard lock(m_mutex);
    return m_hunspell->spell(encoded.toStdString());
}

QStringList SpellDictionary::suggestions(const QString &word)
{
    const QByteArray encoded = encode(word);
    std::vector<std::string> found;
    {
        const std::lock_guard lock(m_mutex);
        found = m_hunspell->suggest(encoded.toStdString());
    }
    QStringList result;
    for (const std::string &suggestion : found)
        result.append(decode(suggestion.c_str()));
    return result;
}

void SpellDictionary::addWord(const QString &word)
{
    {
        const std::lock_guard lock(m_mutex);
        m_hunspell->add(encode(word).toStdString());
    }
    if (m_personalWords.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_personalWords).absolutePath());
    QFile file(m_personalWords);
    if (file.open(QIODevice::Append | QIODevice::WriteOnly))
        file.write(word.toUtf8() + '\n');
}

} // namespace Vorel
