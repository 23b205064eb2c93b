#include "browser/SearchRanking.h"

#include "model/SortOrder.h"
#include "model/TextFolding.h"

#include <algorithm>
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

// The score of `name` against an already folded `needle`.
int foldedMatchScore(const QString &name, const QString &needle)
{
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
    struct Ranked
    {
        int score;
        qsizetype depth;
        qsizetype index;
        QCollatorSortKey name; // made once: comparing keys is far cheaper than collating
    };
    std::vector<Ranked> ranked;
    ranked.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileItem &item = items.at(i);
        ranked.push_back(Ranked{foldedMatchScore(item.displayName, needle),
                                pathDepth(item.url) - rootDepth, i, nameSortKey(item.displayName)});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.score != b.score)
            return a.score < b.score;
        if (a.depth != b.depth)
            return a.depth < b.depth;
        return a.name.compare(b.name) < 0;
    });
    QList<FileItem> result;
    result.reserve(items.size());
    for (const Ranked &r : ranked)
        result.append(std::move(items[r.index]));
    return result;
}

} // namespace Vorel
