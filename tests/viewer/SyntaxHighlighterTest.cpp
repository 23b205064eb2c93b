/*
 * Runs SyntaxHighlighter over text documents and reads the colours back from each block's layout,
 * where they are kept apart from the document's own character formats. A table of samples, one per
 * language, is checked character by character in both themes through verifyChecks(). The other
 * tests cover how much an edit colours again, theme and font changes, colouring of large texts in
 * slices, and the length limit for a line. Colouring may go on from the event loop after a call
 * returns, so tests wait for isColouringDone() before judging a finished result.
 */
#include "viewer/SyntaxHighlighter.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace Vorel;

class SyntaxHighlighterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knowsEveryLanguage();
    // Qt Test calls a slot ending in _data first and then runs the slot without that ending once
    // for each row it added, so the two names must stay in step.
    void colours_data();
    void colours();
    void unknownLanguageColoursNothing();
    void editRecoloursOnlyWhatChanges();
    void themeSwitchRecolours();
    void longTextColoursInSlices();
    void longLineShownPlain_data();
    void longLineShownPlain();
    void screenshot_data();
    void screenshot();
};

namespace {

// Every sample is checked in each theme listed here, and knowsEveryLanguage() requires that each
// name can be loaded.
const QStringList themeNames = {u"xcode"_s, u"xcode-dark"_s};

// The format of the character at `column` of line `line`, or none when uncoloured.
std::optional<QTextCharFormat> formatAt(const QTextDocument &document, int line, int column)
{
    // Both line and column count from zero. A range covers start up to, but not including, start +
    // length: one with start 3 and length 3 answers for columns 3, 4 and 5.
    const QTextBlock block = document.findBlockByNumber(line);
    const QList<QTextLayout::FormatRange> formats = block.layout()->formats();
    for (const auto &range : formats)
        if (column >= range.start && column < range.start + range.length)
            return range.format;
    return std::nullopt;
}

// Turns the class name written in a check back into its enum value. A misspelt name gives no
// value, which verifyChecks() reports as a failure instead of skipping the check.
std::optional<TokenClass> classNamed(const QString &name)
{
    // The cast relies on the TokenClass values running from 0 to tokenClassCount - 1 without gaps.
    for (int i = 0; i < tokenClassCount; ++i)
        if (tokenClassName(TokenClass(i)) == name)
            return TokenClass(i);
    return std::nullopt;
}

// Checks are "line<TAB>text<TAB>class": the first occurrence of text on that line
// starts with a character of that class.
void verifyChecks(const QTextDocument &document,
                  const SyntaxTheme &theme,
                  const QStringList &checks)
{
    for (const QString &check : checks) {
        const QStringList parts = check.split(u'\t');
        QVERIFY2(parts.size() == 3, qPrintable(check));
        const int line = parts[0].toInt();
        const QString text = document.findBlockByNumber(line).text();
        // Only the first match counts, and the search heeds case. A check for a word that occurs
        // twice on its line can therefore reach the first one only; pick a longer text to reach
        // another.
        const int column = int(text.indexOf(parts[1]));
        QVERIFY2(column >= 0, qPrintable(u"not on line: "_s + check));
        const auto tokenClass = classNamed(parts[2]);
        QVERIFY2(tokenClass, qPrintable(check));
        // Only the character at this column is tested, not the whole text, so a check such as "hi
        // with its opening quote also works for a string that later holds an interpolated part.
        const auto format = formatAt(document, line, column);
        QVERIFY2(format.has_value(), qPrintable(theme.name() + u": uncoloured: "_s + check));
        // Whole formats are compared, so two classes that a theme draws alike cannot be told apart
        // here. The message names the colour that was found.
        QVERIFY2(*format == theme.format(*tokenClass),
                 qPrintable(theme.name() + u": wrong class: "_s + check + u" (colour "_s
                            + format->foreground().color().name() + u")"_s));
    }
}

} // namespace

void SyntaxHighlighterTest::knowsEveryLanguage()
{
    // Every highlighter name a file's language can carry.
    QStringList expected = {
        u"swift"_s,   u"javascript"_s, u"typescript"_s, u"json"_s,       u"css"_s,
        u"scss"_s,    u"less"_s,       u"xml"_s,        u"markdown"_s,   u"python"_s,
        u"ruby"_s,    u"go"_s,         u"rust"_s,       u"java"_s,       u"kotlin"_s,
        u"scala"_s,   u"c"_s,          u"cpp"_s,        u"objectivec"_s, u"csharp"_s,
        u"fsharp"_s,  u"php"_s,        u"bash"_s,       u"powershell"_s, u"yaml"_s,
        u"ini"_s,     u"properties"_s, u"sql"_s,        u"graphql"_s,    u"dart"_s,
        u"lua"_s,     u"r"_s,          u"perl"_s,       u"elixir"_s,     u"erlang"_s,
        u"haskell"_s, u"clojure"_s,    u"diff"_s,       u"gradle"_s,     u"protobuf"_s,
        u"latex"_s,   u"dockerfile"_s, u"makefile"_s};
    // Guards the list above against an entry lost or doubled by accident. A new language needs a
    // name there, this number raised, and a row of its own in colours_data().
    QCOMPARE(expected.size(), 43);
    // The names are expected in sorted order, while the list above is grouped by kind of language.
    expected.sort();
    QCOMPARE(syntaxLanguageNames(), expected);
    for (const QString &name : themeNames)
        QVERIFY(SyntaxTheme::named(name).has_value());
    // A theme is found by its exact name only: neither an unknown name nor a path that ends in a
    // known one may give a theme.
    QVERIFY(!SyntaxTheme::named(u"solarized"_s));
    QVERIFY(!SyntaxTheme::named(u"../themes/xcode"_s));
}

