#include "browser/SearchRanking.h"

#include "model/SortOrder.h"
#include "model/TextFolding.h"

#include <QDir>
#include <algorithm>
#include <vector>

namespace Vorel {

namespace {

qsizetype pathDepth(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile()).split(u'/', Qt::SkipEmptyParts).size();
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
    const QString needle = foldedForMatching(text);
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype extensionLength = dot < 0 ? 0 : name.size() - dot - 1;
    // ".profile" is compared whole: nothing is removed unless something is left.
    const QString base = extensionLength > 0 && name.size() > extensionLength + 1
                             ? name.left(name.size() - extensionLength - 1)
                             : name;
    if (foldedForMatching(base) == needle)
        return 0;
    const QString folded = foldedForMatching(name);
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

QList<FileItem> rankSearchResults(QList<FileItem> items, const QString &text, const QUrl &root)
{
    const QString trimmed = trimmedSpacesAndTabs(text);
    const qsizetype rootDepth = pathDepth(root);
    struct Ranked
    {
        int score;
        qsizetype depth;
        qsizetype index;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileItem &item = items.at(i);
        ranked.push_back(Ranked{searchMatchScore(item.displayName, trimmed),
                                pathDepth(item.url) - rootDepth, i});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [&items](const Ranked &a, const Ranked &b) {
        if (a.score != b.score)
            return a.score < b.score;
        if (a.depth != b.depth)
            return a.depth < b.depth;
        return compareNames(items.at(a.index).displayName, items.at(b.index).displayName) < 0;
    });
    QList<FileItem> result;
    result.reserve(items.size());
    for (const Ranked &r : ranked)
        result.append(std::move(items[r.index]));
    return result;
}

} // namespace Vorel
