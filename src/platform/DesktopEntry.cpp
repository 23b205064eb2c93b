#include "platform/DesktopEntry.h"

#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::DesktopEntry", text); }

// A list value: items end with ';', "\;" is a semicolon inside an item.
QStringList splitList(QStringView value)
{
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size() && value[i + 1] == u';') {
            current += u';';
            ++i;
        } else if (c == u';') {
            items.append(unescapeKeyFileValue(current).trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    items.append(unescapeKeyFileValue(current).trimmed());
    items.removeAll(QString());
    return items;
}

// Keys of the user's language in the order the format prefers them: lang_COUNTRY@MOD,
// lang_COUNTRY, lang@MOD, lang.
QStringList localeSuffixes()
{
    QString locale = QString::fromLocal8Bit(qgetenv("LC_ALL"));
    if (locale.isEmpty())
        locale = QString::fromLocal8Bit(qgetenv("LC_MESSAGES"));
    if (locale.isEmpty())
        locale = QString::fromLocal8Bit(qgetenv("LANG"));
    if (locale.isEmpty() || locale == u"C"_s || locale == u"POSIX"_s)
        return {};
    QString modifier;
    if (const qsizetype at = locale.indexOf(u'@'); at >= 0) {
        modifier = locale.mid(at + 1);
        locale.truncate(at);
    }
    if (const qsizetype dot = locale.indexOf(u'.'); dot >= 0)
        locale.truncate(dot); // the encoding is no part of the key
    QString lang = locale;
    QString country;
    if (const qsizetype underscore = locale.indexOf(u'_'); underscore >= 0) {
        lang = locale.left(underscore);
        country = locale.mid(underscore + 1);
    }
    QStringList suffixes;
    if (!country.isEmpty() && !modifier.isEmpty())
        suffixes << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        suffixes << lang + u'_' + country;
    if (!modifier.isEmpty())
        suffixes << lang + u'@' + modifier;
    suffixes << lang;
    return suffixes;
}

bool isTrue(const QString &value) { return value == u"true"_s || value == u"1"_s; }

} // namespace

QString unescapeKeyFileValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default:
            out += u'\\';
            out += next;
            break;
        }
    }
    return out;
}

Result<DesktopEntry> readDesktopEntry(const QString &filePath, const QString &id)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected(errorFromErrno(errno, filePath, tr("read")));
    // Entries are small; a huge file is not one and is not read whole.
    constexpr qint64 maximumSize = 1024 * 1024;
    if (file.size() > maximumSize)
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    tr("“%1” isn’t an application entry.").arg(filePath), QString(),
                                    filePath));

    QHash<QString, QString> values; // raw values of the [Desktop Entry] group
    bool inMainGroup = false;
    bool sawMainGroup = false;
    const QString text = QString::fromUtf8(file.readAll());
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        // The first of repeated keys wins; a later one is a broken file, not an override.
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed().toString());
    }
    if (!sawMainGroup)
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    tr("“%1” isn’t an application entry.").arg(filePath), QString(),
                                    filePath));

    const QStringList suffixes = localeSuffixes();
    const auto localized = [&](const QString &key) {
        for (const QString &suffix : suffixes) {
            const auto found = values.constFind(key + u'[' + suffix + u']');
            if (found != values.constEnd())
                return unescapeKeyFileValue(*found);
        }
        return unescapeKeyFileValue(values.value(key));
    };

    DesktopEntry entry;
    entry.id = id;
    entry.filePath = filePath;
    entry.name = localized(u"Name"_s);
    entry.icon = localized(u"Icon"_s);
    entry.exec = unescapeKeyFileValue(values.value(u"Exec"_s));
    entry.tryExec = unescapeKeyFileValue(values.value(u"TryExec"_s));
    entry.workingFolder = unescapeKeyFileValue(values.value(u"Path"_s));
    entry.mimeTypes = splitList(values.value(u"MimeType"_s));
    entry.runsInTerminal = isTrue(values.value(u"Terminal"_s));
    entry.isApplication = values.value(u"Type"_s) == u"Application"_s;
    entry.isHidden = isTrue(values.value(u"Hidden"_s));
    entry.noDisplay = isTrue(values.value(u"NoDisplay"_s));
    return entry;
}

namespace {

// One argument of an Exec line, and whether a field code stood inside its quotes.
struct ExecWord
{
    QString text;
    bool hasQuotedFieldCode = false;
};

Result<QList<ExecWord>> splitExecWords(const QString &exec)
{
    const auto malformed = [&exec](const QString &why) {
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    tr("The application’s command line can’t be used."),
                                    why + u": "_s + exec));
    };

    QList<ExecWord> words;
    ExecWord current;
    bool inArgument = false; // an empty quoted argument "" still counts
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\' && i + 1 < exec.size()
                       && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                current.text += exec[++i];
            } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
                current.text += u"%%"_s; // a literal percent sign, no field code
                ++i;
            } else {
                // The format leaves a field code inside quotes undefined: expanded there,
                // a file name would become part of a word another program reads as code
                // (sh -c "… %f").
                if (c == u'%')
                    current.hasQuotedFieldCode = true;
                current.text += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                words.append(current);
            current = ExecWord();
            inArgument = false;
        } else if (c == u'"') {
            inQuotes = true;
            inArgument = true;
        } else {
            current.text += c;
            inArgument = true;
        }
    }
    if (inQuotes)
        return malformed(u"unterminated quote"_s);
    if (inArgument)
        words.append(current);
    if (words.isEmpty())
        return malformed(u"no program"_s);
    return words;
}

} // namespace