void SyntaxHighlighterTest::colours_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QStringList>("checks");
    // The language name also serves as the row's name, so a failure shows which language broke and
    // a single one can be run from the command line.
    const auto row = [](const char *language, const QString &sample, const QStringList &checks) {
        QTest::newRow(language) << QString::fromLatin1(language) << sample << checks;
    };
    // Every row checks a keyword, a string, a comment and a construct that runs
    // over a line end, with a check after it that it has ended. A language that
    // lacks one of them checks its nearest equivalent, named above the row.
    row("c",
        u"#include <stdio.h>\n/* a comment\n   spanning lines */\nint main(void) { return printf(\"hi\"); } // done"_s,
        {u"0\t#include\tmeta"_s, u"2\tspanning\tcomment"_s, u"3\treturn\tkeyword"_s,
         u"3\t\"hi\"\tstring"_s, u"3\t// done\tcomment"_s, u"3\tint\ttype"_s});
    row("cpp", u"auto s = R\"x(raw\nstill \"raw)x\"; int n;\nclass Widget final {};\n// note"_s,
        {u"0\tauto\tkeyword"_s, u"0\tR\"x(\tstring"_s, u"1\tstill\tstring"_s, u"1\tint\ttype"_s,
         u"2\tclass\tkeyword"_s, u"2\tWidget\ttype"_s, u"3\t// note\tcomment"_s});
    row("objectivec",
        u"@interface Foo : NSObject\n/* multi\nline */ @end\n- (void)run { NSLog(@\"hi\"); return; } // c"_s,
        {u"0\t@interface\tmeta"_s, u"2\tline\tcomment"_s, u"2\t@end\tmeta"_s,
         u"3\treturn\tkeyword"_s, u"3\t\"hi\"\tstring"_s, u"3\t// c\tcomment"_s});
    row("swift", u"let text = \"\"\"\n  multi\n  \"\"\"\nfunc greet() { print(\"hi\") } // end"_s,
        {u"0\tlet\tkeyword"_s, u"1\tmulti\tstring"_s, u"3\tgreet\ttitle.function"_s,
         u"3\t\"hi\"\tstring"_s, u"3\t// end\tcomment"_s});
    // The template string stays open over the line end, with ${ coloured as a variable inside it.
    // After return, a slash starts a regular expression and not a division, and the quoted 's'
    // behind it shows that the expression ended.
    row("javascript",
        u"const a = `line one\nline ${x} two`;\nfunction greet() { return /ab+c/g.test('s'); } // c"_s,
        {u"0\tconst\tkeyword"_s, u"1\tline\tstring"_s, u"1\t${\tvariable"_s,
         u"2\tgreet\ttitle.function"_s, u"2\t/ab+c/\tregexp"_s, u"2\t's'\tstring"_s,
         u"2\t// c\tcomment"_s});
    row("typescript",
        u"interface Shape { kind: string }\n/* block\n   comment */\nlet s: Shape = { kind: `x` }; // t"_s,
        {u"0\tinterface\tkeyword"_s, u"0\tstring\ttype"_s, u"0\tShape\ttype"_s,
         u"2\tcomment\tcomment"_s, u"3\t`x`\tstring"_s, u"3\t// t\tcomment"_s});
    // No keywords: the literal true stands in.
    row("json",
        u"{\n  \"name\": \"vorel\", /* c\n  c */ \"k\": 1,\n  \"n\": 12, \"ok\": true // note\n}"_s,
        {u"1\t\"name\"\tattr"_s, u"1\t\"vorel\"\tstring"_s, u"2\tc */\tcomment"_s,
         u"2\t\"k\"\tattr"_s, u"3\t12\tnumber"_s, u"3\ttrue\tliteral"_s, u"3\t// note\tcomment"_s});
    // Property names count as attributes and the hex colour as a number. The comment opens inside
    // a rule and ends before another property.
    row("css",
        u"@media screen {\n  body { color: #fff; content: \"x\"; /* a\n  b */ margin: 0 }\n}"_s,
        {u"0\t@media\tkeyword"_s, u"1\tcolor\tattr"_s, u"1\t#fff\tnumber"_s, u"1\t\"x\"\tstring"_s,
         u"2\tb */\tcomment"_s});
    // The @import after the closed comment and rule shows that the highlighter is back at the top
    // level.
    row("scss",
        u"$main: #333;\n// line comment\n.a { color: $main; /* x\n y */ }\n@import \"base\";"_s,
        {u"0\t$main\tvariable"_s, u"1\t// line\tcomment"_s, u"3\ty */\tcomment"_s,
         u"4\t@import\tkeyword"_s, u"4\t\"base\"\tstring"_s});
    // Less uses the same sign for variables and at-rules, so the sample needs both: @main must be
    // a variable and @media a keyword, even on one line.
    row("less",
        u"@main: #333;\n// line comment\n.a { color: @main; /* x\n y */ }\n.b { content: \"q\"; }\n"
        u"@media print { .b { color: @main; } }"_s,
        {u"0\t@main\tvariable"_s, u"1\t// line\tcomment"_s, u"3\ty */\tcomment"_s,
         u"4\t\"q\"\tstring"_s, u"5\t@media\tkeyword"_s, u"5\t@main\tvariable"_s});
    // No keywords: the declaration and the element names stand in.
    row("xml",
        u"<?xml version=\"1.0\"?>\n<!-- a comment\n     over lines -->\n<root id=\"main\">text "
        u"&amp; more\n"
        u"<item\n  key=\"v\"/></root>"_s,
        {u"0\t<?xml\tmeta"_s, u"2\tover\tcomment"_s, u"3\troot\tname"_s, u"3\tid\tattr"_s,
         u"3\t\"main\"\tstring"_s, u"3\t&amp;\tsymbol"_s, u"5\tkey\tattr"_s, u"5\t\"v\"\tstring"_s,
         u"5\troot\tname"_s});
    // A heading stands in for a keyword, a link's text for a string, a quote for
    // a comment.
    row("markdown",
        u"# Title\nSome **bold** and *em* and `code`.\n```js\nlet x = 1;\n```\n- item "
        u"[docs](d.md)\n"
        u"> quoted"_s,
        {u"0\t# Title\tsection"_s, u"1\t**bold**\tstrong"_s, u"1\t*em*\temphasis"_s,
         u"1\t`code`\tcode"_s, u"3\tlet\tcode"_s, u"5\t-\tsymbol"_s, u"5\tdocs\tstring"_s,
         u"6\t> quoted\tcomment"_s});
    // The docstring counts as a string, not as a comment. In the f-string the check starts at the
    // quote, behind the prefix letter.
    row("python",
        u"def greet(name):\n    \"\"\"Doc\n    string\"\"\"\n    return f'hi {name}'  # say hi"_s,
        {u"0\tdef\tkeyword"_s, u"0\tgreet\ttitle.function"_s, u"2\tstring\tstring"_s,
         u"3\treturn\tkeyword"_s, u"3\t'hi\tstring"_s, u"3\t# say\tcomment"_s});
    row("ruby",
        u"=begin\nblock comment\n=end\ndef greet(name) puts \"hi #{name}\" if :sym end # c"_s,
        {u"1\tblock\tcomment"_s, u"3\tdef\tkeyword"_s, u"3\tgreet\ttitle.function"_s,
         u"3\t\"hi\tstring"_s, u"3\t:sym\tsymbol"_s, u"3\t# c\tcomment"_s});
    row("go", u"package main\nvar s = `raw\ntext`\nfunc greet() string { return \"hi\" } // c"_s,
        {u"0\tpackage\tkeyword"_s, u"2\ttext\tstring"_s, u"3\tgreet\ttitle.function"_s,
         u"3\tstring\ttype"_s, u"3\t\"hi\"\tstring"_s, u"3\t// c\tcomment"_s});
    row("rust",
        u"/* outer /* nested */\n   still */\nfn greet() -> &'static str { \"hi\" } // c\nlet r = r#\"raw\ntext\"#; // end"_s,
        {u"1\tstill\tcomment"_s, u"2\tfn\tkeyword"_s, u"2\tgreet\ttitle.function"_s,
         u"2\t\"hi\"\tstring"_s, u"2\t// c\tcomment"_s, u"4\ttext\tstring"_s,
         u"4\t// end\tcomment"_s});
    // Here the construct over two lines comes last, so the checks before it cover ordinary code
    // and the last one the inside of the doc comment.
    row("java", u"@Override\npublic void run() { String s = \"hi\"; } // c\n/** doc\n * more */"_s,
        {u"0\t@Override\tmeta"_s, u"1\tpublic\tkeyword"_s, u"1\t\"hi\"\tstring"_s,
         u"1\t// c\tcomment"_s, u"3\tmore\tcomment"_s});
    row("kotlin", u"fun greet(): String = \"\"\"multi\nline\"\"\"\nval x = \"hi\" // c"_s,
        {u"0\tfun\tkeyword"_s, u"0\tgreet\ttitle.function"_s, u"1\tline\tstring"_s,
         u"2\tval\tkeyword"_s, u"2\t\"hi\"\tstring"_s, u"2\t// c\tcomment"_s});
    // The triple-quoted string sits inside an object body, and the method after it must still be
    // named as a function.
    row("scala",
        u"object Main {\n  val s = \"\"\"multi\n  line\"\"\"\n  def greet(): String = \"hi\" // c\n}"_s,
        {u"0\tobject\tkeyword"_s, u"2\tline\tstring"_s, u"3\tgreet\ttitle.function"_s,
         u"3\t\"hi\"\tstring"_s, u"3\t// c\tcomment"_s});
    row("csharp",
        u"using System;\nvar path = @\"C:\\dir\nsecond\";\npublic class Greeter { string s = \"hi\"; } // c"_s,
        {u"0\tusing\tkeyword"_s, u"2\tsecond\tstring"_s, u"3\tclass\tkeyword"_s,
         u"3\tGreeter\ttype"_s, u"3\t\"hi\"\tstring"_s, u"3\t// c\tcomment"_s});
    row("fsharp", u"(* a comment\n   over lines *)\nlet greet name = printfn \"hi %s\" name // c"_s,
        {u"1\tover\tcomment"_s, u"2\tlet\tkeyword"_s, u"2\tgreet\ttitle.function"_s,
         u"2\t\"hi\tstring"_s, u"2\t// c\tcomment"_s});
    // The sample begins with the <?php tag, and $name is checked as a parameter, its first place
    // on the line.
    row("php",
        u"<?php\n/* multi\n   line */\nfunction greet($name) { return \"hi $name\"; } // c"_s,
        {u"2\tline\tcomment"_s, u"3\tfunction\tkeyword"_s, u"3\tgreet\ttitle.function"_s,
         u"3\t$name\tvariable"_s, u"3\t\"hi\tstring"_s, u"3\t// c\tcomment"_s});
    row("bash", u"cat <<EOF\nhello $USER\nEOF\nif [ -n \"$x\" ]; then echo 'hi'; fi # c"_s,
        {u"0\t<<EOF\tmeta"_s, u"1\thello\tstring"_s, u"2\tEOF\tmeta"_s, u"3\tif\tkeyword"_s,
         u"3\techo\tbuilt_in"_s, u"3\t'hi'\tstring"_s, u"3\t# c\tcomment"_s});
    row("powershell",
        u"<# block\n   comment #>\nfunction Get-Thing { Write-Host \"hi $name\" } # c"_s,
        {u"1\tcomment\tcomment"_s, u"2\tfunction\tkeyword"_s, u"2\tGet-Thing\ttitle.function"_s,
         u"2\t\"hi\tstring"_s, u"2\t# c\tcomment"_s});
    // No keywords: the literal true stands in.
    row("yaml",
        u"# config\nname: \"vorel\"\nenabled: true\nscript: |\n  echo one\n  echo two\ncount: 3"_s,
        {u"0\t# config\tcomment"_s, u"1\tname\tattr"_s, u"1\t\"vorel\"\tstring"_s,
         u"2\ttrue\tliteral"_s, u"4\techo one\tstring"_s, u"5\techo two\tstring"_s,
         u"6\tcount\tattr"_s, u"6\t3\tnumber"_s});
    // Keys, section headers and values each have their own class. The value in triple quotes runs
    // over a line, and port after it must be a key again.
    row("ini",
        u"; comment\n[server]\nname = \"vorel\"\ntext = \"\"\"multi\nline\"\"\"\nport = 8080\ndebug = true"_s,
        {u"0\t; comment\tcomment"_s, u"1\t[server]\tsection"_s, u"2\tname\tattr"_s,
         u"2\t\"vorel\"\tstring"_s, u"4\tline\tstring"_s, u"5\tport\tattr"_s, u"5\t8080\tnumber"_s,
         u"6\ttrue\tliteral"_s});
    // No keywords: a key stands in.
    row("properties", u"# comment\napp.name=Vorel\napp.text=first \\\n  second\nnext=1"_s,
        {u"0\t# comment\tcomment"_s, u"1\tapp.name\tattr"_s, u"1\tVorel\tstring"_s,
         u"3\tsecond\tstring"_s, u"4\tnext\tattr"_s});
    // The block comment runs over a line, and the double dash later opens a comment to the end of
    // its line.
    row("sql", u"/* multi\n   line */\nSELECT name FROM users WHERE id = 'x'; -- c"_s,
        {u"1\tline\tcomment"_s, u"2\tSELECT\tkeyword"_s, u"2\t'x'\tstring"_s,
         u"2\t-- c\tcomment"_s});
    // A block description counts as a string. The search heeds case, so the check for ID skips the
    // argument id and lands on the type.
    row("graphql",
        u"\"\"\"\nBlock description\n\"\"\"\ntype Query { hero(id: ID): String @deprecated(reason: \"old\") } # c"_s,
        {u"1\tBlock\tstring"_s, u"3\ttype\tkeyword"_s, u"3\tQuery\ttype"_s, u"3\tID\ttype"_s,
         u"3\t\"old\"\tstring"_s, u"3\t# c\tcomment"_s});
    row("dart", u"var s = '''multi\nline''';\nvoid main() { print(\"hi\"); } // c"_s,
        {u"0\tvar\tkeyword"_s, u"1\tline\tstring"_s, u"2\tvoid\tkeyword"_s, u"2\t\"hi\"\tstring"_s,
         u"2\t// c\tcomment"_s});
    row("lua", u"--[[ block\ncomment ]]\nlocal function greet() return \"hi\" end -- c"_s,
        {u"1\tcomment\tcomment"_s, u"2\tlocal\tkeyword"_s, u"2\tgreet\ttitle.function"_s,
         u"2\t\"hi\"\tstring"_s, u"2\t-- c\tcomment"_s});
    // An ordinary R string may run over a line end, so this needs no special quotes.
    row("r", u"s <- \"multi\nline\"\ngreet <- function(x) { if (TRUE) print('hi') } # c"_s,
        {u"1\tline\tstring"_s, u"2\tfunction\tkeyword"_s, u"2\tTRUE\tliteral"_s,
         u"2\t'hi'\tstring"_s, u"2\t# c\tcomment"_s});
    row("perl", u"=pod\ndocumentation\n=cut\nmy $name = \"hi\"; sub greet { return 1 } # c"_s,
        {u"1\tdocumentation\tcomment"_s, u"3\tmy\tkeyword"_s, u"3\t$name\tvariable"_s,
         u"3\t\"hi\"\tstring"_s, u"3\tgreet\ttitle.function"_s, u"3\t# c\tcomment"_s});
    // The heredoc behind @doc is a string, and its closing quotes are indented like the code
    // around them.
    row("elixir",
        u"defmodule Greeter do\n  @doc \"\"\"\n  Multi line\n  \"\"\"\n  def greet(name), do: \"hi #{name}\" # c\nend"_s,
        {u"0\tdefmodule\tkeyword"_s, u"0\tGreeter\ttype"_s, u"2\tMulti\tstring"_s,
         u"4\tgreet\ttitle.function"_s, u"4\t\"hi\tstring"_s, u"4\t# c\tcomment"_s});
    // The atom io counts as built in because it names the module being called, and the percent
    // sign opens the comment.
    row("erlang", u"-module(greet).\nS = \"multi\nline\",\nhello() -> io:format(\"hi\"). % c"_s,
        {u"0\t-module\tkeyword"_s, u"2\tline\tstring"_s, u"3\t\"hi\"\tstring"_s,
         u"3\tio\tbuilt_in"_s, u"3\t% c\tcomment"_s});
    row("haskell",
        u"{- block {- nested -}\n   still -}\nmodule Main where\nmain :: IO ()\nmain = putStrLn \"hi\" -- c"_s,
        {u"1\tstill\tcomment"_s, u"2\tmodule\tkeyword"_s, u"3\tIO\ttype"_s, u"4\t\"hi\"\tstring"_s,
         u"4\t-- c\tcomment"_s});
    // The name behind defn is a function's name, the docstring over two lines is a string, and
    // :key is a symbol.
    row("clojure", u"(defn greet [name]\n  \"multi\n  line doc\"\n  (println \"hi\" :key)) ; c"_s,
        {u"0\tdefn\tkeyword"_s, u"0\tgreet\ttitle.function"_s, u"2\tline\tstring"_s,
         u"3\t\"hi\"\tstring"_s, u"3\t:key\tsymbol"_s, u"3\t; c\tcomment"_s});
    // A header stands in for a keyword, an added line for a string, the
    // missing-newline marker for a comment; over lines, a hunk header's counts
    // decide that a removed "-- x" inside it is no file header.
    row("diff",
        u"diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n context\n--- removed dashes\n"
        u"+++ added pluses\n\\ No newline at end of file\n--- a/g\n+++ b/g\n@@ -1 +1 @@\n-old\n+new"_s,
        {u"0\tdiff\tmeta"_s, u"1\t---\tmeta"_s, u"3\t@@\tmeta"_s, u"5\t---\tdeletion"_s,
         u"6\t+++\taddition"_s, u"7\t\\ No\tcomment"_s, u"8\t--- a/g\tmeta"_s,
         u"9\t+++ b/g\tmeta"_s, u"11\t-old\tdeletion"_s, u"12\t+new\taddition"_s});
    // Block names such as plugins stand as keywords, and single and double quotes both give
    // strings.
    row("gradle",
        u"plugins { id 'java' }\n/* block\n   comment */\ndependencies { implementation \"x:y:1.0\" } // c"_s,
        {u"0\tplugins\tkeyword"_s, u"0\t'java'\tstring"_s, u"2\tcomment\tcomment"_s,
         u"3\t\"x:y\tstring"_s, u"3\t// c\tcomment"_s});
    // The field's type and its number are checked on the same line as the message name, after the
    // comment has ended.
    row("protobuf",
        u"syntax = \"proto3\";\n/* block\n   comment */\nmessage User { string name = 1; } // c"_s,
        {u"0\tsyntax\tkeyword"_s, u"0\t\"proto3\"\tstring"_s, u"2\tcomment\tcomment"_s,
         u"3\tUser\ttype"_s, u"3\tstring\ttype"_s, u"3\t1\tnumber"_s, u"3\t// c\tcomment"_s});
    // A command stands in for a keyword, inline maths for a string.
    row("latex", u"\\section{Intro}\nText with $x +\ny$ math. % c\n\\begin{document}"_s,
        {u"0\t\\section\tkeyword"_s, u"0\tIntro\tsection"_s, u"1\t$x\tstring"_s, u"2\ty$\tstring"_s,
         u"2\t% c\tcomment"_s, u"3\tdocument\tname"_s});
    // The RUN line opens a here-document, so apt-get is string text and not an instruction. ENV
    // after the end word must be a keyword again.
    row("dockerfile",
        u"FROM debian:12 AS build\n# comment\nRUN <<EOF\napt-get update\nEOF\nENV NAME=\"vorel\""_s,
        {u"0\tFROM\tkeyword"_s, u"0\tAS\tkeyword"_s, u"1\t# comment\tcomment"_s,
         u"3\tapt-get\tstring"_s, u"5\tENV\tkeyword"_s, u"5\t\"vorel\"\tstring"_s});
    // The lines between define and endef are taken as string text. The recipe line starts with a
    // tab, and the variable and the quoted name in it are still found.
    row("makefile",
        u"CC := gcc\ndefine HELP\nusage text\nendef\nall: main.o # c\n\t$(CC) -o app \"main.c\""_s,
        {u"0\tCC\tvariable"_s, u"1\tdefine\tkeyword"_s, u"2\tusage\tstring"_s,
         u"3\tendef\tkeyword"_s, u"4\tall\ttitle.function"_s, u"4\t# c\tcomment"_s,
         u"5\t$(CC)\tvariable"_s, u"5\t\"main.c\"\tstring"_s});
}

