#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

// The language of a source file: the name the syntax highlighter knows it by and
// the name the code editor's status line shows.
struct CodeLanguage
{
    QString highlightName;
    QString displayName;

    friend bool operator==(const CodeLanguage &, const CodeLanguage &) = default;
};

// The language by the lower-cased file name ("makefile", ".gitignore"), else by the
// lower-cased extension; none for anything else. Reads nothing from disk.
std::optional<CodeLanguage> codeLanguage(const QUrl &url);

} // namespace Vorel
