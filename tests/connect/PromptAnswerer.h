/*
 * Polls the application's top-level widgets every 20 ms, records each newly visible message box in
 * `seen` and clicks one of its buttons on a later turn of the event loop. A test registers its
 * answers before it triggers the boxes and reads `seen` afterwards. Everything hangs on timers, so
 * nothing is recorded or clicked unless an event loop runs.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

// Answers the message boxes the code under test opens, as a user would: each box it
// sees is recorded and the button named for its object name is clicked. With
// VOREL_SCREENSHOT_DIR set, each box is also saved there as a PNG to look at.
class PromptAnswerer final : public QObject
{
public:
    struct Seen
    {
        QString name;
        QString text;
        QString informativeText;
        QStringList buttons;
        QString defaultButton;
        bool isPlainText = false;
    };

    PromptAnswerer()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &PromptAnswerer::look);
        m_timer.start();
    }

    // A second answer for the same name replaces the first. A box with no answer gets its first
    // button clicked.
    void answer(const QString &objectName, const QString &buttonText)
    {
        m_answers.insert(objectName, buttonText);
    }

    QList<Seen> seen;

    QList<Seen> seenNamed(const QString &name) const
    {
        QList<Seen> named;
        for (const Seen &each : seen) {
            if (each.name == name)
                named.append(each);
        }
        return named;
    }

private:
    void look()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // A box stays visible until its click has run, so m_handled keeps the next poll from
            // recording it twice.
            if (!box || !box->isVisible() || m_handled.contains(box))
                continue;
            m_handled.append(box);
            Seen record{box->objectName(), box->text(), box->informativeText(), {}, {}, false};
            for (QAbstractButton *button : box->buttons())
                record.buttons.append(button->text().remove(u'&'));
            if (box->defaultButton())
                record.defaultButton = box->defaultButton()->text().remove(u'&');
            record.isPlainText = box->textFormat() == Qt::PlainText;
            seen.append(record);
            if (const QString dir = qEnvironmentVariable("VOREL_SCREENSHOT_DIR"); !dir.isEmpty())
                box->grab().save(QDir(dir).filePath(box->objectName() + QStringLiteral(".png")));
            const QString wanted = m_answers.value(box->objectName());
            QPointer<QMessageBox> guarded(box);
            // The click waits until look() has returned, so no box closes during the loop over the
            // widgets. A box deleted by then leaves `guarded` null.
            QTimer::singleShot(0, this, [guarded, wanted] {
                if (!guarded)
                    return;
                for (QAbstractButton *button : guarded->buttons()) {
                    // The '&' marks a shortcut letter, so "&Cancel" matches "Cancel". If no button
                    // matches, the box stays open.
                    if (wanted.isEmpty() || button->text().remove(u'&') == wanted) {
                        button->click();
                        return;
                    }
                }
            });
        }
    }

    QTimer m_timer;
    QHash<QString, QString> m_answers;
    // Entries turn null when their box is deleted, so a new box at the same address is not taken
    // for a handled one.
    QList<QPointer<QMessageBox>> m_handled;
};