void SyntaxHighlighterTest::colours()
{
    QFETCH(QString, language);
    QFETCH(QString, sample);
    QFETCH(QStringList, checks);
    QTextDocument document;
    document.setPlainText(sample);
    SyntaxHighlighter highlighter(&document);
    highlighter.setLanguage(language);
    QCOMPARE(highlighter.language(), language);
    // The same highlighter serves both themes, so the second round also shows that a switch
    // colours the whole sample again.
    for (const QString &theme : themeNames) {
        QVERIFY(highlighter.setTheme(theme));
        QCOMPARE(highlighter.theme().name(), theme);
        // Runs the event loop until the colouring has ended or the wait times out; a plain check
        // could come between two slices.
        QTRY_VERIFY(highlighter.isColouringDone());
        verifyChecks(document, highlighter.theme(), checks);
        // A failed QVERIFY2 inside verifyChecks() returns from that helper only. Without this
        // check the loop would go on to the next theme.
        if (QTest::currentTestFailed())
            return;
    }
}

void SyntaxHighlighterTest::unknownLanguageColoursNothing()
{
    QTextDocument document;
    document.setPlainText(u"int main() { return 0; } // c\n/* x */"_s);
    SyntaxHighlighter highlighter(&document);
    highlighter.setLanguage(u"cpp"_s);
    // Makes sure there are colours to take away; otherwise the empty lists below would prove
    // nothing.
    QVERIFY(formatAt(document, 0, 0).has_value());
    // Unknown names and no language both take the colours away again.
    for (const QString &name : {u"cobol"_s, QString()}) {
        // Set anew for each name, so that both start from coloured text. The name itself is kept
        // and reported by language() even when nothing is known about it.
        highlighter.setLanguage(u"cpp"_s);
        highlighter.setLanguage(name);
        QCOMPARE(highlighter.language(), name);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            QVERIFY(block.layout()->formats().isEmpty());
    }
}

