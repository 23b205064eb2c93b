#include "platform/LocalPath.h"

#include "platform/AsciiText.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace Vorel {

QByteArray localPathBytes(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    // FullyEncoded keeps every byte that is not valid UTF-8 as %XX, so decoding
    // the percent-encoding gives the name exactly as the kernel has it.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QUrl urlFromLocalPath(const QByteArray &path)
{
    if (path.isEmpty())
        return {};
    // Characters QUrl keeps as they are in a path stay unencoded, so that a valid
    // UTF-8 path gives exactly the URL QUrl::fromLocalFile gives (same ==, same hash).
    return QUrl::fromEncoded(QByteArrayLiteral("file://")
                                 + path.toPercentEncoding(QByteArrayLiteral("/!$&'()*+,:;=@[]")),
                             QUrl::StrictMode);
}

QUrl childUrl(const QUrl &folder, const QByteArray &name)
{
    QByteArray path = localPathBytes(folder);
    if (!path.endsWith('/'))
        path += '/';
    return urlFromLocalPath(path + name);
}

QByteArray fileNameBytes(const QUrl &url)
{
    QByteArray path = localPathBytes(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.mid(slash + 1);
}

namespace {

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// Characters that show as nothing, or as something else, yet change the text: the C0
// controls and DEL (a line feed draws as a second line or a blank, so "new\nline.txt"
// looks like "new line.txt"), the direction overrides, embeddings, isolates and marks
// (shown as they are, "photo\u202Egpj.exe" reads "photoexe.jpg"), the C1 controls, the
// zero-width space, the word joiner and the byte-order mark. The zero-width joiner and
// non-joiner stay: scripts and emoji need them.
bool isHiddenCharacter(char32_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F
           || (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069)
           || c == 0xFEFF;
}

QString hexEscape(unsigned char byte)
{
    return QStringLiteral("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
}

enum class EscapeFor
{
    display, // invalid bytes, hidden characters and backslashes
    shell,   // also control characters and single quotes
};

QString escapedText(const QByteArray &bytes, EscapeFor use)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int length = utf8SequenceAt(bytes, i, cp);
        if (length == 0) {
            text += hexEscape(static_cast<unsigned char>(bytes.at(i)));
            ++i;
            continue;
        }
        if (cp == U'\\') {
            text += QStringLiteral("\\\\");
        } else if (use == EscapeFor::shell && cp == U'\'') {
            text += QStringLiteral("\\'");
        } else if (isHiddenCharacter(cp) || (use == EscapeFor::shell && isControl(cp))) {
            for (int k = 0; k < length; ++k)
                text += hexEscape(static_cast<unsigned char>(bytes.at(i + k)));
        } else {
            text += QString::fromUtf8(bytes.constData() + i, length);
        }
        i += length;
    }
    return text;
}

bool hasControlCharacter(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            return true;
    }
    return false;
}

// Whether a shell reads the text (a path, so it starts with "/") as one word that is
// exactly itself: only characters no shell splits at, expands or substitutes. Anything
// else ("$(…)", backticks, blanks, quotes, globs, "!", "~", "{", "#", ";", "^", "=")
// would run or change something when the path is pasted into a terminal.
bool isPlainShellWord(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u > 0x7F)
            continue; // letters of other scripts; control characters are handled before
        const bool plain = isAsciiLetterOrDigit(u) || u == u'/' || u == u'.' || u == u'_'
                           || u == u'-' || u == u'+' || u == u',' || u == u':' || u == u'@'
                           || u == u'%';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

int utf8SequenceAt(const QByteArray &bytes, qsizetype i, char32_t &codePoint)
{
    const auto byteAt = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char b = byteAt(i);
    if (b < 0x80) {
        codePoint = b;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char c = byteAt(i + k);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    codePoint = cp;
    return length;
}

QString displayPath(const QUrl &url)
{
    const QByteArray path = localPathBytes(url);
    return hasShownEscapes(path) ? escapedText(path, EscapeFor::display) : QString::fromUtf8(path);
}

QString displayName(const QByteArray &nameBytes)
{
    return hasShownEscapes(nameBytes) ? escapedText(nameBytes, EscapeFor::display)
                                      : QString::fromUtf8(nameBytes);
}

QString displayNameOrPath(const QUrl &url)
{
    const QByteArray name = fileNameBytes(url);
    return name.isEmpty() ? displayPath(url) : displayName(name);
}

bool hasShownEscapes(const QByteArray &nameBytes)
{
    // One pass, nothing made: a listing asks this of every name that is not plain ASCII.
    for (qsizetype i = 0; i < nameBytes.size();) {
        if (const auto byte = static_cast<unsigned char>(nameBytes.at(i)); byte < 0x80) {
            // A backslash is shown as "\\", so that a name holding the text "\x0A" is
            // never taken for one holding a line feed.
            if (byte < 0x20 || byte == 0x7F || byte == '\\')
                return true;
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int length = utf8SequenceAt(nameBytes, i, cp);
        if (length == 0 || isHiddenCharacter(cp))
            return true;
        i += length;
    }
    return false;
}

QString withHiddenCharactersShown(const QString &name)
{
    // Every hidden character is a single UTF-16 unit.
    const bool hasHidden = std::any_of(name.cbegin(), name.cend(),
                                       [](QChar c) { return isHiddenCharacter(c.unicode()); });
    return hasHidden ? escapedText(name.toUtf8(), EscapeFor::display) : name;
}

QString shownTextName(const QString &name)
{
    return hasShownEscapes(name.toUtf8()) ? escapedText(name.toUtf8(), EscapeFor::display) : name;
}

QString textNameFromShownText(const QString &text)
{
    return QString::fromUtf8(bytesFromShownText(text));
}

QByteArray nameBytesFromShownText(const QString &text) { return bytesFromShownText(text); }

QByteArray bytesFromShownText(const QString &text)
{
    QByteArray bytes;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        bytes += QStringView(text).mid(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\\' || i + 1 >= text.size())
            continue;
        if (text.at(i + 1) == u'\\') {
            flush(i);
            bytes += '\\';
            runStart = i + 2;
            ++i;
            continue;
        }
        // Only bytes the display escapes come back: "\x2F" or "\x00" stay text, so
        // no escape can make a slash or a NUL.
        if (text.at(i + 1) == u'x' && i + 3 < text.size()) {
            const int high = hexDigitValue(text.at(i + 2));
            const int low = hexDigitValue(text.at(i + 3));
            const int value = high * 16 + low;
            if (high >= 0 && low >= 0 && (value >= 0x80 || (value > 0 && value < 0x20) || value == 0x7F)) {
                flush(i);
                bytes += char(value);
                runStart = i + 4;
                i += 3;
            }
        }
    }
    flush(text.size());
    return bytes;
}

QByteArray localPathFromShownText(const QString &text)
{
    QByteArray path = bytesFromShownText(text);
    if (path.isEmpty())
        return path;
    if (!path.startsWith('/'))
        path = joinLocalPath(QFile::encodeName(QDir::currentPath()), path);
    return cleanLocalPath(path);
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString pathClipboardText(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.toDisplayString(); // never a password
    const QByteArray path = localPathBytes(url);
    if (isTextSafePath(path)) {
        QString text = QString::fromUtf8(path);
        if (!hasControlCharacter(text) && !hasShownEscapes(path)) {
            if (isPlainShellWord(text))
                return text;
            // Between single quotes nothing is special but the quote itself, which
            // closes, is given escaped and opens again.
            return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        }
    }
    return QStringLiteral("$'") + escapedText(path, EscapeFor::shell) + QLatin1Char('\'');
}

QString pathsClipboardText(const QList<QUrl> &urls)
{
    QStringList lines;
    for (const QUrl &url : urls)
        lines.append(pathClipboardText(url));
    return lines.join(QLatin1Char('\n'));
}

bool isTextSafePath(const QByteArray &path)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(path);
    return !decoder.hasError() && text.toUtf8() == path;
}

QByteArray cleanLocalPath(const QByteArray &path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith('/');
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == ".." && !parts.isEmpty() && parts.last() != "..")
            parts.removeLast();
        else if (part == ".." && absolute)
            continue; // nothing above the root
        else
            parts.append(part);
    }
    QByteArray clean = absolute ? QByteArray("/") : QByteArray();
    clean += parts.join('/');
    return clean.isEmpty() ? QByteArray(".") : clean;
}

QByteArray standardizedLocalPath(const QUrl &url) { return cleanLocalPath(localPathBytes(url)); }

QUrl standardizedLocalUrl(const QUrl &url) { return urlFromLocalPath(standardizedLocalPath(url)); }

QByteArray parentLocalPath(const QByteArray &path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : p.left(slash);
}

QByteArray localFileName(const QByteArray &path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p == "/" ? QByteArray() : p.mid(p.lastIndexOf('/') + 1);
}

QByteArray joinLocalPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray canonicalLocalPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (path.isEmpty() || ::realpath(path.constData(), resolved) == nullptr)
        return {};
    return QByteArray(resolved);
}

} // namespace Vorel
