#include "model/FileTypes.h"

#include "model/MagicRules.h"
#include "model/NameGlob.h"
#include "platform/AsciiText.h"
#include "platform/FileBytes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace Vorel {

namespace {

// Each thread keeps this many answers at most: a folder of names that are all told
// apart (each matching a whole-name pattern) must not grow them without end.
constexpr qsizetype MaximumAnswers = 4096;

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Each thread makes its own: a record's type is shared with its siblings by a count
// that threads building records at once would otherwise all write.
SharedFileItemType makeType(const QMimeType &mime)
{
    auto *type = new FileItemType;
    type->contentType = mime.name();
    const QString kind = capitalised(mime.comment());
    type->kind = !kind.isEmpty() ? kind : QStringLiteral("Document");
    return SharedFileItemType(type);
}

const QMimeDatabase &database()
{
    static const QMimeDatabase db;
    return db;
}

// The patterns the database folders' "globs2" lists name, every folder's, each once.
// The database reads the same from its cache; asking it for every type's patterns
// instead would load every type's full description, some 9 MB kept for the process.
// A pattern more than the database uses only splits names into more keys, never
// joins two it tells apart. Empty when no folder has a readable list.
QStringList listedPatterns(const QStringList &folders)
{
    // The shared database's list is some 60 KB.
    constexpr qint64 MaximumListBytes = 8 << 20;
    QStringList patterns;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const std::optional<QByteArray> read = readFileBytes(
            QUrl::fromLocalFile(folder + QStringLiteral("/globs2")), MaximumListBytes);
        if (!read)
            continue;
        const QByteArray &list = *read;
        // "weight:type:pattern[:flags]", with "#" comments.
        for (qsizetype at = 0; at < list.size();) {
            qsizetype lineEnd = list.indexOf('\n', at);
            if (lineEnd < 0)
                lineEnd = list.size();
            const QByteArrayView line = QByteArrayView(list).sliced(at, lineEnd - at);
            at = lineEnd + 1;
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const qsizetype first = line.indexOf(':');
            const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
            if (second < 0)
                continue;
            const QByteArrayView rest = line.sliced(second + 1);
            const qsizetype end = rest.indexOf(':');
            const QString pattern = QString::fromUtf8(end < 0 ? rest : rest.first(end));
            if (pattern.isEmpty() || pattern == u"__NOGLOBS__" || seen.contains(pattern))
                continue;
            seen.insert(pattern);
            patterns.append(pattern);
        }
    }
    return patterns;
}

// The database's name patterns, sorted by what decides a name's type. A pattern
// "*SUFFIX" sees only the name's last characters; any other pattern (a whole name,
// "README*", "*.[1-9]") sees all of it.
class NamePatterns
{
    // Longer suffix patterns are matched as whole-name ones.
    static constexpr qsizetype MaximumSuffix = 64;

public:
    // The patterns of the database folders' pattern lists, or the database's own when no
    // folder has one.
    explicit NamePatterns(const QStringList &folders)
    {
        QStringList patterns = listedPatterns(folders);
        if (patterns.isEmpty()) {
            for (const QMimeType &type : database().allMimeTypes())
                patterns += type.globPatterns();
        }
        for (const QString &pattern : std::as_const(patterns)) {
            const QStringView rest = QStringView(pattern).mid(1);
            const auto isWild = [](QChar c) {
                return c == u'*' || c == u'?' || c == u'[' || c == u'\\';
            };
            const QString lowered = rest.toString().toLower();
            if (pattern.startsWith(u'*') && !rest.isEmpty() && lowered.size() <= MaximumSuffix
                && std::none_of(rest.begin(), rest.end(), isWild)) {
                m_suffixStore.push_back(lowered.toStdU16String());
            } else {
                // A pattern that starts with a letter or digit is tried only on names
                // starting with it.
                const QChar first = pattern.isEmpty() ? QChar() : pattern.front();
                m_wholeEach.push_back(WholePattern{
                    NameGlob(pattern),
                    isAsciiLetterOrDigit(first.unicode()) ? asciiLower(first.unicode()) : u'\0'});
                if (!m_wholeEach.back().glob.isUnderstood())
                    m_isEveryNameApart = true;
                if (m_wholeEach.back().glob.hasNegatedSet())
                    m_mayMissLowerCaseMatches = true;
            }
        }
        for (const std::u16string &suffix : m_suffixStore) {
            m_suffixes.insert(suffix);
            m_lengths.push_back(qsizetype(suffix.size()));
        }
        m_longest = m_lengths.empty() ? 0 : *std::max_element(m_lengths.begin(), m_lengths.end());
        std::sort(m_lengths.begin(), m_lengths.end(), std::greater<>());
        m_lengths.erase(std::unique(m_lengths.begin(), m_lengths.end()), m_lengths.end());
        m_firstChars.assign(m_lengths.size(), {});
        for (const std::u16string &suffix : m_suffixStore) {
            const size_t i =
                size_t(std::find(m_lengths.begin(), m_lengths.end(), qsizetype(suffix.size()))
                       - m_lengths.begin());
            if (suffix.front() < 128)
                m_firstChars[i][suffix.front() / 64] |= quint64(1) << (suffix.front() % 64);
        }
    }