void SyntaxHighlighterTest::editRecoloursOnlyWhatChanges()
{
    QString text = u"int a;\n/*\none\ntwo\nthree\n*/\n"_s;
    for (int i = 0; i < 200; ++i)
        text += u"int b;\n"_s;
    QTextDocument document;
    // A document reports edits only once it has a layout, as in every editor.
    document.documentLayout();
    document.setPlainText(text);
    SyntaxHighlighter highlighter(&document);
    highlighter.setLanguage(u"cpp"_s);
    QTRY_VERIFY(highlighter.isColouringDone());
    const QTextCharFormat commentFormat = highlighter.theme().format(TokenClass::comment);
    // The lines below start with int, which the C++ rules colour as a type, so this holds the
    // format of that class.
    const QTextCharFormat keywordFormat = highlighter.theme().format(TokenClass::type);
    QCOMPARE(formatAt(document, 4, 0), commentFormat);

    // Typing inside the comment changes no line's state: one line re-coloured.
    highlighter.resetColouredLineCount();
    QTextCursor cursor(document.findBlockByNumber(2));
    cursor.insertText(u"x"_s);
    // An edit that runs over its time budget (a loaded machine) leaves the rest to the
    // slices; the count is the same once they are done.
    QTRY_VERIFY(highlighter.isColouringDone());
    QCOMPARE(highlighter.colouredLineCount(), 1);

    // Closing the comment early re-colours up to where the old comment ended.
    highlighter.resetColouredLineCount();
    cursor = QTextCursor(document.findBlockByNumber(3));
    cursor.insertText(u"*/ "_s);
    QTRY_VERIFY(highlighter.isColouringDone());
    QCOMPARE(highlighter.colouredLineCount(), 3); // "*/ two", "three", "*/"
    // A plain name in code has no format at all, so the old comment colour must be gone and not
    // replaced.
    QCOMPARE(formatAt(document, 4, 0), std::nullopt);
    QCOMPARE(formatAt(document, 6, 0), keywordFormat);

    // Opening a comment re-colours to the end, the rest in later slices.
    highlighter.resetColouredLineCount();
    cursor = QTextCursor(document.findBlockByNumber(6));
    cursor.insertText(u"/* "_s);
    QTRY_VERIFY(highlighter.isColouringDone());
    QCOMPARE(formatAt(document, 150, 0), commentFormat);
}

