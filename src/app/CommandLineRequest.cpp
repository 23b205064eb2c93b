#include "app/CommandLineRequest.h"

#include "app/SingleInstance.h"
#include "desktop/WindowActivation.h"
#include "platform/LocalPath.h"

#include <QCommandLineParser>
#include <optional>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

const QString newWindowMarker = u"--new-window"_s;
const QString selectMarker = u"--select="_s;
const QString byRequestMarker = u"--by-request"_s;
const QString activationTokenMarker = u"--activation-token="_s;

// A forwarded item: a local file URL with an absolute path, or a plain absolute path
// as an older launch sent it.
std::optional<QUrl> forwardedItem(const QString &argument)
{
    if (argument.startsWith(u'/'))
        return QUrl::fromLocalFile(argument);
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile() && url.host().isEmpty()
        && localPathBytes(url).startsWith('/'))
        return urlFromLocalPath(localPathBytes(url));
    return std::nullopt;
}

// The parser reads text: each byte is taken as the character of that number, so the
// options (ASCII) read as typed and every other byte comes back as it was given.
QString bytesAsText(const QByteArray &bytes) { return QString::fromLatin1(bytes); }
QByteArray textAsBytes(const QString &text) { return text.toLatin1(); }

QList<QByteArray> textsAsBytes(const QStringList &texts)
{
    QList<QByteArray> out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out.append(textAsBytes(text));
    return out;
}

} // namespace

QStringList CommandLineRequest::forwarded() const
{
    QStringList out;
    if (newWindow)
        out.append(newWindowMarker);
    if (byRequest)
        out.append(byRequestMarker);
    if (isActivationToken(activationToken))
        out.append(activationTokenMarker + activationToken);
    for (const QUrl &item : selected)
        out.append(selectMarker + item.toString(QUrl::FullyEncoded));
    for (const QUrl &item : paths)
        out.append(item.toString(QUrl::FullyEncoded));
    return out;
}

CommandLineRequest CommandLineRequest::fromForwarded(const QStringList &arguments)
{
    CommandLineRequest options;
    for (const QString &argument : arguments) {
        if (argument == newWindowMarker) {
            options.newWindow = true;
        } else if (argument == byRequestMarker) {
            options.byRequest = true;
        } else if (argument.startsWith(activationTokenMarker)) {
            const QString token = argument.mid(activationTokenMarker.size());
            if (isActivationToken(token))
                options.activationToken = token;
        } else if (argument.startsWith(selectMarker)) {
            if (const auto item = forwardedItem(argument.mid(selectMarker.size())))
                options.selected.append(*item);
        } else if (const auto item = forwardedItem(argument)) {
            options.paths.append(*item);
        }
    }
    return options;
}

CommandLineRequest parseCommandLine(const QList<QByteArray> &arguments,
                                    const QByteArray &workingFolder)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Vorel, a dual-pane file manager. Opens each folder given in a browser window, "
        "and shows each file given selected in a window of its folder."_s);
    // Only Vorel's own options: the toolkit and the web engine take none from here, so a
    // file named "-platform" or "--remote-debugging-port=9222" never becomes one. A word
    // after one dash is a long option as well ("-version"), never "-v -e -r …".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help and exit."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Show the version and exit."_s);
    const QCommandLineOption newWindow(u"new-window"_s,
                                       u"Open a new browser window, even when one is open."_s);
    const QCommandLineOption select(
        u"select"_s, u"Show PATH selected in a browser window of its folder."_s, u"PATH"_s);
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(newWindow);
    parser.addOption(select);
    // What the session bus starts Vorel with for another program's request.
    QCommandLineOption byRequest(u"by-request"_s);
    byRequest.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(byRequest);
    parser.addPositionalArgument(
        u"paths"_s, u"Folders and files to open, as paths or file: URLs."_s, u"[PATH…]"_s);

    // The parser is given what comes before "--" alone: what follows is paths, each taken
    // as a path even where it would read as a URL. A "--" right after "--select" is that
    // option's value, as the parser reads it.
    qsizetype endOfOptions = -1;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) != "--")
            continue;
        const QByteArray &before = arguments.at(i - 1);
        if (i > 1 && (before == "--select" || before == "-select"))
            continue;
        endOfOptions = i;
        break;
    }
    const QList<QByteArray> optionArguments =
        endOfOptions < 0 ? arguments : arguments.first(endOfOptions);
    const QList<QByteArray> pathsAfter =
        endOfOptions < 0 ? QList<QByteArray>() : arguments.mid(endOfOptions + 1);
    QStringList texts;
    texts.reserve(optionArguments.size());
    for (const QByteArray &argument : optionArguments)
        texts.append(bytesAsText(argument));
    CommandLineRequest options;
    if (!parser.parse(texts)) {
        options.action = CommandLineRequest::Action::error;
        // The parser's words are ASCII; the option it names is bytes as given.
        options.text = QString::fromLocal8Bit(textAsBytes(parser.errorText())).simplified();
        return options;
    }
    if (parser.isSet(help)) {
        options.action = CommandLineRequest::Action::help;
        // Read before the application exists, which is where the parser finds the name.
        options.text = parser.helpText().replace(u"<executable_name>"_s, u"vorel"_s);
        return options;
    }
    if (parser.isSet(version)) {
        options.action = CommandLineRequest::Action::version;
        options.text = u"vorel "_s + QStringLiteral(VOREL_VERSION) + u'\n';
        return options;
    }
    options.newWindow = parser.isSet(newWindow);
    options.byRequest = parser.isSet(byRequest);
    options.paths = absolutePathArguments(textsAsBytes(parser.positionalArguments()), workingFolder)
                    + absolutePathArguments(pathsAfter, workingFolder, ArgumentKind::paths);
    options.selected = absolutePathArguments(textsAsBytes(parser.values(select)), workingFolder);
    return options;
}

} // namespace Vorel