    // The key of `fileName`'s answer: whether it has an extension, the name's last
    // characters as far as the longest suffix pattern that matches them, and which
    // whole-name patterns it meets; the whole name where the suffixes cannot tell.
    void keyOf(const QString &fileName, QString &key) const
    {
        key.resize(0);
        if (m_isEveryNameApart)
            return wholeKey(fileName, key);
        const qsizetype tailLength = std::min(fileName.size(), m_longest);
        const QStringView tail = QStringView(fileName).last(tailLength);
        // The tail in lower case, as the patterns are kept; in place for the usual
        // ASCII names, which a listing meets a million times.
        char16_t buffer[MaximumSuffix];
        QString folded;
        std::u16string_view lowered;
        if (isAsciiText(tail)) {
            for (qsizetype i = 0; i < tailLength; ++i)
                buffer[i] = asciiLower(tail[i].unicode());
            lowered = std::u16string_view(buffer, size_t(tailLength));
        } else {
            folded = tail.toString().toLower();
            // A character whose lower case is longer shifts every suffix: ask whole.
            if (folded.size() != tailLength)
                return wholeKey(fileName, key);
            lowered = std::u16string_view(reinterpret_cast<const char16_t *>(folded.utf16()),
                                          size_t(tailLength));
        }
        qsizetype matched = 0;
        for (size_t i = 0; i < m_lengths.size(); ++i) {
            const qsizetype length = m_lengths[i];
            if (length > tailLength)
                continue;
            // Most suffixes start with a dot: the first character rules out most lengths.
            const char16_t first = lowered[size_t(tailLength - length)];
            if (first < 128 && !(m_firstChars[i][first / 64] & (quint64(1) << (first % 64))))
                continue;
            if (m_suffixes.contains(lowered.substr(size_t(tailLength - length)))) {
                matched = length;
                break;
            }
        }
        // A name that is a pattern's suffix and nothing more (".tar.gz") is not matched
        // by it as a longer name is: asked whole.
        if (matched == fileName.size())
            return wholeKey(fileName, key);
        const bool hasExtension = fileName.indexOf(u'.', 1) > 0;
        key.append(hasExtension ? u'e' : u'n');
        key.append(QStringView(fileName).last(matched));
        // A few names meet a whole-name pattern ("README*"): which ones, and whether in
        // their own case or only in another, joins the key. A name starting with another
        // character cannot meet a pattern starting with a letter or digit in any case; a
        // non-ASCII one may (the Kelvin sign is a k).
        const char16_t first = fileName.isEmpty() ? u'\0' : fileName.front().unicode();
        const char16_t firstFolded = first < 0x80 ? asciiLower(first) : u'\0';
        bool metAny = false;
        for (size_t i = 0; i < m_wholeEach.size(); ++i) {
            const WholePattern &whole = m_wholeEach[i];
            if (whole.first != u'\0' && firstFolded != u'\0' && whole.first != firstFolded)
                continue;
            // A name that meets a pattern in its own case meets it folded too, unless a
            // negated set leaves out a character's other cases.
            const bool folded = whole.glob.matchesFolded(fileName);
            const bool exact =
                (folded || whole.glob.hasNegatedSet()) && whole.glob.matches(fileName);
            if (!exact && !folded)
                continue;
            if (!metAny)
                key.append(u'/');
            metAny = true;
            appendNumber(key, i);
            key.append(exact ? u'=' : u'~');
        }
    }

