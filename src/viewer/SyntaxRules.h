#pragma once

#include <QString>
#include <QStringList>
#include <string_view>
#include <unordered_map>

namespace Vorel {

// What the highlighter colours a piece of text as; a theme gives each a format.
enum class TokenClass : quint8
{
    keyword,
    builtIn,
    type,
    literal,
    number,
    string,
    comment,
    meta,
    titleFunction,
    attr,
    tag,
    name,
    section,
    emphasis,
    strong,
    code,
    addition,
    deletion,
    variable,
    symbol,
    regexp,
};
inline constexpr int tokenClassCount = int(TokenClass::regexp) + 1;

// The names themes use for the classes ("keyword", "built_in", "title.function"…).
QString tokenClassName(TokenClass tokenClass);

// How lines of a language are read. Most languages are plain code read by the
// table; the others have a reader of their own that uses the table for the code
// inside them.
enum class SyntaxMode : quint8
{
    code,
    markup,
    markdown,
    yaml,
    ini,
    properties,
    diff,
    makefile,
    dockerfile,
};

enum class RawStrings : quint8
{
    none,
    cpp,     // R"delim( … )delim"
    rust,    // r"…", r#"…"#
    hashes,  // #"…"#
    verbatim // @"…" with "" for a quote
};

// One language's table.
struct SyntaxRules
{
    QString name;
    SyntaxMode mode = SyntaxMode::code;
    // Word -> class, for keywords, types, literals and built-ins. Views point into
    // `words`, which owns the text.
    std::unordered_map<std::u16string_view, TokenClass> wordClasses;
    QStringList words;
    bool caseInsensitive = false;
    QString lineComment;
    QString lineComment2;
    QString blockCommentOpen;
    QString blockCommentClose;
    bool nestedComments = false;
    QString quotes = QStringLiteral("\"'");
    // Quotes whose strings run on over line ends; the rest end with the line
    // unless it ends in a backslash.
    QString multilineQuotes;
    // Quotes whose strings know no escapes.
    QString rawQuotes;
    bool tripleQuotes = false;
    bool templateStrings = false; // `…${…}…`
    RawStrings rawStrings = RawStrings::none;
    bool preprocessor = false;      // a # line is meta
    QChar attributePrefix;          // @Annotation, #[attr]
    QString variablePrefixes;       // $name, ${name}, $(name), @ivar
    bool symbols = false;           // :atom
    bool regexLiterals = false;     // /…/flags where an operand may start
    bool typesByCase = false;       // Capitalised words are types
    bool propertyKeys = false;      // a string or word before ':' is a key
    bool backslashCommands = false; // \command
    bool heredocs = false;          // <<EOF … EOF
    bool hexColours = false;        // #fff
    QString identifierExtra;        // characters words may hold besides letters, digits, _
    QStringList functionDefiners;   // the word after these is a function's name
    QStringList typeDefiners;       // the word after these is a type's name

    // The class of a word, if the table lists it.
    const TokenClass *classOf(QStringView word) const;
};

// The table of a language by its highlighter name ("cpp", "markdown"…); none for
// a name the highlighter does not know.
const SyntaxRules *syntaxRules(const QString &name);

// Every language name the highlighter knows.
QStringList syntaxLanguageNames();

} // namespace Vorel