void SyntaxHighlighterTest::themeSwitchRecolours()
{
    QTextDocument document;
    document.setPlainText(u"return \"x\"; // c"_s);
    SyntaxHighlighter highlighter(&document);
    highlighter.setLanguage(u"cpp"_s);
    // The word at the start is return, a keyword. Its format is kept as a copy to compare with the
    // one after the switch.
    const auto light = formatAt(document, 0, 0);
    QVERIFY(light.has_value());
    QVERIFY(highlighter.theme().background().has_value());

    QVERIFY(highlighter.setTheme(u"xcode-dark"_s));
    QTRY_VERIFY(highlighter.isColouringDone());
    const auto dark = formatAt(document, 0, 0);
    QVERIFY(dark.has_value());
    QVERIFY(*dark != *light);
    QCOMPARE(*dark, highlighter.theme().format(TokenClass::keyword));
    // Lightness runs from 0 to 255, so a value below 80 means a dark background was really loaded.
    QVERIFY(highlighter.theme().background()->lightness() < 80);

    // An unknown theme changes nothing.
    QVERIFY(!highlighter.setTheme(u"nope"_s));
    QCOMPARE(highlighter.theme().name(), u"xcode-dark"_s);

    // The code font set on a theme becomes the document's font.
    SyntaxTheme theme = highlighter.theme();
    QFont font = theme.codeFont();
    font.setPointSize(21);
    theme.setCodeFont(font);
    highlighter.themeChanged(theme);
    QCOMPARE(highlighter.theme().codeFont().pointSize(), 21);
    QCOMPARE(document.defaultFont().pointSize(), 21);
    // Switching keeps the font the editor chose.
    QVERIFY(highlighter.setTheme(u"xcode"_s));
    // The other theme must take over the size 21 set above instead of bringing its own font.
    QCOMPARE(highlighter.theme().codeFont().pointSize(), 21);
}