    // Whether the database, which compares a name's lower case with the patterns, can
    // meet a name with none of the patterns it meets here (in its own case or folded)
    // only if lowering the name changes its length: no pattern holds a negated set.
    bool missesNoLowerCaseMatch() const { return !m_mayMissLowerCaseMatches; }

private:
    static void wholeKey(const QString &fileName, QString &key)
    {
        key.append(u'/');
        key.append(fileName);
    }

    static void appendNumber(QString &key, size_t number)
    {
        char16_t digits[20];
        size_t count = 0;
        do {
            digits[count++] = char16_t(u'0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0)
            key.append(QChar(digits[--count]));
    }

    struct WholePattern
    {
        NameGlob glob;
        char16_t first; // the pattern's first character in lower case, if a letter or digit
    };

    std::vector<std::u16string> m_suffixStore;
    std::vector<WholePattern> m_wholeEach;
    std::unordered_set<std::u16string_view> m_suffixes; // lower case, views of the store
    std::vector<qsizetype> m_lengths;                   // the suffixes' lengths, longest first
    qsizetype m_longest = 0;
    // For each length, the ASCII characters a suffix of that length starts with.
    std::vector<std::array<quint64, 2>> m_firstChars;
    // A whole-name pattern of a form not read here: every name is told apart.
    bool m_isEveryNameApart = false;
    bool m_mayMissLowerCaseMatches = false;
};

// The database's patterns and content rules, made again when its cache changes, and
// shared by the threads that list.
struct Knowledge
{
    QByteArray stamp; // the database folders and their caches' identities
    std::shared_ptr<const NamePatterns> patterns;
    // None when the database reads several folders or one without a cache: then the
    // database itself is asked about every file whose name leaves its type open.
    std::shared_ptr<const MagicRules> rules;
};

QByteArray databaseStamp(const QStringList &folders)
{
    QByteArray stamp;
    for (const QString &folder : folders) {
        const QByteArray cache = QFile::encodeName(folder) + "/mime.cache";
        struct stat info
        {
        };
        const bool found = ::stat(cache.constData(), &info) == 0;
        stamp += cache + ':'
                 + (found ? QByteArray::number(qint64(info.st_ino)) + '.'
                                + QByteArray::number(qint64(info.st_size)) + '.'
                                + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.'
                                + QByteArray::number(qint64(info.st_mtim.tv_nsec))
                          : QByteArray("-"))
                 + '\n';
    }
    return stamp;
}

// What one thread knows: the shared knowledge and the answers it gave so far.
struct ThreadTypes
{
    Knowledge knowledge;
    QHash<QString, FileTypes::ByName> byName;
    QHash<QString, SharedFileItemType> decided;
    QHash<QString, SharedFileItemType> byContent;
    // Keys are made in the same buffers for every file: no allocation per file.
    QString nameKey;
    QString contentKey;
    QElapsedTimer sinceCheck;
};

// The database itself looks for a changed cache every few seconds; so does this.
constexpr qint64 RecheckMs = 5000;

// Checks the database first when `mayForget` (a lookup by name, which holds no answer
// of this thread's), and always before the thread's first answer.
ThreadTypes &threadTypes(bool mayForget)
{
    thread_local ThreadTypes state;
    if (state.knowledge.patterns
        && (!mayForget || (state.sinceCheck.isValid() && state.sinceCheck.elapsed() < RecheckMs)))
        return state;
    state.sinceCheck.start();
    const QStringList folders =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                  QStandardPaths::LocateDirectory);
    const QByteArray stamp = databaseStamp(folders);
    if (state.knowledge.patterns && state.knowledge.stamp == stamp)
        return state;
    static QMutex lock;
    static Knowledge shared;
    {
        const QMutexLocker locker(&lock);
        if (!shared.patterns || shared.stamp != stamp) {
            shared.stamp = stamp;
            shared.patterns = std::make_shared<const NamePatterns>(folders);
            shared.rules = folders.size() == 1 ? std::shared_ptr<const MagicRules>(
                               MagicRules::load(QFile::encodeName(folders.front())))
                                               : nullptr;
        }
        state.knowledge = shared;
    }
    state.byName.clear();
    state.decided.clear();
    state.byContent.clear();
    return state;
}

// Whether the name's lower case, with which the database compares its patterns, has as
// many characters as the name: all but a few letters' ("İ") has.
bool lowerCaseKeepsLength(const QString &fileName)
{
    if (isAsciiText(fileName))
        return true;
    return fileName.toLower().size() == fileName.size();
}

// The type of a file whose name leaves it open. The database picks among the types the
// name claims even when the content is none of them: a text file named "table.otf" is no
// formula template, nor a font. Where the content is text and the name's pick is no kind
// of text, the content decides. (A content's magic is left to the database, which weighs
// it against the name's types: one type's magic may be the prefix of another's.)
QMimeType nameAndContentType(const QString &fileName, QByteArrayView head)
{
    const QMimeDatabase &db = database();
    const QByteArray data = head.toByteArray();
    const QMimeType mime = db.mimeTypeForFileNameAndData(fileName, data);
    if (fileName.isEmpty())
        return mime;
    static const QString plainText = QStringLiteral("text/plain");
    if (mime.inherits(plainText))
        return mime;
    const QMimeType byContent = db.mimeTypeForData(data);
    return byContent.name() == plainText ? byContent : mime;
}

} // namespace

