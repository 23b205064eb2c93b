#include "app/QuitSequence.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Transfers that stay busy until cancelled.
class BusyTransfers final : public TransferQuitHook
{
public:
    bool hasUnfinishedTransfers() const override { return true; }
    void cancelAllTransfers(std::function<void()> stopped) override
    {
        ++cancelled;
        stopped();
    }
    int cancelled = 0;
};

// A shown top-level widget of the kind `kind` names: "window", "dialog", "settings"
// (the settings window, a dialog that counts as a window) or "pictureInPicture".
std::unique_ptr<QWidget> shownWidget(const QString &kind)
{
    std::unique_ptr<QWidget> widget;
    if (kind == u"dialog" || kind == u"settings")
        widget = std::make_unique<QDialog>();
    else
        widget = std::make_unique<QWidget>();
    if (kind == u"settings")
        widget->setObjectName(u"settingsWindow"_s);
    if (kind == u"pictureInPicture")
        widget->setObjectName(u"pictureInPicture"_s);
    widget->resize(200, 100);
    widget->show();
    return widget;
}

} // namespace

// The way out: which window's close is the last one and starts a quit (held open until
// the questions are answered), and a Cancel that keeps that window.
class QuitSequenceTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void closingTheLastWindowQuits_data();
    void closingTheLastWindowQuits();
    void cancelKeepsTheLastWindowOpen();

private:
    std::vector<std::unique_ptr<QWidget>> m_widgets;
};

void QuitSequenceTest::cleanup() { m_widgets.clear(); }

void QuitSequenceTest::closingTheLastWindowQuits_data()
{
    QTest::addColumn<QString>("closed");     // the kind of widget closed
    QTest::addColumn<QStringList>("others"); // the kinds still shown beside it
    QTest::addColumn<bool>("quits");
    QTest::newRow("the only window") << u"window"_s << QStringList() << true;
    QTest::newRow("one of two windows") << u"window"_s << QStringList{u"window"_s} << false;
    QTest::newRow("beside a dialog") << u"window"_s << QStringList{u"dialog"_s} << true;
    QTest::newRow("beside the picture-in-picture")
        << u"window"_s << QStringList{u"pictureInPicture"_s} << true;
    QTest::newRow("beside the settings window")
        << u"window"_s << QStringList{u"settings"_s} << false;
    QTest::newRow("the settings window alone") << u"settings"_s << QStringList() << true;
    QTest::newRow("a dialog beside a window") << u"dialog"_s << QStringList{u"window"_s} << false;
}

void QuitSequenceTest::closingTheLastWindowQuits()
{
    QFETCH(QString, closed);
    QFETCH(QStringList, others);
    QFETCH(bool, quits);
    QuitSequence quit;
    quit.watchLastWindow();
    QSignalSpy approved(&quit, &QuitSequence::approved);
    for (const QString &kind : std::as_const(others))
        m_widgets.push_back(shownWidget(kind));
    m_widgets.push_back(shownWidget(closed));
    QWidget *closing = m_widgets.back().get();

    closing->close();
    if (!quits) {
        // Closed at once, as Qt closes it: nothing held, nothing asked.
        QVERIFY(!closing->isVisible());
        QCOMPARE(approved.size(), 0);
        return;
    }
    // Held open while the questions are asked; closed once the quit is approved.
    QVERIFY(closing->isVisible());
    QVERIFY(approved.wait(5000));
    QCOMPARE(approved.size(), 1);
    QVERIFY(!closing->isVisible());
}

void QuitSequenceTest::cancelKeepsTheLastWindowOpen()
{
    QuitSequence quit;
    quit.watchLastWindow();
    BusyTransfers transfers;
    quit.setTransferQuitHook(&transfers);
    QSignalSpy approved(&quit, &QuitSequence::approved);
    m_widgets.push_back(shownWidget(u"window"_s));
    QWidget *window = m_widgets.back().get();

    window->close();
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    QCOMPARE(box->objectName(), u"transfersRunningAlert"_s);
    QTest::keyClick(box, Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isVisible());
    QCOMPARE(transfers.cancelled, 0);
    QCOMPARE(approved.size(), 0);

    // Closed again and answered Quit: the transfers stop, then the window closes.
    window->close();
    QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
    QAbstractButton *quitButton = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Quit")
            quitButton = button;
    }
    QVERIFY(quitButton);
    quitButton->click();
    QTRY_COMPARE(approved.size(), 1);
    QCOMPARE(transfers.cancelled, 1);
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(QuitSequenceTest)
#include "QuitSequenceTest.moc"