void SyntaxHighlighterTest::longTextColoursInSlices()
{
    // About 1 MB: a comment of 40,000 lines, then code.
    QString text = u"/*\n"_s;
    for (int i = 0; i < 40000; ++i)
        text += u"comment line\n"_s;
    text += u"*/\n"_s;
    for (int i = 0; i < 25000; ++i)
        text += u"int y = 1; // tail\n"_s;
    QTextDocument document;
    document.setPlainText(text);
    SyntaxHighlighter highlighter(&document);
    // The spy is made before colouring starts, so the signal cannot be sent unseen.
    QSignalSpy finished(&highlighter, &SyntaxHighlighter::colouringFinished);
    highlighter.setLanguage(u"cpp"_s);
    // The call returns after one slice, with the top coloured and the rest waiting.
    QVERIFY(!highlighter.isColouringDone());
    const QTextCharFormat comment = highlighter.theme().format(TokenClass::comment);
    const QTextCharFormat type = highlighter.theme().format(TokenClass::type);
    QCOMPARE(formatAt(document, 1, 0), comment);
    // This line starts with int and would have a colour once reached, so having none shows that it
    // is still waiting.
    QCOMPARE(formatAt(document, 60000, 0), std::nullopt);

    // Lines scrolled to are coloured at once, from a guess where the lines above
    // still wait: code far down is right straight away, a comment line shows as
    // code until the slices reach it.
    highlighter.setVisibleBlocks(60000, 60010);
    QCOMPARE(formatAt(document, 60005, 0), type);
    highlighter.setVisibleBlocks(30000, 30010);
    // The guess takes the line for code, where "comment line" is two plain names without a format.
    // The same line is checked again below, once the real state is known.
    QCOMPARE(formatAt(document, 30005, 0), std::nullopt);

    // wait() needs a signal sent after it begins, so the colouring must still be under way here.
    // The limit is 60 seconds.
    QVERIFY(finished.wait(60000));
    QVERIFY(highlighter.isColouringDone());
    QCOMPARE(formatAt(document, 30005, 0), comment);
    QCOMPARE(formatAt(document, 40000, 0), comment);
    // The first line behind the closing mark, so the comment ends exactly where it should.
    QCOMPARE(formatAt(document, 40002, 0), type);
    // Column 11 is the first slash: "int y = 1;" fills columns 0 to 9 and a space follows.
    QCOMPARE(formatAt(document, 65000, 11), comment);
}

