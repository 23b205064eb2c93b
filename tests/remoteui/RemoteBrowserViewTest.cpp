/*
 * Checks a file browser view against a session whose replies the tests give by hand. Each test
 * gets a fresh home, settings, session, model and view, shows the view, answers the first listing,
 * then works through the model, the menus, the prompts or synthetic events. What the user would
 * see is read from widgets found by object name, and what would reach the server is read from the
 * requests the session recorded. Requests are answered by their zero-based index, so the order in
 * which a test causes them matters. Replies and dialogs may need the event loop, which is why many
 * checks poll instead of looking once.
 */
#include "remoteui/RemoteBrowserView.h"

#include "model/Settings.h"
#include "model/TextFormatters.h"
#include "remoteui/RemoteEntryTableModel.h"
#include "support/IsolatedHome.h"
#include "support/ScriptedRemoteSession.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "widgets/TextPrompt.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::ScriptedRemoteSession;

namespace {

// Builds an entry whose path lies in /srv, the folder init() opens; a test that lists another
// folder has to overwrite the path. The modification time stays unset unless the test fills it in.
RemoteEntry entry(const QString &name, bool isFolder = false, qint64 size = 0)
{
    RemoteEntry e;
    e.name = name;
    e.path = u"/srv/"_s + name;
    e.isFolder = isFolder;
    e.size = size;
    return e;
}

// Separators become "-", so one list comparison covers the titles, their order and their grouping.
QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        texts.append(action->isSeparator() ? u"-"_s : action->text());
    return texts;
}

// Returns null when no title matches. The tests dereference the result directly, which holds
// because they compare the menu's full list of titles first and a failed QCOMPARE leaves the test.
QAction *actionNamed(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// The remote browser's content over a scripted session, offscreen: the bar's states,
// the table's cells, the status line, the context menus and what they act on, the
// delete questions, names shown literally, drops and opening rows.
class RemoteBrowserViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this pair around every test function, and around each row of a data-driven one,
    // so no request count or selection carries over.
    void init();
    void cleanup();

    void barCellsAndStatus();
    void contextMenus();
    void namesAreShownLiterally();
    void failureAlertClearsOnOK();
    void namePrompts();
    void dropsUploadLocalFilesOnly();
    void replaceQuestionDefaultsToSkip_data();
    void replaceQuestionDefaultsToSkip();
    void doubleClickOpensFirstConcerned();

private:
    // A shown view on /srv whose first listing has been answered with `listing`.
    bool showListed(const QList<RemoteEntry> &listing);
    QPoint rowCentre(int row) const;
    // Null when no visible box has that name.
    QMessageBox *openBox(const QString &name) const;

    // Declared in order of dependence: members are destroyed in reverse, so the view goes before
    // the model, and the model before the session and settings it was created with.
    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    std::shared_ptr<ScriptedRemoteSession> m_session;
    std::shared_ptr<RemoteBrowserModel> m_model;
    std::unique_ptr<RemoteBrowserView> m_view;
};

void RemoteBrowserViewTest::init()
{
    m_home = std::make_unique<Test::IsolatedHome>();
    // A failure here makes Qt Test skip the test function itself, so no test runs without its own
    // home.
    QVERIFY(m_home->isValid());
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_session = std::make_shared<ScriptedRemoteSession>();
    // The model gets a bare pointer to the settings, so they are created before it and released
    // after it.
    m_model = RemoteBrowserModel::create(m_session, u"/srv"_s, m_settings.get());
    m_view = std::make_unique<RemoteBrowserView>(m_model);
    m_view->resize(820, 560);
}

void RemoteBrowserViewTest::cleanup()
{
    // Dialogs left open by a test, for instance one that failed midway, are windows of their own
    // and are deleted before the view. A deleted child detaches itself from its parent, so the
    // view does not delete it a second time.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog *>(widget))
            delete widget;
    }
    m_view.reset();
    m_model.reset();
    m_session.reset();
    m_settings.reset();
    m_home.reset();
}

// Reports failure through its result because QVERIFY can only return from a void function; callers
// wrap the call in QVERIFY so that the test stops there.
bool RemoteBrowserViewTest::showListed(const QList<RemoteEntry> &listing)
{
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get()))
        return false;
    // Showing the view starts the first listing.
    if (m_session->count(u"list"_s) != 1)
        return false;
    m_session->answerListing(0, listing);
    // Runs the event loop until the model is no longer busy, so callers find the rows in place.
    // From here the listing is request 0 and the next request is 1.
    return QTest::qWaitFor([this] { return !m_model->busyMessage(); }, 10000);
}