Result<QStringList> splitExecLine(const QString &exec)
{
    auto words = splitExecWords(exec);
    if (!words)
        return Unexpected(words.error());
    QStringList arguments;
    for (const ExecWord &word : std::as_const(*words))
        arguments.append(word.text);
    return arguments;
}

namespace {

enum class ItemKind
{
    None,
    LocalPath,
    Url,
};

// A local item as another program's command line takes it: text. Only asked for
// paths that survive that (see the check in expandExecLine).
QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? QString::fromUtf8(localPathBytes(url)) : QString();
}

// Whether a local item can go to another program as a path without becoming a
// different name; otherwise it can only go as a file: URI, which keeps every byte.
bool isTextSafeItem(const QUrl &url)
{
    return !url.isLocalFile() || isTextSafePath(localPathBytes(url));
}

QString urlText(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

} // namespace

Result<QList<QStringList>> expandExecLine(const DesktopEntry &entry, const QList<QUrl> &urls)
{
    auto words = splitExecWords(entry.exec);
    if (!words)
        return Unexpected(words.error());
    QStringList template_;
    for (const ExecWord &word : std::as_const(*words))
        template_.append(word.text);

    const auto invalid = [&entry](const QString &why) {
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    tr("The application “%1” can’t be started because its "
                                       "command line is not valid.")
                                        .arg(entry.shownName()),
                                    why + u" in: "_s + entry.exec, entry.filePath));
    };

    if (std::any_of(words->cbegin(), words->cend(),
                    [](const ExecWord &word) { return word.hasQuotedFieldCode; }))
        return invalid(u"a field code inside a quoted argument"_s);

    // The program itself never comes from a field code: "%f" there would run the very
    // file the user asked to open.
    if (QString(template_.first()).remove(u"%%"_s).contains(u'%'))
        return invalid(u"field code in the program name"_s);

    // First pass: which single-item code, if any, the line takes; and reject unknown codes
    // before anything runs.
    ItemKind single = ItemKind::None;
    bool takesPaths = false;
    for (const QString &argument : template_) {
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != u'%')
                continue;
            if (i + 1 == argument.size())
                return invalid(u"a lone %"_s);
            const QChar code = argument[++i];
            if (!QStringView(u"fFuUickdDnNvm%").contains(code))
                return invalid(u"unknown field code %"_s + code);
            // These stand alone; inside a word they are undefined.
            if ((code == u'F' || code == u'U' || code == u'i') && argument.size() != 2)
                return invalid(u"field code %"_s + code + u" inside an argument"_s);
            if (code == u'f' || code == u'F')
                takesPaths = true;
            if (single == ItemKind::None && code == u'f')
                single = ItemKind::LocalPath;
            if (single == ItemKind::None && code == u'u')
                single = ItemKind::Url;
        }
    }

    // A name that is not valid UTF-8 has no text form naming it alone; %f and %F take
    // nothing else, so the start is refused rather than handing over another path.
    if (takesPaths) {
        for (const QUrl &url : urls) {
            if (!isTextSafeItem(url))
                return Unexpected(makeError(
                    Error::Code::InvalidArgument,
                    tr("“%1” can’t be opened with “%2” because its name isn’t valid text.")
                        .arg(displayName(fileNameBytes(url)),
                             entry.shownName()),
                    tr("The application takes file names as text only."),
                    QFile::decodeName(localPathBytes(url))));
        }
    }

    // %f takes local files only: there is no way to hand a remote item to such a program.
    QList<QUrl> items;
    for (const QUrl &url : urls) {
        if (single != ItemKind::LocalPath || url.isLocalFile())
            items.append(url);
    }

    const auto expandFor = [&](const std::optional<QUrl> &item) {
        QStringList command;
        for (const QString &argument : template_) {
            if (argument == u"%F"_s) {
                for (const QUrl &url : urls) {
                    if (url.isLocalFile())
                        command.append(localPath(url));
                }
                continue;
            }
            if (argument == u"%U"_s) {
                for (const QUrl &url : urls)
                    command.append(url.isLocalFile() && isTextSafeItem(url) ? localPath(url)
                                                                            : urlText(url));
                continue;
            }
            if (argument == u"%i"_s) {
                if (!entry.icon.isEmpty())
                    command << u"--icon"_s << entry.icon;
                continue;
            }
            QString expanded;
            bool hadCode = false;
            for (qsizetype i = 0; i < argument.size(); ++i) {
                if (argument[i] != u'%') {
                    expanded += argument[i];
                    continue;
                }
                const QChar code = argument[++i];
                if (code == u'%') {
                    expanded += u'%';
                    continue;
                }
                hadCode = true;
                switch (code.unicode()) {
                case 'f':
                    if (item)
                        expanded += localPath(*item);
                    break;
                case 'u':
                    if (item)
                        expanded += item->isLocalFile() && isTextSafeItem(*item) ? localPath(*item)
                                                                                 : urlText(*item);
                    break;
                case 'c':
                    expanded += entry.name;
                    break;
                case 'k':
                    expanded += entry.filePath;
                    break;
                default: // deprecated codes expand to nothing
                    break;
                }
            }
            // "%f" with no file gives no argument at all, not an empty one.
            if (hadCode && expanded.isEmpty())
                continue;
            command.append(expanded);
        }
        return command;
    };

    QList<QStringList> commands;
    if (single == ItemKind::None || items.size() <= 1) {
        commands.append(expandFor(items.isEmpty() ? std::nullopt : std::optional(items.first())));
    } else {
        for (const QUrl &item : items)
            commands.append(expandFor(item));
    }
    for (const QStringList &command : commands) {
        if (command.isEmpty() || command.first().isEmpty())
            return invalid(u"no program"_s);
    }
    return commands;
}

} // namespace Vorel