void SyntaxHighlighterTest::longLineShownPlain_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("coloured");
    // The limit itself still counts as short enough; one character more makes the line plain.
    QTest::newRow("at the limit: coloured") << colouredLineLimit << true;
    QTest::newRow("one past: plain") << colouredLineLimit + 1 << false;
    QTest::newRow("2.4 MB: plain") << 2'400'000 << false;
}

void SyntaxHighlighterTest::longLineShownPlain()
{
    QFETCH(int, length);
    QFETCH(bool, coloured);
    // A long line that opens a comment: shown plain, it opens nothing, and the line
    // after it is code again, coloured as such.
    QString line = u"x = `a${"_s.repeated(length / 8);
    // The repeated piece has 8 characters and the division rounds down, so the text can come out
    // short and resize() fills it with spaces. A length of 1007 gives 125 pieces or 1000
    // characters, 1004 with the four added here, and then 3 more spaces. The exact length matters
    // because the rows sit right at the limit.
    line = u"/*"_s + line.left(length - 2 - 2) + u"  "_s;
    line.resize(length, u' ');
    QTextDocument document;
    document.setPlainText(u"let a = 1;\n"_s + line + u"\nlet b = 2; // after\n"_s);
    SyntaxHighlighter highlighter(&document);
    highlighter.setLanguage(u"javascript"_s);
    QTRY_VERIFY(highlighter.isColouringDone());
    const QTextCharFormat keyword = highlighter.theme().format(TokenClass::keyword);
    const QTextCharFormat comment = highlighter.theme().format(TokenClass::comment);
    QCOMPARE(formatAt(document, 0, 0), keyword);
    QCOMPARE(formatAt(document, 1, 0), coloured ? std::optional(comment) : std::nullopt);
    // Nothing in the long line closes its comment, so when it is coloured the let below is comment
    // text too. When it is plain, the let is a keyword.
    QCOMPARE(formatAt(document, 2, 0), coloured ? std::optional(comment) : std::optional(keyword));

    // An edit in the line colours it through the other path, with the same outcome.
    QTextCursor cursor(document.findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The space is taken out again, so the line ends up at its old length and on the same side of
    // the limit as before.
    cursor.insertText(u" "_s);
    cursor.deletePreviousChar();
    QTRY_VERIFY(highlighter.isColouringDone());
    QCOMPARE(formatAt(document, 1, 0), coloured ? std::optional(comment) : std::nullopt);
    QCOMPARE(formatAt(document, 2, 0), coloured ? std::optional(comment) : std::optional(keyword));
}

void SyntaxHighlighterTest::screenshot_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("sample");
    QTest::newRow("cpp")
        << u"cpp"_s
        << u"#include <vector>\n\n/* Sums a list.\n   Empty lists give 0. */\n"
           u"template <typename T>\nT sum(const std::vector<T> &values)\n{\n"
           u"    T total{};\n    for (const auto &v : values)\n        total += v;"
           u" // accumulate\n    return total;\n}\n\nauto greeting = R\"(raw\n"
           u"text)\";\nconst char *name = \"Vorel\";\nint main() { return sum<int>({1, 2, 3}) == 6 ? 0 : 1; }\n"_s;
    QTest::newRow("markdown")
        << u"markdown"_s
        << u"# Vorel\n\nA **dual-pane** file manager with *fast* copies.\n\n"
           u"## Building\n\n- Install the `qt6-base-dev` package\n- Run `make test`\n"
           u"1. See [the notes](docs/notes.md)\n\n> Quoted text here.\n\n```sh\n"
           u"make run\n```\n---\n"_s;
    QTest::newRow("yaml")
        << u"yaml"_s
        << u"# Build settings\n---\nname: \"vorel\"\nversion: 0.1\nenabled: true\n"
           u"anchors: &defaults\n  retries: 3\n  timeout: null\njobs:\n  - build\n"
           u"  - test # quick\nscript: |\n  cmake -B build\n  ninja -C build\n"
           u"tags: !!set {a, b}\n"_s;
}