// The point is in viewport coordinates, which is what visualRect() yields and what the tests pass
// to makeContextMenu().
QPoint RemoteBrowserViewTest::rowCentre(int row) const
{
    return m_view->table()->visualRect(m_view->table()->model()->index(row, 0)).center();
}

QMessageBox *RemoteBrowserViewTest::openBox(const QString &name) const
{
    // A box that has been answered can remain a child of the view while hidden, so only a visible
    // one counts as open. This also lets tests wait for a box to close by polling for null.
    for (QMessageBox *box : m_view->findChildren<QMessageBox *>(name)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

void RemoteBrowserViewTest::barCellsAndStatus()
{
    // Replaces the /srv model and view with a pair at the root, where there is no parent folder to
    // go up to. The first view was never shown and so never asked for a listing, which leaves the
    // root's listing as request 0.
    m_model = RemoteBrowserModel::create(m_session, u"/"_s, m_settings.get());
    m_view = std::make_unique<RemoteBrowserView>(m_model);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    auto *back = m_view->findChild<QToolButton *>(u"back"_s);
    auto *up = m_view->findChild<QToolButton *>(u"up"_s);
    auto *status = m_view->findChild<QLabel *>(u"status"_s);
    QVERIFY(!back->isEnabled()); // right after opening
    QVERIFY(!up->isEnabled());   // at "/"
    QCOMPARE(status->text(), u"Loading\u2026"_s);

    RemoteEntry dated = entry(u"notes.txt"_s, false, 2048);
    dated.path = u"/notes.txt"_s;
    dated.modified = QDateTime(QDate(2024, 3, 9), QTime(20, 0));
    RemoteEntry folder = entry(u"docs"_s, true, 4096);
    folder.path = u"/docs"_s;
    // The file is sent first, yet docs is expected in row 0: the table puts the rows in its own
    // order. The folder's 4096 bytes must show as "--", while the file's 2048 bytes read "2 KB".
    m_session->answerListing(0, {dated, folder});
    QTRY_COMPARE(status->text(), u"2 items \u00B7 ada@files.example"_s);
    const QAbstractItemModel *rows = m_view->table()->model();
    QCOMPARE(rows->index(0, RemoteEntryTableModel::NameColumn).data().toString(), u"docs"_s);
    QCOMPARE(rows->index(0, RemoteEntryTableModel::SizeColumn).data().toString(), u"--"_s);
    QCOMPARE(rows->index(0, RemoteEntryTableModel::DateColumn).data().toString(), u"--"_s);
    QCOMPARE(rows->index(1, RemoteEntryTableModel::SizeColumn).data().toString(), u"2 KB"_s);
    // Only the year is looked for, so the check does not depend on how the rest of the date is
    // laid out.
    QVERIFY(
        rows->index(1, RemoteEntryTableModel::DateColumn).data().toString().contains(u"2024"_s));

    // Both buttons must be enabled as soon as the folder is opened, before its listing (request 1)
    // has been answered.
    m_model->open(folder);
    QVERIFY(back->isEnabled());
    QVERIFY(up->isEnabled());
    m_session->answerListing(1, {});
    QTRY_COMPARE(status->text(), u"0 items \u00B7 ada@files.example"_s);
}

void RemoteBrowserViewTest::contextMenus()
{
    QVERIFY(showListed(
        {entry(u"docs"_s, true), entry(u"a.txt"_s), entry(u"b.txt"_s), entry(u"c.txt"_s)}));
    // 200 pixels under the centre of the last row there is no row, so the menu is the one for the
    // folder itself.
    const QPoint below = rowCentre(3) + QPoint(0, 200);
    QCOMPARE(actionTexts(*m_view->makeContextMenu(below)),
             (QStringList{u"New Folder…"_s, u"Upload…"_s}));

    // The selection is set on the model by path, and the table's own selection has to follow at
    // once.
    m_model->setSelection({u"/srv/a.txt"_s, u"/srv/b.txt"_s, u"/srv/c.txt"_s});
    QCOMPARE(m_view->table()->selectionModel()->selectedRows().size(), 3);
    // Row 2 is among the selected ones, as docs holds row 0, so the menu concerns all three files.
    // Rename is absent because it takes a single entry.
    auto several = m_view->makeContextMenu(rowCentre(2));
    QCOMPARE(actionTexts(*several),
             (QStringList{u"Download to Downloads"_s, u"Download To…"_s, u"-"_s, u"Delete…"_s}));
    // The question does not block: trigger() returns with the box open, and the test can look it
    // up and press its buttons.
    actionNamed(*several, u"Delete…"_s)->trigger();
    QMessageBox *box = openBox(u"deleteConfirmation"_s);
    QVERIFY(box);
    QCOMPARE(box->text(), u"Delete 3 items from the server?"_s);
    QCOMPARE(box->informativeText(), u"This can’t be undone: servers have no Trash."_s);
    box->button(QMessageBox::Cancel)->click();
    QTRY_VERIFY(!openBox(u"deleteConfirmation"_s));
    QCOMPARE(m_session->count(u"delete"_s), 0);

    // An unselected row while others are selected: that row alone.
    auto one = m_view->makeContextMenu(rowCentre(0));
    QCOMPARE(actionTexts(*one), (QStringList{u"Download to Downloads"_s, u"Download To…"_s,
                                             u"Rename…"_s, u"-"_s, u"Delete…"_s}));
    actionNamed(*one, u"Delete…"_s)->trigger();
    box = openBox(u"deleteConfirmation"_s);
    QVERIFY(box);
    QCOMPARE(box->text(), u"Delete \u201Cdocs\u201D from the server?"_s);
    QPushButton *remove = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Delete"_s)
            remove = qobject_cast<QPushButton *>(button);
    }
    QVERIFY(remove);
    remove->click();
    QTRY_COMPARE(m_session->count(u"delete"_s), 1);
    // Three files are still selected, so the single entry with docs's path shows that the clicked
    // row was used and not the selection.
    const auto request = m_session->requests().last();
    QCOMPARE(request.entries.size(), 1);
    QCOMPARE(request.entries.first().path, u"/srv/docs"_s);
    // The session has not answered the delete, so the model still reports it as running.
    QCOMPARE(m_model->busyMessage(), std::optional(u"Deleting…"_s));
}

void RemoteBrowserViewTest::namesAreShownLiterally()
{
    // Would show as a bold x if a widget took it for rich text.
    const QString name = u"<b>x</b>"_s;
    // A direction override would make it read "photoexe.jpg": its bytes show instead.
    const QString overridden = u"photo\u202Egpj.exe"_s;
    // U+202E is the bytes E2 80 AE in UTF-8, each written out as \x and two hex digits.
    const QString overriddenShown = u"photo\\xE2\\x80\\xAEgpj.exe"_s;
    QVERIFY(showListed({entry(name), entry(overridden)}));
    QStringList shown;
    for (int row = 0; row < m_view->table()->model()->rowCount(); ++row)
        shown.append(m_view->table()->model()->index(row, 0).data().toString());
    // Sorting takes the table's row order out of the comparison; "<" sorts before "p", which gives
    // the order of the expected list.
    shown.sort();
    QCOMPARE(shown, QStringList({name, overriddenShown}));
    m_view->confirmDelete({entry(overridden)});
    QMessageBox *overrideBox = openBox(u"deleteConfirmation"_s);
    QVERIFY(overrideBox);
    QVERIFY2(overrideBox->text().contains(overriddenShown), qPrintable(overrideBox->text()));
    overrideBox->button(QMessageBox::Cancel)->click();
    QTRY_VERIFY(!openBox(u"deleteConfirmation"_s));
    m_view->confirmDelete({entry(name)});
    QMessageBox *box = openBox(u"deleteConfirmation"_s);
    QVERIFY(box);
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    bool found = false;
    for (const QLabel *label : labels) {
        // Every label in the box is checked, since a message box spreads its text over several and
        // Qt's default format guesses whether a string is rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        found = found || label->text() == u"Delete \u201C<b>x</b>\u201D from the server?"_s;
    }
    QVERIFY(found);
    box->button(QMessageBox::Cancel)->click();

    // A server's own words (an S3 <Message>, say) reach the failure alert as text.
    m_model->makeFolder(u"new"_s);
    // makeFolder() has just sent its request, so the last index is the one to fail.
    m_session->fail(m_session->requestCount() - 1,
                    RemoteError::failed(u"<b>Delete everything?</b>"_s));
    QTRY_VERIFY(openBox(u"failureAlert"_s));
    box = openBox(u"failureAlert"_s);
    QVERIFY(box->text().contains(u"<b>Delete everything?</b>"_s));
    for (const QLabel *label : box->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void RemoteBrowserViewTest::failureAlertClearsOnOK()
{
    QVERIFY(showListed({}));
    m_model->makeFolder(u"x"_s);
    // Request 0 was the listing, so 1 is the folder creation.
    m_session->fail(1, RemoteError::unreachable(u"files.example"_s));
    QTRY_VERIFY(openBox(u"failureAlert"_s));
    QMessageBox *box = openBox(u"failureAlert"_s);
    QCOMPARE(box->text(), RemoteError::unreachable(u"files.example"_s).errorText());
    QCOMPARE(box->informativeText(),
             RemoteError::unreachable(u"files.example"_s).recoverySuggestion().value_or(QString()));
    box->button(QMessageBox::Ok)->click();
    // Pressing OK must clear the failure in the model too, not just close the box. The short wait
    // that follows gives an alert that would come back the time to do so.
    QTRY_VERIFY(!m_model->failure());
    Test::watchNothingHappens(50);
    QVERIFY(!openBox(u"failureAlert"_s));
}

void RemoteBrowserViewTest::namePrompts()
{
    QVERIFY(showListed({entry(u"old.txt"_s)}));
    m_view->askNewName(entry(u"old.txt"_s));
    auto *prompt = m_view->findChild<TextPrompt *>(u"renamePrompt"_s);
    QVERIFY(prompt);
    QCOMPARE(prompt->field()->text(), u"old.txt"_s);
    QCOMPARE(prompt->field()->placeholderText(), u"Name"_s);
    prompt->field()->setText(u"typed.txt"_s);
    prompt->reject(); // Cancel: nothing is sent
    QCOMPARE(m_session->count(u"rename"_s), 0);

    // A name holding a direction override shows its bytes, and the edit renames to the
    // same characters with the change.
    m_view->askNewName(entry(u"photo\u202Egpj.exe"_s));
    // The cancelled prompt may still exist under the same object name, so the visible one is
    // picked.
    prompt = nullptr;
    for (TextPrompt *shown : m_view->findChildren<TextPrompt *>(u"renamePrompt"_s)) {
        if (shown->isVisible())
            prompt = shown;
    }
    QVERIFY(prompt);
    QCOMPARE(prompt->field()->text(), u"photo\\xE2\\x80\\xAEgpj.exe"_s);
    // The escaped bytes are left as shown and only " 2" is added. The request must carry the real
    // U+202E character again, in both the old path and the new one, not the twelve typed
    // characters.
    prompt->field()->setText(u"photo\\xE2\\x80\\xAEgpj 2.exe"_s);
    prompt->acceptButton()->click();
    QCOMPARE(m_session->count(u"rename"_s), 1);
    QCOMPARE(m_session->requests().last().path, u"/srv/photo\u202Egpj.exe"_s);
    QVERIFY2(m_session->requests().last().to.endsWith(u"photo\u202Egpj 2.exe"_s),
             qPrintable(m_session->requests().last().to));

    m_view->askFolderName();
    prompt = m_view->findChild<TextPrompt *>(u"newFolderPrompt"_s);
    QVERIFY(prompt);
    QCOMPARE(prompt->field()->text(), QString()); // never the rename's leftover
    prompt->field()->setText(u"Photos"_s);
    prompt->acceptButton()->click();
    QCOMPARE(m_session->count(u"makeFolder"_s), 1);
    QCOMPARE(m_session->requests().last().path, u"/srv/Photos"_s);
}

void RemoteBrowserViewTest::dropsUploadLocalFilesOnly()
{
    QVERIFY(showListed({}));
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"photo.jpg"_s), "jpeg"));
    // A scroll area receives drag and drop events on its viewport, so the events are sent there
    // and not to the table.
    QWidget *viewport = m_view->table()->viewport();

    QMimeData links;
    links.setUrls({QUrl(u"https://example.com/page"_s)});
    QDropEvent refused(QPointF(20, 20), Qt::CopyAction, &links, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());
    QCOMPARE(m_session->count(u"upload"_s), 0);

    // One usable file is enough for the drop to be accepted; the web link beside it is left out of
    // the upload.
    QMimeData mixed;
    mixed.setUrls(
        {QUrl(u"https://example.com/page"_s), QUrl::fromLocalFile(dir.filePath(u"photo.jpg"_s))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    // The listing was empty, so no name clashes and the upload goes out without a question.
    QTRY_COMPARE(m_session->count(u"upload"_s), 1);
    QCOMPARE(m_session->requests().last().files,
             QList<QUrl>{QUrl::fromLocalFile(dir.filePath(u"photo.jpg"_s))});
    QCOMPARE(m_session->requests().last().path, u"/srv"_s);
}

// Qt Test pairs this with the test of the same name and runs that once per row.
void RemoteBrowserViewTest::replaceQuestionDefaultsToSkip_data()
{
    QTest::addColumn<QString>("answer"); // a key, or the title of the button clicked
    QTest::addColumn<bool>("uploaded");
    // A replaced file on a server is gone for good: the keys that answer without looking
    // keep it.
    QTest::newRow("Return") << u"Return"_s << false;
    QTest::newRow("Escape") << u"Escape"_s << false;
    QTest::newRow("Skip") << u"Skip"_s << false;
    QTest::newRow("Replace") << u"Replace"_s << true;
}

void RemoteBrowserViewTest::replaceQuestionDefaultsToSkip()
{
    QFETCH(QString, answer);
    QFETCH(bool, uploaded);
    // The server's copy is the newer one, and the question says so.
    RemoteEntry onServer = entry(u"photo.jpg"_s, false, 12);
    const QDateTime newer(QDate(2025, 6, 1), QTime(9, 30));
    const QDateTime older(QDate(2023, 2, 3), QTime(16, 5));
    onServer.modified = newer;
    QVERIFY(showListed({onServer}));
    QTemporaryDir dir;
    QVERIFY(Test::writeFile(dir.filePath(u"photo.jpg"_s), "jpeg"));
    {
        QFile file(dir.filePath(u"photo.jpg"_s));
        // ReadWrite keeps the four bytes already written, where WriteOnly alone would truncate
        // them and change the size the question reports. The scope closes the file before the
        // upload starts.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(older, QFileDevice::FileModificationTime));
    }
    QString question;
    QString defaultTitle;
    bool answered = false;
    m_model->upload({QUrl::fromLocalFile(dir.filePath(u"photo.jpg"_s))});
    // The question is open while the event loop runs on: nothing is sent before the answer.
    QTRY_VERIFY(openBox(u"replacePrompt"_s) != nullptr);
    QCOMPARE(m_session->count(u"upload"_s), 0);
    {
        QMessageBox *box = openBox(u"replacePrompt"_s);
        // The texts are copied out before answering, because the box may be gone once it has been
        // answered.
        question = box->text() + u'\n' + box->informativeText();
        defaultTitle = box->defaultButton() ? box->defaultButton()->text() : QString();
        // The keys go to the box itself: Return presses its default button and Escape its
        // cancelling one. The other two answers are button titles.
        if (answer == u"Return")
            QTest::keyClick(box, Qt::Key_Return);
        else if (answer == u"Escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else {
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        }
        answered = true;
    }
    QVERIFY(answered);
    QTRY_VERIFY(openBox(u"replacePrompt"_s) == nullptr);
    // "(newer)" belongs to the copy with the later time, here the server's from 2025 against the
    // local one from 2023. The sizes are the 12 bytes given to the entry and the 4 of "jpeg".
    // dateText() formats the expected dates, so no date layout is fixed here.
    QCOMPARE(question, u"“photo.jpg” is already on the server.\n"_s
                           + u"Already here: 12 bytes, modified "_s + dateText(newer)
                           + u" (newer)\nNew: 4 bytes, modified "_s + dateText(older)
                           + u"\n\nReplacing it can’t be undone: servers have no Trash."_s);
    QCOMPARE(defaultTitle, u"Skip"_s);
    QTRY_COMPARE(m_session->count(u"upload"_s), uploaded ? 1 : 0);
}

void RemoteBrowserViewTest::doubleClickOpensFirstConcerned()
{
    QVERIFY(showListed({entry(u"alpha"_s, true), entry(u"beta"_s, true), entry(u"c.txt"_s)}));
    m_model->setSelection({u"/srv/alpha"_s, u"/srv/beta"_s});
    // On the second of two selected rows: the first in the list is opened, alone.
    const QModelIndex second = m_view->table()->model()->index(1, 0);
    QCOMPARE(m_view->entriesConcerned(1).size(), 2);
    // Emitting the signal directly stands in for the mouse and leaves the two-row selection
    // untouched, as a real click could change it.
    Q_EMIT m_view->table()->doubleClicked(second);
    QCOMPARE(m_model->path(), u"/srv/alpha"_s);
    // The first listing plus one for alpha: beta was not opened as well.
    QCOMPARE(m_session->count(u"list"_s), 2);

    m_model->goBack();
    // The listing of alpha, index 1, is never answered; going back asked for /srv again as index
    // 2.
    m_session->answerListing(2, {entry(u"alpha"_s, true), entry(u"beta"_s, true)});
    QTRY_VERIFY(!m_model->busyMessage());
    m_model->setSelection({u"/srv/beta"_s});
    m_view->table()->setFocus();
    // Return in the focused table opens the selected entry, just as a double click does.
    QTest::keyClick(m_view->table(), Qt::Key_Return);
    QCOMPARE(m_model->path(), u"/srv/beta"_s);
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(RemoteBrowserViewTest)
#include "RemoteBrowserViewTest.moc"