const FileTypes::ByName &FileTypes::forName(const QString &fileName)
{
    ThreadTypes &state = threadTypes(true);
    QString &key = state.nameKey;
    const NamePatterns &patterns = *state.knowledge.patterns;
    patterns.keyOf(fileName, key);
    auto it = state.byName.constFind(key);
    if (it != state.byName.cend())
        return *it;
    const QMimeDatabase &db = database();
    ByName answer;
    answer.key = key;
    // A name that meets no pattern has no type by name: the database's default, and
    // its content alone decides. Known without asking the database when it reads one
    // folder's cache, whose pattern list is the one read here: its lookups by name try
    // every pattern that holds a wildcard, and compile each to do so.
    const bool meetsNoPattern = (key == u"e" || key == u"n") && state.knowledge.rules
                                && patterns.missesNoLowerCaseMatch()
                                && lowerCaseKeepsLength(fileName);
    if (meetsNoPattern) {
        answer.type = makeType(db.mimeTypeForName(QStringLiteral("application/octet-stream")));
        // A name without an extension says no more than an extension no pattern knows.
        answer.leavesTypeOpen = true;
        answer.meetsNoPattern = true;
    } else {
        QSet<QString> claimed;
        for (const QMimeType &candidate : db.mimeTypesForFileName(fileName))
            claimed.insert(candidate.name());
        answer.type = makeType(db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension));
        // A name without an extension is read like one whose extension no pattern
        // knows: only the files a user sees are read, so a folder of programs is not
        // opened file by file.
        answer.leavesTypeOpen = claimed.size() > 1 || claimed.isEmpty();
    }
    if (state.byName.size() >= MaximumAnswers)
        state.byName.clear();
    return *state.byName.insert(key, std::move(answer));
}

SharedFileItemType
FileTypes::forContent(const QString &fileName, const ByName &byName, QByteArrayView head)
{
    // `byName` may be one of this thread's answers: none is forgotten here.
    ThreadTypes &state = threadTypes(false);
    const MagicRules *rules = state.knowledge.rules.get();
    if (!rules) {
        const QMimeType mime = nameAndContentType(fileName, head);
        auto it = state.byContent.find(mime.name());
        if (it == state.byContent.end()) {
            if (state.byContent.size() >= MaximumAnswers)
                state.byContent.clear();
            it = state.byContent.insert(mime.name(), makeType(mime));
        }
        return *it;
    }
    // The database's answer follows from the name's patterns and the content's verdict
    // alone, and a folder holds few pairs of them: each is asked once.
    const MagicRules::Answer sniffed = rules->sniff(head);
    QString &key = state.contentKey;
    key.resize(0);
    key.append(byName.key);
    key.append(u'\0');
    key.append(QChar(u'0' + int(sniffed.basis)));
    key.append(QLatin1StringView(sniffed.type));
    auto it = state.decided.constFind(key);
    if (it != state.decided.cend())
        return *it;
    // Without a type by name, the database decides by the content alone, as it does for
    // a file it knows no name of.
    const QMimeType mime = nameAndContentType(byName.meetsNoPattern ? QString() : fileName, head);
    if (state.decided.size() >= MaximumAnswers)
        state.decided.clear();
    return *state.decided.insert(key, makeType(mime));
}

} // namespace Vorel
