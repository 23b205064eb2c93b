#include "browser/SearchRanking.h"

#include "model/Parallel.h"
#include "model/PlainNameKey.h"
#include "model/SortOrder.h"
#include "model/TextFolding.h"
#include "platform/AsciiText.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace Vorel {

namespace {

// Components of the URL's path; "." and empty ones do not count.
qsizetype pathDepth(const QUrl &url)
{
    const QString path = url.path();
    qsizetype depth = 0;
    qsizetype start = 0;
    while (start <= path.size()) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = path.size();
        const QStringView part = QStringView(path).mid(start, end - start);
        if (part == u"..")
            depth = std::max<qsizetype>(0, depth - 1);
        else if (!part.isEmpty() && part != u".")
            ++depth;
        start = end + 1;
    }
    return depth;
}

// Whether `text` at `at` holds the ASCII `needle`, ignoring case.
bool holdsAt(QStringView text, qsizetype at, QStringView needle)
{
    if (at + needle.size() > text.size())
        return false;
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (asciiLower(text[at + i].unicode()) != needle[i].unicode())
            return false;
    }
    return true;
}

// The score of an ASCII `name` against a folded ASCII `needle`, without folding the
// name into new text: folding ASCII only lowers its letters, and its words are the
// runs of ASCII letters and digits.
int asciiMatchScore(QStringView name, QStringView needle)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype extensionLength = dot < 0 ? 0 : name.size() - dot - 1;
    if (extensionLength > 0 && name.size() > extensionLength + 1 && dot == needle.size()
        && holdsAt(name, 0, needle))
        return 0;
    if (name.size() == needle.size() && holdsAt(name, 0, needle))
        return 0;
    if (holdsAt(name, 0, needle))
        return 1;
    // A word holds letters and digits only: a needle with anything else begins none.
    if (needle.isEmpty() || !std::all_of(needle.begin(), needle.end(), [](QChar c) {
            return isAsciiLetterOrDigit(c.unicode());
        }))
        return 3;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const bool startsWord = isAsciiLetterOrDigit(name[i].unicode())
                                && (i == 0 || !isAsciiLetterOrDigit(name[i - 1].unicode()));
        if (startsWord && holdsAt(name, i, needle))
            return 2;
    }
    return 3;
}

// The score of `name` against an already folded `needle`.
int foldedMatchScore(const QString &name, const QString &needle)
{
    if (isAsciiText(name) && isAsciiText(needle))
        return asciiMatchScore(name, needle);

    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype extensionLength = dot < 0 ? 0 : name.size() - dot - 1;
    // ".profile" is compared whole: nothing is removed unless something is left.
    const QString folded = foldedForMatching(name);
    if (extensionLength > 0 && name.size() > extensionLength + 1) {
        const QString base = name.left(name.size() - extensionLength - 1);
        if (foldedForMatching(base) == needle)
            return 0;
    }
    if (folded == needle)
        return 0;
    if (folded.startsWith(needle))
        return 1;
    const QStringList words = searchWords(name);
    for (const QString &word : words) {
        if (foldedForMatching(word).startsWith(needle))
            return 2;
    }
    return 3;
}

} // namespace

QStringList searchWords(const QString &name)
{
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        qsizetype units = 1;
        if (name.at(i).isHighSurrogate() && i + 1 < name.size()
            && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            units = 2;
        }
        if (QChar::isLetterOrNumber(c)) {
            word += name.mid(i, units);
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, {}));
        }
        i += units - 1;
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

int searchMatchScore(const QString &name, const QString &text)
{
    return foldedMatchScore(name, foldedForMatching(text));
}

QList<FileItem> rankSearchResults(QList<FileItem> items, const QString &text, const QUrl &root)
{
    const QString needle = foldedForMatching(trimmedSpacesAndTabs(text));
    const qsizetype rootDepth = pathDepth(root);
    const qsizetype count = items.size();
    // Score, then depth, in one number compared before the names.
    std::vector<qint64> ranks(static_cast<size_t>(count));
    const QList<FileItem> &constItems = items;
    parallelFor(count, 2048, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const FileItem &item = constItems.at(i);
            const qint64 score = foldedMatchScore(item.displayName(), needle);
            const qint64 depth = pathDepth(item.url()) - rootDepth;
            ranks[size_t(i)] = (score << 40) + depth;
        }
    });
    const NameSortKeys names(count, [&constItems](qsizetype i) -> const QString & {
        return constItems.at(i).displayName();
    });
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    names.sort(order, ranks);
    QList<FileItem> result;
    result.reserve(count);
    // Moved out when this holds the only reference to the list; a list shared with
    // the caller is copied from, item by item, rather than whole and then moved.
    if (items.isDetached()) {
        for (const qsizetype i : order)
            result.append(std::move(items[i]));
    } else {
        for (const qsizetype i : order)
            result.append(constItems.at(i));
    }
    return result;
}

} // namespace Vorel
