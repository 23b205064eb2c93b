/*
 * Collects the files that HTML or style text refers to, as a set of decoded paths below the
 * scheme's root. namedPathsInPage() walks the markup tag by tag and hands attribute values to
 * addAttribute() and style elements to addStyleReferences(). Both lead to addReference(), which
 * resolves a reference against the base URL, drops what belongs to another scheme or host, and
 * normalises the rest with rootRelativePath(). The set passed down by reference is all the helpers
 * share.
 */
#include "web/NamedResources.h"

#include "web/FolderSchemeHandler.h"

#include <QList>
#include <cctype>

namespace Vorel {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The character references an attribute value may use for the characters of a path; any
// other is left as written, which can only make a name fail to match.
QByteArray decodeReferences(const QByteArray &value)
{
    if (!value.contains('&'))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const qsizetype end = value.indexOf(';', i);
        // At most nine characters may stand between "&" and ";". Otherwise the "&" is ordinary
        // text and the scan goes on with the next byte.
        if (end < 0 || end - i > 10) {
            out += value[i];
            continue;
        }
        const QByteArray name = value.mid(i + 1, end - i - 1);
        char32_t code = 0;
        bool ok = false;
        if (name.startsWith("#x") || name.startsWith("#X"))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith('#'))
            code = name.mid(1).toUInt(&ok, 10);
        else if (name == "amp")
            code = '&', ok = true;
        else if (name == "quot")
            code = '"', ok = true;
        else if (name == "apos")
            code = '\'', ok = true;
        else if (name == "lt")
            code = '<', ok = true;
        else if (name == "gt")
            code = '>', ok = true;
        // Unknown names, failed numbers, zero and values past Unicode's last code point keep their
        // "&", and the rest of the reference is then copied byte by byte.
        if (!ok || code == 0 || code > 0x10FFFF) {
            out += value[i];
            continue;
        }
        out += QString::fromUcs4(&code, 1).toUtf8();
        // The loop's own step passes the ";". Decoded output is not read again, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        i = end;
    }
    return out;
}

void addReference(QSet<QByteArray> &paths, const QByteArray &reference, const QUrl &base)
{
    const QByteArray trimmed = reference.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 4096)
        return;
    const QUrl resolved = base.resolved(QUrl(QString::fromUtf8(trimmed)));
    // A relative reference takes scheme and host from the base and passes; one to another host has
    // no file below this root.
    if (resolved.scheme() != base.scheme() || resolved.host() != base.host())
        return;
    const QByteArray path = rootRelativePath(resolved);
    if (!path.isEmpty())
        paths.insert(path);
}

// The url()s and @imports of style text.
void addStyleReferences(QSet<QByteArray> &paths, const QByteArray &css, const QUrl &base)
{
    // Keywords are searched in the folded copy and names cut from the original, which keeps their
    // letter case. Folding keeps the length, so offsets fit both.
    const QByteArray folded = css.toLower();
    qsizetype at = 0;
    while (true) {
        const qsizetype url = folded.indexOf("url(", at);
        const qsizetype import = folded.indexOf("@import", at);
        if (url < 0 && import < 0)
            return;
        // Whichever keyword comes first is handled first, so that moving `at` forward skips
        // neither kind.
        const bool isUrl = url >= 0 && (import < 0 || url < import);
        qsizetype i = isUrl ? url + 4 : import + 7;
        while (i < css.size() && isSpace(css[i]))
            ++i;
        if (i >= css.size())
            return;
        const char quote = css[i] == '"' || css[i] == '\'' ? css[i] : 0;
        if (!isUrl && !quote) {
            at = i; // "@import url(…)": the url() is read next
            continue;
        }
        if (quote)
            ++i;
        // A quoted name may contain ")". Without its closing mark, the name runs to the end of the
        // text.
        qsizetype end = i;
        while (end < css.size() && (quote ? css[end] != quote : css[end] != ')'))
            ++end;
        addReference(paths, css.mid(i, end - i), base);
        at = end;
    }
}

void addAttribute(QSet<QByteArray> &paths,
                  const QByteArray &name,
                  const QByteArray &rawValue,
                  const QUrl &base)
{
    const QByteArray value = decodeReferences(rawValue);
    if (name == "srcset" || name == "imagesrcset") {
        // The address is the first word of each candidate: "a.png 1x, b.png 2x" gives "a.png" and
        // "b.png".
        for (const QByteArray &candidate : value.split(','))
            addReference(paths, candidate.trimmed().split(' ').value(0), base);
    } else {
        // The value is taken as a reference whatever the attribute is called, so the set can also
        // hold names that are no files, such as a class name.
        addReference(paths, value, base);
        if (name == "style")
            addStyleReferences(paths, value, base);
    }
}

} // namespace