void SyntaxHighlighterTest::screenshot()
{
    QFETCH(QString, language);
    QFETCH(QString, sample);
    // Set VOREL_SCREENSHOT_DIR to keep the pictures.
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    for (const QString &themeName : themeNames) {
        QPlainTextEdit editor;
        editor.resize(720, 420);
        editor.setPlainText(sample);
        // Declared after the editor, so it is destroyed before the editor and the document it
        // works on.
        SyntaxHighlighter highlighter(editor.document());
        // Blocks count from zero, so the last one is blockCount() - 1. The whole sample is named
        // as visible.
        highlighter.setVisibleBlocks(0, editor.document()->blockCount() - 1);
        highlighter.setLanguage(language);
        QVERIFY(highlighter.setTheme(themeName));
        const SyntaxTheme &theme = highlighter.theme();
        QPalette palette = editor.palette();
        // A theme need not have a background, in which case white is used. The editor gets its
        // colours from the palette, as the highlighter only formats the text.
        palette.setColor(QPalette::Base, theme.background().value_or(Qt::white));
        palette.setColor(QPalette::Text, theme.foreground());
        editor.setPalette(palette);
        editor.setFont(theme.codeFont());
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The picture must not be taken while slices are still waiting, or part of the text would
        // be missing its colours.
        QTRY_VERIFY(highlighter.isColouringDone());

        const QImage image = editor.grab().toImage();
        // Coloured text shows many distinct colours; a plain text a handful of greys.
        QSet<QRgb> colours;
        // Every second pixel in both directions is enough: at 720 by 420 pixels that is 360 times
        // 210, or 75,600 reads instead of 302,400.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 40, qPrintable(QString::number(colours.size())));
        if (!folder.isEmpty()) {
            // mkpath() also creates missing parent folders and succeeds when the folder is already
            // there.
            QDir().mkpath(folder);
            // Language and theme are both in the name, as in highlight-cpp-xcode-dark.png, so no
            // picture of a run overwrites another.
            QVERIFY(
                image.save(folder + u"/highlight-"_s + language + u'-' + themeName + u".png"_s));
        }
    }
}

// Supplies main() with the application object that the editor widget needs. The .moc file is
// included below because a Q_OBJECT class defined in a source file needs its generated code in the
// same unit.
QTEST_MAIN(SyntaxHighlighterTest)
#include "SyntaxHighlighterTest.moc"