QByteArray rootRelativePath(const QUrl &url)
{
    return rootRelativePath(FolderSchemeHandler::decodedPath(url));
}

QByteArray rootRelativePath(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // A climb above the root voids the whole path instead of stopping at the root: "../a"
            // gives an empty result, while "a/./b//../c" gives "a/c".
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join('/');
}

QSet<QByteArray> namedPathsInPage(const QByteArray &html, const QUrl &pageUrl)
{
    QSet<QByteArray> paths;
    // Tag and attribute names are compared in lower case, while values are cut from `html` at the
    // same offsets.
    const QByteArray folded = html.toLower();
    const qsizetype n = html.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype open = html.indexOf('<', pos);
        if (open < 0)
            break;
        if (folded.mid(open, 4) == "<!--") {
            // References inside a comment are not collected; an unclosed comment ends the scan.
            const qsizetype end = html.indexOf("-->", open + 4);
            pos = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype i = open + 1;
        // Closing tags go through the same attribute loop, so a ">" within quotes does not end
        // them early, but their values are not collected.
        const bool isClosing = i < n && html[i] == '/';
        if (isClosing)
            ++i;
        const qsizetype nameStart = i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-'))
            ++i;
        // A "<" with no name after it, as in "a < b" or "<!doctype", is passed as text.
        if (i == nameStart) {
            pos = open + 1;
            continue;
        }
        const QByteArray tag = folded.mid(nameStart, i - nameStart);
        // The attributes, up to the tag's end.
        while (i < n && html[i] != '>') {
            while (i < n && (isSpace(html[i]) || html[i] == '/'))
                ++i;
            const qsizetype attrStart = i;
            while (i < n && !isSpace(html[i]) && html[i] != '=' && html[i] != '>'
                   && html[i] != '/')
                ++i;
            const QByteArray attr = folded.mid(attrStart, i - attrStart);
            while (i < n && isSpace(html[i]))
                ++i;
            // An attribute without a value, such as "disabled", names nothing. The position
            // already stands at the next attribute or the tag's end.
            if (i >= n || html[i] != '=') {
                if (i == attrStart && i < n && html[i] != '>')
                    ++i; // a stray character: step over it
                continue;
            }
            ++i;
            while (i < n && isSpace(html[i]))
                ++i;
            qsizetype valueStart = i;
            qsizetype valueEnd = i;
            if (i < n && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i];
                valueStart = i + 1;
                // An unclosed quote makes the rest of the page the value; the qMin below then
                // keeps the position from passing the end.
                valueEnd = html.indexOf(quote, valueStart);
                if (valueEnd < 0)
                    valueEnd = n;
                i = qMin(n, valueEnd + 1);
            } else {
                // "/" does not end an unquoted value, so src=js/a.js is read whole.
                while (i < n && !isSpace(html[i]) && html[i] != '>')
                    ++i;
                valueEnd = i;
            }
            if (!isClosing)
                addAttribute(paths, attr, html.mid(valueStart, valueEnd - valueStart), pageUrl);
        }
        pos = i + 1;
        // Raw text: what a script or style element holds is no markup.
        if (!isClosing && (tag == "script" || tag == "style" || tag == "textarea"
                           || tag == "title" || tag == "xmp" || tag == "noscript")) {
            // Searched in the folded copy so that "</STYLE>" also ends the element. The scan
            // resumes at that closing tag; without one, the rest of the page counts as content.
            const qsizetype end = folded.indexOf("</" + tag, pos);
            const qsizetype contentEnd = end < 0 ? n : end;
            if (tag == "style")
                addStyleReferences(paths, html.mid(pos, contentEnd - pos), pageUrl);
            pos = contentEnd;
        }
    }
    return paths;
}

QSet<QByteArray> namedPathsInStyleSheet(const QByteArray &css, const QUrl &styleSheetUrl)
{
    QSet<QByteArray> paths;
    // The base is the style sheet's own address, not the page's: "a.png" named in "css/main.css"
    // gives "css/a.png".
    addStyleReferences(paths, css, styleSheetUrl);
    return paths;
}

} // namespace Vorel
